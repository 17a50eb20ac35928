#pragma once
// What the per-pixel rebuild of a strip works from, shared by the plain loops of
// dIQCoreStrip.cpp and the wide (AVX-512) loops of WideRender.cpp, which give the same bytes.
#include <cstddef>
#include <cstdint>

#include "viewport/iq/IntensitySearch.h"
#include "viewport/iq/dIQCore.h"

namespace iqstrip {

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
    // Slots adjusted in their planes; the last one's boost is applied pixel by pixel.
    int planed = 0;
    const float* plane[3] = {};
    BoostTexture texture;
    int planeSlot = 0;
    alignas(16) float planeColour[3][4] = {};
    const uint8_t* intensity = nullptr; // maximum / 10^od by OD step
    // For the wide loops: the intensity table's search, and the bytes of each fixed entry
    // (fixedBytes[j][k][b][v]: byte b of fixed[j][v][k]) as tables of 256 bytes.
    const IntensitySearch* search = nullptr;
    alignas(64) uint8_t fixedBytes[3][3][4][256] = {};
};

using PixelsFunction = void (*)(const Render&, const uint8_t*, uint8_t*, size_t, size_t);

// Whether this processor runs the wide loops (AVX-512 with byte permutes); asked once.
bool haveWideRender();

// Whether the wide loops render this strip: no slot adjusted pixel by pixel, and a search.
inline bool wideRenders(const Render& r) { return r.search && r.search->ok && r.thresholded == 0; }

// Fills r.fixedBytes from r.fixed.
void prepareWide(Render& r);

// Rebuilds pixels [begin, end) as `plain` does, 64 at a time; `plain` takes the rest.
void renderWide(const Render& r, const uint8_t* in, uint8_t* out, size_t begin, size_t end, PixelsFunction plain);

} // namespace iqstrip
