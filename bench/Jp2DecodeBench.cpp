// Tile decode throughput in megapixels per second: the image library's JPEG 2000 tile coder
// (KDUcodec over OpenJPEG, packing to interleaved RGB) against the plain OpenJPEG sequence of
// the command-line decoder (memory stream, read header, decode, interleave), on one thread
// and on all threads at once, each thread with its own coder; virtual tiles of a single-tile
// slide through the region reader; and 1024 x 768 views of a tiled and a single-tile slide,
// through the slide reader and through the image access client (cold), against OpenJPEG's own
// decode of the same region at the same resolution level (the median of per-view ratios).
#include "BenchGoal.h"
#include "client/cKov.h"
#include "jp2/JP2.h"
#include "jp2/KDUcodec.h"
#include "jp2/dKDUReadROI.h"
#include "jp2/KduMemoryBuffers.h"
#include "jp2/OpjSupport.h"

#include "local/cImageFileLocal.h"
#include "platform/Paths.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "testing/Pattern.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// ---- Zoomed-out views of a tiled slide ----

// 8192 x 6144, 9/7 wavelet at 12:1 with six resolutions, in tiles of 512 or as one single
// tile, as OpenJPEG's own tools write them (no TLM index), written once with OpenJPEG.
class ViewSlide {
public:
    static constexpr int kWidth = 8192;
    static constexpr int kHeight = 6144;
    explicit ViewSlide(int tile)
    {
        auto file = platform::paths::createTempFile("bench-jp2-view-", ".jp2");
        if (!file)
            return;
        const fixture::Image image = fixture::Image::generate(kWidth, kHeight, [](int x, int y) {
            fixture::Rgb c = fixture::patternAt(x, y);
            // A little grain, so tiles cost what scanned tissue costs rather than a gradient.
            const uint32_t h = (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u);
            c.g = uint8_t(std::clamp(int(c.g) + int(h >> 28) - 8, 0, 255));
            return c;
        });
        OpjImagePtr opj = opjImageFromPacked(image.pixels.data(), kWidth, kHeight, 3, 8);
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        parameters.tcp_numlayers = 1;
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = 12;
        parameters.irreversible = 1;
        parameters.tcp_mct = 1;
        parameters.numresolution = 6;
        parameters.tile_size_on = tile > 0 ? OPJ_TRUE : OPJ_FALSE;
        parameters.cp_tdx = tile;
        parameters.cp_tdy = tile;
        OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
        opj_codec_set_threads(codec.get(), int(std::max(1u, std::thread::hardware_concurrency())));
        OpjStreamPtr stream(opj_stream_create_default_file_stream(file->c_str(), OPJ_FALSE));
        if (opj && codec && stream && opj_setup_encoder(codec.get(), &parameters, opj.get())
            && opj_start_compress(codec.get(), opj.get(), stream.get()) && opj_encode(codec.get(), stream.get())
            && opj_end_compress(codec.get(), stream.get()))
            path_ = *file;
    }
    ~ViewSlide()
    {
        if (!path_.empty())
            std::filesystem::remove(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const ViewSlide& viewSlide(bool tiled)
{
    static const ViewSlide tiles(512);
    static const ViewSlide single(0);
    return tiled ? tiles : single;
}

constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

// A view's origin at full resolution: a different, unaligned place each time, inside the slide.
void viewOrigin(int k, int reduce, int& x, int& y)
{
    const int spanX = ViewSlide::kWidth - (kViewWidth << reduce);
    const int spanY = ViewSlide::kHeight - (kViewHeight << reduce);
    x = (k * 1732 + 44) % spanX / 4 * 4;
    y = (k * 1036 + 92) % spanY / 4 * 4;
}

// The view through the slide reader: the level entry of resolution level `reduce` (its
// downsample 2^reduce), each tile the view touches read with getBlock and its visible part
// copied into the view.
bool readerView(cImageFileLocal& file, cClientContext& context, int reduce, int x, int y, std::vector<uint8_t>& view)
{
    const int entry = reduce;
    const cImageLevel& level = file.levels[entry];
    const int lx = x >> reduce, ly = y >> reduce;
    const int tw = level.tileWidth, th = level.tileHeight;
    for (int row = ly / th; row <= (ly + kViewHeight - 1) / th; ++row)
        for (int col = lx / tw; col <= (lx + kViewWidth - 1) / tw; ++col) {
            std::unique_ptr<uint8_t[]> pixels;
            int size = 0;
            if (!file.getBlock(context, entry, col, row, pixels, size))
                return false;
            const int x0 = std::max(lx, col * tw), x1 = std::min(lx + kViewWidth, (col + 1) * tw);
            const int y0 = std::max(ly, row * th), y1 = std::min(ly + kViewHeight, (row + 1) * th);
            for (int yy = y0; yy < y1; ++yy)
                std::memcpy(&view[(size_t(yy - ly) * kViewWidth + size_t(x0 - lx)) * 3],
                            pixels.get() + (size_t(yy - row * th) * tw + size_t(x0 - col * tw)) * 3,
                            size_t(x1 - x0) * 3);
        }
    return true;
}

// What `opj_decompress -r <reduce> -d x0,y0,x1,y1` does in process: a file stream, the JP2
// decoder at that reduction, the decode area, decoding, and the components interleaved into RGB.
bool openJpegView(const std::filesystem::path& path, int reduce, int x, int y, std::vector<uint8_t>& view)
{
    OpjStreamPtr stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE));
    OpjCodecPtr codec(opj_create_decompress(OPJ_CODEC_JP2));
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = OPJ_UINT32(reduce);
    opj_image_t* raw = nullptr;
    if (!stream || !codec || !opj_setup_decoder(codec.get(), &parameters)
        || !opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return false;
    }
    OpjImagePtr image(raw);
    if (!opj_set_decode_area(codec.get(), image.get(), x, y, x + (kViewWidth << reduce), y + (kViewHeight << reduce))
        || !opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return false;
    OpjShape shape;
    std::string why;
    if (!opjDescribe(image.get(), 3, shape, why) || shape.width < kViewWidth || shape.height < kViewHeight)
        return false;
    opjPack(image.get(), shape, kViewWidth, kViewHeight, 3, 1, view.data(), size_t(kViewWidth) * 3);
    return true;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// 1024 x 768 views at zoom 2^-reduce (arguments: tiled or single-tile slide, reduce). Each
// repetition reads one view both ways, alternating which side goes first, and keeps the ratio
// of the two times; the median ratio is reported ("ratio", goal at most 1.2 at zoom 0.25), with
// the views per second of the reader, the pixels it decoded per view and the tiles it decoded
// at full resolution.
void BM_View(benchmark::State& state)
{
    const bool tiled = state.range(0) != 0;
    const int reduce = int(state.range(1));
    const ViewSlide& slide = viewSlide(tiled);
    if (slide.path().empty()) {
        state.SkipWithError("no slide");
        return;
    }
    cRemoteConnection connection;
    connection.path = slide.path().c_str();
    cImageFileLocal file(&connection);
    cClientContext context;
    if (!file.open(context, false) || file.levelsPerLayer[0] <= reduce
        || file.levels[reduce].zoom != double(1 << reduce) || file.readerFlagB == tiled) {
        state.SkipWithError("the slide has no level of that downsample");
        return;
    }
    std::vector<uint8_t> mine(size_t(kViewWidth) * kViewHeight * 3);
    std::vector<uint8_t> theirs(mine.size());
    std::vector<double> ratios;
    double readerTime = 0;
    int k = 0;
    for (auto _ : state) {
        int x = 0, y = 0;
        viewOrigin(k, reduce, x, y);
        double a = 0, b = 0;
        for (int side = 0; side < 2; ++side) {
            const bool readerSide = (side == 0) == (k % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = readerSide ? readerView(file, context, reduce, x, y, mine)
                                       : openJpegView(slide.path(), reduce, x, y, theirs);
            (readerSide ? a : b) = seconds(std::chrono::steady_clock::now() - start);
            if (!ok) {
                state.SkipWithError(readerSide ? "reader view failed" : "OpenJPEG view failed");
                return;
            }
        }
        if (k == 0 && mine != theirs) {
            size_t worst = 0;
            for (size_t i = 0; i < mine.size(); ++i)
                worst = std::max<size_t>(worst, size_t(std::abs(int(mine[i]) - int(theirs[i]))));
            if (worst > 1) {
                state.SkipWithError("the views differ");
                return;
            }
        }
        ratios.push_back(a / b);
        readerTime += a;
        ++k;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["views/s"] = readerTime > 0 ? k / readerTime : 0.0;
    state.counters["Mpx decoded/view"] =
        k > 0 ? double(file.handles(reduce).jp2->decodeStatistics().pixels) / 1e6 / k : 0.0;
    if (reduce > 0)
        state.counters["full-res tiles"] = double(file.handles(0).jp2->decodeStatistics().tiles);
}

// The same views through the image access client, cold: each repetition opens the slide on a
// new client with a cache of its own (not timed), then times the view at zoom 2^-reduce with
// every tile waited for, and OpenJPEG's decode of the same region, alternating which goes first.
void BM_ClientView(benchmark::State& state)
{
    const bool tiled = state.range(0) != 0;
    const int reduce = int(state.range(1));
    const ViewSlide& slide = viewSlide(tiled);
    if (slide.path().empty()) {
        state.SkipWithError("no slide");
        return;
    }
    std::vector<uint8_t> theirs(size_t(kViewWidth) * kViewHeight * 3);
    std::vector<double> ratios;
    double clientTime = 0;
    int k = 0;
    const double zoom = 1.0 / double(1 << reduce);
    for (auto _ : state) {
        int x = 0, y = 0;
        viewOrigin(k, reduce, x, y);
        auto client = std::make_unique<cKov>(0, 256LL << 20);
        if (!client->openImage(slide.path().c_str())) {
            state.SkipWithError("open failed");
            return;
        }
        client->SetView(x >> reduce, y >> reduce, kViewWidth, kViewHeight, zoom, zoom, 0.0, 0);
        double a = 0, b = 0;
        for (int side = 0; side < 2; ++side) {
            const bool clientSide = (side == 0) == (k % 2 == 0);
            std::unique_ptr<uint8_t[]> view;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = clientSide ? client->GetView(view, false, true)
                                       : openJpegView(slide.path(), reduce, x, y, theirs);
            (clientSide ? a : b) = seconds(std::chrono::steady_clock::now() - start);
            if (!ok) {
                state.SkipWithError(clientSide ? "client view failed" : "OpenJPEG view failed");
                return;
            }
        }
        ratios.push_back(a / b);
        clientTime += a;
        ++k;
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["views/s"] = clientTime > 0 ? k / clientTime : 0.0;
    // The goal is the view as the program shows it; the slide reader's views above (a virtual
    // tile at a time) are a diagnosis.
    if (reduce == 2)
        bench::printGoal(std::string(tiled ? "tiled" : "single-tile") +
                             " JPEG 2000 view at zoom 0.25 / OpenJPEG (bench_jp2)",
                         ratios.empty() ? 0.0 : ratios[ratios.size() / 2], bench::Better::Lower, 1.2);
}

const int kAllThreads = int(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_WrapperDecode)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_DirectDecode)->Threads(1)->Threads(kAllThreads)->UseRealTime();
BENCHMARK(BM_WrapperDecodeInnerThreads)->UseRealTime();
BENCHMARK(BM_RegionReader)->Arg(0)->Arg(2)->UseRealTime();
BENCHMARK(BM_View)
    ->ArgNames({"tiled", "reduce"})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Args({0, 0})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ClientView)
    ->ArgNames({"tiled", "reduce"})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
