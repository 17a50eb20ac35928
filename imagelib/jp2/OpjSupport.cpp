/*
 * Converts between packed interleaved pixels and OpenJPEG's planar 32-bit components, and vets
 * declared sizes before memory is committed to them. On the way in, createImage allocates the
 * planes that opjImageFromPacked or opjImageYcc422FromRgb then fills. On the way out, opjDescribe
 * produces the OpjShape that opjPack works from; opjPack reads the planes unchecked, so
 * opjDescribe and opjHasData must both have succeeded first. j2kFitsTile needs no OpenJPEG image:
 * it takes the raw bytes through j2kReadDeclaredSize and compares the result with the caller's
 * limits.
 */
#include "jp2/OpjSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// widths and dxs hold one entry per component; entry 0 must be the full width, as it also sets the
// image area. The caller keeps components within 1 to 4, the size of the parameter array.
OpjImagePtr createImage(int components, const int* widths, const int* dxs, int height, int bits,
                        OPJ_COLOR_SPACE space)
{
    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (int c = 0; c < components; ++c) {
        parameters[c].dx = static_cast<OPJ_UINT32>(dxs[c]);
        parameters[c].dy = 1;
        parameters[c].w = static_cast<OPJ_UINT32>(widths[c]);
        parameters[c].h = static_cast<OPJ_UINT32>(height);
        parameters[c].prec = static_cast<OPJ_UINT32>(bits);
        parameters[c].sgnd = 0;
    }
    OpjImagePtr image(opj_image_create(static_cast<OPJ_UINT32>(components), parameters, space));
    if (!image)
        return image;
    // The component parameters size only the planes, so the image area on the reference grid is
    // set separately.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(widths[0]);
    image->y1 = static_cast<OPJ_UINT32>(height);
    // Returning here frees the image through its owner, and lets callers write to the planes
    // without testing them.
    for (int c = 0; c < components; ++c)
        if (!image->comps[c].data)
            return nullptr;
    return image;
}

inline int32_t clampTo(int32_t v, int32_t maxValue)
{
    return v < 0 ? 0 : (v > maxValue ? maxValue : v);
}

// Maps a sample at precision `prec` (already unsigned) to the output sample size.
inline uint32_t outputSample(int32_t v, int prec, int outBytes)
{
    // One-byte output drops the low bits of deep samples: a 12-bit 4095 becomes 4095 >> 4 = 255.
    // Two-byte output keeps the value, so the same sample stays 4095.
    if (outBytes == 1) {
        if (prec > 8)
            v >>= (prec - 8);
        return static_cast<uint32_t>(clampTo(v, 255));
    }
    return static_cast<uint32_t>(clampTo(v, 65535));
}

inline void storeSample(uint8_t* p, uint32_t v, int outBytes)
{
    if (outBytes == 1) {
        *p = static_cast<uint8_t>(v);
    } else {
        const uint16_t w = static_cast<uint16_t>(v);
        // memcpy because p may lie at an odd address, depending on the caller's buffer and stride.
        std::memcpy(p, &w, 2);
    }
}

// Index into component c of the sample that covers column i (row j) of component 0.
struct ComponentMap {
    const int32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int prec = 8;
    int32_t offset = 0; // added to make signed samples unsigned
    std::vector<int> column; // per output column, the component's column
};

// Builds the column table once per component, so that the inner loop of opjPack only looks up an
// index.
ComponentMap mapComponent(const opj_image_t* image, int c, int width)
{
    const opj_image_comp_t& base = image->comps[0];
    const opj_image_comp_t& comp = image->comps[c];
    ComponentMap map;
    map.data = comp.data;
    map.width = static_cast<int>(comp.w);
    map.height = static_cast<int>(comp.h);
    map.prec = static_cast<int>(comp.prec);
    // A signed 8-bit sample runs from -128 to 127; adding 1 << 7 = 128 moves it to 0 to 255.
    map.offset = comp.sgnd ? (int32_t(1) << (comp.prec - 1)) : 0;
    map.column.resize(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        // With both origins 0 and a dx of 2, output columns 0 to 4 map to 0, 0, 1, 1, 2. The clamp
        // keeps the index inside a plane that covers less than component 0, and needs a width of
        // at least 1, which opjHasData checks.
        const int64_t reference = (int64_t(base.x0) + i) * base.dx;
        const int64_t x = reference / comp.dx - int64_t(comp.x0);
        map.column[static_cast<size_t>(i)] = static_cast<int>(std::clamp<int64_t>(x, 0, map.width - 1));
    }
    return map;
}

// The row counterpart of the column table, worked out once per output row.
int mapRow(const opj_image_t* image, const ComponentMap& map, int c, int j)
{
    const opj_image_comp_t& base = image->comps[0];
    const opj_image_comp_t& comp = image->comps[c];
    const int64_t reference = (int64_t(base.y0) + j) * base.dy;
    const int64_t y = reference / comp.dy - int64_t(comp.y0);
    return static_cast<int>(std::clamp<int64_t>(y, 0, map.height - 1));
}

} // namespace

OpjImagePtr opjImageFromPacked(const uint8_t* src, int width, int height, int components, int bits)
{
    if (!src || width <= 0 || height <= 0 || components < 1 || components > 4 || (bits != 8 && bits != 16))
        return nullptr;
    const int widths[4] = {width, width, width, width};
    const int dxs[4] = {1, 1, 1, 1};
    OpjImagePtr image =
        createImage(components, widths, dxs, height, bits, components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image)
        return image;
    // Rows are taken as contiguous, without padding, so one counter runs over the whole image. The
    // product is formed in size_t because it could overflow int.
    const size_t pixels = size_t(width) * size_t(height);
    if (bits == 8) {
        for (int c = 0; c < components; ++c) {
            int32_t* out = image->comps[c].data;
            const uint8_t* in = src + c;
            for (size_t k = 0; k < pixels; ++k, in += components)
                out[k] = *in;
        }
    } else {
        for (int c = 0; c < components; ++c) {
            int32_t* out = image->comps[c].data;
            const uint8_t* in = src + 2 * c;
            for (size_t k = 0; k < pixels; ++k, in += 2 * components) {
                uint16_t v;
                std::memcpy(&v, in, 2);
                out[k] = v;
            }
        }
    }
    return image;
}

OpjImagePtr opjImageYcc422FromRgb(const uint8_t* rgb, int width, int height)
{
    if (!rgb || width <= 0 || height <= 0)
        return nullptr;
    // Rounded up so that an odd last column keeps a chrominance sample: width 5 gives 3.
    const int half = (width + 1) / 2;
    const int widths[3] = {width, half, half};
    const int dxs[3] = {1, 2, 2};
    OpjImagePtr image = createImage(3, widths, dxs, height, 8, OPJ_CLRSPC_SYCC);
    if (!image)
        return image;
    int32_t* y = image->comps[0].data;
    int32_t* cb = image->comps[1].data;
    int32_t* cr = image->comps[2].data;
    for (int j = 0; j < height; ++j) {
        const uint8_t* row = rgb + size_t(j) * size_t(width) * 3;
        for (int i = 0; i < width; ++i) {
            const double r = row[3 * i], g = row[3 * i + 1], b = row[3 * i + 2];
            // The weights add up to 1, so luminance stays within 0 to 255 without a clamp.
            y[size_t(j) * width + i] = static_cast<int32_t>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
        }
        for (int i = 0; i < half; ++i) {
            // Chrominance of the pair of pixels (the last one alone at an odd width).
            double sb = 0, sr = 0;
            int n = 0;
            for (int k = 2 * i; k < std::min(width, 2 * i + 2); ++k, ++n) {
                const double r = row[3 * k], g = row[3 * k + 1], b = row[3 * k + 2];
                sb += -0.168736 * r - 0.331264 * g + 0.5 * b;
                sr += 0.5 * r - 0.418688 * g - 0.081312 * b;
            }
            // n is 1 or 2, never 0, because 2 * i < width for each i below half. Adding 128
            // centres the signed average. Pure red gives a Cr of 127.5 + 128 = 255.5, which rounds
            // to 256, hence the clamp.
            cb[size_t(j) * half + i] = clampTo(static_cast<int32_t>(std::lround(sb / n + 128.0)), 255);
            cr[size_t(j) * half + i] = clampTo(static_cast<int32_t>(std::lround(sr / n + 128.0)), 255);
        }
    }
    return image;
}

// Looks at no samples, so a header alone is enough. shape is written only after every check has
// passed.
bool opjDescribe(const opj_image_t* image, int maxComponents, OpjShape& shape, std::string& why)
{
    if (!image || !image->comps) {
        why = "no image";
        return false;
    }
    const int components = static_cast<int>(image->numcomps);
    if (components < 1 || components > maxComponents) {
        why = "unsupported component count " + std::to_string(image->numcomps);
        return false;
    }
    for (int c = 0; c < components; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // opjPack and mapComponent shift by amounts derived from prec; this range keeps those
        // shifts valid in 32 bits.
        if (comp.prec < 1 || comp.prec > 16) {
            why = "unsupported precision " + std::to_string(comp.prec) + " of component " + std::to_string(c);
            return false;
        }
        // The factors become divisors in mapComponent and mapRow, so 0 must not get through.
        if (comp.dx < 1 || comp.dx > 4 || comp.dy < 1 || comp.dy > 4) {
            why = "unsupported subsampling of component " + std::to_string(c);
            return false;
        }
    }
    const opj_image_comp_t& base = image->comps[0];
    if (base.dx != 1 || base.dy != 1) {
        why = "subsampled first component";
        return false;
    }
    // OpenJPEG holds sizes as unsigned 32-bit values but OpjShape as int, so a larger one would
    // not survive the casts below.
    if (base.w < 1 || base.h < 1 || base.w > INT32_MAX || base.h > INT32_MAX) {
        why = "empty image";
        return false;
    }
    shape.width = static_cast<int>(base.w);
    shape.height = static_cast<int>(base.h);
    shape.components = components;
    shape.bitDepth = static_cast<int>(base.prec);
    // The rule of OpenJPEG's own tools: three components with subsampled chrominance are YCbCr.
    shape.ycc = components == 3
                && (image->color_space == OPJ_CLRSPC_SYCC || image->comps[1].dx != 1 || image->comps[1].dy != 1
                    || image->comps[2].dx != 1 || image->comps[2].dy != 1);
    return true;
}

// An image with only its header read has null planes and fails here. Refusing zero sizes also
// gives the clamps in mapComponent and mapRow a valid range.
bool opjHasData(const opj_image_t* image)
{
    if (!image || !image->comps)
        return false;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        if (!image->comps[c].data || image->comps[c].w == 0 || image->comps[c].h == 0)
            return false;
    return true;
}

// Takes one of two paths: a direct copy for simple 8-bit images, or index maps followed by sign
// offset, colour conversion and depth conversion, in that order. Bytes between the end of a row's
// pixels and the next row are left untouched.
void opjPack(const opj_image_t* image, const OpjShape& shape, int width, int height, int outComponents,
             int outBytesPerSample, uint8_t* dst, size_t stride)
{
    const int used = std::min(shape.components, outComponents);
    const int outPixel = outComponents * outBytesPerSample;

    // The common case, straight loops: no subsampling, unsigned 8-bit samples.
    bool plain = !shape.ycc;
    for (int c = 0; c < shape.components && plain; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // Size and origin must match too, since the direct copy uses one index for all planes.
        plain = comp.dx == 1 && comp.dy == 1 && comp.prec == 8 && !comp.sgnd && comp.w == image->comps[0].w
                && comp.h == image->comps[0].h && comp.x0 == image->comps[0].x0 && comp.y0 == image->comps[0].y0;
    }
    if (plain && outBytesPerSample == 1) {
        // The plane's own width, not the requested one, which may be smaller.
        const size_t rowLength = image->comps[0].w;
        for (int j = 0; j < height; ++j) {
            uint8_t* out = dst + size_t(j) * stride;
            if (shape.components == 1) {
                const int32_t* in = image->comps[0].data + size_t(j) * rowLength;
                for (int i = 0; i < width; ++i, out += outPixel) {
                    // Without the clamp the cast would wrap: -3 would become 253.
                    const uint8_t v = static_cast<uint8_t>(clampTo(in[i], 255));
                    for (int k = 0; k < outComponents; ++k)
                        out[k] = v;
                }
                continue;
            }
            for (int i = 0; i < width; ++i, out += outPixel) {
                for (int c = 0; c < used; ++c)
                    out[c] = static_cast<uint8_t>(clampTo(image->comps[c].data[size_t(j) * rowLength + i], 255));
                for (int c = used; c < outComponents; ++c)
                    out[c] = 0;
            }
        }
        return;
    }

    std::vector<ComponentMap> maps;
    for (int c = 0; c < shape.components; ++c)
        maps.push_back(mapComponent(image, c, width));
    for (int j = 0; j < height; ++j) {
        int rows[4] = {};
        for (int c = 0; c < shape.components && c < 4; ++c)
            rows[c] = mapRow(image, maps[size_t(c)], c, j);
        uint8_t* out = dst + size_t(j) * stride;
        for (int i = 0; i < width; ++i, out += outPixel) {
            int32_t v[4] = {};
            for (int c = 0; c < shape.components && c < 4; ++c) {
                const ComponentMap& m = maps[size_t(c)];
                v[c] = m.data[size_t(rows[c]) * size_t(m.width) + size_t(m.column[size_t(i)])] + m.offset;
            }
            // Runs at the samples' own depth, before outputSample reduces it, and applies
            // component 0's precision to all three. At 8 bits, half is 128 and top is 255: Y 76,
            // Cb 85, Cr 255 gives 254, 0, 0.
            if (shape.ycc) {
                const int prec = maps[0].prec;
                const double half = double(int32_t(1) << (prec - 1));
                const int32_t top = (int32_t(1) << prec) - 1;
                const double y = v[0], cb = v[1] - half, cr = v[2] - half;
                v[0] = clampTo(static_cast<int32_t>(std::lround(y + 1.402 * cr)), top);
                v[1] = clampTo(static_cast<int32_t>(std::lround(y - 0.344136 * cb - 0.714136 * cr)), top);
                v[2] = clampTo(static_cast<int32_t>(std::lround(y + 1.772 * cb)), top);
            }
            if (shape.components == 1) {
                const uint32_t s = outputSample(v[0], maps[0].prec, outBytesPerSample);
                for (int k = 0; k < outComponents; ++k)
                    storeSample(out + k * outBytesPerSample, s, outBytesPerSample);
                continue;
            }
            for (int c = 0; c < outComponents; ++c) {
                const uint32_t s = c < used ? outputSample(v[c], maps[size_t(c)].prec, outBytesPerSample) : 0;
                storeSample(out + c * outBytesPerSample, s, outBytesPerSample);
            }
        }
    }
}

// ---- The declared size of a raw code stream ----

namespace {

uint16_t bigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t bigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Counts tiles from the tile origin to the image's far edge, rounding up: end 1000, origin 0 and
// size 256 give 1255 / 256 = 4. The sum is 64-bit because it can pass 32 bits. tileSize must not
// be 0.
uint64_t tilesAlong(uint32_t end, uint32_t tileOrigin, uint32_t tileSize)
{
    return (uint64_t(end) - tileOrigin + tileSize - 1) / tileSize;
}

} // namespace

bool j2kReadDeclaredSize(const uint8_t* data, size_t length, J2kDeclaredSize& size, std::string& why)
{
    // SOC, then SIZ: length, capabilities, grid size and offset, tile size and offset,
    // component count, then precision and subsampling of each component.
    constexpr size_t kFixed = 2 + 2 + 2 + 2 + 8 * 4 + 2;
    // kFixed comes to 42 bytes, through the component count. Testing the length first makes the
    // marker reads here and the fixed fields below stay in bounds.
    if (!data || length < kFixed || bigEndian16(data) != 0xFF4F || bigEndian16(data + 2) != 0xFF51) {
        why = "not a JPEG 2000 code stream";
        return false;
    }
    const uint8_t* siz = data + 4;
    const uint32_t markerLength = bigEndian16(siz);
    const uint32_t gridWidth = bigEndian32(siz + 4);
    const uint32_t gridHeight = bigEndian32(siz + 8);
    const uint32_t originX = bigEndian32(siz + 12);
    const uint32_t originY = bigEndian32(siz + 16);
    const uint32_t tileWidth = bigEndian32(siz + 20);
    const uint32_t tileHeight = bigEndian32(siz + 24);
    const uint32_t tileOriginX = bigEndian32(siz + 28);
    const uint32_t tileOriginY = bigEndian32(siz + 32);
    const int components = bigEndian16(siz + 36);
    // The length field counts itself but not the marker code before it: three components need 38 +
    // 9 = 47, so 51 bytes of data. The loop over the component entries below relies on this check.
    if (components < 1 || markerLength != 38u + 3u * unsigned(components) || length < 4 + size_t(markerLength)) {
        why = "malformed SIZ marker";
        return false;
    }
    // The image area must not be empty and the first tile must reach into it. Later arithmetic
    // depends on this: no origin subtraction wraps and tilesAlong never divides by zero.
    if (originX >= gridWidth || originY >= gridHeight || tileWidth == 0 || tileHeight == 0 ||
        tileOriginX > originX || tileOriginY > originY || uint64_t(tileOriginX) + tileWidth <= originX ||
        uint64_t(tileOriginY) + tileHeight <= originY) {
        why = "the SIZ marker declares no image";
        return false;
    }
    int maxBits = 0;
    // The low seven bits hold the precision less one and the top bit marks signed samples, so 0x07
    // and 0x87 both mean 8 bits.
    for (int c = 0; c < components; ++c)
        maxBits = std::max(maxBits, (siz[38 + 3 * c] & 0x7F) + 1);
    size.width = gridWidth - originX;
    size.height = gridHeight - originY;
    size.x0 = originX;
    size.y0 = originY;
    size.x1 = gridWidth;
    size.y1 = gridHeight;
    size.tiles = tilesAlong(gridWidth, tileOriginX, tileWidth) * tilesAlong(gridHeight, tileOriginY, tileHeight);
    size.components = components;
    size.maxBits = maxBits;
    return true;
}

bool j2kFitsTile(const uint8_t* data, size_t length, size_t capacity, int maxComponents, std::string& why,
                 int reduction)
{
    J2kDeclaredSize size;
    if (!j2kReadDeclaredSize(data, length, size, why))
        return false;
    char text[200];
    if (size.components > maxComponents) {
        std::snprintf(text, sizeof text, "the code stream declares %d components", size.components);
        why = text;
        return false;
    }
    // Both ends rounded up at the reduced level, as the code stream's own geometry does.
    const int shift = std::clamp(reduction, 0, 31);
    // Rounding the ends differs from rounding the width: from 1 to 4 at a shift of 1 gives 2 - 1 =
    // 1, while the width 3 would round up to 2.
    const auto reduced = [shift](uint32_t from, uint32_t to) {
        const uint64_t scale = uint64_t(1) << shift;
        return (uint64_t(to) + scale - 1) / scale - (uint64_t(from) + scale - 1) / scale;
    };
    // Each component counts at full size and at the deepest precision, as packed output stores it:
    // 256 x 256 with three 8-bit components takes 196608 bytes.
    const uint64_t bytes = reduced(size.x0, size.x1) * reduced(size.y0, size.y1) * uint64_t(size.components) *
                           uint64_t(size.bytesPerSample());
    if (bytes > capacity) {
        // The message gives the full size, even when the comparison used a reduced one.
        std::snprintf(text, sizeof text, "the code stream declares a %ux%u image, larger than the %zu-byte tile",
                      size.width, size.height, capacity);
        why = text;
        return false;
    }
    if (size.tiles > kMaxJ2kTilesPerStream) {
        std::snprintf(text, sizeof text, "the code stream declares %llu tiles",
                      static_cast<unsigned long long>(size.tiles));
        why = text;
        return false;
    }
    return true;
}
