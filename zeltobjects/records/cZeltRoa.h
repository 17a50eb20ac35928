#pragma once
// A region of analysis: a polygon of the input image in full-resolution pixels that a run is
// restricted to (or, when negative, that it leaves out), with its attributes and plots. The
// host walks it in views and rasterises it into each view's mask; the plug-in receives its
// attributes and plots as the ZeltRoa record and its shape only as the view mask.
//
// Mask rasterisation works one view at a time along a row of views and carries the parity of
// outline crossings from each view to its right neighbour, so no view needs the whole outline.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zeltobjects/records/cZeltAttribute.h"
#include "zeltobjects/records/cZeltPlot.h"

class cXmlNode;
class cZeltChannelList;

class cZeltRoa {
public:
    // Results of generateAndApplyMask.
    static constexpr int kOutside = 2002;      // no part of the region is in the view
    static constexpr int kInside = 2003;       // the whole view lies inside the region
    static constexpr int kPartly = 2004;       // the mask was built pixel by pixel
    static constexpr int kNoVertices = -4007;

    cZeltRoa() = default;
    ~cZeltRoa();
    cZeltRoa(const cZeltRoa&) = delete;
    cZeltRoa& operator=(const cZeltRoa&) = delete;

    // ---- vertices and flags
    int addPoint(int32_t x, int32_t y);
    int clearAllPoints();
    // The 1-based vertex; 0 (x, y untouched) outside 1..count.
    int getPoint(int index, int32_t* x, int32_t* y) const;
    int getVertexCount() const { return static_cast<int>(vertices_.size()); }
    bool hasPolygon() const { return vertices_.size() > 2; }
    int getNegative() const { return negative_; }
    void setNegative(int value) { negative_ = value ? 1 : 0; }
    int32_t getRegionId() const { return regionId_; }
    void setRegionId(int32_t id) { regionId_ = id; }
    int getOutputAttributesInitialized() const { return outputAttributesInitialized_; }
    void setOutputAttributesInitialized(int value) { outputAttributesInitialized_ = value ? 1 : 0; }
    int getMaskValue() const { return maskValue_; }
    // Stored only for 0..255.
    void setMaskValue(int value);
    int32_t getXMin() const { return xMin_; }
    int32_t getYMin() const { return yMin_; }
    int32_t getXMax() const { return xMax_; }
    int32_t getYMax() const { return yMax_; }

    // ---- attributes and plots
    int addAttribute(const char* name, const char* value, int32_t displayColor);
    // The last attribute whose name matches without regard to case; -1007 for none.
    int findAttribute(const char* name) const;
    // The Attribute text copied with its terminating zero into `destination` (when not null);
    // its length, or -1007. The caller sizes the buffer from a call with a null destination.
    int getAttributeXml(const char* name, char* destination) const;
    int getAttributeCount() const { return static_cast<int>(attributes_.size()); }
    // A plot read from the annotation model's Plot form; -1006 (nothing added) on refusal.
    int addPlot(const char* text);
    int getPlotCount() const { return static_cast<int>(plots_.size()); }
    // The attribute or plot at that position of its list, or null.
    const cZeltAttribute* getAttribute(int index) const;
    const cZeltPlot* getPlot(int index) const;
    // The ZeltRoa record into `element` (its content replaced); -4006 for a null element.
    int makeRoaXml(cXmlNode* element) const;
    // The attributes and plots of a ZeltRoa element (the name's letter case is ignored), added
    // in document order; -1006, nothing added, for a null element or one of another name. The
    // vertices and flags of the record are not read.
    int fromXml(const cXmlNode* element);
    // One Attribute element appended to the attributes; always 0.
    int addAttributeFromXml(const cXmlNode& element);
    // One ZeltPlot element appended to the plots, as far as it could be read.
    void addPlotFromXml(const cXmlNode& element);

    // ---- geometry at the processing zoom
    struct Box {
        int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    };
    Box getScaledBox(double zoom) const;
    // True when the view holds the scaled bottom-right corner of the region's box.
    bool isLastView(int viewXMin, int viewYMin, int viewXMax, int viewYMax, double zoom) const;
    // Some edge of `other` touches this region's box, or the box lies inside other's box.
    bool intersects(const cZeltRoa* other) const;

    // ---- view mask
    // Rasterises the region into the view at (viewX, viewY) of width x height processed pixels
    // and applies it to the list's buffers: 2002, 2003, 2004 or -4007.
    int generateAndApplyMask(cZeltChannelList& list, int width, int height, int viewX, int viewY, int overlap,
                             double zoom);
    // The crossing counts saved by the last view become those carried into the next.
    void carryRowState();
    // A new row of views starts from zero counts.
    void releaseRowState();
    // The last rasterised view: 1 inside the region (outline included), 0 outside.
    const uint8_t* getViewMask() const { return viewMask_.get(); }

private:
    struct Point {
        int32_t x, y;
    };
    // Draws the outline into the view mask; false when nothing was drawn.
    bool rasteriseOutline(int viewX, int viewY, int width, int height, double zoom);
    void fillRows(int width, int height, int overlap);
    void applyMask(cZeltChannelList& list, int code, int width, int height) const;
    void excludeWholeView(cZeltChannelList& list, int width, int height) const;

    std::vector<Point> vertices_;
    std::vector<std::unique_ptr<cZeltAttribute>> attributes_;
    int32_t xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;
    int maskValue_ = 255;
    int32_t regionId_ = -1;
    int negative_ = 0;
    int outputAttributesInitialized_ = 0;
    std::unique_ptr<uint8_t[]> maskRowCarry_;
    std::unique_ptr<uint8_t[]> maskRowSaved_;
    std::unique_ptr<uint8_t[]> viewMask_;
    int viewMaskWidth_ = 0;
    int viewMaskHeight_ = 0;
    int rowBufferLength_ = 0;
    std::vector<std::unique_ptr<cZeltPlot>> plots_;
};
