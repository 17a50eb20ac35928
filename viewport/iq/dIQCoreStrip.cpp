// Stain processing of view strips: the per-slot adjustments, the work buffers, the unmixing
// into concentration planes and the three renderings.
#include "viewport/iq/dIQCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Text.h"
#include "viewport/iq/ImagePrimitives.h"
#include "viewport/iq/ParallelRanges.h"

namespace {

// 10^od by the antilog table with linear interpolation (the engine's Antilog, inlined here for
// the per-pixel loops).
inline double antilogOf(const float* table, double od)
{
    if (!(od > 0.0))
        return 1.0;
    const double scaled = od * 1000.0;
    if (scaled >= dIQCore::kAntilogEntries - 1)
        return 1.0;
    const int e = int(scaled);
    const double f = scaled - e;
    return (1.0 - f) * table[e] + f * table[e + 1];
}

inline uint8_t roundToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(std::lrint(v));
}

// What the per-pixel loops need, copied out of the engine once per strip.
struct Render {
    const float* od = nullptr;      // intensity -> OD, 256 entries
    const float* antilog = nullptr; // 10^(j/1000)
    double inverse[3][3] = {};      // slot x channel, in the pixels' byte order
    double recolour[3][3] = {};     // slot x channel, times the gain
    float concentrationOD[3] = {};
    bool concentrationOnly[3] = {}; // the slot's plane is adjusted pixel by pixel
    float maximum = 255.0f;

    float unmix(int s, const uint8_t* p) const
    {
        const double t0 = od[p[0]], t1 = od[p[1]], t2 = od[p[2]];
        return float(t0 * inverse[s][0] + t1 * inverse[s][1] + t2 * inverse[s][2]);
    }

    // The rebuilt pixel from the concentrations of the listed slots.
    void rebuild(const int* slots, int count, const float* c, uint8_t* out) const
    {
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int i = 0; i < count; ++i)
                sum += double(c[i]) * recolour[slots[i]][k];
            const float attenuation = float(antilogOf(antilog, sum));
            out[k] = roundToByte(maximum / attenuation);
        }
    }
};

void copyStrip(const uint8_t* pixels, uint8_t* output, size_t bytes)
{
    if (output && output != pixels)
        std::memcpy(output, pixels, bytes);
}

} // namespace

// ---- Adjustments ----

float dIQCore::adjustmentOD(int value) const
{
    const int magnitude = std::min(std::abs(value), maxIntensity_);
    const float od = odTable_[size_t(maxIntensity_ - magnitude)];
    return value < 0 ? -od : od;
}

int dIQCore::SetConcentration(int c0, int c1, int c2)
{
    const int values[3] = {c0, c1, c2};
    for (size_t s = 0; s < 3; ++s) {
        concentration_[s] = std::clamp(values[s], 0, 255);
        concentrationOD_[s] = adjustmentOD(concentration_[s]);
    }
    return 1;
}

int dIQCore::SetBoost(int b0, int b1, int b2)
{
    const int values[3] = {b0, b1, b2};
    const int limit = std::min(50, maxIntensity_);
    for (size_t s = 0; s < 3; ++s) {
        boost_[s] = std::clamp(values[s], 0, limit);
        boostOD_[s] = adjustmentOD(boost_[s]);
    }
    return 1;
}

int dIQCore::SetGain(double gain)
{
    if (!(gain >= 0.25 && gain <= 1.75))
        return 0;
    gain_ = gain;
    return 1;
}

int dIQCore::SetStainAdj(int slot, StainAdj& adjustment)
{
    if (slot < 0 || slot > 2)
        return LogError("SetStainAdj: Illegal stain number");
    if (!SetStainByName(slot, adjustment.name.c_str()))
        return 0;
    if (platform::iequals(adjustment.name, kNullStain))
        adjustment = StainAdj{kNullStain, 0, 0, 0, 0, 0};
    const size_t s = size_t(slot);
    boost_[s] = std::clamp(adjustment.Boost, 0, maxIntensity_);
    boostOD_[s] = adjustmentOD(boost_[s]);
    // A negative concentration lightens the stain.
    concentration_[s] = adjustment.Concen;
    concentrationOD_[s] = adjustmentOD(adjustment.Concen);
    return SetRecStainRGB(slot, adjustment.r, adjustment.g, adjustment.b);
}

int dIQCore::GetStainAdj(int slot, StainAdj& adjustment)
{
    adjustment = StainAdj{};
    if (slot < 0 || slot > 2)
        return LogError("GetStainAdj: Illegal stain number");
    const size_t s = size_t(slot);
    adjustment.name = slotNames_[s];
    adjustment.Concen = concentration_[s];
    adjustment.Boost = boost_[s];
    adjustment.r = recolour_[s][0];
    adjustment.g = recolour_[s][1];
    adjustment.b = recolour_[s][2];
    return 1;
}

// ---- Work buffers ----

int dIQCore::AllocWorkBufs(int width, int height)
{
    const size_t n = size_t(width) * size_t(height);
    if (capacity_ < n)
        FreeWorkBufs();
    else if (*std::max_element(recent_.begin(), recent_.end()) < capacity_)
        FreeWorkBufs(); // none of the last requests needed it all: shrink to this one
    recent_[size_t(recentPosition_)] = n;
    recentPosition_ = (recentPosition_ + 1) % kRecentSizes;
    if (planes_)
        return 1;
    planes_.reset(new (std::nothrow) float[3 * n]);
    scaled_.reset(new (std::nothrow) uint8_t[n]);
    edges_.reset(new (std::nothrow) uint8_t[n]);
    if (!planes_ || !scaled_ || !edges_) {
        planes_.reset();
        scaled_.reset();
        edges_.reset();
        capacity_ = 0;
        return LogError("%s Allocation error.", "AllocWorkBufs: ");
    }
    capacity_ = n;
    return 1;
}

void dIQCore::FreeWorkBufs()
{
    planes_.reset();
    scaled_.reset();
    edges_.reset();
    capacity_ = 0;
    recent_.fill(0);
    recentPosition_ = 0;
}

// ---- Plane adjustment ----

int dIQCore::LinearScale(const float* plane, uint8_t* output, int width, int height)
{
    if (!plane || !output || width < 1 || height < 1)
        return 0;
    const size_t n = size_t(width) * size_t(height);
    float smallest = 0.0f, largest = 0.0f;
    int status = iqkit::minMax32f(plane, n, smallest, largest);
    if (status != iqkit::kStatusOk)
        return LogError("%s ippiMinMax_32f_C1R() return errcode %d", "LinearScale: ", status);
    status = iqkit::scale32f8u(plane, output, n, smallest, largest);
    if (status != iqkit::kStatusOk)
        return LogError("%s ippiScale_32f8u_C1R() return errcode %d", "LinearScale: ", status);
    return 1;
}

int dIQCore::StainProcessing(int slot, float* planes, int width, int height)
{
    const size_t s = size_t(slot);
    const size_t n = size_t(width) * size_t(height);
    float* plane = planes + s * n;
    const float concentrationOD = concentrationOD_[s];
    if (concentration_[s] == 0 && boost_[s] == 0)
        return 1;
    if (boost_[s] == 0) {
        iqkit::forEachRange(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                if (plane[i] > kStainedThreshold)
                    plane[i] += concentrationOD;
        });
        return 1;
    }

    uint8_t* edges = edges_.get();
    std::memset(edges, 0, n);
    float smallest = 0.0f, largest = 0.0f;
    iqkit::minMax32f(plane, n, smallest, largest);
    // A uniform plane (plain background) has no texture: its edge map stays 0 and the boost
    // reaches no pixel, while the concentration still applies.
    if (largest > smallest) {
        uint8_t* scaled = scaled_.get();
        if (!LinearScale(plane, scaled, width, height))
            return LogError("%s LinearScale failed.", "StainProcessing: ");
        // Whole rows per range: the ranges of pixels are cut at row starts.
        iqkit::forEachRange(n, [&](size_t begin, size_t end) {
            const int first = std::max(1, int(begin / size_t(width)));
            const int last = std::min(height - 1, int(end / size_t(width)));
            for (int y = first; y < last; ++y) {
                const uint8_t* above = scaled + size_t(y - 1) * size_t(width);
                const uint8_t* row = above + width;
                const uint8_t* below = row + width;
                uint8_t* out = edges + size_t(y) * size_t(width);
                for (int x = 1; x < width - 1; ++x) {
                    const int v = row[x];
                    const int sum = std::abs(v - above[x - 1]) + std::abs(v - above[x]) + std::abs(v - above[x + 1]) +
                                    std::abs(v - row[x - 1]) + std::abs(v - row[x + 1]) +
                                    std::abs(v - below[x - 1]) + std::abs(v - below[x]) + std::abs(v - below[x + 1]);
                    out[x] = uint8_t(sum / 8);
                }
            }
        });
    }
    double mean = 0.0, deviation = 0.0;
    iqkit::meanStdDev8u(edges, n, mean, deviation);
    const int threshold = int(mean + 1.5 * deviation);
    const float boosted = concentrationOD + boostOD_[s];
    const float boostOD = boostOD_[s];
    const bool concentrated = concentration_[s] != 0;
    iqkit::forEachRange(n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (!(plane[i] > kStainedThreshold))
                continue;
            const bool textured = edges[i] > threshold;
            if (concentrated)
                plane[i] += textured ? boosted : concentrationOD;
            else if (textured)
                plane[i] += boostOD;
        }
    });
    return 1;
}

// ---- Renderings ----

int dIQCore::prepareMatrices(int order)
{
    ConstructStainMatrix(); // a failed rebuild leaves the matrices as they stand
    return SetChannelOrder(order ? 1 : 0);
}

int dIQCore::renderSlots(const char* prefix, const int* slots, int count, uint8_t* pixels, int width, int height,
                         uint8_t* output, int order)
{
    if (!prepareMatrices(order))
        return 0;
    if (!AllocWorkBufs(width, height))
        return 0;
    uint8_t* out = output ? output : pixels;
    const size_t n = size_t(width) * size_t(height);

    Render r;
    r.od = odTable_.data();
    r.antilog = antilog_.data();
    r.maximum = float(maxIntensity_);
    bool anyBoost = false;
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 3; ++c) {
            r.inverse[s][c] = inverse_[size_t(s)][size_t(c)];
            r.recolour[s][c] = recolourMatrix_[size_t(s)][size_t(c)] * gain_;
        }
    for (int i = 0; i < count; ++i) {
        const size_t s = size_t(slots[i]);
        r.concentrationOD[s] = concentration_[s] != 0 ? concentrationOD_[s] : 0.0f;
        r.concentrationOnly[s] = boost_[s] == 0 && concentration_[s] != 0;
        anyBoost = anyBoost || boost_[s] != 0;
    }

    if (!anyBoost) {
        // Every adjustment is per pixel: unmix, adjust and rebuild in one pass.
        iqkit::forEachRange(n, [&](size_t begin, size_t end) {
            for (size_t p = begin; p < end; ++p) {
                const uint8_t* px = pixels + 3 * p;
                float c[3];
                for (int i = 0; i < count; ++i) {
                    const int s = slots[i];
                    c[i] = r.unmix(s, px);
                    if (r.concentrationOnly[s] && c[i] > kStainedThreshold)
                        c[i] += r.concentrationOD[s];
                }
                r.rebuild(slots, count, c, out + 3 * p);
            }
        });
        return 1;
    }

    float* planes = planes_.get();
    iqkit::forEachRange(n, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p)
            for (int i = 0; i < count; ++i)
                planes[size_t(slots[i]) * n + p] = r.unmix(slots[i], pixels + 3 * p);
    });
    for (int i = 0; i < count; ++i)
        if (!StainProcessing(slots[i], planes, width, height))
            return count == 3 ? 0 : LogError("%s StainProcessing error.", prefix);
    iqkit::forEachRange(n, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            float c[3];
            for (int i = 0; i < count; ++i)
                c[i] = planes[size_t(slots[i]) * n + p];
            r.rebuild(slots, count, c, out + 3 * p);
        }
    });
    return 1;
}

int dIQCore::Reconstruct(uint8_t* pixels, int width, int height, uint8_t* output, int order)
{
    constexpr const char* prefix = "Reconstruct: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    if (slotEmpty(0) || slotEmpty(1)) {
        copyStrip(pixels, output, size_t(width) * size_t(height) * 3);
        return 1;
    }
    static constexpr int kAll[3] = {0, 1, 2};
    return renderSlots(prefix, kAll, 3, pixels, width, height, output, order);
}

int dIQCore::CombinePartial(int slotA, int slotB, uint8_t* pixels, int width, int height, uint8_t* output,
                            int order)
{
    constexpr const char* prefix = "CombinePartial: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    if (slotA < 0 || slotA > 2 || slotB < 0 || slotB > 2)
        return LogError("%s Illegal stain channel request: %d & %d", prefix, slotA, slotB);
    if (slotEmpty(slotA) || slotEmpty(slotB)) {
        copyStrip(pixels, output, size_t(width) * size_t(height) * 3);
        return 1;
    }
    if (slotA == slotB)
        return LogError("%s Illegal stain channel request: %d & %d", prefix, slotA, slotB);
    const int pair[2] = {slotA, slotB};
    return renderSlots(prefix, pair, 2, pixels, width, height, output, order);
}

int dIQCore::ExtractStain(int slot, uint8_t* pixels, int width, int height, uint8_t* output, int order)
{
    constexpr const char* prefix = "ExtractStain: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    if (slot < 0 || slot > 2)
        return LogError("%s Illegal stain number", prefix);
    const size_t n = size_t(width) * size_t(height);
    if (slotEmpty(slot)) {
        copyStrip(pixels, output, n * 3);
        return 1;
    }
    if (!prepareMatrices(order) || !AllocWorkBufs(width, height))
        return 0;
    const size_t s = size_t(slot);
    double inverse[3], recolour[3];
    for (size_t c = 0; c < 3; ++c) {
        inverse[c] = inverse_[s][c];
        recolour[c] = recolourMatrix_[s][c] * gain_;
    }
    float* plane = planes_.get() + s * n;
    iqkit::forEachRange(n, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            const uint8_t* px = pixels + 3 * p;
            plane[p] = float(double(odTable_[px[0]]) * inverse[0] + double(odTable_[px[1]]) * inverse[1] +
                             double(odTable_[px[2]]) * inverse[2]);
        }
    });
    if (!StainProcessing(slot, planes_.get(), width, height))
        return 0;
    uint8_t* out = output ? output : pixels;
    const double maximum = maxIntensity_;
    const float* antilog = antilog_.data();
    iqkit::forEachRange(n, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p)
            for (size_t k = 0; k < 3; ++k)
                out[3 * p + k] = uint8_t(int(maximum / antilogOf(antilog, double(plane[p]) * recolour[k])));
    });
    return 1;
}
