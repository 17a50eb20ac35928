#pragma once
// What the per-pixel rebuild of a strip works from, shared by the plain loops of
// dIQCoreStrip.cpp, the wide (AVX-512) loops of WideRender.cpp and the AVX2 loops of
// Avx2Render.cpp, which give the same bytes.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "viewport/iq/IntensitySearch.h"
#include "viewport/iq/dIQCore.h"

namespace iqstrip {

// The rebuild as a product of transmittances: maximum / 10^(od0 + od1 + ...) is
// maximum x 10^-od0 x 10^-od1 x ..., so each input channel's share of every slot of the
// rendering, and each adjustment a pixel may take, becomes a factor worked out once per strip.
// A pixel then costs three table rows and two products per output channel, with nothing looked
// up in the 64 KB intensity table, and comes out as the exact value rounded (or truncated),
// where the table is a step of 1/8000 OD off. It is used where every factor and product stays
// well inside the range of a float.
struct Transmission {
    // A pixel's class: bit i set where the i-th slot adjusted pixel by pixel is stained, plus
    // 2^thresholded x (0 unstained, 1 stained, 2 stained and textured) for a boosted slot.
    static constexpr int kMostClasses = 12;
    bool on = false;
    bool truncate = false;
    float maximum = 0.0f;
    // Products at or below this are ODs past the antilog's range, shown at the maximum as the
    // definition does; -1 where no pixel can reach them.
    float darkest = -1.0f;
    // first[c][v][k]: maximum x 10^-(the OD of output channel k that intensity v of input
    // channel 0 gives through every slot, plus what class c adds); second and third: the same
    // for input channels 1 and 2 without the maximum and the class. Lane 3 is spare.
    alignas(16) float first[kMostClasses][256][4] = {};
    alignas(16) float second[256][4] = {};
    alignas(16) float third[256][4] = {};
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

// What the per-pixel loop of a rendering needs, worked out once per strip. A rendered slot is
// one of three kinds: unadjusted (its share of each channel's OD is linear in the pixel's ODs,
// so all of them are merged into one table per channel), adjusted pixel by pixel (the
// concentration decides whether the offset applies, so it is worked out exactly), or adjusted
// in its plane beforehand (a boost, which depends on the whole plane's texture).
struct Render {
    // fixed[j][v]: the OD of each output channel (and a spare lane) that intensity v of input
    // channel j gives through the unadjusted slots.
    alignas(16) float fixed[3][256][4] = {};
    // unmix[j][v][s]: the OD of intensity v in channel j times the slot's inverse-matrix element,
    // in double as the unmixing sums it, so a concentration is the same float wherever it is
    // worked out (its plane's statistics and thresholds depend on that).
    double unmix[3][256][3] = {};
    bool anyFixed = false;
    // Slots adjusted pixel by pixel: slot, the offset for stained pixels, colour x gain.
    int thresholded = 0;
    size_t thresholdSlot[3] = {};
    float offset[3] = {};
    alignas(16) float thresholdColour[3][4] = {};
    // Slots adjusted in their planes; the last one's boost is applied pixel by pixel. The last
    // plane may be left unstored (null): its concentrations are then worked out again from the
    // pixels wherever they are read, as the unmixing does (the slot is planeSlot), which costs
    // less than writing the plane out and reading it back twice.
    int planed = 0;
    const float* plane[3] = {};
    BoostTexture texture;
    int planeSlot = 0;
    alignas(16) float planeColour[3][4] = {};
    const uint8_t* intensity = nullptr; // maximum / 10^od by OD step
    // For the wide loops (when `wide`): the inverse matrix, the intensity table's search, and
    // the OD table and each fixed table as tables of bytes (fixedBytes[j][k][b][v]: byte b of
    // fixed[j][v][k]).
    bool wide = false;
    double inverse[3][3] = {};
    const IntensitySearch* search = nullptr;
    alignas(64) uint8_t odBytes[4][256] = {};
    alignas(64) uint8_t fixedBytes[3][3][4][256] = {};
    // When the unadjusted slots that draw are one (the others draw no colour, as an empty
    // slot), fixed[j][v][k] is that slot's float(unmix[j][v][s]) x colour[k]: the wide loops
    // look up its three tables of unmixed ODs (oneFixedBytes[j][b][v]) and multiply, instead of
    // looking up nine.
    bool oneFixed = false;
    alignas(64) uint8_t oneFixedBytes[3][4][256] = {};
    alignas(16) float oneFixedColour[4] = {};
    // For the AVX2 loops (when `avx2`, where the wide loops do not run): the unmix tables by
    // slot (bySlot[s][j][v] is unmix[j][v][s]: a row is found without a product by three).
    bool avx2 = false;
    double bySlot[3][3][256] = {};
    // The rebuild as a product, where not null: the slots adjusted pixel by pixel are
    // thresholdSlot[0 .. thresholded), the boosted one plane[0] with `texture`.
    const Transmission* transmission = nullptr;
};

using PixelsFunction = void (*)(const Render&, const uint8_t*, uint8_t*, size_t, size_t);

template <int N>
using Count = std::integral_constant<int, N>;

// The loop made for a rendering's mix of slots (at most three in all): make(anyFixed,
// thresholded, planed), each as a std::integral_constant, gives its address.
template <typename Make>
PixelsFunction loopFor(bool anyFixed, int thresholded, int planed, const Make& make)
{
    const auto mix = [&](auto fixed) -> PixelsFunction {
        switch (thresholded * 4 + planed) {
        case 0: return make(fixed, Count<0>{}, Count<0>{});
        case 1: return make(fixed, Count<0>{}, Count<1>{});
        case 2: return make(fixed, Count<0>{}, Count<2>{});
        case 3: return make(fixed, Count<0>{}, Count<3>{});
        case 4: return make(fixed, Count<1>{}, Count<0>{});
        case 5: return make(fixed, Count<1>{}, Count<1>{});
        case 6: return make(fixed, Count<1>{}, Count<2>{});
        case 8: return make(fixed, Count<2>{}, Count<0>{});
        case 9: return make(fixed, Count<2>{}, Count<1>{});
        default: return make(fixed, Count<3>{}, Count<0>{});
        }
    };
    return anyFixed ? mix(std::true_type{}) : mix(std::false_type{});
}

// Whether this processor runs the wide loops (AVX-512 with byte permutes); asked once.
bool haveWideRender();

// Whether the wide loops render this strip: they need the intensity table's search.
inline bool wideRenders(const Render& r) { return r.wide && r.search && r.search->ok; }

// Fills r.fixedBytes from r.fixed.
void prepareWide(Render& r);

// The bytes of each entry of a 256-entry float table (bytes[b][v]: byte b of table[v]).
void tableBytes(const float* table, uint8_t (*bytes)[256]);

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

// Rebuilds pixels [begin, end) as `plain` does, 64 at a time; `plain` takes the rest.
void renderWide(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, PixelsFunction plain);

// The same 8 pixels at a time with AVX2, for processors without the wide loops (the caller
// checks that AVX2 is there). unmixAvx2 returns where it stopped (fewer than 8 pixels before
// end); renderAvx2 hands the last few pixels to `plain`, and every strip whose last plane is
// unstored (the AVX2 loops read their planes back: unmixing them again costs more).
size_t unmixAvx2(const Render& r, size_t slot, const uint8_t* pixels, float* plane, size_t begin, size_t end,
                 float& lo, float& hi);
void renderAvx2(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, PixelsFunction plain);

// Makes t from r.unmix for the slots of a rendering and the maximum intensity, unless t was
// made from the same; whether t is on. It is off where a factor or a product could leave the
// range of a float, or the rendering has more than one boosted slot.
bool prepareTransmission(Transmission& t, const Render& r, const TransmissionSlot* slots, int count, int maximum,
                         bool truncate);

// Rebuilds pixels [begin, end) by *r.transmission, with the vector loop where `vectorised` (AVX2)
// and the plain one for the rest: both give the same bytes.
void renderTransmission(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, bool vectorised);

} // namespace iqstrip
