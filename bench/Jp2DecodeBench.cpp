// Tile decode throughput in megapixels per second: the image library's JPEG 2000 tile coder
// (KDUcodec over OpenJPEG, packing to interleaved RGB) against the plain OpenJPEG sequence of
// the command-line decoder (memory stream, read header, decode, interleave), on one thread
// and on all threads at once, each thread with its own coder; and virtual tiles of a
// single-tile slide through the region reader.
#include "jp2/KDUcodec.h"
#include "jp2/dKDUReadROI.h"
#include "jp2/KduMemoryBuffers.h"
#include "jp2/OpjSupport.h"

#include "platform/Paths.h"
#include "testing/Pattern.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr int kTile = 256;
constexpr int kTiles = 16;

using Bytes = std::vector<uint8_t>;

// Sixteen different slide tiles coded at quality 75.
const std::vector<Bytes>& streams()
{
    static const std::vector<Bytes> coded = [] {
        std::vector<Bytes> out;
        KDUparams record;
        KDUcodec codec(&record);
        for (int t = 0; t < kTiles; ++t) {
            const fixture::Image image = fixture::Image::generate(kTile, kTile, [t](int x, int y) {
                return fixture::patternAt(int64_t(t % 4) * 4096 + x * 3, int64_t(t / 4) * 4096 + y * 3);
            });
            Bytes stream(size_t(kTile) * kTile * 3);
            const int n = codec.compress(stream.data(), image.pixels.data(), kTile, kTile);
            stream.resize(n > 0 ? size_t(n) : 0);
            out.push_back(std::move(stream));
        }
        return out;
    }();
    return coded;
}

void report(benchmark::State& state)
{
    const double pixels = double(state.iterations()) * kTile * kTile;
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_WrapperDecode(benchmark::State& state)
{
    const std::vector<Bytes>& coded = streams();
    KDUparams record;
    KDUcodec codec(&record);
    Bytes pixels(size_t(kTile) * kTile * 3);
    size_t k = size_t(state.thread_index());
    for (auto _ : state) {
        const Bytes& s = coded[k++ % coded.size()];
        const int n = codec.decompress(pixels.data(), s.data(), kTile, kTile, int(s.size()));
        if (n != kTile * kTile * 3)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    report(state);
}

// What the command-line decoder does for a code stream, without writing a file.
bool directDecode(const Bytes& s, Bytes& pixels)
{
    kdu_memory_buff_source source(s.data(), int64_t(s.size()));
    OpjStreamPtr stream = source.createStream();
    OpjCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    if (!stream || !codec || !opj_setup_decoder(codec.get(), &parameters)
        || !opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return false;
    }
    OpjImagePtr image(raw);
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return false;
    const size_t count = size_t(image->comps[0].w) * image->comps[0].h;
    for (OPJ_UINT32 c = 0; c < image->numcomps && c < 3; ++c) {
        const OPJ_INT32* in = image->comps[c].data;
        for (size_t i = 0; i < count; ++i)
            pixels[i * 3 + c] = uint8_t(in[i] < 0 ? 0 : (in[i] > 255 ? 255 : in[i]));
    }
    return true;
}

void BM_DirectDecode(benchmark::State& state)
{
    const std::vector<Bytes>& coded = streams();
    Bytes pixels(size_t(kTile) * kTile * 3);
    size_t k = size_t(state.thread_index());
    for (auto _ : state) {
        if (!directDecode(coded[k++ % coded.size()], pixels))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    report(state);
}

// OpenJPEG's own worker threads inside one tile, for comparison with whole tiles per thread.
void BM_WrapperDecodeInnerThreads(benchmark::State& state)
{
    const std::vector<Bytes>& coded = streams();
    KDUparams record;
    record.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    KDUcodec codec(&record);
    Bytes pixels(size_t(kTile) * kTile * 3);
    size_t k = 0;
    for (auto _ : state) {
        const Bytes& s = coded[k++ % coded.size()];
        if (codec.decompress(pixels.data(), s.data(), kTile, kTile, int(s.size())) != kTile * kTile * 3)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    report(state);
}

// A 3000 x 3000 slide stored as one tile (region mode), written once with OpenJPEG.
class SingleTileSlide {
public:
    static constexpr int kSide = 3000;
    SingleTileSlide()
    {
        auto file = platform::paths::createTempFile("bench-jp2-", ".jp2");
        if (!file)
            return;
        const fixture::Image image = fixture::Image::generate(kSide, kSide, [](int x, int y) {
            return fixture::patternAt(x, y);
        });
        OpjImagePtr opj = opjImageFromPacked(image.pixels.data(), kSide, kSide, 3, 8);
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        parameters.tcp_numlayers = 1;
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = 12;
        parameters.irreversible = 1;
        parameters.tcp_mct = 1;
        OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
        OpjStreamPtr stream(opj_stream_create_default_file_stream(file->c_str(), OPJ_FALSE));
        if (opj && codec && stream && opj_setup_encoder(codec.get(), &parameters, opj.get())
            && opj_start_compress(codec.get(), opj.get(), stream.get()) && opj_encode(codec.get(), stream.get())
            && opj_end_compress(codec.get(), stream.get()))
            path_ = *file;
    }
    ~SingleTileSlide()
    {
        if (!path_.empty())
            std::filesystem::remove(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Virtual 256 x 256 tiles of the single-tile slide through the region reader, level 0 and 2.
void BM_RegionReader(benchmark::State& state)
{
    static const SingleTileSlide slide;
    dKDUReadROI reader;
    if (slide.path().empty() || !reader.open(slide.path().c_str())) {
        state.SkipWithError("no slide");
        return;
    }
    reader.setLevel(int(state.range(0)));
    const int across = (reader.getLevelWidth() + 255) / 256;
    const int down = (reader.getLevelHeight() + 255) / 256;
    Bytes pixels(256 * 256 * 3);
    int k = 0;
    double decoded = 0;
    for (auto _ : state) {
        const int n = reader.readTile(k % across, (k / across) % down, pixels.data(), int(pixels.size()));
        ++k;
        if (n <= 0)
            state.SkipWithError("region failed");
        decoded += n / 3.0;
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["MP/s"] = benchmark::Counter(decoded / 1e6, benchmark::Counter::kIsRate);
}

const int kAllThreads = int(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_WrapperDecode)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_DirectDecode)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_WrapperDecodeInnerThreads)->UseRealTime();
BENCHMARK(BM_RegionReader)->Arg(0)->Arg(2)->UseRealTime();

} // namespace
