#pragma once
// The slide alignment engine behind the view-synchronisation object: up to 20 registered slide
// thumbnails, the rotation and offset that carry each slide's tissue onto every other's, and
// the mapping of full-resolution points between slides.
//
// The work is done on small copies: every thumbnail is resampled so that the physically largest
// slide measures 100 pixels along its longer side, each copy becomes a map of darkness (how far
// each pixel is below a near-white background), the darkness centroids give the offset and an
// exhaustive search over 181 angles (-180 to +180 degrees in steps of 2) gives the rotation.
//
// Image indexes are 1 to 20; every operation returns 0 (or the index) on success, -1 on failure.
// Not thread-safe: the owning object calls it from one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

// A map of doubles, `h` rows of `w` values, row-major.
struct DoubleMap {
    int32_t w = 0;
    int32_t h = 0;
    std::vector<double> v;

    DoubleMap() = default;
    DoubleMap(int32_t width, int32_t height) : w(width), h(height), v(size_t(width) * size_t(height), 0.0) {}
    double& at(int32_t col, int32_t row) { return v[size_t(row) * size_t(w) + size_t(col)]; }
    double at(int32_t col, int32_t row) const { return v[size_t(row) * size_t(w) + size_t(col)]; }
};

// A packed RGB picture: `h` rows of `w` pixels of three bytes (R, G, B), top row first.
struct RgbImage {
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> rgb;
};

struct Centroid {
    double x = 0.0;
    double y = 0.0;
    bool valid = false; // false when the map holds no darkness at all
};

class CSyncEngine {
public:
    static constexpr int kSlots = 20;
    static constexpr double kScaleDivisor = 100.0;
    static constexpr double kDarknessReference = 235.0;
    static constexpr int kAngles = 181;

    enum class SlotState : int32_t { Empty = 0, Added = 1, Synchronized = 2 };

    CSyncEngine();

    // Registers a packed RGB thumbnail of width x height pixels (width x height x 3 bytes).
    // Returns the index (1 to 20), also written to `index`; -1 with `index` 0 when the
    // thumbnail is absent (empty, or not of the stated size) or every slot is taken. The buffer
    // is moved from only on success.
    int32_t AddImage(std::vector<uint8_t>&& thumbnail, int32_t width, int32_t height, double MPP, float Zoom,
                     int32_t& index);
    int32_t RemoveImage(int32_t index);
    int32_t RemoveAllImages();
    // Brings every registered slide to the common scale and aligns every pair anew.
    int32_t Synchronize();
    // Maps a full-resolution point of the source slide to the destination slide. Both outputs
    // are 0 first; -1 unless both slides are synchronised.
    int32_t MapPoint(int32_t srcIndex, int32_t x, int32_t y, int32_t destIndex, int32_t& destX, int32_t& destY) const;

    // What a slot holds, for callers that show or check it.
    SlotState state(int32_t index) const;
    int32_t resampledWidth(int32_t index) const;
    int32_t resampledHeight(int32_t index) const;
    double scale(int32_t index) const;

    // The numeric steps, open for their own checks.
    // Bilinear resampling by factor c to floor(w c) x floor(h c); empty when either is not positive.
    static RgbImage Resample(const RgbImage& in, float c);
    static DoubleMap DarknessMap(const RgbImage& in);
    static Centroid DarknessCentroid(const DoubleMap& d);
    // The map turned by t radians about its centre (nearest cell, zero outside); same size.
    static DoubleMap RotateMap(const DoubleMap& d, double t);
    // Sum of squared differences with B laid over A centroid on centroid (rounded); 0 when
    // either map holds no darkness.
    static double SquaredDifference(const DoubleMap& a, const Centroid& ca, const DoubleMap& b, const Centroid& cb);
    // The angle (radians) that turns d1 best onto d2.
    static double FindRotation(const DoubleMap& d1, const DoubleMap& d2);
    // The angle searched at step k (0 to 180).
    static double angleAt(int k);

private:
    struct SyncPair {
        bool aligned = false;
        DoubleMap xMap; // per cell of this slot's resampled copy: column in the other's copy
        DoubleMap yMap; // and row
    };
    struct SyncImage {
        int32_t width = 0;
        int32_t height = 0;
        double scale = 0.0;
        double MPP = 0.0;
        double Zoom = 0.0;
        SlotState state = SlotState::Empty;
        std::array<SyncPair, kSlots> pairs;
        RgbImage thumbnail;
        RgbImage resampled;
    };

    void emptySlot(int slot);
    // Micrometres per resampled pixel; 0 when no slide has a usable extent.
    double CommonScale() const;
    void AlignPair(int first, int second);
    static bool validIndex(int32_t index) { return index >= 1 && index <= kSlots; }

    std::vector<SyncImage> slots_;
};

} // namespace ostrel
