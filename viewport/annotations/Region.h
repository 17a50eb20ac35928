#pragma once
// One shape of an annotation layer (coclass `Region`): a polyline, polygon, ellipse, arrow or
// ruler given by vertices in stored image pixels, with its ids, flags, texts, attributes and
// plots. Members named ...Dbl and their integer forms deal in the owning control's display
// orientation; the geometry works on the stored vertices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/BackRef.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Vertices.h"

class cXmlDomNode;

namespace annotations {

class CRegion final : public com::Object {
public:
    // The saved state of one region.
    struct Info {
        int32_t RegionId = 0;
        int32_t InputRegionId = 0;
        int16_t Type = 0;
        double Zoom = 0.0;
        double ImageFocus = 0.0;
        int32_t DisplayId = 0;
        int32_t Selected = 0;
        int32_t NegativeROA = 0;
        int32_t Analyze = 0;
        double Top = 0.0;
        double Left = 0.0;
        double Bottom = 0.0;
        double Right = 0.0;
        QString ImageLocation;
        QString Text;
        std::vector<Vertex> vertices;
        std::optional<CAttributes::InfoList> attributes;
        // Plot edits and removals on a saved region travel with its change and delete
        // elements, as a layer's do: otherwise they would never reach the data server.
        std::optional<CPlots::InfoList> plots;
    };

    CRegion();
    ~CRegion() override;

    const com::DispatchTable& dispatchTable() const override;

    // IRegion (vertex indexes are 1-based)
    com::HResult AddVertex(int32_t x, int32_t y);
    int32_t VertexX(int32_t index) const;
    com::HResult setVertexX(int32_t index, int32_t value);
    int32_t VertexY(int32_t index) const;
    com::HResult setVertexY(int32_t index, int32_t value);
    com::Ptr<CAttributes> Attributes() const { return attributes_; }
    com::HResult setAttributes(CAttributes* attributes);
    int32_t Top() const;
    int32_t Left() const;
    int32_t Bottom() const;
    int32_t Right() const;
    com::HResult Select();
    int32_t HitTest(int32_t x, int32_t y) const;
    com::HResult ClearVertices();
    int32_t VertexCount() const { return static_cast<int32_t>(vertices_.size()); }
    int16_t Type() const { return type_; }
    com::HResult setType(int16_t value);
    com::Ptr<CRegions> ParentRegions() const;
    com::HResult setParentRegions(CRegions* regions);
    float Zoom() const { return static_cast<float>(zoom_); }
    com::HResult setZoom(float value);
    QString VertexXML(int32_t index) const;
    com::HResult setVertexXML(int32_t index, const QString& text);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Selected() const { return selected_; }
    com::HResult setSelected(int32_t value);
    QString ImageLocation() const { return imageLocation_; }
    com::HResult setImageLocation(const QString& value);
    int32_t NegativeROA() const { return negativeROA_; }
    com::HResult setNegativeROA(int32_t value);
    com::HResult AddVertexDbl(double x, double y);
    double VertexXDbl(int32_t index) const;
    com::HResult setVertexXDbl(int32_t index, double value);
    double VertexYDbl(int32_t index) const;
    com::HResult setVertexYDbl(int32_t index, double value);
    double TopDbl() const;
    double LeftDbl() const;
    double BottomDbl() const;
    double RightDbl() const;
    int32_t HitTestDbl(double x, double y) const;
    com::HResult ShiftRegion(double xOffset, double yOffset);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    int32_t RegionId() const { return regionId_; }
    com::HResult setRegionId(int32_t value);
    QString Text() const { return text_; }
    com::HResult setText(const QString& value);
    double ImageFocus() const { return imageFocus_; }
    com::HResult setImageFocus(double value);
    double Length() const;
    double Area() const;
    double VertexXDblUntransformed(int32_t index) const;
    double VertexYDblUntransformed(int32_t index) const;
    int32_t InputRegionId() const { return inputRegionId_; }
    com::HResult setInputRegionId(int32_t value);
    int32_t Analyze() const { return analyze_; }
    com::HResult setAnalyze(int32_t value);
    // Created on first use.
    com::Ptr<CPlots> Plots();
    com::HResult setPlots(CPlots* plots);
    int32_t DisplayId() const { return displayId_; }
    com::HResult setDisplayId(int32_t value);

    // Maps a point to the owning control's orientation and back, in place; unchanged when the
    // region belongs to no collection or the collection to no root.
    void TransformVertex(double& x, double& y) const;
    void UnTransformVertex(double& x, double& y) const;
    // Appends a stored vertex as it is and marks the region changed; with `refresh` also
    // recomputes the box and redraws the view.
    void AppendVertex(double x, double y, bool refresh);
    // Recomputes the cached box from the vertices, the type and the zoom.
    void recomputeBox() noexcept;
    // Makes the plot collection (owned by this region) and returns it.
    CPlots* CreatePlots();
    // The microns per pixel of the owning document, when the region can reach one.
    std::optional<double> micronsPerPixel() const;
    // Asks the owning control to redraw the image rectangle (whole view for four zeros).
    void redraw(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

    // Appends the `Region` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the first `Region` element at `scope` or below it (vertices and attributes are
    // replaced; with no element found only those are emptied).
    com::HResult readXml(const pugi::xml_node& scope);

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(Info& info) const;
    bool OwnStateMatchesInfo(const Info& info) const;
    bool MatchesInfo(const Info& info) const;
    bool WriteDeletedXML(const Info& info, std::string& out) const;
    bool WriteChangedXML(const Info& info, std::string& out) const;
    bool ApplySavedXML(const cXmlDomNode& node);

    // Without taking references.
    CRegions* parentPtr() const { return parent_.get(); }
    const Lifeline& lifeline() const { return lifeline_; }
    CPlots* plotsIfAny() const { return plots_.get(); }
    CAttributes* attributesPtr() const { return attributes_.get(); }
    const Vertices& vertices() const { return vertices_; }
    const RegionBox& box() const { return box_; }
    // The zoom as stored (the interface hands it out as a float).
    double storedZoom() const { return zoom_; }

private:
    friend class CRegions;
    void markDirty() noexcept { dirty_ = 1; }
    void redrawWhole() const { redraw(0, 0, 0, 0); }
    void redrawCovering(const RegionBox& a, const RegionBox& b, double margin) const;
    CAnnotations* root() const;
    // Collections that hold this region (one entry per position), told when its id changes.
    void joined(CRegions* regions);
    void left(CRegions* regions) noexcept;

    Vertices vertices_;
    RegionBox box_;
    double zoom_ = 0.0;
    double imageFocus_ = 0.0;
    int32_t regionId_ = 0;
    int32_t displayId_ = 0;
    int32_t inputRegionId_ = 0;
    int32_t selected_ = 0;
    int32_t negativeROA_ = 0;
    int32_t analyze_ = 1;
    int32_t dirty_ = 0;
    int16_t type_ = rtPolyline;
    QString text_;
    QString imageLocation_;
    com::Ptr<CAttributes> attributes_;
    com::Ptr<CPlots> plots_;
    BackRef<CRegions> parent_;
    std::vector<CRegions*> memberOf_;
    Lifeline lifeline_;
};

} // namespace annotations
