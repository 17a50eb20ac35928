#pragma once
// What the per-pixel rebuild of a strip works from, shared by the loops of dIQCoreStrip.cpp,
// the product of transmittances of TransmissionRender.cpp and the unmixing loops of
// WideRender.cpp (AVX-512) and Avx2Render.cpp (AVX2), which give the same planes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "viewport/iq/dIQCore.h"

namespace iqstrip {

// The byte that maximum / Antilog(od) gives: the float quotient rounded to nearest (the rebuilt
// colours) or the double quotient truncated (one stain alone). Up to the antilog's range it
// falls as the OD grows, so it is found exactly from the ODs at which it falls to each value,
// worked out from the formula itself: a guess at the start of the OD's 1/1000 step (where it
// changes by one at most) and a comparison on each side.
struct ODBytes {
    static constexpr int kGuessSteps = dIQCore::kAntilogEntries - 1;
    // below[b]: in range, the byte is b or more exactly for ODs under below[b] (below[0] is
    // +inf, and below[b] is -inf for b above the maximum).
    double below[257] = {};
    uint8_t guess[kGuessSteps] = {};
    // The byte where the antilog is 1: ODs of 0 or less, not a number, 7.999 and more.
    uint8_t outside = 0;

    uint8_t of(double od) const
    {
        if (!(od > 0.0) || od * 1000.0 >= kGuessSteps)
            return outside;
        const int g = guess[int(od * 1000.0)];
        return uint8_t(g + int(od < below[g + 1]) - int(od >= below[g]));
    }
};

// One stain alone as the wide loops find its bytes: channel k's byte is a function of the
// pixel's concentration c alone, ODBytes::of(double(c) x colour[k]); for 0 < c < tail[k] it is
// 255 less the number of thresholds[k] at or below c (the smallest concentrations at which it
// falls below 255, 254, ... in turn), and `outside` elsewhere. level[k][s][a] is threshold
// a x 2^(8 - s) + 2^(7 - s) - 1, the one a binary search compares with at its halving s.
struct OneStainSearch {
    alignas(64) float level[3][8][128] = {};
    float tail[3] = {};
    uint8_t outside = 0;
};

// Makes s for colour x gain (every element above 0) from the OD bytes.
void prepareOneStain(OneStainSearch& s, const ODBytes& bytes, const double colour[3]);

// A slot of a rendering as the exact rebuild reads its concentration.
struct ExactSlot {
    enum Kind { Unmixed, Thresholded, Planed };
    Kind kind = Unmixed;
    size_t slot = 0;      // its column of Render::unmix
    float offset = 0.0f;  // Thresholded: what stained pixels gain
    int plane = 0;        // Planed: its index in Render::plane
    double colour[3] = {}; // recolour x gain, in double as the formula multiplies
    double inverse[3] = {}; // its row of the inverse matrix, which Render::unmix holds
};

// The rebuild as a product of transmittances: maximum / 10^(od0 + od1 + ...) is
// maximum x 10^-od0 x 10^-od1 x ..., so each input channel's share of every slot of the
// rendering, and each adjustment a pixel may take, becomes a factor worked out once per strip.
// A pixel then costs three table rows and two products per output channel. The product lies
// within a tolerance of the formula's quotient, which the rows hold as factors taken down and up
// by their share of it; where the two round apart (a rounding boundary lies that close), the
// pixel is worked out by its definition instead. It is used where every factor and product stays
// well inside the range of a float, for the rounded renderings.
struct Transmission {
    // A pixel's class: bit i set where the i-th slot adjusted pixel by pixel is stained, plus
    // 2^thresholded x (0 unstained, 1 stained, 2 stained and textured) for a boosted slot.
    static constexpr int kMostClasses = 12;
    bool on = false;
    float maximum = 0.0f;
    // Whether the vector loop limits the products to the maximum itself.
    bool limited = true;
    // Products at or below this are ODs past the antilog's range, shown at the maximum as the
    // definition does; -1 where no pixel can reach them.
    float darkest = -1.0f;
    // first[c][v][k]: maximum x 10^-(the OD of output channel k that intensity v of input
    // channel 0 gives through every slot, plus what class c adds); second and third: the same
    // for input channels 1 and 2 without the maximum and the class. Lanes 0-2 taken down by the
    // row's share of the tolerance, 4-6 taken up by it; 3 and 7 are 0.
    alignas(32) float first[kMostClasses][256][8] = {};
    alignas(32) float second[256][8] = {};
    alignas(32) float third[256][8] = {};
    // What the tables were made from: they are made again only when it changes.
    std::vector<double> key;
};

// A slot of a rendering as its transmission tables need it.
struct TransmissionSlot {
    enum Kind { Unadjusted, Thresholded, Boosted };
    Kind kind = Unadjusted;
    size_t slot = 0;          // its column of Render::unmix
    double inverse[3] = {};   // its row of the inverse matrix, which that column is made from
    double colour[3] = {};    // recolour x gain
    double offset = 0.0;      // Thresholded: what stained pixels gain
    double untextured = 0.0;  // Boosted: what stained pixels gain, untextured and textured
    double textured = 0.0;
};

// What the per-pixel loop of a rendering needs, worked out once per strip.
struct Render {
    // unmix[j][v][s]: the OD of intensity v in channel j times the slot's inverse-matrix element,
    // in double as the unmixing sums it, so a concentration is the same float wherever it is
    // worked out (its plane's statistics and thresholds depend on that).
    double unmix[3][256][3] = {};
    // The rendering's slots in their order, as the exact rebuild sums their shares.
    int count = 0;
    ExactSlot slots[3];
    const ODBytes* bytes = nullptr;
    // Slots adjusted pixel by pixel: slot and the offset for stained pixels.
    int thresholded = 0;
    size_t thresholdSlot[3] = {};
    float offset[3] = {};
    // Slots adjusted in their planes (plane[i], in slot order); the last one's boost is applied
    // pixel by pixel with `texture`, the others' planes hold their adjusted values.
    int planed = 0;
    float* plane[3] = {};
    BoostTexture texture;
    // For the wide unmixing (when `wide`): the OD table as tables of bytes (odBytes[b][v]: byte
    // b of the OD of intensity v).
    bool wide = false;
    alignas(64) uint8_t odBytes[4][256] = {};
    // For the AVX2 unmixing (when `avx2`, where the wide loops do not run): the unmix tables by
    // slot (bySlot[s][j][v] is unmix[j][v][s]: a row is found without a product by three).
    bool avx2 = false;
    double bySlot[3][3][256] = {};
    // The rebuild as a product, where not null: the slots adjusted pixel by pixel are
    // thresholdSlot[0 .. thresholded), the boosted one plane[0] with `texture`.
    const Transmission* transmission = nullptr;
    // One stain alone for the wide loops, where not null (with `wide`).
    const OneStainSearch* oneStain = nullptr;
};

// A pixel's concentration of the i-th slot of the rendering, adjusted, as its plane would hold it.
inline float exactConcentration(const Render& r, int i, const uint8_t* px, size_t p)
{
    const ExactSlot& slot = r.slots[i];
    if (slot.kind == ExactSlot::Planed) {
        const float v = r.plane[slot.plane][p];
        return slot.plane == r.planed - 1 ? r.texture.adjusted(v, p) : v;
    }
    const size_t s = slot.slot;
    const float c = float(r.unmix[0][px[0]][s] + r.unmix[1][px[1]][s] + r.unmix[2][px[2]][s]);
    return slot.kind == ExactSlot::Thresholded && c > dIQCore::kStainedThreshold ? c + slot.offset : c;
}

// One pixel of the rendering by its definition: each output channel's OD the sum of the slots'
// concentrations times their colours, in slot order and in double, turned into its byte.
inline void exactPixel(const Render& r, const uint8_t* px, size_t p, uint8_t* out)
{
    float c[3];
    for (int i = 0; i < r.count; ++i)
        c[i] = exactConcentration(r, i, px, p);
    uint8_t rebuilt[3];
    for (size_t k = 0; k < 3; ++k) {
        double od = 0.0;
        for (int i = 0; i < r.count; ++i)
            od += double(c[i]) * r.slots[i].colour[k];
        rebuilt[k] = r.bytes->of(od);
    }
    // The pixel was read whole before it is written: in place is safe.
    out[0] = rebuilt[0];
    out[1] = rebuilt[1];
    out[2] = rebuilt[2];
}

template <int N>
using Count = std::integral_constant<int, N>;

// Whether this processor runs the wide loops (AVX-512 with byte permutes); asked once.
bool haveWideRender();

// The bytes of each entry of a 256-entry float table (bytes[b][v]: byte b of table[v]).
void tableBytes(const float* table, uint8_t (*bytes)[256]);

// Rebuilds pixels [begin, end) of one stain alone by r.oneStain, 64 at a time, as exactPixel
// does; returns where it stopped (the plain loop does the rest, fewer than 64 pixels).
size_t oneStainWide(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end);

// Rebuilds pixels [begin, end) of a rounded rendering 64 at a time with the wide loops, as
// exactPixel does: each OD as the definition sums it, its quotient worked out to within a
// tolerance, and a pixel with a rounding boundary that close by exactPixel itself; returns
// where it stopped (fewer than 64 pixels before end).
size_t exactWide(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end);

// The texture rows 64 values at a time, as the 256-bit loops do them; each returns how far it
// got (the caller does the rest). scaleRowWide: out[i] = (plane[i] - smallest) x factor,
// limited to 0..255 and rounded to nearest even. edgeRowWide: out[x] for x from 1 on, the mean
// absolute difference of row[x] to its eight neighbours truncated, its sum and sum of squares
// added to `sum` and `squares`; returns the first x not done.
size_t scaleRowWide(const float* plane, uint8_t* out, size_t n, float smallest, float factor);
int edgeRowWide(const uint8_t* above, const uint8_t* row, const uint8_t* below, int width, uint8_t* out, uint64_t& sum,
                uint64_t& squares);

// Unmixes pixels [begin, end) into `plane` 64 at a time, as the plain loop does: the slot's
// concentration is (od0 x inverse[0] + od1 x inverse[1]) + od2 x inverse[2] in double, with
// each od the OD table's entry (odBytes, as tableBytes gives it) of the pixel's channel, then
// rounded to float. Each value is folded into lo and hi (and only folded when plane is null).
// Returns where it stopped: the plain loop takes the rest (fewer than 64 pixels).
size_t unmixWide(const uint8_t (*odBytes)[256], const double inverse[3], const uint8_t* pixels, float* plane,
                 size_t begin, size_t end, float& lo, float& hi);

// The same 8 pixels at a time with AVX2, for processors without the wide loops (the caller
// checks that AVX2 is there); returns where it stopped (fewer than 8 pixels before end).
size_t unmixAvx2(const Render& r, size_t slot, const uint8_t* pixels, float* plane, size_t begin, size_t end,
                 float& lo, float& hi);

// Makes t from r.unmix for the slots of a rendering and the maximum intensity, unless t was
// made from the same; whether t is on. It is off where a factor or a product could leave the
// range of a float, or the rendering has more than one boosted slot.
bool prepareTransmission(Transmission& t, const Render& r, const TransmissionSlot* slots, int count, int maximum);

// Rebuilds pixels [begin, end) by *r.transmission, with the vector loop where `vectorised` (AVX2)
// and the plain one for the rest: both give the bytes of the definition.
void renderTransmission(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, bool vectorised);

} // namespace iqstrip
