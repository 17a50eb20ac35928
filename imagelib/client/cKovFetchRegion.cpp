// The region fetch worker: turns cached tiles into the pixels of a rectangle of one pyramid
// level. Each piece of the rectangle comes from the finest cached level at least as coarse as
// the one asked for (enlarged by nearest neighbour), else from the thumbnail, else it is painted
// in the background colour (outside the image) or the error colour (a tile failed to read).
// With a tile callback missing tiles are read; without one only what the cache holds is used.
#include "client/cKov.h"

#include "base/cRegionList.h"
#include "client/cImageFileCache.h"
#include "file/cImageFile.h"
#include "pixel/PixelCopy.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// A block of at most this many bytes is a placeholder of a read in progress.
constexpr int kPlaceholderBytes = 2;
// A prefetch thread waiting for another reader looks at its stop this often: a stop does not
// wake the cache.
constexpr int kOtherReaderStepMs = 20;

// Where a piece of the destination lies over its source: destination pixels are `scale`
// source pixels wide, the piece's first pixel starts at destination coordinate (destX, destY)
// and the source rectangle handed in starts at source coordinate (sourceX, sourceY), both in
// the coordinates of the whole level.
struct PieceAlignment {
    double scale = 1.0;
    double destX = 0.0;
    double destY = 0.0;
    int64_t sourceX = 0;
    int64_t sourceY = 0;
};

// Native pixels hold at most four 16-bit samples.
constexpr int kMaxPixelBytes = 8;

// Destination pixel (i, j) of the dw x dh rectangle reads the source pixel under its centre,
// kept inside the sw x sh source rectangle at (sx, sy).
bool resampleNearest(uint8_t* dst, ptrdiff_t dstStride, int dx, int dy, int dw, int dh, const uint8_t* src,
                     ptrdiff_t srcStride, int sx, int sy, int sw, int sh, int pixelBytes, const PieceAlignment& at)
{
    if (pixelBytes < 1 || pixelBytes > kMaxPixelBytes || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return false;
    auto sourceIndex = [&at](double dest, int64_t origin, int size) {
        const int64_t index = static_cast<int64_t>(std::floor((dest + 0.5) * at.scale)) - origin;
        return std::clamp<int64_t>(index, 0, size - 1);
    };
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j)
        columns[static_cast<size_t>(j)] = static_cast<int>(sourceIndex(at.destX + j, at.sourceX, sw)) * pixelBytes;
    for (int i = 0; i < dh; ++i) {
        const int64_t sourceRow = sy + sourceIndex(at.destY + i, at.sourceY, sh);
        const uint8_t* in = src + sourceRow * srcStride + static_cast<ptrdiff_t>(sx) * pixelBytes;
        uint8_t* out = dst + static_cast<ptrdiff_t>(dy + i) * dstStride + static_cast<ptrdiff_t>(dx) * pixelBytes;
        for (int j = 0; j < dw; ++j)
            std::memcpy(out + static_cast<ptrdiff_t>(j) * pixelBytes, in + columns[static_cast<size_t>(j)],
                        static_cast<size_t>(pixelBytes));
    }
    return true;
}

// Rectangles of at least this many bytes are painted past the processor's caches (see
// copyStreaming); smaller ones are likely to be read again soon.
constexpr size_t kStreamedPaintBytes = 256 * 1024;

#if defined(__x86_64__)
// Writes `lines` whole cache lines from `to` on (a multiple of 64) with streaming stores, which
// write a line to memory without reading it into the cache first: line i from `from` + i x
// `step` (64: a copy; 0: the same line again, a fill). 32-byte stores where the processor has
// them: they write memory a third faster than 16-byte ones or a fill through the cache.
__attribute__((target("avx2"))) void streamLinesAvx2(uint8_t* to, const uint8_t* from, size_t lines, size_t step)
{
    for (size_t i = 0; i < lines; ++i, to += 64, from += step) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
    }
}

void streamLinesSse2(uint8_t* to, const uint8_t* from, size_t lines, size_t step)
{
    for (size_t i = 0; i < lines; ++i, to += 64, from += step)
        for (size_t k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
}

void streamLines(uint8_t* to, const uint8_t* from, size_t lines, size_t step)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? streamLinesAvx2 : streamLinesSse2)(to, from, lines, step);
}
#endif

// The bytes before `to`'s next cache line, at most `bytes`.
size_t headBytes(const uint8_t* to, size_t bytes)
{
    return std::min(bytes, (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64);
}

// Copies bytes, their whole cache lines with streaming stores (the partial lines at the ends go
// through the cache): a view is composed once and shown later, so the margins of a far view (a
// strip beside the image on every row) are painted in under half the time. endStreaming()
// orders the streamed lines before the view is handed on.
void copyStreaming(uint8_t* to, const uint8_t* from, size_t bytes)
{
#if defined(__x86_64__)
    const size_t head = headBytes(to, bytes);
    std::memcpy(to, from, head);
    const size_t lines = (bytes - head) / 64;
    streamLines(to + head, from + head, lines, 64);
    const size_t done = head + 64 * lines;
    std::memcpy(to + done, from + done, bytes - done);
#else
    std::memcpy(to, from, bytes);
#endif
}

// Fills bytes with one value as copyStreaming copies them.
void fillStreaming(uint8_t* to, uint8_t value, size_t bytes)
{
#if defined(__x86_64__)
    const size_t head = headBytes(to, bytes);
    std::memset(to, value, head);
    alignas(64) uint8_t line[64];
    std::memset(line, value, sizeof line);
    const size_t lines = (bytes - head) / 64;
    streamLines(to + head, line, lines, 0);
    const size_t done = head + 64 * lines;
    std::memset(to + done, value, bytes - done);
#else
    std::memset(to, value, bytes);
#endif
}

void endStreaming()
{
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// Paints a rectangle in a 0x00BBGGRR colour: red, green, blue in that byte order, as many of them
// as a pixel has bytes, and again from red in a pixel of more than three bytes (the samples of a
// view without the RGB output), so that a grey colour fills every sample. The first row is
// painted pixel by pixel, the others are copies of it.
void paintRect(uint8_t* dst, ptrdiff_t stride, int x, int y, int width, int height, uint32_t colour, int pixelBytes)
{
    if (width <= 0 || height <= 0 || pixelBytes < 1 || pixelBytes > kMaxPixelBytes)
        return;
    uint8_t bytes[kMaxPixelBytes];
    for (int k = 0; k < kMaxPixelBytes; ++k)
        bytes[k] = static_cast<uint8_t>((colour >> (8 * (k % 3))) & 0xFF);
    uint8_t* first = dst + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * pixelBytes;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
    const bool streamed = rowBytes * static_cast<size_t>(height) >= kStreamedPaintBytes;
    // Whole rows of a grey (white, black) are one block of equal bytes: a single fill writes it
    // without reading its lines first, over twice as fast as a fill per row.
    if (x == 0 && static_cast<ptrdiff_t>(rowBytes) == stride &&
        std::all_of(bytes, bytes + pixelBytes, [&](uint8_t b) { return b == bytes[0]; })) {
        if (!streamed) {
            std::memset(first, bytes[0], rowBytes * static_cast<size_t>(height));
            return;
        }
        fillStreaming(first, bytes[0], rowBytes * static_cast<size_t>(height));
        endStreaming();
        return;
    }
    for (int j = 0; j < width; ++j)
        std::memcpy(first + static_cast<ptrdiff_t>(j) * pixelBytes, bytes, static_cast<size_t>(pixelBytes));
    if (!streamed) {
        for (int i = 1; i < height; ++i)
            std::memcpy(first + static_cast<ptrdiff_t>(i) * stride, first, rowBytes);
        return;
    }
    for (int i = 1; i < height; ++i)
        copyStreaming(first + static_cast<ptrdiff_t>(i) * stride, first, rowBytes);
    endStreaming();
}

int truncToInt(double value)
{
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return static_cast<int>(value);
}

// How the destination holds its pixels.
struct PixelLayout {
    int bytes = 3;       // bytes per destination pixel
    bool native = false; // the image's own samples (RGB output off), else 3-byte RGB
};

PixelLayout destinationLayout(const cImageFile& file)
{
    PixelLayout layout;
    const int sampleBytes = (file.bitsPerSample + 7) / 8;
    // Three 8-bit samples are RGB pixels either way.
    if (!file.rgb24 && !(file.samplesPerPixel == 3 && sampleBytes == 1)) {
        layout.native = true;
        layout.bytes = sampleBytes * file.samplesPerPixel;
    }
    return layout;
}

// Destination pixel i of n over a source span of `length` pixels from `origin` takes the source
// pixel origin + i * length / n: the rule of the view's nearest resampler, so a view read this
// way equals one resampled from the whole rectangle.
std::vector<int64_t> nearestSamples(int64_t origin, int length, int n)
{
    std::vector<int64_t> at(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        at[static_cast<size_t>(i)] = origin + static_cast<int64_t>(i) * length / n;
    return at;
}

// The destination pixels [first, last) whose samples lie in [from, to); samples only grow.
struct SampleRange {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
};

SampleRange samplesWithin(const std::vector<int64_t>& at, int64_t from, int64_t to)
{
    const auto first = std::lower_bound(at.begin(), at.end(), from);
    const auto last = std::lower_bound(first, at.end(), to);
    return {static_cast<int>(first - at.begin()), static_cast<int>(last - at.begin())};
}

// Paints view rows top..bottom outside the destination columns and rows that show the image.
void paintOutside(uint8_t* dst, ptrdiff_t stride, int width, int top, int bottom, SampleRange columns,
                  SampleRange rows, uint32_t colour, int pixelBytes)
{
    const auto band = [&](int from, int to, int x, int w) {
        from = std::max(from, top);
        to = std::min(to, bottom);
        paintRect(dst, stride, x, from, w, to - from, colour, pixelBytes);
    };
    band(0, rows.first, 0, width);
    band(rows.last, bottom, 0, width);
    band(rows.first, rows.last, 0, columns.first);
    band(rows.first, rows.last, columns.last, width - columns.last);
}

// The first row of part `part` of `parts` of the view's outside, split so that each part
// paints about as many pixels.
int outsidePartRow(int part, int parts, int width, int height, SampleRange columns, SampleRange rows)
{
    const int64_t sides = width - (columns.last - columns.first);
    const auto paintedBefore = [&](int64_t row) {
        return width * std::min<int64_t>(row, rows.first) +
               sides * std::clamp<int64_t>(row - rows.first, 0, rows.last - rows.first) +
               width * std::max<int64_t>(row - rows.last, 0);
    };
    const int64_t wanted = paintedBefore(height) * part / parts;
    int low = 0, high = height;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (paintedBefore(middle) < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The zoom of a level of a layer, or of the thumbnail past the stored levels; 0 when unknown.
double regionZoom(const cImageFile& file, int layerIndex, int level)
{
    if (level >= file.levelsPerLayer[static_cast<size_t>(layerIndex)])
        return file.thumbnail.zoom;
    const int entry = file.levelEntry(layerIndex, level);
    return entry >= 0 ? file.levels[static_cast<size_t>(entry)].zoom : 0.0;
}

// The part of a range inside another.
SampleRange within(SampleRange range, SampleRange bounds)
{
    return {std::max(range.first, bounds.first), std::min(range.last, bounds.last)};
}

// Destination pixels first..last of one row from one source row: pixel j is the source pixel at
// byte offset offsets[j] - base. Three-byte pixels move as four-byte words, each word's spare
// byte overwritten by the next pixel; as the samples strictly grow, every word lies in the row.
template <int D>
void gatherRow(uint8_t* out, const uint8_t* in, const int32_t* offsets, int32_t base, SampleRange columns)
{
    out += static_cast<ptrdiff_t>(columns.first) * D;
    int j = columns.first;
    if constexpr (D == 3) {
        for (; j + 1 < columns.last; ++j, out += 3) {
            uint32_t word;
            std::memcpy(&word, in + (offsets[j] - base), 4);
            std::memcpy(out, &word, 4);
        }
    }
    for (; j < columns.last; ++j, out += D)
        std::memcpy(out, in + (offsets[j] - base), D);
}

// The same for pixels of any size.
void gatherRowBytes(uint8_t* out, const uint8_t* in, const int32_t* offsets, int32_t base, SampleRange columns, int D)
{
    out += static_cast<ptrdiff_t>(columns.first) * D;
    for (int j = columns.first; j < columns.last; ++j, out += D)
        std::memcpy(out, in + (offsets[j] - base), static_cast<size_t>(D));
}

// Three-byte pixels of one row gathered sixteen bytes at a time: each group of up to five
// destination pixels lies in one 16-byte window of its source row and is moved with one byte
// shuffle. The columns' source offsets are the same in every row of a view, so the groups are
// planned once per view. A group is planned only where both its source window and its
// 16-byte store stay inside the piece (the store's spare bytes are overwritten by the next
// group or by the pixel-by-pixel rest), so no byte beyond the piece is read or written.
struct ShuffleGroup {
    alignas(16) int8_t control[16];
    int32_t source = 0; // byte offset of the window from the piece's first sample
    int32_t pixels = 0;
};

// At scales near 1 the source columns come in long runs of consecutive pixels (24 at 0.96), which
// are copied rather than shuffled: one 32-byte copy moves up to ten pixels of a run where a
// shuffle moves five, and needs no control. Near the piece's end, where a 32-byte copy would
// reach past it, 16-byte copies of up to five pixels go on. As with the groups, a copy's bytes
// past its run are overwritten by the next copy or by the pixel-by-pixel rest, and a copy is
// planned only where its load and store stay inside the piece.
struct RunCopy {
    int32_t source = 0; // byte offsets from the piece's first sample and from its first pixel
    int32_t out = 0;
};

struct ShufflePlan {
    std::vector<ShuffleGroup> groups;
    std::vector<RunCopy> copies;
    // Per piece: its groups [first, last), or its 32-byte copies [copies, narrowCopies) and
    // 16-byte copies [narrowCopies, copiesEnd), and the first column left to the plain gather.
    struct Piece {
        size_t first = 0, last = 0;
        size_t copies = 0, narrowCopies = 0, copiesEnd = 0;
        int rest = 0;
    };
    std::vector<Piece> pieces;
};

// Where a piece's bytes end: its source span from its first sample, and its destination pixels.
struct PieceBytes {
    int32_t base = 0;
    int32_t span = 0;
    int32_t out = 0;
};

PieceBytes pieceBytes(const std::vector<int32_t>& offsets, SampleRange columns)
{
    const int32_t base = offsets[static_cast<size_t>(columns.first)];
    return {base, offsets[static_cast<size_t>(columns.last - 1)] - base + 3, (columns.last - columns.first) * 3};
}

// Plans the shuffle groups of a piece; returns the first column left over.
int planGroups(const std::vector<int32_t>& offsets, SampleRange columns, std::vector<ShuffleGroup>& groups)
{
    const PieceBytes bytes = pieceBytes(offsets, columns);
    int j = columns.first;
    while (j < columns.last) {
        const int32_t window = offsets[static_cast<size_t>(j)] - bytes.base;
        const int32_t out = (j - columns.first) * 3;
        if (window + 16 > bytes.span || out + 16 > bytes.out)
            break;
        ShuffleGroup group;
        std::fill(std::begin(group.control), std::end(group.control), int8_t{-1});
        group.source = window;
        int k = 0;
        const auto at = [&](int pixel) { return offsets[static_cast<size_t>(pixel)] - bytes.base - window; };
        while (k < 5 && j + k < columns.last && at(j + k) + 3 <= 16) {
            for (int c = 0; c < 3; ++c)
                group.control[3 * k + c] = static_cast<int8_t>(at(j + k) + c);
            ++k;
        }
        group.pixels = k;
        groups.push_back(group);
        j += k;
    }
    return j;
}

// Plans copies of `width` bytes (up to width / 3 pixels of one run) of a piece from column j on,
// while they stay inside the piece; returns the first column left over.
int planCopies(const std::vector<int32_t>& offsets, SampleRange columns, int j, int32_t width,
               std::vector<RunCopy>& copies)
{
    const PieceBytes bytes = pieceBytes(offsets, columns);
    while (j < columns.last) {
        const int32_t source = offsets[static_cast<size_t>(j)] - bytes.base;
        const int32_t out = (j - columns.first) * 3;
        if (source + width > bytes.span || out + width > bytes.out)
            break;
        int k = 1;
        while (3 * (k + 1) <= width && j + k < columns.last &&
               offsets[static_cast<size_t>(j + k)] == offsets[static_cast<size_t>(j)] + 3 * k)
            ++k;
        copies.push_back({source, out});
        j += k;
    }
    return j;
}

// Each piece is shuffled, or copied run by run where that takes a quarter fewer moves (with
// runs of four pixels, at 0.8, a copy per run is no faster than a shuffle per group).
ShufflePlan planShuffles(const std::vector<int32_t>& offsets, const std::vector<SampleRange>& pieces, bool runCopies)
{
    ShufflePlan plan;
    std::vector<RunCopy> copies;
    for (const SampleRange& columns : pieces) {
        ShufflePlan::Piece piece;
        piece.first = plan.groups.size();
        piece.rest = planGroups(offsets, columns, plan.groups);
        piece.last = plan.groups.size();
        piece.copies = piece.narrowCopies = piece.copiesEnd = plan.copies.size();
        if (runCopies) {
            copies.clear();
            const int narrow = planCopies(offsets, columns, columns.first, 32, copies);
            const size_t wideCount = copies.size();
            const int rest = planCopies(offsets, columns, narrow, 16, copies);
            if (4 * copies.size() <= 3 * (piece.last - piece.first)) {
                plan.groups.resize(piece.first);
                piece.last = piece.first;
                piece.narrowCopies = piece.copies + wideCount;
                piece.copiesEnd = piece.copies + copies.size();
                piece.rest = rest;
                plan.copies.insert(plan.copies.end(), copies.begin(), copies.end());
            }
        }
        plan.pieces.push_back(piece);
    }
    return plan;
}

// The same with 64-byte stores: each group of up to 21 destination pixels lies in a 128-byte
// window of its source row and is moved with one two-register byte permute. Loads and stores
// are masked to the piece's bytes (masked-off bytes are neither read nor written), so every
// group is whole up to the piece's last pixel.
struct WideGroup {
    alignas(64) uint8_t control[64];
    uint64_t lowLoad = 0, highLoad = 0, store = 0; // byte masks
    int32_t source = 0;
    int32_t pixels = 0;
};

struct WidePlan {
    std::vector<WideGroup> groups;
    std::vector<std::pair<size_t, size_t>> pieces; // per piece its groups [first, last)
};

// The mask of the first n bytes of 64 (n clamped to 0..64).
uint64_t firstBytes(int64_t n)
{
    return n <= 0 ? 0 : n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

WidePlan planWide(const std::vector<int32_t>& offsets, const std::vector<SampleRange>& pieces)
{
    constexpr int kMostPixels = 21; // 63 bytes of one 64-byte store
    WidePlan plan;
    for (const SampleRange& columns : pieces) {
        const size_t first = plan.groups.size();
        const int32_t base = offsets[static_cast<size_t>(columns.first)];
        const int32_t spanBytes = offsets[static_cast<size_t>(columns.last - 1)] - base + 3;
        for (int j = columns.first; j < columns.last;) {
            WideGroup group;
            const int32_t window = offsets[static_cast<size_t>(j)] - base;
            std::fill(std::begin(group.control), std::end(group.control), uint8_t{0});
            int k = 0;
            while (k < kMostPixels && j + k < columns.last &&
                   offsets[static_cast<size_t>(j + k)] - base - window + 3 <= 128) {
                for (int c = 0; c < 3; ++c)
                    group.control[3 * k + c] = static_cast<uint8_t>(offsets[static_cast<size_t>(j + k)] - base - window + c);
                ++k;
            }
            group.source = window;
            group.pixels = k;
            group.lowLoad = firstBytes(spanBytes - window);
            group.highLoad = firstBytes(spanBytes - window - 64);
            group.store = firstBytes(3 * k);
            plan.groups.push_back(group);
            j += k;
        }
        plan.pieces.emplace_back(first, plan.groups.size());
    }
    return plan;
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void wideRow(uint8_t* out, const uint8_t* in,
                                                                    const WideGroup* group, const WideGroup* end)
{
    for (; group != end; ++group) {
        const uint8_t* window = in + group->source;
        const __m512i low = _mm512_maskz_loadu_epi8(group->lowLoad, window);
        const __m512i high = _mm512_maskz_loadu_epi8(group->highLoad, window + 64);
        const __m512i control = _mm512_load_si512(group->control);
        _mm512_mask_storeu_epi8(out, group->store, _mm512_permutex2var_epi8(low, control, high));
        out += 3 * group->pixels;
    }
}

bool haveWidePermutes()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have;
}
#endif

#if defined(__x86_64__)
__attribute__((target("ssse3"))) uint8_t* shuffleRow(uint8_t* out, const uint8_t* in, const ShuffleGroup* group,
                                                     const ShuffleGroup* end)
{
    for (; group != end; ++group) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + group->source));
        const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(group->control));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(window, control));
        out += 3 * group->pixels;
    }
    return out;
}

bool haveShuffles()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

__attribute__((target("avx2"))) void copyRuns(uint8_t* out, const uint8_t* in, const RunCopy* copy,
                                              const RunCopy* wideEnd, const RunCopy* end)
{
    for (; copy != wideEnd; ++copy)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + copy->out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + copy->source)));
    for (; copy != end; ++copy)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copy->out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + copy->source)));
}

bool haveRunCopies()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Rows between the one sampled and the one asked for ahead of it.
constexpr int kPrefetchRows = 3;

// Bands of the sampled read: the level's tile rows, or this many rows where the level has no
// tiles of its own or tiles taller than kMaxBandRows.
constexpr int kBandRows = 256;
constexpr int kMaxBandRows = 1024;

// The first band edge at or before `from` of a grid of `size` with an edge at `edge`.
int64_t gridStart(int64_t from, int64_t edge, int size)
{
    const int64_t offset = ((from - edge) % size + size) % size;
    return from - offset;
}

} // namespace

uint8_t cKov::fetchRegion(uint8_t* destination, int layerIndex, int level, int x, int y, int width, int height,
                          const std::atomic<bool>* stop, TileCallback callback)
{
    const cImageFile* file = imageFile;
    if (!file || !cache || fileIndex < 0 || width <= 0 || height <= 0 || level < 0 || layerIndex < 0 ||
        layerIndex >= std::min<int>(kMaxLayers, cImageFile::kMaxLayers))
        return 0;
    const int pixelBytes = destinationLayout(*file).bytes;
    if (pixelBytes < 1 || pixelBytes > kMaxPixelBytes)
        return 0; // no pixel size the copies can serve
    if (callback)
        cache->prefetchHint(fileIndex, x, y, layerIndex, width, height);
    // A waiting view reads its missing tiles on every decode thread at once first, each thread
    // copying the tiles it read into the view; the walk then copies the others from the cache.
    ViewTarget target;
    target.destination = destination;
    if (callback == &cKov::GetTile && destination)
        decodeViewTiles(layerIndex, level, x, y, width, height, {}, &target);
    return fetchPieces(destination, layerIndex, level, x, y, width, height, stop, callback,
                       target.copied.empty() ? nullptr : &target);
}

int64_t cKov::ViewTarget::slot(int column, int row) const
{
    if (column < c0 || row < r0 || column >= c0 + across)
        return -1;
    const int64_t at = int64_t(row - r0) * across + (column - c0);
    return at < static_cast<int64_t>(copied.size()) ? at : -1;
}

bool cKov::ViewTarget::wasCopied(int levelEntry, int column, int row) const
{
    const int64_t at = levelEntry == entry ? slot(column, row) : -1;
    return at >= 0 && copied[static_cast<size_t>(at)] != 0;
}

void cKov::copyIntoView(ViewTarget& target, int column, int row, const uint8_t* data, int bytes) const
{
    if (target.sample) {
        const int64_t at = target.slot(column, row);
        if (data && at >= 0 && target.sample(column, row, data, bytes))
            target.copied[static_cast<size_t>(at)] = 1;
        return;
    }
    const cImageLevel& lv = imageFile->levels[static_cast<size_t>(target.entry)];
    const int64_t tileLeft = lv.xoff + int64_t(column) * lv.tileWidth;
    const int64_t tileTop = lv.yoff + int64_t(row) * lv.tileHeight;
    const int64_t x0 = std::max(tileLeft, target.left), x1 = std::min(tileLeft + lv.tileWidth, target.right);
    const int64_t y0 = std::max(tileTop, target.top), y1 = std::min(tileTop + lv.tileHeight, target.bottom);
    const int64_t at = target.slot(column, row);
    if (!data || x0 >= x1 || y0 >= y1 || at < 0)
        return;
    const PixelLayout layout = destinationLayout(*imageFile);
    const int D = layout.bytes;
    const int64_t srcX = x0 - tileLeft, srcY = y0 - tileTop, w = x1 - x0, h = y1 - y0;
    // As the walk: a block smaller than its tile is not copied (the walk reports it).
    if (((srcY + h - 1) * lv.tileWidth + srcX + w) * D > bytes)
        return;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(target.width) * D;
    const ptrdiff_t tileStride = static_cast<ptrdiff_t>(lv.tileWidth) * D;
    const int rx = static_cast<int>(x0 - target.ox - target.x), ry = static_cast<int>(y0 - target.oy - target.y);
    if (layout.native)
        copyRectPixels(target.destination, stride, rx, ry, static_cast<int>(w), static_cast<int>(h), data, tileStride,
                       static_cast<int>(srcX), static_cast<int>(srcY), D);
    else
        copyRectRGB(target.destination, stride, rx, ry, static_cast<int>(w), static_cast<int>(h), data, tileStride,
                    static_cast<int>(srcX), static_cast<int>(srcY));
    target.copied[static_cast<size_t>(at)] = 1;
}

uint8_t cKov::fetchPieces(uint8_t* destination, int layerIndex, int level, int x, int y, int width, int height,
                          const std::atomic<bool>* stop, TileCallback callback, const ViewTarget* target)
{
    uint8_t fresh = 0;
    cImageFile* file = imageFile;
    const PixelLayout layout = destinationLayout(*file);
    const int D = layout.bytes;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * D;

    const int totalLevels = file->levelsPerLayer[static_cast<size_t>(layerIndex)];
    const int ownLevels = file->layers[static_cast<size_t>(layerIndex)].levelCount;
    const double z = regionZoom(*file, layerIndex, level);
    const uint32_t background = backgroundColor;
    const uint32_t errorFill = errorColor;
    if (!(z > 0.0) || !std::isfinite(z)) {
        if (destination)
            paintRect(destination, stride, 0, 0, width, height, background, D);
        return 0;
    }

    const int left = inputLeft;
    const int top = inputTop;
    const int64_t levelWidth = truncToInt(inputWidth / z + 0.99999);
    const int64_t levelHeight = truncToInt(inputHeight / z + 0.99999);
    const int64_t ox = truncToInt((static_cast<double>(regionX) + left) / z);
    const int64_t oy = truncToInt((static_cast<double>(regionY) + top) / z);
    const cAuxImage& thumbnail = file->thumbnail;
    std::atomic<int>& needed = completedLevel[static_cast<size_t>(layerIndex)];

    cRegionList queue(width, height);
    int rx = 0, ry = 0, rw = 0, rh = 0;
    while (queue.getFirst(rx, ry, rw, rh) && !(stop && stop->load())) {
        const int headWidth = rw;
        const int headHeight = rh;
        const int64_t px = static_cast<int64_t>(x) + rx;
        const int64_t py = static_cast<int64_t>(y) + ry;
        bool readFailed = false;
        bool done = false;

        const bool inside = px >= 0 && py >= 0 && px < levelWidth && py < levelHeight;
        if (inside) {
            rw = static_cast<int>(std::min<int64_t>(rw, levelWidth - px));
            rh = static_cast<int>(std::min<int64_t>(rh, levelHeight - py));
            for (int L = level; L < ownLevels && !done; ++L) {
                const int s = file->levelEntry(layerIndex, L);
                if (s < 0)
                    break;
                const cImageLevel& lv = file->levels[static_cast<size_t>(s)];
                const double zL = lv.zoom;
                if (!(zL >= z) || lv.tileWidth <= 0 || lv.tileHeight <= 0)
                    continue;
                const double k = zL / z;
                int64_t sx = truncToInt((px + ox) / k);
                int64_t sy = truncToInt((py + oy) / k);
                int64_t sw = truncToInt(rw / k + 0.99999);
                int64_t sh = truncToInt(rh / k + 0.99999);
                // Left of or above the level's content: keep only the part up to its origin.
                if (sx < lv.xoff || sy < lv.yoff) {
                    if (sx < lv.xoff && sx + sw > lv.xoff) {
                        sw = lv.xoff - sx;
                        rw = truncToInt(0.99999 + sw * k);
                    }
                    if (sy < lv.yoff && sy + sh > lv.yoff) {
                        sh = lv.yoff - sy;
                        rh = truncToInt(0.99999 + sh * k);
                    }
                    continue;
                }
                const int64_t contentRight = static_cast<int64_t>(lv.xoff) + lv.width;
                const int64_t contentBottom = static_cast<int64_t>(lv.yoff) + lv.height;
                if (sx >= contentRight || sy >= contentBottom)
                    continue;
                const int column = static_cast<int>((sx - lv.xoff) / lv.tileWidth);
                const int row = static_cast<int>((sy - lv.yoff) / lv.tileHeight);
                const int64_t tileLeft = lv.xoff + static_cast<int64_t>(column) * lv.tileWidth;
                const int64_t tileTop = lv.yoff + static_cast<int64_t>(row) * lv.tileHeight;
                const int64_t tileRight = std::min(contentRight, tileLeft + lv.tileWidth);
                const int64_t tileBottom = std::min(contentBottom, tileTop + lv.tileHeight);
                if (sx + sw > tileRight) {
                    sw = tileRight - sx;
                    rw = truncToInt(0.99999 + sw * k);
                }
                if (sy + sh > tileBottom) {
                    sh = tileBottom - sy;
                    rh = truncToInt(0.99999 + sh * k);
                }
                rw = std::clamp(rw, 1, headWidth);
                rh = std::clamp(rh, 1, headHeight);
                if (target && target->wasCopied(s, column, row)) {
                    done = true; // a decode thread copied this tile into the view
                    continue;
                }

                uint8_t* data = nullptr;
                int bytes = 0;
                if (callback) {
                    // True: available, cache lock held. False: lock not held.
                    if (!callback(this, s, column, row, &data, &bytes, &fresh)) {
                        readFailed = true;
                        continue;
                    }
                } else if (!cache->getTile(fileIndex, s, column, row, &data, &bytes, true) ||
                           bytes <= kPlaceholderBytes) {
                    if (data)
                        cache->unlock(); // another thread's read in progress: a miss
                    // The view needs a level finer than what is complete: raise the needed level.
                    const int m = std::min(L, totalLevels - 1);
                    int current = needed.load();
                    bool raised = false;
                    while (current <= m) {
                        if (needed.compare_exchange_weak(current, m + 1)) {
                            raised = true;
                            break;
                        }
                    }
                    if (raised)
                        reportProgress(renderProgress());
                    continue;
                }

                // The lock is held from here until the copy is made.
                if (destination && (!data || bytes <= kPlaceholderBytes)) {
                    cache->unlock(); // nothing to copy from: try a coarser level
                    continue;
                }
                const int64_t srcX = sx - tileLeft;
                const int64_t srcY = sy - tileTop;
                const int64_t tileStride = static_cast<int64_t>(lv.tileWidth) * D;
                const int64_t reach = ((srcY + sh - 1) * lv.tileWidth + srcX + sw) * D;
                if (destination) {
                    if (reach > bytes) {
                        // A block smaller than its tile cannot be copied: treat it as unreadable.
                        cache->unlock();
                        readFailed = true;
                        continue;
                    }
                    if (k == 1.0) {
                        if (layout.native)
                            copyRectPixels(destination, stride, rx, ry, rw, rh, data, tileStride,
                                           static_cast<int>(srcX), static_cast<int>(srcY), D);
                        else
                            copyRectRGB(destination, stride, rx, ry, rw, rh, data, tileStride, static_cast<int>(srcX),
                                        static_cast<int>(srcY));
                    } else {
                        const PieceAlignment at{1.0 / k, static_cast<double>(px + ox), static_cast<double>(py + oy), sx,
                                                sy};
                        resampleNearest(destination, stride, rx, ry, rw, rh, data, tileStride, static_cast<int>(srcX),
                                        static_cast<int>(srcY), static_cast<int>(sw), static_cast<int>(sh), D, at);
                    }
                }
                cache->unlock();
                done = true;
            }

            // No level has it: the thumbnail, unless a read failed (that piece shows the error).
            if (!done && !readFailed && destination && thumbnail.isPresent() && thumbnail.width > 0 &&
                thumbnail.height > 0) {
                const double kt = thumbnail.zoom / z;
                if (kt != 0.0 && std::isfinite(kt)) {
                    // The thumbnail shows the image region, so only the input region's corner shifts it.
                    const int64_t tx = truncToInt((px + left / z) / kt);
                    const int64_t ty = truncToInt((py + top / z) / kt);
                    uint8_t* data = nullptr;
                    int bytes = 0;
                    if (tx >= 0 && ty >= 0 && tx < thumbnail.width && ty < thumbnail.height &&
                        cache->getThumbnail(fileIndex, &data, &bytes)) {
                        const int tw = thumbnail.width;
                        const int th = thumbnail.height;
                        int64_t tsw = truncToInt(rw / kt + 0.99999);
                        int64_t tsh = truncToInt(rh / kt + 0.99999);
                        if (tx + tsw > tw) {
                            tsw = tw - tx;
                            rw = truncToInt(0.99999 + tsw * kt);
                        }
                        if (ty + tsh > th) {
                            tsh = th - ty;
                            rh = truncToInt(0.99999 + tsh * kt);
                        }
                        rw = std::clamp(rw, 1, headWidth);
                        rh = std::clamp(rh, 1, headHeight);
                        if (kt == 1.0) {
                            tsw = rw;
                            tsh = rh;
                        }
                        if (static_cast<int64_t>(bytes) >= static_cast<int64_t>(tw) * th * 3 && tsw > 0 && tsh > 0 &&
                            tx + tsw <= tw && ty + tsh <= th) {
                            const PieceAlignment at{1.0 / kt, px + left / z, py + top / z, tx, ty};
                            if (!layout.native && kt == 1.0) {
                                copyRectRGB(destination, stride, rx, ry, rw, rh, data, static_cast<ptrdiff_t>(tw) * 3,
                                            static_cast<int>(tx), static_cast<int>(ty));
                            } else if (!layout.native) {
                                resampleNearest(destination, stride, rx, ry, rw, rh, data,
                                                static_cast<ptrdiff_t>(tw) * 3, static_cast<int>(tx),
                                                static_cast<int>(ty), static_cast<int>(tsw), static_cast<int>(tsh), 3,
                                                at);
                            } else {
                                // Native samples: the thumbnail's red byte stands for the sample.
                                std::unique_ptr<uint8_t[]> rgb(new (std::nothrow)
                                                                   uint8_t[static_cast<size_t>(rw) * rh * 3]);
                                if (rgb) {
                                    resampleNearest(rgb.get(), static_cast<ptrdiff_t>(rw) * 3, 0, 0, rw, rh, data,
                                                    static_cast<ptrdiff_t>(tw) * 3, static_cast<int>(tx),
                                                    static_cast<int>(ty), static_cast<int>(tsw),
                                                    static_cast<int>(tsh), 3, at);
                                    for (int i = 0; i < rh; ++i)
                                        for (int j = 0; j < rw; ++j)
                                            std::memset(destination + (ry + i) * stride +
                                                            static_cast<ptrdiff_t>(rx + j) * D,
                                                        rgb[(static_cast<size_t>(i) * rw + j) * 3],
                                                        static_cast<size_t>(D));
                                }
                            }
                            done = true;
                        }
                        cache->unlock();
                    }
                }
            }
        }

        if (!done) {
            // Left of or above the image only up to its first column or row.
            if (px < 0 && px + rw > 0)
                rw = static_cast<int>(-px);
            if (py < 0 && py + rh > 0)
                rh = static_cast<int>(-py);
            rw = std::clamp(rw, 1, headWidth);
            rh = std::clamp(rh, 1, headHeight);
            if (destination)
                paintRect(destination, stride, rx, ry, rw, rh, readFailed ? errorFill : background, D);
        }
        queue.take(rw, rh);
    }

    // Seams as one-pixel lines, white or black by the file's seam colour.
    if (seamHighlight && destination) {
        const uint8_t v = file->captureType != 0 ? 255 : 0;
        const uint32_t seamColour = v * 0x010101u;
        const int seams = std::clamp(file->seamCount, 0, cImageFile::kMaxSeams);
        for (int i = 0; i < seams; ++i) {
            const int seamX = file->seamX[static_cast<size_t>(i)];
            const int seamY = file->seamY[static_cast<size_t>(i)];
            const int64_t vx = truncToInt(seamX / z);
            const int64_t vy = truncToInt(seamY / z);
            if (seamX != 0 && vx >= x && vx < static_cast<int64_t>(x) + width)
                paintRect(destination, stride, static_cast<int>(vx - x), 0, 1, height, seamColour, D);
            if (seamY != 0 && vy >= y && vy < static_cast<int64_t>(y) + height)
                paintRect(destination, stride, 0, static_cast<int>(vy - y), width, 1, seamColour, D);
        }
    }
    return fresh;
}

bool cKov::prefetchReadTile(cKov* client, int levelEntry, int column, int row, uint8_t** data, int* bytes,
                            uint8_t* fresh)
{
    *data = nullptr;
    if (!client || !client->cache)
        return false;
    cImageFileCache* cache = client->cache;
    const int index = client->fileIndex;

    PrefetchSlot* slot = nullptr;
    for (PrefetchSlot& candidate : client->prefetchSlots) {
        // Only the calling thread's own record is looked into beyond its thread.
        if (candidate.thread.isCurrent() && candidate.imageFile) {
            slot = &candidate;
            break;
        }
    }

    // Find or reserve a placeholder; the lock is held afterwards whatever the answer.
    *bytes = kPlaceholderBytes;
    bool found = cache->lookupTile(index, levelEntry, column, row, data, bytes, false);
    if (found && *bytes <= kPlaceholderBytes && slot) {
        // Another reader has the tile, and its read may yet fail (a refusal, say): the level
        // counts as finished only once a walk has found the tile stored. The first walk passes
        // it; the walk after it waits for that reader.
        if (!slot->settling) {
            slot->heldElsewhere = true;
            return true; // lock held
        }
        // A reader that failed has dropped its placeholder: this walk reads the tile itself.
        found = client->waitForOtherReader(*slot, levelEntry, column, row, data, bytes);
    }
    if (found || !*data) {
        // Cached, being read by another thread, or no room for a placeholder: nothing to read.
        return true;
    }
    cache->unlock();
    *data = nullptr;
    *bytes = 0;

    cMessenger& messenger = client->context.messenger;
    if (!slot) {
        // Not a prefetch thread of this client: read through the cache's own file.
        const bool read = client->readReservedTile(levelEntry, column, row, data, bytes);
        if (read) {
            *fresh = 1;
            client->noteReadSucceeded(levelEntry, column, row);
            return true;
        }
        if (messenger.logging())
            client->logLine("PF: *** read tile failed, %d - %d,%d", levelEntry, column, row);
        client->noteFailedRead(levelEntry, column, row, messenger.getLastErrorCode());
        return false;
    }

    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    // The thread's own context: the owner's may be changed by the owner meanwhile.
    cClientContext& readContext = slot->context ? *slot->context : client->context;
    // The credentials of this moment: a new login replaces them while the image stays open.
    if (slot->context) {
        client->copyCredentials(readContext);
        readContext.messenger.clearError();
    }
    bool ok = false;
    {
        const cTileReads::Scope waiting(client->tileReads, slot->connection.get());
        ok = slot->imageFile->getBlock(readContext, levelEntry, column, row, pixels, size);
    }
    if (!ok || !pixels || size <= 0) {
        const int errorCode = readContext.messenger.getLastErrorCode();
        if (slot->context && errorCode == kErrorCredentialsRefused)
            slot->readRefused = true;
        if (messenger.logging())
            client->logLine("PF: *** read tile failed, %d - %d,%d", levelEntry, column, row);
        // A read cut short by a stop says nothing about the tile. A new view cuts no read
        // short: the server failed it, and it counts as a view's read does.
        const bool cutShort = client->prefetchStop->load();
        if (!cutShort && client->noteFailedRead(levelEntry, column, row, errorCode))
            slot->readAgain = true;
        std::unique_ptr<uint8_t[]> none;
        cache->storeTile(index, levelEntry, column, row, none, 0); // drops the placeholder
        cache->unlock();
        return false;
    }
    uint8_t* stored = nullptr;
    if (!cache->storeTile(index, levelEntry, column, row, pixels, size, &stored)) {
        cache->unlock();
        return false; // `pixels` frees the block
    }
    *data = stored;
    *bytes = size;
    *fresh = 1;
    client->noteReadSucceeded(levelEntry, column, row);
    return true; // lock held
}

bool cKov::waitForOtherReader(PrefetchSlot& slot, int levelEntry, int column, int row, uint8_t** data, int* bytes)
{
    if (context.messenger.logging())
        logLine("PF: waiting for tile being read elsewhere, %d - %d,%d", levelEntry, column, row);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTileWaitMs * kTileWaitLimit);
    for (;;) {
        const auto now = Clock::now();
        if (slot.restart || now >= deadline) {
            // Still being read: the level stays unfinished, and a pass after this one looks again.
            slot.heldElsewhere = true;
            slot.readAgain = slot.readAgain || !slot.restart;
            return true;
        }
        cache->waitTileChange(std::min(deadline, now + std::chrono::milliseconds(kOtherReaderStepMs)));
        cache->unlock();
        *bytes = kPlaceholderBytes;
        if (!cache->lookupTile(fileIndex, levelEntry, column, row, data, bytes, false))
            return false; // dropped: reserved for this thread now (or no room for it)
        if (*bytes > kPlaceholderBytes)
            return true;
    }
}

bool cKov::storeBlockCallback(void* object, void*, int levelEntry, int column, int row, uint8_t* pixels, int size)
{
    auto* client = static_cast<cKov*>(object);
    if (!client || !client->cache || !pixels)
        return false;
    std::unique_ptr<uint8_t[]> block(pixels);
    const bool stored = client->cache->storeTile(client->fileIndex, levelEntry, column, row, block, size);
    client->cache->unlock();
    if (!stored)
        block.release(); // still the reader's: it frees the pixels itself
    return stored;
}

bool cKov::tileWindow(int layerIndex, int level, int64_t x, int64_t y, int w, int h, TileWindow& window) const
{
    const cImageFile* file = imageFile;
    if (level >= file->levelsPerLayer[static_cast<size_t>(layerIndex)] ||
        level >= file->layers[static_cast<size_t>(layerIndex)].levelCount)
        return false;
    const int entry = file->levelEntry(layerIndex, level);
    if (entry < 0)
        return false;
    const cImageLevel& lv = file->levels[static_cast<size_t>(entry)];
    const double z = lv.zoom;
    if (!(z > 0.0) || !std::isfinite(z) || lv.tileWidth <= 0 || lv.tileHeight <= 0)
        return false;
    // Inside the image and the level's content, as the piece walk places them.
    const int64_t levelWidth = truncToInt(inputWidth / z + 0.99999);
    const int64_t levelHeight = truncToInt(inputHeight / z + 0.99999);
    if (x < 0 || y < 0 || x + w > levelWidth || y + h > levelHeight)
        return false;
    const int64_t sx = x + truncToInt((static_cast<double>(regionX) + inputLeft) / z);
    const int64_t sy = y + truncToInt((static_cast<double>(regionY) + inputTop) / z);
    if (sx < lv.xoff || sy < lv.yoff || sx + w > int64_t(lv.xoff) + lv.width || sy + h > int64_t(lv.yoff) + lv.height)
        return false;
    window.entry = entry;
    window.column = static_cast<int>((sx - lv.xoff) / lv.tileWidth);
    window.row = static_cast<int>((sy - lv.yoff) / lv.tileHeight);
    window.srcX = sx - lv.xoff - int64_t(window.column) * lv.tileWidth;
    window.srcY = sy - lv.yoff - int64_t(window.row) * lv.tileHeight;
    return window.srcX + w <= lv.tileWidth && window.srcY + h <= lv.tileHeight;
}

const uint8_t* cKov::windowPixels(const TileWindow& window, int w, int h, const uint8_t* data, int bytes,
                                  ptrdiff_t& stride) const
{
    const cImageLevel& lv = imageFile->levels[static_cast<size_t>(window.entry)];
    const int D = destinationLayout(*imageFile).bytes;
    const int64_t reach = ((window.srcY + h - 1) * lv.tileWidth + window.srcX + w) * D;
    if (!data || bytes <= kPlaceholderBytes || reach > bytes)
        return nullptr;
    stride = static_cast<ptrdiff_t>(lv.tileWidth) * D;
    return data + (window.srcY * lv.tileWidth + window.srcX) * D;
}

const uint8_t* cKov::lockCachedTile(int layerIndex, int level, int64_t x, int64_t y, int w, int h,
                                    TileCallback callback, ptrdiff_t& stride)
{
    TileWindow window;
    if (!tileWindow(layerIndex, level, x, y, w, h, window))
        return nullptr;
    uint8_t* data = nullptr;
    int bytes = 0;
    uint8_t fresh = 0;
    if (callback) {
        if (!callback(this, window.entry, window.column, window.row, &data, &bytes, &fresh))
            return nullptr;
    } else if (!cache->getTile(fileIndex, window.entry, window.column, window.row, &data, &bytes, true)) {
        if (data)
            cache->unlock();
        return nullptr;
    }
    const uint8_t* pixels = windowPixels(window, w, h, data, bytes, stride);
    if (!pixels)
        cache->unlock();
    return pixels;
}

void cKov::fetchRegionSampled(uint8_t* destination, int layerIndex, int level, int x, int y, int width, int height,
                              int destWidth, int destHeight, TileCallback callback)
{
    const cImageFile* file = imageFile;
    if (!destination || !file || !cache || fileIndex < 0 || width <= 0 || height <= 0 || destWidth <= 0 ||
        destHeight <= 0 || level < 0 || layerIndex < 0 || layerIndex >= std::min<int>(kMaxLayers, cImageFile::kMaxLayers))
        return;
    const int D = destinationLayout(*file).bytes;
    if (D < 1 || D > kMaxPixelBytes)
        return;
    if (callback)
        cache->prefetchHint(fileIndex, x, y, layerIndex, width, height);

    // Bands follow the level's tile rows and pieces its tile columns, so that each piece lies
    // in one tile and is sampled straight from the cache. A level without tiles of its own (the
    // thumbnail) is read in bands of whole width.
    int bandRows = kBandRows;
    int pieceWidth = width;
    int64_t edgeX = x;
    int64_t edgeY = 0;
    // Where the stored level ends: a level's stored size may be rounded down from the image's
    // extent at its zoom, so that its last row or column lies outside it (the piece walk fills
    // that in from a coarser level, or shows the background).
    int64_t storedRight = INT64_MAX;
    int64_t storedBottom = INT64_MAX;
    if (level < file->levelsPerLayer[static_cast<size_t>(layerIndex)] &&
        level < file->layers[static_cast<size_t>(layerIndex)].levelCount) {
        const int entry = file->levelEntry(layerIndex, level);
        const cImageLevel* lv = entry >= 0 ? &file->levels[static_cast<size_t>(entry)] : nullptr;
        if (lv && lv->tileWidth > 0 && lv->tileHeight > 0 && lv->tileHeight <= kMaxBandRows && lv->zoom > 0.0) {
            bandRows = lv->tileHeight;
            pieceWidth = lv->tileWidth;
            // Level pixel p lies in the tile grid at p plus the input region's corner.
            edgeX = lv->xoff - truncToInt((static_cast<double>(regionX) + inputLeft) / lv->zoom);
            edgeY = lv->yoff - truncToInt((static_cast<double>(regionY) + inputTop) / lv->zoom);
            storedRight = edgeX + lv->width;
            storedBottom = edgeY + lv->height;
        }
    }

    const std::vector<int64_t> columnAt = nearestSamples(x, width, destWidth);
    const std::vector<int64_t> rowAt = nearestSamples(y, height, destHeight);
    const ptrdiff_t stride = static_cast<ptrdiff_t>(destWidth) * D;
    // Samples outside the input region show the background only, as the piece walk paints it:
    // they are painted straight into the view, so that the margins of a zoomed-out view cost a
    // fill rather than a sampling pass. Seam lines cross the margins, so with them on the piece
    // walk paints everything.
    SampleRange insideColumns{0, destWidth};
    SampleRange insideRows{0, destHeight};
    bool margins = false;
    if (!seamHighlight) {
        const double z = regionZoom(*file, layerIndex, level);
        if (z > 0.0 && std::isfinite(z)) {
            insideColumns = samplesWithin(columnAt, 0, truncToInt(inputWidth / z + 0.99999));
            insideRows = samplesWithin(rowAt, 0, truncToInt(inputHeight / z + 0.99999));
            if (insideColumns.empty() || insideRows.empty()) {
                paintRect(destination, stride, 0, 0, destWidth, destHeight, backgroundColor, D);
                return;
            }
            margins = true;
        }
    }
    const int64_t spanX = columnAt.front();
    const int spanWidth = static_cast<int>(columnAt.back() - spanX + 1);
    std::vector<int32_t> offsets(columnAt.size());
    for (size_t j = 0; j < columnAt.size(); ++j)
        offsets[j] = static_cast<int32_t>((columnAt[j] - spanX) * D);
    // A piece or band that reaches past the stored level is cut at its end: the part inside is
    // sampled straight from its tile, only the part outside goes through the piece walk.
    const auto cutAt = [](SampleRange range, const std::vector<int64_t>& at, int64_t end) {
        if (range.empty())
            return std::pair<SampleRange, SampleRange>{};
        const int inside = samplesWithin(at, INT64_MIN, end).last;
        const SampleRange first{range.first, std::clamp(inside, range.first, range.last)};
        return std::pair<SampleRange, SampleRange>{first, SampleRange{first.last, range.last}};
    };
    std::vector<SampleRange> pieces;
    for (int64_t left = gridStart(x, edgeX, pieceWidth); left < int64_t(x) + width; left += pieceWidth) {
        const SampleRange columns = within(samplesWithin(columnAt, left, left + pieceWidth), insideColumns);
        const auto [inside, outside] = cutAt(columns, columnAt, storedRight);
        for (const SampleRange& part : {inside, outside})
            if (!part.empty())
                pieces.push_back(part);
    }

    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[static_cast<size_t>(spanWidth) * D *
                                                               static_cast<size_t>(std::min(bandRows, height))]);
    if (!band) {
        paintRect(destination, stride, 0, 0, destWidth, destHeight, backgroundColor, D);
        return;
    }
#if defined(__x86_64__)
    const WidePlan wide = D == 3 && haveWidePermutes() ? planWide(offsets, pieces) : WidePlan{};
    const ShufflePlan shuffles = D == 3 && wide.pieces.empty() && haveShuffles()
                                     ? planShuffles(offsets, pieces, haveRunCopies())
                                     : ShufflePlan{};
#endif
    auto gather = [&](const uint8_t* source, ptrdiff_t sourceStride, int64_t sourceY, SampleRange rows,
                      size_t pieceIndex) {
        SampleRange columns = pieces[pieceIndex];
        const int32_t base = offsets[static_cast<size_t>(columns.first)];
        const int32_t spanBytes = offsets[static_cast<size_t>(columns.last - 1)] - base + D;
        const int32_t outBytes = (columns.last - columns.first) * D;
        for (int i = rows.first; i < rows.last; ++i) {
            uint8_t* out = destination + static_cast<ptrdiff_t>(i) * stride;
            const uint8_t* in = source + (rowAt[static_cast<size_t>(i)] - sourceY) * sourceStride;
            // The cached tiles of a view outgrow the processor's caches: a later source row (and
            // its destination) is asked for while this one is sampled, as sampling skips too
            // irregularly for the hardware to run ahead.
            if (i + kPrefetchRows < rows.last) {
                const uint8_t* next =
                    source + (rowAt[static_cast<size_t>(i + kPrefetchRows)] - sourceY) * sourceStride;
                for (int32_t k = 0; k < spanBytes; k += 64)
                    __builtin_prefetch(next + k);
                uint8_t* nextOut = out + kPrefetchRows * stride + static_cast<ptrdiff_t>(columns.first) * D;
                for (int32_t k = 0; k < outBytes; k += 64)
                    __builtin_prefetch(nextOut + k, 1);
            }
            // Every pixel size a view can have (1 to 4 samples of 1 or 2 bytes, or RGB) is copied
            // with a constant size.
#if defined(__x86_64__)
            if (!wide.pieces.empty()) {
                const auto [first, last] = wide.pieces[pieceIndex];
                wideRow(out + static_cast<ptrdiff_t>(columns.first) * 3, in, wide.groups.data() + first,
                        wide.groups.data() + last);
                continue;
            }
            if (!shuffles.pieces.empty()) {
                const ShufflePlan::Piece& plan = shuffles.pieces[pieceIndex];
                uint8_t* const pieceOut = out + static_cast<ptrdiff_t>(columns.first) * 3;
                shuffleRow(pieceOut, in, shuffles.groups.data() + plan.first, shuffles.groups.data() + plan.last);
                if (plan.copiesEnd != plan.copies)
                    copyRuns(pieceOut, in, shuffles.copies.data() + plan.copies,
                             shuffles.copies.data() + plan.narrowCopies, shuffles.copies.data() + plan.copiesEnd);
                gatherRow<3>(out, in, offsets.data(), base, SampleRange{plan.rest, columns.last});
                continue;
            }
#endif
            switch (D) {
            case 1: gatherRow<1>(out, in, offsets.data(), base, columns); break;
            case 2: gatherRow<2>(out, in, offsets.data(), base, columns); break;
            case 3: gatherRow<3>(out, in, offsets.data(), base, columns); break;
            case 4: gatherRow<4>(out, in, offsets.data(), base, columns); break;
            case 6: gatherRow<6>(out, in, offsets.data(), base, columns); break;
            case 8: gatherRow<8>(out, in, offsets.data(), base, columns); break;
            default: gatherRowBytes(out, in, offsets.data(), base, columns, D); break;
            }
        }
    };
    // The cell of a tile: the destination rows and the piece whose samples lie in it, inside
    // the stored level (a tile holds no other samples).
    const auto cellOf = [&](int64_t left, int64_t top, SampleRange& rows, size_t& pieceIndex) {
        const SampleRange columns =
            cutAt(within(samplesWithin(columnAt, left, left + pieceWidth), insideColumns), columnAt, storedRight).first;
        rows = cutAt(within(samplesWithin(rowAt, top, top + bandRows), insideRows), rowAt, storedBottom).first;
        const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const SampleRange& p) {
            return p.first == columns.first && p.last == columns.last;
        });
        pieceIndex = static_cast<size_t>(piece - pieces.begin());
        return !columns.empty() && !rows.empty() && piece != pieces.end();
    };

    // A waiting view's missing tiles are read on the decode threads and this one, each thread
    // sampling the tiles it read into the view (their cells do not overlap), and the margins
    // are painted in parts after them by whichever threads take the parts; the walk below
    // samples the rest.
    const auto paintMargins = [&](int part, int parts) {
        const int top = outsidePartRow(part, parts, destWidth, destHeight, insideColumns, insideRows);
        const int bottom = outsidePartRow(part + 1, parts, destWidth, destHeight, insideColumns, insideRows);
        paintOutside(destination, stride, destWidth, top, bottom, insideColumns, insideRows, backgroundColor, D);
    };
    ViewTarget target;
    target.destination = destination;
    target.sample = [&](int column, int row, const uint8_t* data, int bytes) {
        SampleRange rows;
        size_t pieceIndex = 0;
        if (!cellOf(edgeX + int64_t(column) * pieceWidth, edgeY + int64_t(row) * bandRows, rows, pieceIndex))
            return false;
        // Where the walk would find the cell: it must be this tile.
        const SampleRange& columns = pieces[pieceIndex];
        const int64_t pieceX = columnAt[static_cast<size_t>(columns.first)];
        const int64_t bandY = rowAt[static_cast<size_t>(rows.first)];
        const int span = static_cast<int>(columnAt[static_cast<size_t>(columns.last - 1)] - pieceX + 1);
        const int rowCount = static_cast<int>(rowAt[static_cast<size_t>(rows.last - 1)] - bandY + 1);
        TileWindow window;
        if (!tileWindow(layerIndex, level, pieceX, bandY, span, rowCount, window) || window.column != column ||
            window.row != row)
            return false;
        ptrdiff_t tileStride = 0;
        const uint8_t* pixels = windowPixels(window, span, rowCount, data, bytes, tileStride);
        if (!pixels)
            return false;
        gather(pixels, tileStride, bandY, rows, pieceIndex);
        return true;
    };
    const bool painted = callback == &cKov::GetTile &&
                         decodeViewTiles(layerIndex, level, x, y, width, height,
                                         margins ? std::function<void(int, int)>(paintMargins) : nullptr, &target);
    if (margins && !painted)
        paintMargins(0, 1);

    auto sampleBand = [&](SampleRange rows) {
        const int64_t bandY = rowAt[static_cast<size_t>(rows.first)];
        const int rowCount = static_cast<int>(rowAt[static_cast<size_t>(rows.last - 1)] - bandY + 1);
        for (size_t pieceIndex = 0; pieceIndex < pieces.size(); ++pieceIndex) {
            const SampleRange& columns = pieces[pieceIndex];
            const int64_t pieceX = columnAt[static_cast<size_t>(columns.first)];
            const int pieceSpan = static_cast<int>(columnAt[static_cast<size_t>(columns.last - 1)] - pieceX + 1);
            TileWindow window;
            if (!target.copied.empty() && tileWindow(layerIndex, level, pieceX, bandY, pieceSpan, rowCount, window) &&
                target.wasCopied(window.entry, window.column, window.row))
                continue; // sampled by the thread that read its tile
            ptrdiff_t tileStride = 0;
            if (const uint8_t* tile =
                    lockCachedTile(layerIndex, level, pieceX, bandY, pieceSpan, rowCount, callback, tileStride)) {
                gather(tile, tileStride, bandY, rows, pieceIndex);
                cache->unlock();
                continue;
            }
            // Not one whole cached tile: the piece walk finds what shows there.
            fetchPieces(band.get(), layerIndex, level, static_cast<int>(pieceX), static_cast<int>(bandY), pieceSpan,
                        rowCount, nullptr, callback);
            gather(band.get(), static_cast<ptrdiff_t>(pieceSpan) * D, bandY, rows, pieceIndex);
        }
    };
    for (int64_t top = gridStart(y, edgeY, bandRows); top < int64_t(y) + height; top += bandRows) {
        const auto [held, beyond] = cutAt(within(samplesWithin(rowAt, top, top + bandRows), insideRows), rowAt,
                                          storedBottom);
        if (!held.empty())
            sampleBand(held);
        if (!beyond.empty())
            sampleBand(beyond);
    }
}
