/*
 * Measures local texture: the spread of values in a disk, the elongation of the area resembling
 * the centre pixel, the difference from a smoothed copy, and the response to stripes in four
 * directions. The disk measures draw on one iterator for the whole image, taking exactly as many
 * steps per pixel as the disk has neighbours, so a skipped or extra step would shift every later
 * pixel. Intermediate results are deliberately rounded to single precision through f32, which
 * makes the order of operations part of the result.
 */
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/NeighborhoodIterator.h"
#include "classifier/corrig/NeighborhoodLimit.h"
#include "classifier/corrig/NeighborhoodOps.h"

namespace Corrig {

namespace {

// Shared by the whole process, hence atomic; relaxed order suffices because no other data is
// published through it.
std::atomic<bool> eccentricityTrace{false};

// Two decimals, as "%.2f" gives them in the C locale, whatever locale the process runs in.
void appendFixed2(std::string& out, float value)
{
    // The longest finite float needs 43 characters here: a sign, 39 digits, the point and two
    // decimals. Should the conversion fail, nothing is appended.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 2);
    out.append(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

// The eccentricity's trace of one pixel on the standard output: its index and position, then
// the differences to the centre over the square around it, 0 outside the disk.
void writeTrace(size_t p, size_t w, int32_t radius, const std::vector<float>& dx, const std::vector<float>& dy,
                const std::vector<float>& d)
{
    std::string text = "j: " + std::to_string(p) + ", x: " + std::to_string(p % w) + ", y: " + std::to_string(p / w) +
                       "\n";
    // The list d holds the disk's offsets alone, so j moves on only when the current square
    // position matches the next offset. This relies on dx and dy being listed row by row with x
    // rising; an offset out of that order would hold j back and leave the rest shown as 0.
    size_t j = 0;
    for (int32_t y = -radius; y <= radius; ++y) {
        for (int32_t x = -radius; x <= radius; ++x) {
            float shown = 0.0f;
            if (j < d.size() && dx[j] == float(x) && dy[j] == float(y))
                shown = d[j++];
            appendFixed2(text, shown);
            text += ' ';
        }
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

float f32(double v)
{
    return static_cast<float>(v);
}

// The check runs before the iterator is built, so an unacceptable radius is reported under the
// operator's name.
std::unique_ptr<NeighborhoodIterator> disk(const Image<float>& image, int32_t radius, const std::string& op)
{
    checkNeighbourhood(image, NeighborhoodIterator::DISK, radius, op);
    return std::make_unique<NeighborhoodIterator>(image, NeighborhoodIterator::DISK, radius, 0);
}

} // namespace

Vrx::Value* StdDevOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    const int32_t radius = integerArgument(args, 1, operatorName());
    auto it = disk(image, radius, operatorName());
    const int32_t n = it->getNumNeighbors();
    auto result = std::make_unique<Image<float>>(image.getWidth(), image.getHeight(), 1);
    float* out = result->getBand(0);
    const size_t pixels = size_t(image.getWidth()) * size_t(image.getHeight());
    for (size_t p = 0; p < pixels; ++p) {
        float sum = 0.0f;
        float squares = 0.0f;
        for (int32_t j = 0; j < n; ++j) {
            it->next();
            const double v = it->value();
            sum = f32(sum + v);
            squares = f32(squares + v * v);
        }
        // Mean of the squares less the square of the mean: values 1 and 3 give 10 / 2 - 2 * 2 = 1.
        // Rounding can push a nearly flat disk slightly below 0, and the absolute value keeps the
        // root real.
        const float mean = f32(double(sum) / n);
        const float variance = f32(std::fabs(double(squares) / n - double(mean) * double(mean)));
        out[p] = f32(std::sqrt(double(variance)));
    }
    return new ImageValue(result.release());
}

void EccentricityOpFunc::setTraceEnabled(bool on)
{
    eccentricityTrace.store(on, std::memory_order_relaxed);
}

bool EccentricityOpFunc::traceEnabled()
{
    return eccentricityTrace.load(std::memory_order_relaxed);
}

Vrx::Value* EccentricityOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    const int32_t radius = integerArgument(args, 1, operatorName());
    auto it = disk(image, radius, operatorName());
    const int32_t n = it->getNumNeighbors();
    const std::vector<float>& dx = it->getDx();
    const std::vector<float>& dy = it->getDy();
    const int32_t w = image.getWidth();
    auto result = std::make_unique<Image<float>>(w, image.getHeight(), 1);
    float* out = result->getBand(0);
    const float* in = image.getBand(0);
    const size_t pixels = size_t(w) * size_t(image.getHeight());
    std::vector<float> d(size_t(n > 0 ? n : 0));
    // Read once, so switching the trace during a run takes effect from the next one.
    const bool trace = traceEnabled();
    for (size_t p = 0; p < pixels; ++p) {
        const double c = in[p];
        // Lies below any absolute difference, so the first ordinary one replaces it.
        float m = -1.0f;
        for (int32_t j = 0; j < n; ++j) {
            it->next();
            d[size_t(j)] = f32(std::fabs(double(it->value()) - c));
            if (m < d[size_t(j)])
                m = d[size_t(j)];
        }
        // Steps of w + 1 follow the diagonal from the top left corner: with w = 10 the indices 0,
        // 11, 22 are (0, 0), (1, 1), (2, 2).
        if (trace && p % (size_t(w) + 1) == 0)
            writeTrace(p, size_t(w), radius, dx, dy, d);
        float s = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int32_t j = 0; j < n; ++j) {
            // The weight is largest where a pixel equals the centre and 0 where it differs most:
            // differences 0, 2, 5 give weights 5, 3, 0. The sums below are the moments of these
            // weights over the offsets.
            const double q = f32(double(m) - double(d[size_t(j)]));
            const double x = dx[size_t(j)];
            const double y = dy[size_t(j)];
            s = f32(s + q);
            sx = f32(sx + x * q);
            sy = f32(sy + q * y);
            sxx = f32(sxx + (x * x) * q);
            syy = f32(syy + (y * y) * q);
            sxy = f32(sxy + (x * y) * q);
        }
        // All weights are 0 when every difference is the same, as on flat ground; the division by
        // s is then skipped and the result is 0. A NaN sum also ends here, because the comparison
        // is negated.
        if (!(s > 0.0f)) {
            out[p] = 0.0f;
            continue;
        }
        const double s2 = f32(double(s) * s);
        // Second moments about the weighted centroid: a along x, b along y, c2 mixed.
        const double a = f32(sxx / double(s) - double(sx) * sx / s2);
        const double b = f32(syy / double(s) - double(sy) * sy / s2);
        const double c2 = f32(sxy / double(s) - double(sx) * sy / s2);
        const double t = f32(a + b);
        const double root = f32(std::sqrt(t * t - 4.0 * (a * b - c2 * c2)));
        out[p] = f32(1.0 - double(f32(t - root)) / double(f32(t + root)));
    }
    return new ImageValue(result.release());
}

Vrx::Value* LaplacianOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    OpFunc* scaledSub = OpFunc::find("scaledSub");
    const Image<float>& image = imageArgument(args, 0, operatorName());
    checkMirrorable(image, operatorName());
    // This operand lives on the stack until the method returns, so the value scaledSub returns
    // must not refer to it. The const_cast merely fits it into the argument list.
    const ImageValue smoothed(gaussSmooth(image, 1));
    // The order matters: the original image is the first operand, the smoothed one the second.
    const std::vector<Vrx::Value*> pair{args[0], const_cast<ImageValue*>(&smoothed)};
    if (!scaledSub->isVariadic() && size_t(scaledSub->getNumInputs() + scaledSub->getNumParams()) != pair.size())
        throw Fenwar::FatalException("Invalid number of inputs for operation: %s", scaledSub->operatorName().c_str());
    return scaledSub->apply(pair);
}

Vrx::Value* GaborOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    const Image<float>& image = imageArgument(args, 0, operatorName());
    const int32_t w = integerArgument(args, 1, operatorName());
    // The envelope is a Gaussian of scale 2w, which the smoothing takes up to the largest
    // neighbourhood radius; a wider one would fail there only after the padded copy, 16w pixels
    // wider and higher than the image, had been made.
    if (w <= 0 || w > kMaxNeighborhoodRadius / 2)
        throw ImageProcessingException("Invalid first parameter (%d) passed to Gabor operator", w);
    if (image.getNumBands() < 1)
        throw ImageProcessingException("Argument to %s operator has no band", operatorName().c_str());
    checkMirrorable(image, operatorName());
    const int32_t component = integerArgument(args, 2, operatorName());
    // The margin added here is cut off again by the final call with -m, so the output regains the
    // input's size: for w = 2, m is 17 and a 100 x 80 image is worked on as 134 x 114.
    const int32_t m = 8 * w + 1;
    const std::unique_ptr<Image<float>> padded(padImage(image, m));
    const int32_t pw = padded->getWidth();
    const int32_t ph = padded->getHeight();
    const size_t pixels = size_t(pw) * size_t(ph);
    Image<float> modulated(pw, ph, 2);
    std::vector<float> high(pixels, -INFINITY);
    std::vector<float> low(pixels, INFINITY);
    const float* source = padded->getBand(0);
    // Four directions, 45 degrees apart. The wave advances by pi / (2w) per pixel along its
    // direction, a period of 4w pixels: 8 for w = 2.
    for (int k = 0; k < 4; ++k) {
        const float theta = f32(k * 0.7853981633974483);
        const float fx = f32(double(f32(std::cos(double(theta)))) * (3.141592653589793 / (2.0 * w)));
        const float fy = f32(double(f32(std::sin(double(theta)))) * (3.141592653589793 / (2.0 * w)));
        float* re = modulated.getBand(0);
        float* im = modulated.getBand(1);
        for (int32_t y = 0; y < ph; ++y) {
            for (int32_t x = 0; x < pw; ++x) {
                const size_t p = size_t(y) * size_t(pw) + size_t(x);
                // Multiplying by the cosine and sine of the phase shifts the chosen frequency down
                // to zero, where the smoothing keeps it. The magnitude of the two smoothed bands
                // then measures the stripes' strength regardless of where they start, so counting
                // x and y from the padded corner does no harm.
                const double phi = double(float(x)) * fx + double(float(y)) * fy;
                re[p] = f32(double(source[p]) * double(f32(std::cos(phi))));
                im[p] = f32(double(source[p]) * double(f32(std::sin(phi))));
            }
        }
        const std::unique_ptr<Image<float>> smoothed(gaussSmooth(modulated, 2 * w));
        const float* s0 = smoothed->getBand(0);
        const float* s1 = smoothed->getBand(1);
        for (size_t p = 0; p < pixels; ++p) {
            const float magnitude = f32(std::sqrt(double(s0[p]) * s0[p] + double(s1[p]) * s1[p]));
            // The first direction is stored unconditionally, later ones only when they exceed the
            // high or fall below the low so far.
            if (k == 0 || magnitude > high[p])
                high[p] = magnitude;
            if (k == 0 || magnitude < low[p])
                low[p] = magnitude;
        }
    }
    // Component 0 asks for the peak and 1 for the contrast; every other value, negative ones
    // included, returns both as two bands.
    const int32_t bands = component == 0 || component == 1 ? 1 : 2;
    Image<float> combined(pw, ph, bands);
    for (size_t p = 0; p < pixels; ++p) {
        // Magnitudes 3, 5, 4, 2 over the four directions give a peak of 10 and a contrast of 4 *
        // (5 - 2) = 12. A texture without a preferred direction has a contrast near 0 whatever its
        // peak.
        const float peak = f32(2.0 * high[p]);
        const float contrast = f32(4.0 * (double(high[p]) - low[p]));
        if (bands == 2) {
            combined.getBand(0)[p] = peak;
            combined.getBand(1)[p] = contrast;
        } else {
            combined.getBand(0)[p] = component == 0 ? peak : contrast;
        }
    }
    return new ImageValue(padImage(combined, -m));
}

} // namespace Corrig
