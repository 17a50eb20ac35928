// The view-settings pass: every view and thumbnail of a client is resampled to its exact zoom,
// filtered, and passed through grey, false colour, inversion, gamma and the caller's byte order.
// And the histogram stretch (auto contrast) of a fused image's thumbnail.
//
// For 3-byte pixels the colour steps and gamma collapse into lookup tables that are built once
// per change of the settings and shared by every pass (owner and image-engine workers), so the
// pixels are touched once. Other pixel sizes (samples without RGB conversion, 16-bit samples)
// take the plain loops of colourStepsGeneric.
#include "client/cKov.h"

#include "file/cImageFile.h"
#include "pixel/FilterKernel.h"
#include "pixel/PixelCopy.h"
#include "pixel/PixelHsv.h"
#include "pixel/Resample.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps the settings next to the tables made from them. Once preparePassTables has stored an
// object in passTables it is handed out only as const, so workers can read it without the lock.
struct cKov::PassTables {
    // The settings the tables were built for.
    uint32_t generation = 0;
    bool gamma = false;
    // Negative means that no hue is set, and false colour then has no effect on the tables.
    int hue = -1;
    bool falseColour = false;
    bool invert = false;
    bool gray = false;
    int samples = 0;
    bool rgb24 = false;
    bool bgr = false;

    // Identity lets the pass leave the pixels untouched. PerByte treats the three bytes
    // independently, while Grey derives all three output bytes from one level.
    enum class Mode { Identity, Exchange, PerByte, Grey };
    Mode mode = Mode::Identity;
    // Exchange: red and blue change places, every byte keeps its value.
    // PerByte: output byte p = lut[p][input byte (swap ? 2 - p : p)].
    uint8_t lut[3][256];
    bool swap = false;
    // Grey: the three output bytes of a grey level, taken as the mean of the pixel's bytes
    // (greyFromMean) or as its first byte.
    uint8_t grey[256][3];
    bool greyFromMean = false;

    // Compares the settings only, not the mode or the tables that result from them. A new setting
    // that influences the tables must be added here and to the key in preparePassTables, or passes
    // would go on using outdated tables.
    bool sameSettings(const PassTables& other) const
    {
        return generation == other.generation && gamma == other.gamma && hue == other.hue &&
               falseColour == other.falseColour && invert == other.invert && gray == other.gray &&
               samples == other.samples && rgb24 == other.rgb24 && bgr == other.bgr;
    }
};

namespace {

bool isPositiveSize(int width, int height) { return width > 0 && height > 0; }

// Each factor is widened before multiplying: 30000 x 30000 pixels of 3 bytes are 2,700,000,000
// bytes, more than an int can hold. A negative size would turn into a huge count, so sizes are
// tested with isPositiveSize first.
size_t bufferBytes(int width, int height, int pixelSize)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(pixelSize);
}

} // namespace

// Returns the tables for the current settings, building them only if the cached ones were made for
// others. The lock is held throughout, because building reads the gamma tables and may rebuild the
// false colour table.
std::shared_ptr<const cKov::PassTables> cKov::preparePassTables(bool bgr)
{
    std::lock_guard<std::mutex> guard(viewSettingsLock);
    PassTables key;
    key.gamma = gammaEnabled;
    key.hue = falseHue;
    key.falseColour = falseColor;
    key.invert = invertColors;
    key.gray = makeGray;
    // A sample shown through a colour table is colour, as three samples are.
    key.samples = imageFile ? (imageFile->colourTable ? 3 : imageFile->samplesPerPixel) : 3;
    key.rgb24 = imageFile ? imageFile->rgb24 : true;
    key.bgr = bgr;
    key.generation = gammaGeneration; // the tables are changed under the lock
    // One slot per byte order, so callers that alternate between RGB and BGR do not push out each
    // other's tables. It is a reference, so the assignment at the end replaces the cached entry.
    std::shared_ptr<const PassTables>& cached = passTables[bgr ? 1 : 0];
    if (cached && cached->sameSettings(key))
        return cached;

    // Starts as a copy of the key, which is how the finished tables come to carry the settings
    // that sameSettings compares next time.
    auto tables = std::make_shared<PassTables>(key);
    const uint8_t* gammaTables[3] = {gammaRed.data(), gammaGreen.data(), gammaBlue.data()};
    static const std::array<uint8_t, 256> identity = identityTable();
    // With gamma off the identity table takes its place, so the loops below need no separate case.
    if (!tables->gamma)
        gammaTables[0] = gammaTables[1] = gammaTables[2] = identity.data();

    // A 3-byte pixel of one sample is a grey sample expanded to RGB.
    const bool greyContent = (tables->samples == 3 && tables->gray) || tables->samples == 1;
    // The colour table is built only when false colour is on and a hue is set. The lock is already
    // held here, so the Locked variant is called and not GetFalseColorTable, which would take the
    // same mutex again.
    const bool falseColourOn = tables->falseColour && tables->hue >= 0 &&
                               buildFalseColorTableLocked(tables->hue);
    if (greyContent && (tables->samples == 3 || falseColourOn)) {
        // Grey needs no exchange of red and blue; false colour writes the caller's order itself.
        tables->mode = PassTables::Mode::Grey;
        // A three-sample pixel may hold three different bytes and needs their mean. The bytes of
        // an expanded grey sample are equal, so the first one is enough.
        tables->greyFromMean = tables->samples == 3;
        for (int a = 0; a < 256; ++a) {
            for (int p = 0; p < 3; ++p) {
                int value = a;
                if (falseColourOn) {
                    // Inversion acts on the grey level before the colour lookup: level 0 inverted
                    // takes entry 255, the full hue, not the complementary colour. For BGR output,
                    // byte 0 is read from position 2 of the entry.
                    int level = tables->invert ? 255 - a : a;
                    value = falseColorTable[static_cast<size_t>(level * 3 + (tables->bgr ? 2 - p : p))];
                } else if (!tables->falseColour && tables->invert) {
                    value = 255 - a;
                }
                tables->grey[a][p] = gammaTables[p][value];
            }
        }
    } else {
        // Colour content, or grey samples without false colour: byte by byte.
        const bool invert = greyContent ? (!tables->falseColour && tables->invert) : tables->invert;
        // Expanded grey has three equal bytes, so exchanging red and blue would change nothing.
        const bool swap = !greyContent && tables->bgr;
        bool identityMap = true;
        tables->mode = PassTables::Mode::PerByte;
        tables->swap = swap;
        for (int p = 0; p < 3; ++p) {
            // When swapped, output byte p comes from channel 2 - p and needs that channel's gamma:
            // lut[0] then holds the blue curve, and the pass feeds it input byte 2.
            const uint8_t* gamma = gammaTables[swap ? 2 - p : p];
            for (int b = 0; b < 256; ++b) {
                // Inversion comes before gamma: with invert on, input 10 takes gamma entry 245.
                uint8_t value = gamma[invert ? 255 - b : b];
                tables->lut[p][b] = value;
                identityMap = identityMap && value == b;
            }
        }
        // If each byte maps to itself the per-pixel lookups are pointless, whatever the flags say.
        // This also catches an enabled gamma whose tables are identity.
        if (identityMap)
            tables->mode = swap ? PassTables::Mode::Exchange : PassTables::Mode::Identity;
    }
    // Passes still running with the former tables hold their own reference, so replacing the slot
    // does not disturb them.
    cached = std::move(tables);
    return cached;
}

// Expects tightly packed 3-byte pixels, as do the two methods below. A second call restores the
// original values.
void cKov::InvertPixels(uint8_t* buffer, int width, int height)
{
    if (!buffer || !isPositiveSize(width, height))
        return;
    const size_t n = bufferBytes(width, height, 3);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
}

// Replaces each pixel by the integer mean of its bytes, so 10, 20, 31 becomes 20 three times.
// Images that do not have three samples are left as they are.
void cKov::MakeGrayPixels(uint8_t* buffer, int width, int height)
{
    if (!buffer || !isPositiveSize(width, height) || !imageFile || imageFile->samplesPerPixel != 3)
        return;
    const size_t n = bufferBytes(width, height, 1);
    for (size_t i = 0; i < n; ++i, buffer += 3) {
        uint8_t grey = static_cast<uint8_t>((buffer[0] + buffer[1] + buffer[2]) / 3);
        buffer[0] = buffer[1] = buffer[2] = grey;
    }
}

// Takes the first byte of each pixel as its grey level, so a colour picture must go through
// MakeGrayPixels before. Inversion is already applied to the level here; an InvertPixels call
// ahead of it would cancel it.
void cKov::FalseColorPixels(uint8_t* buffer, int width, int height, bool bgr)
{
    if (!buffer || !isPositiveSize(width, height))
        return;
    uint8_t table[768];
    if (!GetFalseColorTable(table))
        return;
    const bool invert = invertColors;
    const size_t n = bufferBytes(width, height, 1);
    for (size_t i = 0; i < n; ++i, buffer += 3) {
        // Read before the writes below, because buffer[0] is overwritten first.
        const int level = invert ? 255 - buffer[0] : buffer[0];
        const uint8_t* entry = table + level * 3;
        buffer[0] = entry[bgr ? 2 : 0];
        buffer[1] = entry[1];
        buffer[2] = entry[bgr ? 0 : 2];
    }
}

// Samples of one or two bytes (native order), as the pixels of images read without RGB
// conversion hold them. False colour needs RGB pixels and does nothing here.
void cKov::colourStepsGeneric(uint8_t* buffer, int width, int height, bool /*bgr*/, int pixelSize)
{
    // Without an image the data counts as one 8-bit sample per pixel. Up to 8 bits a sample takes
    // one byte, above that two.
    const int bits = std::clamp(imageFile ? imageFile->bitsPerSample : 8, 1, 16);
    const int sampleBytes = bits > 8 ? 2 : 1;
    const int samples = imageFile ? imageFile->samplesPerPixel : 1;
    // A pixel that is not a whole number of samples cannot be walked sample by sample, so the
    // buffer stays unchanged.
    if (pixelSize % sampleBytes != 0)
        return;
    const int perPixel = pixelSize / sampleBytes;
    const size_t pixels = bufferBytes(width, height, 1);
    const size_t values = pixels * static_cast<size_t>(perPixel);

    bool grey = false;
    // The buffer's own layout is tested as well as the image's sample count, since the loop steps
    // three values per pixel.
    if (samples == 3 && makeGray && perPixel == 3) {
        grey = true;
        for (size_t i = 0; i < pixels; ++i) {
            if (sampleBytes == 1) {
                uint8_t* p = buffer + i * 3;
                p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
            } else {
                uint16_t* p = reinterpret_cast<uint16_t*>(buffer) + i * 3;
                p[0] = p[1] = p[2] = static_cast<uint16_t>((p[0] + p[1] + p[2]) / 3);
            }
        }
    }
    const bool invert = grey ? (!falseColor && invertColors) : invertColors.load();
    // Samples of fewer than 8 bits are inverted within their own range: with 4 bits the maximum is
    // 15 and a sample of 3 becomes 12. The limit in the loop keeps a larger byte from wrapping
    // around; it gives 0.
    const int maximum = sampleBytes == 1 ? (1 << std::min(bits, 8)) - 1 : 65535;
    if (invert) {
        if (sampleBytes == 1) {
            for (size_t i = 0; i < values; ++i)
                buffer[i] = static_cast<uint8_t>(maximum - std::min<int>(buffer[i], maximum));
        } else {
            uint16_t* p = reinterpret_cast<uint16_t*>(buffer);
            for (size_t i = 0; i < values; ++i)
                p[i] = static_cast<uint16_t>(65535 - p[i]);
        }
    }
    if (!gammaEnabled)
        return;
    uint8_t green[256];
    {
        // Copied once so that the pixel loops run without the lock. Here the green table serves
        // all samples.
        std::lock_guard<std::mutex> guard(viewSettingsLock);
        std::memcpy(green, gammaGreen.data(), sizeof green);
    }
    if (sampleBytes == 1) {
        // Short samples are scaled up to index the 8-bit table and the result is scaled back: with
        // 4 bits a sample of 5 reads entry 80, and if that holds 160 the new sample is 10.
        const int shift = 8 - std::min(bits, 8);
        uint8_t lut[256];
        for (int s = 0; s < 256; ++s)
            lut[s] = static_cast<uint8_t>(green[(s << shift) & 0xFF] >> shift);
        for (size_t i = 0; i < values; ++i)
            buffer[i] = lut[buffer[i]];
    } else {
        // Between two entries of the 8-bit table the 16-bit value is interpolated.
        uint16_t* p = reinterpret_cast<uint16_t*>(buffer);
        for (size_t i = 0; i < values; ++i) {
            const int v = p[i];
            // Dividing by 257 maps 65535 to 255, so the index stays inside the table.
            const int h = v / 257;
            const int f = v & 255;
            // The last entry has no successor and is paired with itself.
            const int next = green[std::min(h + 1, 255)];
            p[i] = static_cast<uint16_t>(std::clamp(green[h] * 256 + f * (next - green[h]) / 255, 0, 65535));
        }
    }
}

// The buffer, width and height are replaced together, so the caller must go on with the new sizes.
// With the filter applied, the result is four pixels narrower and lower than the picture that
// entered it.
void cKov::ApplyViewSettings(std::unique_ptr<uint8_t[]>& buffer, int& width, int& height,
                             int targetWidth, int targetHeight, double xFactor, double yFactor,
                             bool bgr)
{
    // The pixel size of the buffers the composition makes.
    applyViewSettingsSized(buffer, width, height, targetWidth, targetHeight, xFactor, yFactor, bgr,
                           GetViewPixelBytes(), false);
}

// The steps run in a fixed order: resampling and filtering work on the original colours, and the
// colour steps then touch only the pixels that remain. Rows are tightly packed throughout. With
// keepSize the filter step preserves the dimensions.
void cKov::applyViewSettingsSized(std::unique_ptr<uint8_t[]>& buffer, int& width, int& height,
                                  int targetWidth, int targetHeight, double xFactor,
                                  double yFactor, bool bgr, int pixelSize, bool keepSize)
{
    if (!buffer || !isPositiveSize(width, height) || pixelSize < 1)
        return;

    // 1. Resample to the exact zoom.
    if ((xFactor != 1.0 || yFactor != 1.0) && isPositiveSize(targetWidth, targetHeight)) {
        std::unique_ptr<uint8_t[]> scaled(new (std::nothrow) uint8_t[bufferBytes(targetWidth, targetHeight, pixelSize)]);
        // If memory runs out here the call ends with the buffer and its sizes unchanged. Further
        // down, a failed allocation only skips the filter and the colour steps still run.
        if (!scaled)
            return;
        const ptrdiff_t dstStride = static_cast<ptrdiff_t>(targetWidth) * pixelSize;
        const ptrdiff_t srcStride = static_cast<ptrdiff_t>(width) * pixelSize;
        bool done = false;
        // Nearest-pixel sampling is tried only with smoothing off and neither factor above 1. If
        // it reports that it did not do the work, scaleRect does.
        if (!pixelSmooth && xFactor <= 1.0 && yFactor <= 1.0)
            done = resampleNearest(scaled.get(), dstStride, 0, 0, targetWidth, targetHeight, buffer.get(),
                                   srcStride, 0, 0, width, height, pixelSize);
        if (!done)
            scaleRect(scaled.get(), dstStride, 0, 0, targetWidth, targetHeight, buffer.get(), srcStride, 0, 0,
                      width, height, pixelSize);
        // The sizes must change along with the buffer, because the strides and loop limits below
        // are computed from them.
        buffer = std::move(scaled);
        width = targetWidth;
        height = targetHeight;
    }

    // 2. Filter. A view is read with a margin of two pixels on each side, which the filter
    // consumes; a picture that keeps its size gets that margin by repeating its edges.
    if (filterEnabled) {
        // The shared pointer keeps the kernel alive while it is applied. A null kernel skips the
        // filter.
        std::shared_ptr<const filterKernel> kernel = GetFilterKernel();
        const uint8_t* source = buffer.get();
        int sourceWidth = width;
        std::unique_ptr<uint8_t[]> padded;
        // Two pixels of margin on each side: 104 columns become 100. A picture of four or fewer
        // columns or rows leaves nothing to output, so it passes unfiltered at its full size.
        int outWidth = width - 4;
        int outHeight = height - 4;
        if (keepSize) {
            sourceWidth = width + 4;
            padded.reset(new (std::nothrow) uint8_t[bufferBytes(width + 4, height + 4, pixelSize)]);
            if (padded) {
                for (int y = 0; y < height + 4; ++y) {
                    // Positions outside the picture take the nearest edge row. For a height of 10,
                    // rows 0, 1 and 2 of the padded copy all come from row 0, and rows 11, 12 and
                    // 13 from row 9.
                    const int sy = std::clamp(y - 2, 0, height - 1);
                    for (int x = 0; x < width + 4; ++x) {
                        const int sx = std::clamp(x - 2, 0, width - 1);
                        std::memcpy(padded.get() + (static_cast<size_t>(y) * sourceWidth + x) * pixelSize,
                                    buffer.get() + (static_cast<size_t>(sy) * width + sx) * pixelSize,
                                    static_cast<size_t>(pixelSize));
                    }
                }
            }
            // Null after a failed allocation, which the test below takes as a reason to skip the
            // filter.
            source = padded.get();
            outWidth = width;
            outHeight = height;
        }
        if (kernel && source && isPositiveSize(outWidth, outHeight)) {
            std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[bufferBytes(outWidth, outHeight, pixelSize)]);
            if (filtered) {
                const ptrdiff_t dstStride = static_cast<ptrdiff_t>(outWidth) * pixelSize;
                const ptrdiff_t srcStride = static_cast<ptrdiff_t>(sourceWidth) * pixelSize;
                if (pixelSize == 3)
                    applyFilterKernelRGB(*kernel, filtered.get(), dstStride, 0, 0, outWidth, outHeight, source,
                                         srcStride, 2, 2);
                else
                    applyFilterKernel(*kernel, filtered.get(), dstStride, 0, 0, outWidth, outHeight, source,
                                      srcStride, 2, 2, pixelSize);
                // Only now may the old buffer go, since source may have pointed into it until the
                // filter was done.
                buffer = std::move(filtered);
                width = outWidth;
                height = outHeight;
            }
        }
    }

    // 3 and 4. Colour steps, gamma and byte order.
    if (pixelSize != 3) {
        colourStepsGeneric(buffer.get(), width, height, bgr, pixelSize);
        return;
    }
    // This reference holds one consistent set of tables for the whole loop, even if the settings
    // change meanwhile.
    std::shared_ptr<const PassTables> tables = preparePassTables(bgr);
    // Fetched only here, because both earlier steps may have replaced the buffer.
    uint8_t* p = buffer.get();
    const size_t pixels = bufferBytes(width, height, 1);
    switch (tables->mode) {
    case PassTables::Mode::Identity:
        break;
    case PassTables::Mode::Exchange:
        exchangeRedBlue(p, pixels);
        break;
    case PassTables::Mode::PerByte: {
        const uint8_t* l0 = tables->lut[0];
        const uint8_t* l1 = tables->lut[1];
        const uint8_t* l2 = tables->lut[2];
        if (tables->swap) {
            for (size_t i = 0; i < pixels; ++i, p += 3) {
                // Saved because p[0] is overwritten before the last line needs its old value.
                const uint8_t first = p[0];
                p[0] = l0[p[2]];
                p[1] = l1[p[1]];
                p[2] = l2[first];
            }
        } else {
            for (size_t i = 0; i < pixels; ++i, p += 3) {
                p[0] = l0[p[0]];
                p[1] = l1[p[1]];
                p[2] = l2[p[2]];
            }
        }
        break;
    }
    case PassTables::Mode::Grey: {
        const auto& grey = tables->grey;
        if (tables->greyFromMean) {
            for (size_t i = 0; i < pixels; ++i, p += 3) {
                // The sum is at most 765, so the mean stays within the 256 entries.
                const uint8_t* out = grey[(p[0] + p[1] + p[2]) / 3];
                p[0] = out[0];
                p[1] = out[1];
                p[2] = out[2];
            }
        } else {
            for (size_t i = 0; i < pixels; ++i, p += 3) {
                const uint8_t* out = grey[p[0]];
                p[0] = out[0];
                p[1] = out[1];
                p[2] = out[2];
            }
        }
        break;
    }
    }
}

// Spreads the levels between a low and a high end according to how many pixels use them. With
// automatic set the ends are found from the histogram and returned through low and high, which may
// be null; otherwise both must be given, with 3 <= low <= high <= 256. The result is 1 if the
// stretch was applied, and 0 with the pixels untouched.
int cKov::AutoContrast(uint8_t* buffer, int width, int height, bool valueMode, bool automatic,
                       int* low, int* high)
{
    int lowValue = 0;
    int highValue = 0;
    if (!automatic) {
        if (!low || !high || *low < 3 || *high > 256 || *high < *low)
            return 0;
        lowValue = *low;
        highValue = *high;
    }
    if (!buffer || !isPositiveSize(width, height))
        return 0;

    const size_t pixels = bufferBytes(width, height, 1);
    // Each pixel counts once, by its largest byte, which is its value in HSV terms. A pure blue
    // pixel thus counts as bright as a white one.
    int64_t bins[256] = {};
    const uint8_t* p = buffer;
    for (size_t i = 0; i < pixels; ++i, p += 3)
        ++bins[std::max({p[0], p[1], p[2]})];
    const double n = static_cast<double>(pixels);

    if (automatic) {
        int64_t sum = 0;
        int first = 255;
        for (int i = 0; i < 256; ++i) {
            sum += bins[i];
            // Finds the first level at which more than 70% of the pixels are at or below it, which
            // is taken as background. If 75% of the pixels have level 10, first is 10 and the low
            // end 11, raised to 25 below.
            if (sum / n > 0.7) {
                first = i;
                break;
            }
        }
        lowValue = first + 1;
        // A low end under 3 means the picture is almost entirely black, one above 128 that it is
        // mostly bright; both are left alone.
        if (lowValue < 3 || lowValue > 128)
            return 0;
        if (lowValue < 25)
            lowValue = 25;
        highValue = 240;
        if (low)
            *low = lowValue;
        if (high)
            *high = highValue;
    }

    // Pixels under the low end take no part, so the remaining ones share the full output range.
    int64_t below = 0;
    for (int i = 0; i < std::min(lowValue, 256); ++i)
        below += bins[i];
    // Every pixel below the low end: nothing to stretch (and no division by zero).
    if (static_cast<double>(pixels) - static_cast<double>(below) <= 0.0)
        return 0;
    // With 1000 pixels of which 750 lie below, the scale is 255 / 250 = 1.02.
    const double scale = 255.0 / (n - static_cast<double>(below));

    uint8_t table[256];
    table[0] = 0;
    int64_t running = 0;
    for (int i = 1; i < 256; ++i) {
        // The new level follows the running pixel count: with that scale, a level at which 100
        // pixels have been counted becomes 102. The result is capped at the high end. Levels
        // outside the range keep their value.
        if (i >= lowValue && i < highValue) {
            running += bins[i];
            const double stretched = scale * static_cast<double>(running);
            table[i] = static_cast<uint8_t>(std::min<double>(highValue, std::min(stretched, 255.0)));
        } else {
            table[i] = static_cast<uint8_t>(i);
        }
    }

    uint8_t* q = buffer;
    // Without valueMode the table is applied to each byte separately, which can shift the hue of a
    // pixel. The loop after this block changes only the HSV value and carries hue and saturation
    // over.
    if (!valueMode) {
        const size_t bytes = bufferBytes(width, height, 3);
        for (size_t i = 0; i < bytes; ++i)
            q[i] = table[q[i]];
        return 1;
    }
    for (size_t i = 0; i < pixels; ++i, q += 3) {
        uint8_t hue = 0, saturation = 0, value = 0;
        // A pixel that cannot be converted keeps its bytes.
        if (!rgbToHsv(q[0], q[1], q[2], hue, saturation, value, 0))
            continue;
        hsvToRgb(hue, saturation, table[value], q[0], q[1], q[2], 0);
    }
    return 1;
}
