#pragma once
// The viewed-area map of a viewport control: which parts of a slide the user has looked at
// closely enough, drawn over a small copy of the slide thumbnail (seen parts in full colour,
// unseen tissue faded towards grey), and the next view of an automatic tour that covers the
// unseen tissue strip by strip.
//
// The map works in image orientation on at most 512 x 512 map pixels. Its caller hands it the
// thumbnail and the current view as plain values, so the map depends on no image client.
// Derived buffers are built on first use and dropped when what they depend on changes.
// Used on the user-interface thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class cTrackMap {
public:
    // The current view as the image client reports it, in image orientation: the origin in
    // zoomed pixels, the size in screen pixels, the zoom in screen pixels per image pixel.
    struct ClientView {
        int32_t viewX = 0;
        int32_t viewY = 0;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
        double zoom = 1.0;
        double focus = 0.0;
    };

    // Size and scale (map pixels per base-image pixel) of the map of a thumbnail.
    struct Geometry {
        int32_t width = 0;
        int32_t height = 0;
        double scale = 0.0;
    };

    // The buffers a map holds, for asking which are built.
    enum class Buffer { Thumbnail, ClassMap, ComponentMap, ViewedWeights, FinalWeights };

    // Values of the granule class and component maps.
    static constexpr uint8_t kTissue = 0;
    static constexpr uint8_t kBackground = 1;
    static constexpr uint8_t kOtherTissue = 2;

    static constexpr int32_t kMaxSide = 512;

    cTrackMap();
    ~cTrackMap();
    cTrackMap(cTrackMap&&) noexcept;
    cTrackMap& operator=(cTrackMap&&) noexcept;
    cTrackMap(const cTrackMap&) = delete;
    cTrackMap& operator=(const cTrackMap&) = delete;

    // Map pixels per granule side, 1 to 49; other values are ignored.
    void SetGranule(int value);
    int GetGranule() const;
    // Mean channel value above which a granule is background, 1 to 255; other values are ignored.
    void SetWhiteThreshold(int value);
    int GetWhiteThreshold() const;
    // Views at a lower zoom do not count. Also forgets everything viewed so far.
    void SetMinimumZoom(double value);
    double GetMinimumZoom() const;
    // Forgets everything viewed so far.
    void ResetCoverage();

    // The map size for a thumbnail of thumbWidth x thumbHeight of an image imageWidth base
    // pixels wide (both widths in the same orientation): halved until no side exceeds 512.
    // All zero when either size is not positive.
    static Geometry MapGeometry(int32_t thumbWidth, int32_t thumbHeight, int64_t imageWidth);

    // Takes a copy of a new image's thumbnail (RGB, 3 bytes per pixel, rows packed) and drops
    // everything derived from the previous one. The thumbnail and imageWidth are given in
    // `orientation` (0 to 7, the view orientation codes) and turned back to image orientation.
    // A thumbnail of another size than MapGeometry's is resampled to it; fetching it at that
    // size from the image client keeps the client's own resampling. Returns false, leaving an
    // empty map, when there is no thumbnail, the buffer is shorter than the size says, the
    // image width is not positive or the orientation is unknown.
    bool LoadImage(std::span<const uint8_t> thumbnail, int32_t thumbWidth, int32_t thumbHeight,
                   int64_t imageWidth, int orientation = 0);

    // Records a viewed region in base-image pixels; the focus is not used.
    void AddView(int32_t x, int32_t y, int32_t width, int32_t height, double zoom, double focus);

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    double GetScale() const;

    // The picture of the map for the current view: W x H RGB pixels, rows packed; empty when
    // no thumbnail is loaded.
    std::vector<uint8_t> MakeImage(const ClientView& view);

    // The next view of the tour from the current view, in base-image pixels, with the zoom
    // raised to the minimum zoom when below it and the focus unchanged. False when no unseen
    // tissue is left (or the view's zoom is not a positive number).
    bool NextView(const ClientView& view, int32_t& x, int32_t& y, int32_t& width, int32_t& height,
                  double& zoom, double& focus);

    // The steps the picture and the tour are built of, and a look at the buffers.
    bool Has(Buffer which) const;
    std::span<const uint8_t> Thumbnail() const;
    // One byte per granule (kTissue or kBackground), built on first use.
    std::span<const uint8_t> ClassMap();
    int32_t GranuleColumns() const;
    int32_t GranuleRows() const;
    // Picks the seed granule for a view rectangle in base pixels and builds the component map
    // around it; false when the seed is background (no component).
    bool FindComponent(int32_t x, int32_t y, int32_t width, int32_t height);
    // One byte per granule (kTissue connected to the seed, kBackground, kOtherTissue); empty
    // when not built.
    std::span<const uint8_t> ComponentMap() const;
    int32_t GetSeedColumn() const;
    int32_t GetSeedRow() const;
    // One float per map pixel, 0 = never viewed; empty when not built.
    std::span<const float> ViewedWeights() const;
    // One float per map pixel, built on first use from the viewed weights and the component
    // map (when asked for and built) or the class map.
    std::span<const float> FinalWeights(bool withComponent);

private:
    struct Body;
    std::unique_ptr<Body> body_;
};
