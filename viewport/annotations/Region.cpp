/*
 * Holds one region of an annotation layer: its vertices, the box around them, its properties,
 * attributes and plots. Vertices and box are stored in untransformed orientation, and the vertex
 * and edge properties convert through the root document's transform on the way in and out. Edits
 * update the box where needed, mark the region dirty and ask the document to redraw. Without a
 * parent collection the region still works, only without transform or redraw. XML is left to
 * RegionXml, while the Info record made by MakeInfo lets the save send just what changed.
 */
#include "viewport/annotations/Region.h"

#include <algorithm>
#include <cmath>

#include "imagelib/base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/RegionXml.h"
#include "viewport/annotations/Regions.h"

namespace annotations {

namespace {

// Saved-state comparisons allow for the rounding of numbers that went through text.
constexpr double kSavedTolerance = 2e-6;

// The limit itself is outside: 1.0 and 1.000001 match, 1.0 and 1.00001 do not. A NaN on either
// side never matches, as its comparisons are false.
bool closeEnough(double a, double b)
{
    return std::fabs(a - b) < kSavedTolerance;
}

} // namespace

CRegion::CRegion() : attributes_(com::make<CAttributes>())
{
    attributes_->setParentRegion(this);
}

CRegion::~CRegion()
{
    // Attributes and plots are counted references that others may still hold after the region is
    // gone, so their links back to it are cut here. The plots are unlinked only if they still name
    // this region, because another one may have taken them over since.
    if (attributes_)
        attributes_->detachRegion(this);
    if (plots_ && plots_->parentRegionPtr() == this)
        plots_->setParentRegion(nullptr);
}

const com::DispatchTable& CRegion::dispatchTable() const
{
    static const com::DispatchTable table("IRegion", {
        com::method<&CRegion::AddVertex>(1, "AddVertex"),
        com::propGet<&CRegion::VertexX>(2, "VertexX"),
        com::propPut<&CRegion::setVertexX>(2, "VertexX"),
        com::propGet<&CRegion::VertexY>(3, "VertexY"),
        com::propPut<&CRegion::setVertexY>(3, "VertexY"),
        com::propGet<&CRegion::Attributes>(4, "Attributes"),
        com::propPut<&CRegion::setAttributes>(4, "Attributes"),
        com::propGet<&CRegion::Top>(5, "Top"),
        com::propGet<&CRegion::Left>(6, "Left"),
        com::propGet<&CRegion::Bottom>(7, "Bottom"),
        com::propGet<&CRegion::Right>(8, "Right"),
        com::method<&CRegion::Select>(9, "Select"),
        com::propGet<&CRegion::HitTest>(10, "HitTest"),
        com::method<&CRegion::ClearVertices>(11, "ClearVertices"),
        com::propGet<&CRegion::VertexCount>(12, "VertexCount"),
        com::propGet<&CRegion::Type>(13, "Type"),
        com::propPut<&CRegion::setType>(13, "Type"),
        com::propGet<&CRegion::ParentRegions>(14, "ParentRegions"),
        com::propPut<&CRegion::setParentRegions>(14, "ParentRegions"),
        com::propGet<&CRegion::Zoom>(15, "Zoom"),
        com::propPut<&CRegion::setZoom>(15, "Zoom"),
        com::propGet<&CRegion::VertexXML>(16, "VertexXML"),
        com::propPut<&CRegion::setVertexXML>(16, "VertexXML"),
        com::propGet<&CRegion::XML>(17, "XML"),
        com::propPut<&CRegion::setXML>(17, "XML"),
        com::propGet<&CRegion::Selected>(18, "Selected"),
        com::propPut<&CRegion::setSelected>(18, "Selected"),
        com::propGet<&CRegion::ImageLocation>(19, "ImageLocation"),
        com::propPut<&CRegion::setImageLocation>(19, "ImageLocation"),
        com::propGet<&CRegion::NegativeROA>(20, "NegativeROA"),
        com::propPut<&CRegion::setNegativeROA>(20, "NegativeROA"),
        com::method<&CRegion::AddVertexDbl>(21, "AddVertexDbl"),
        com::propGet<&CRegion::VertexXDbl>(22, "VertexXDbl"),
        com::propPut<&CRegion::setVertexXDbl>(22, "VertexXDbl"),
        com::propGet<&CRegion::VertexYDbl>(23, "VertexYDbl"),
        com::propPut<&CRegion::setVertexYDbl>(23, "VertexYDbl"),
        com::propGet<&CRegion::TopDbl>(24, "TopDbl"),
        com::propGet<&CRegion::LeftDbl>(25, "LeftDbl"),
        com::propGet<&CRegion::BottomDbl>(26, "BottomDbl"),
        com::propGet<&CRegion::RightDbl>(27, "RightDbl"),
        com::propGet<&CRegion::HitTestDbl>(28, "HitTestDbl"),
        com::method<&CRegion::ShiftRegion>(29, "ShiftRegion"),
        com::propGet<&CRegion::Dirty>(30, "Dirty"),
        com::propPut<&CRegion::setDirty>(30, "Dirty"),
        com::propGet<&CRegion::RegionId>(31, "RegionId"),
        com::propPut<&CRegion::setRegionId>(31, "RegionId"),
        com::propGet<&CRegion::Text>(32, "Text"),
        com::propPut<&CRegion::setText>(32, "Text"),
        com::propGet<&CRegion::ImageFocus>(33, "ImageFocus"),
        com::propPut<&CRegion::setImageFocus>(33, "ImageFocus"),
        com::propGet<&CRegion::Length>(34, "Length"),
        com::propGet<&CRegion::Area>(35, "Area"),
        com::propGet<&CRegion::VertexXDblUntransformed>(36, "VertexXDblUntransformed"),
        com::propGet<&CRegion::VertexYDblUntransformed>(37, "VertexYDblUntransformed"),
        com::propGet<&CRegion::InputRegionId>(38, "InputRegionId"),
        com::propPut<&CRegion::setInputRegionId>(38, "InputRegionId"),
        com::propGet<&CRegion::Analyze>(39, "Analyze"),
        com::propPut<&CRegion::setAnalyze>(39, "Analyze"),
        com::propGet<&CRegion::Plots>(40, "Plots"),
        com::propPut<&CRegion::setPlots>(40, "Plots"),
        com::propGet<&CRegion::DisplayId>(41, "DisplayId"),
        com::propPut<&CRegion::setDisplayId>(41, "DisplayId"),
    });
    return table;
}

// ---------------------------------------------------------------------------------------------
// Orientation, redrawing, the box.

CAnnotations* CRegion::root() const
{
    // Null when the region is in no collection or the collection has no document. The transform
    // helpers then leave coordinates as they are, and redrawing does nothing.
    CRegions* regions = parent_.get();
    return regions ? regions->annotationsObjPtr() : nullptr;
}

void CRegion::TransformVertex(double& x, double& y) const
{
    if (CAnnotations* r = root())
        r->TransformPoint(x, y);
}

void CRegion::UnTransformVertex(double& x, double& y) const
{
    if (CAnnotations* r = root())
        r->UnTransformPoint(x, y);
}

void CRegion::redraw(int32_t left, int32_t top, int32_t right, int32_t bottom) const
{
    if (CAnnotations* r = root())
        r->InvalidateViewport(left, top, right, bottom);
}

void CRegion::redrawCovering(const RegionBox& a, const RegionBox& b, double margin) const
{
    // Covers both boxes, widened by the margin on each side. Left edges 10 and 30 with a margin of
    // 400 give -390; right edges 50 and 70 give 470.
    redraw(truncateToInt32(std::min(a.Left, b.Left) - margin), truncateToInt32(std::min(a.Top, b.Top) - margin),
           truncateToInt32(std::max(a.Right, b.Right) + margin),
           truncateToInt32(std::max(a.Bottom, b.Bottom) + margin));
}

void CRegion::recomputeBox() noexcept
{
    // The edge properties, the hit test and the saved state read this stored box instead of
    // working it out from the vertices, so each vertex edit has to refresh it.
    box_ = vertices_.boundingBox(type_, zoom_);
}

// The scale belongs to the document, reached through the collection and its layer. If any link is
// missing the result is empty, which callers can tell apart from a number.
std::optional<double> CRegion::micronsPerPixel() const
{
    CRegions* regions = parent_.get();
    if (!regions)
        return std::nullopt;
    CAnnotation* layer = regions->parentAnnotationPtr();
    if (!layer)
        return std::nullopt;
    CAnnotations* doc = layer->parentAnnotationsPtr();
    if (!doc)
        return std::nullopt;
    return doc->MicronsPerPixel();
}

// ---------------------------------------------------------------------------------------------
// Vertices.

com::HResult CRegion::AddVertex(int32_t x, int32_t y)
{
    return AddVertexDbl(x, y);
}

com::HResult CRegion::AddVertexDbl(double x, double y)
{
    // Callers give display coordinates; they are turned into stored ones here because AppendVertex
    // takes them as they are.
    UnTransformVertex(x, y);
    AppendVertex(x, y, true);
    return com::S_OK;
}

void CRegion::AppendVertex(double x, double y, bool refresh)
{
    vertices_.append({x, y});
    markDirty();
    // Without a refresh a run of vertices can be added without a new box and redraw for each one.
    // The caller then has to bring the box up to date at the end.
    if (refresh) {
        recomputeBox();
        redrawWhole();
    }
}

double CRegion::VertexXDbl(int32_t index) const
{
    // Positions are 1-based, and one out of range reads as 0.0, which looks the same as a vertex
    // at zero; check VertexCount first.
    if (index < 1 || index > VertexCount())
        return 0.0;
    // Works on a copy, as the transform changes its arguments. Both coordinates go through it even
    // though one is returned, because in a turned view the display x can depend on the stored y.
    Vertex v = vertices_[size_t(index - 1)];
    TransformVertex(v.X, v.Y);
    return v.X;
}

double CRegion::VertexYDbl(int32_t index) const
{
    if (index < 1 || index > VertexCount())
        return 0.0;
    Vertex v = vertices_[size_t(index - 1)];
    TransformVertex(v.X, v.Y);
    return v.Y;
}

int32_t CRegion::VertexX(int32_t index) const
{
    return truncateToInt32(VertexXDbl(index));
}

int32_t CRegion::VertexY(int32_t index) const
{
    return truncateToInt32(VertexYDbl(index));
}

com::HResult CRegion::setVertexX(int32_t index, int32_t value)
{
    return setVertexXDbl(index, value);
}

com::HResult CRegion::setVertexY(int32_t index, int32_t value)
{
    return setVertexYDbl(index, value);
}

com::HResult CRegion::setVertexXDbl(int32_t index, double value)
{
    // The box is kept from before the move so that the redraw also covers the place the outline
    // leaves.
    const RegionBox old = box_;
    if (index >= 1 && index <= VertexCount()) {
        Vertex& stored = vertices_[size_t(index - 1)];
        Vertex v = stored;
        // The new x is a display value, so the whole vertex is brought to display orientation,
        // changed there and taken back. In a turned view this can alter the stored Y instead of
        // the stored X.
        TransformVertex(v.X, v.Y);
        v.X = value;
        UnTransformVertex(v.X, v.Y);
        stored = v;
        recomputeBox();
    }
    // Runs for a position out of range too: no vertex moves, but the present box is redrawn and
    // the region is marked dirty.
    redrawCovering(old, box_, 0.0);
    markDirty();
    return com::S_OK;
}

com::HResult CRegion::setVertexYDbl(int32_t index, double value)
{
    const RegionBox old = box_;
    if (index >= 1 && index <= VertexCount()) {
        Vertex& stored = vertices_[size_t(index - 1)];
        // As for x: the edit is made in display orientation, and both stored coordinates are
        // replaced.
        Vertex v = stored;
        TransformVertex(v.X, v.Y);
        v.Y = value;
        UnTransformVertex(v.X, v.Y);
        stored = v;
        recomputeBox();
    }
    redrawCovering(old, box_, 0.0);
    markDirty();
    return com::S_OK;
}

double CRegion::VertexXDblUntransformed(int32_t index) const
{
    // Gives the coordinate as stored, independent of how the view is turned; out of range it is
    // 0.0.
    return index >= 1 && index <= VertexCount() ? vertices_[size_t(index - 1)].X : 0.0;
}

double CRegion::VertexYDblUntransformed(int32_t index) const
{
    return index >= 1 && index <= VertexCount() ? vertices_[size_t(index - 1)].Y : 0.0;
}

com::HResult CRegion::ClearVertices()
{
    vertices_.clear();
    // The box goes back to its default together with the vertices, so that the edges no longer
    // describe an outline that is gone.
    box_ = RegionBox{};
    return com::S_OK;
}

com::HResult CRegion::ShiftRegion(double xOffset, double yOffset)
{
    const RegionBox old = box_;
    for (Vertex& stored : vertices_.all()) {
        Vertex v = stored;
        // The offsets are in display directions. Adding them to the stored coordinates would move
        // the region the wrong way in a turned view, so each vertex makes the trip there and back.
        TransformVertex(v.X, v.Y);
        v.X += xOffset;
        v.Y += yOffset;
        UnTransformVertex(v.X, v.Y);
        stored = v;
    }
    recomputeBox();
    // The old and new outlines, with room for labels drawn beside them.
    redrawCovering(old, box_, 400.0);
    markDirty();
    return com::S_OK;
}

// ---------------------------------------------------------------------------------------------
// The box in display orientation, hit test, measures.

double CRegion::TopDbl() const
{
    // The stored top left corner is transformed as a point, since in a turned view its display y
    // can come from the stored x.
    double x = box_.Left;
    double y = box_.Top;
    TransformVertex(x, y);
    return y;
}

double CRegion::LeftDbl() const
{
    double x = box_.Left;
    double y = box_.Top;
    TransformVertex(x, y);
    return x;
}

double CRegion::BottomDbl() const
{
    // Bottom and right are taken in the same way from the opposite corner of the box.
    double x = box_.Right;
    double y = box_.Bottom;
    TransformVertex(x, y);
    return y;
}

double CRegion::RightDbl() const
{
    double x = box_.Right;
    double y = box_.Bottom;
    TransformVertex(x, y);
    return x;
}

int32_t CRegion::Top() const
{
    // The whole-number edges are the transformed ones with the fraction cut off, not rounded.
    return truncateToInt32(TopDbl());
}

int32_t CRegion::Left() const
{
    return truncateToInt32(LeftDbl());
}

int32_t CRegion::Bottom() const
{
    return truncateToInt32(BottomDbl());
}

int32_t CRegion::Right() const
{
    return truncateToInt32(RightDbl());
}

int32_t CRegion::HitTest(int32_t x, int32_t y) const
{
    return HitTestDbl(x, y);
}

int32_t CRegion::HitTestDbl(double x, double y) const
{
    return vertices_.hitTest(x, y, type_, box_);
}

double CRegion::Length() const
{
    // The type decides how the vertices are measured. The result is in stored units, with no
    // microns scale applied here.
    return vertices_.length(type_);
}

double CRegion::Area() const
{
    return vertices_.area(type_);
}

// ---------------------------------------------------------------------------------------------
// Properties.

com::HResult CRegion::setAttributes(CAttributes* attributes)
{
    // Only a set that is really being replaced is told to forget the region; putting the same one
    // again must not cut its link. Null is accepted, which is why other methods test `attributes_`
    // before using it.
    if (attributes_ && attributes_.get() != attributes)
        attributes_->detachRegion(this);
    attributes_ = com::Ptr<CAttributes>(attributes);
    markDirty();
    return com::S_OK;
}

com::HResult CRegion::Select()
{
    return setSelected(1);
}

com::HResult CRegion::setType(int16_t value)
{
    // Putting the value already held is no edit, so it does not make the region dirty. Several
    // setters below follow the same rule.
    if (value != type_) {
        type_ = value;
        markDirty();
    }
    return com::S_OK;
}

com::Ptr<CRegions> CRegion::ParentRegions() const
{
    return com::Ptr<CRegions>(parent_.get());
}

com::HResult CRegion::setParentRegions(CRegions* regions)
{
    parent_.set(regions);
    // Id 0 means not numbered yet. A region that already has an id keeps it when it gets a parent,
    // and setting the parent to null asks for no id.
    if (regions && regionId_ == 0)
        setRegionId(regions->GetNextRegionId());
    return com::S_OK;
}

com::HResult CRegion::setZoom(float value)
{
    const double v = value;
    // Written as a negated equality so that a NaN, which equals nothing, counts as a change.
    if (!(v == zoom_)) {
        zoom_ = v;
        markDirty();
    }
    return com::S_OK;
}

com::HResult CRegion::setSelected(int32_t value)
{
    // The flag is stored before the parent is looked up, so a region without a collection can be
    // selected as well.
    selected_ = value;
    CRegions* regions = parent_.get();
    if (!regions)
        return com::S_OK;
    // Keep the collection's selection and the regions' flags in step: at most one selected.
    const com::Ptr<CRegion> previous = regions->SelectedRegion();
    if (value != 0) {
        // The region selected so far is switched off through its own setter, which clears its flag
        // and redraws it. That nested call carries 0 and takes the other branch, so it goes no
        // deeper.
        if (previous && previous.get() != this)
            previous->setSelected(0);
        regions->setSelectedRegion(this);
    } else if (previous.get() == this) {
        // Only the region that holds the selection gives it up; switching off any other leaves the
        // collection's choice alone.
        regions->setSelectedRegion(nullptr);
    }
    redrawWhole();
    return com::S_OK;
}

com::HResult CRegion::setImageLocation(const QString& value)
{
    if (value != imageLocation_) {
        imageLocation_ = value;
        markDirty();
    }
    return com::S_OK;
}

com::HResult CRegion::setNegativeROA(int32_t value)
{
    if (value != negativeROA_) {
        negativeROA_ = value;
        markDirty();
        redrawWhole();
    }
    return com::S_OK;
}

int32_t CRegion::Dirty() const
{
    // The region's own flag is returned as it was put; otherwise a change in the attributes is
    // reported as 1.
    if (dirty_ != 0)
        return dirty_;
    return attributes_ && attributes_->Dirty() != 0 ? 1 : 0;
}

com::HResult CRegion::setDirty(int32_t value)
{
    dirty_ = value;
    // Clearing goes down to the attributes, or Dirty would still report them. A non-zero value
    // stays with the region.
    if (value == 0 && attributes_)
        attributes_->setDirty(0);
    return com::S_OK;
}

com::HResult CRegion::setRegionId(int32_t value)
{
    if (value != regionId_) {
        const int32_t old = regionId_;
        regionId_ = value;
        markDirty();
        // Every collection the region has joined is told both ids, not just the parent, after the
        // new id is in place. What it does in response must not call joined or left on this
        // region, as that would change the list under the loop.
        for (CRegions* regions : memberOf_)
            regions->regionIdChanged(old, value);
    }
    return com::S_OK;
}

com::HResult CRegion::setText(const QString& value)
{
    if (value != text_) {
        text_ = value;
        markDirty();
        redrawWhole();
    }
    return com::S_OK;
}

com::HResult CRegion::setImageFocus(double value)
{
    imageFocus_ = value;
    return com::S_OK;
}

com::HResult CRegion::setInputRegionId(int32_t value)
{
    if (value != inputRegionId_) {
        inputRegionId_ = value;
        markDirty();
    }
    return com::S_OK;
}

com::HResult CRegion::setAnalyze(int32_t value)
{
    if (value != analyze_) {
        analyze_ = value;
        markDirty();
    }
    return com::S_OK;
}

CPlots* CRegion::CreatePlots()
{
    // The new collection is made before the old one is let go, so a failed allocation leaves the
    // region as it was.
    com::Ptr<CPlots> plots = com::make<CPlots>();
    // Someone else may still hold the old collection, so it must stop naming this region as its
    // owner, unless it already names another.
    if (plots_ && plots_->parentRegionPtr() == this)
        plots_->setParentRegion(nullptr);
    plots_ = std::move(plots);
    plots_->setParentRegion(this);
    return plots_.get();
}

com::Ptr<CPlots> CRegion::Plots()
{
    // Made on first use, so callers get a collection even for a region without plots. Merely
    // asking does not mark the region dirty.
    if (!plots_)
        CreatePlots();
    return plots_;
}

com::HResult CRegion::setPlots(CPlots* plots)
{
    // The old collection is unlinked only if it is a different one and still belongs here. Putting
    // the same one again keeps its link.
    if (plots_ && plots_.get() != plots && plots_->parentRegionPtr() == this)
        plots_->setParentRegion(nullptr);
    plots_ = com::Ptr<CPlots>(plots);
    // A collection that named another region now names this one, which is why the owner is checked
    // before any unlinking. Null leaves the region without plots until Plots() is called.
    if (plots_)
        plots_->setParentRegion(this);
    markDirty();
    return com::S_OK;
}

com::HResult CRegion::setDisplayId(int32_t value)
{
    if (value != displayId_) {
        displayId_ = value;
        markDirty();
    }
    return com::S_OK;
}

void CRegion::joined(CRegions* regions)
{
    // One entry is added per call, so a collection that holds the region twice is listed twice.
    memberOf_.push_back(regions);
}

void CRegion::left(CRegions* regions) noexcept
{
    // Takes out a single entry, the counterpart of one joined call, and does nothing if there is
    // none. A collection has to call this before it goes away, since setRegionId calls through the
    // listed pointers.
    const auto it = std::find(memberOf_.begin(), memberOf_.end(), regions);
    if (it != memberOf_.end())
        memberOf_.erase(it);
}

// ---------------------------------------------------------------------------------------------
// XML.

void CRegion::writeXml(std::string& out) const
{
    RegionXml::write(*this, out);
}

QString CRegion::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CRegion::setXML(const QString& text)
{
    pugi::xml_document doc;
    // Text that does not parse is refused before anything in the region changes.
    if (!xml::parseOrEmpty(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The region text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CRegion::readXml(const pugi::xml_node& scope)
{
    return RegionXml::read(*this, scope);
}

QString CRegion::VertexXML(int32_t index) const
{
    return RegionXml::vertexDocument(*this, index);
}

com::HResult CRegion::setVertexXML(int32_t index, const QString& text)
{
    return RegionXml::readVertexDocument(*this, index, text);
}

// ---------------------------------------------------------------------------------------------
// Saved state.

bool CRegion::MakeInfo(Info& info) const
{
    info.RegionId = RegionId();
    info.InputRegionId = InputRegionId();
    info.Type = Type();
    info.Zoom = zoom_;
    info.ImageFocus = ImageFocus();
    info.DisplayId = DisplayId();
    info.Selected = Selected();
    info.NegativeROA = NegativeROA();
    info.Analyze = Analyze();
    // The box is recorded in stored orientation, so turning the view does not make the region look
    // changed.
    info.Top = box_.Top;
    info.Left = box_.Left;
    info.Bottom = box_.Bottom;
    info.Right = box_.Right;
    info.ImageLocation = imageLocation_;
    info.Text = text_;
    info.vertices.assign(vertices_.all().begin(), vertices_.all().end());
    // Starts a fresh, empty list even when the record is used again. This matters for the plots
    // below, whose MakeInfo appends to the list it is given.
    info.attributes.emplace();
    if (attributes_)
        attributes_->MakeInfo(*info.attributes);
    info.plots.emplace();
    if (plots_)
        plots_->MakeInfo(*info.plots);
    return true;
}

// Compares what belongs to the region itself; attributes and plots are left out. WriteChangedXML
// relies on this split to send a changed attribute or plot without repeating the vertices.
bool CRegion::OwnStateMatchesInfo(const Info& info) const
{
    // Ids, type and flags must agree exactly, while the measured numbers below are allowed the
    // rounding tolerance.
    if (regionId_ != info.RegionId || inputRegionId_ != info.InputRegionId || type_ != info.Type ||
        displayId_ != info.DisplayId || selected_ != info.Selected || negativeROA_ != info.NegativeROA ||
        analyze_ != info.Analyze)
        return false;
    if (!closeEnough(zoom_, info.Zoom) || !closeEnough(imageFocus_, info.ImageFocus) || !closeEnough(box_.Top, info.Top) ||
        !closeEnough(box_.Left, info.Left) || !closeEnough(box_.Bottom, info.Bottom) ||
        !closeEnough(box_.Right, info.Right))
        return false;
    if (imageLocation_ != info.ImageLocation || text_ != info.Text)
        return false;
    // Equal counts are required before the loop, which uses one index for both lists.
    if (vertices_.size() != info.vertices.size())
        return false;
    for (size_t i = 0; i < info.vertices.size(); ++i)
        if (!nearlyEqual(vertices_[i], info.vertices[i], kSavedTolerance))
            return false;
    return true;
}

bool CRegion::MatchesInfo(const Info& info) const
{
    if (!OwnStateMatchesInfo(info))
        return false;
    // Empty lists take the place of ones the record lacks, so the comparisons need no special
    // case. Being static, they can be bound by reference without a copy.
    static const CAttributes::InfoList kNone;
    static const CPlots::InfoList kNoPlots;
    if (attributes_ && !attributes_->MatchesInfo(info.attributes ? *info.attributes : kNone))
        return false;
    // Called on the class because the region may have no collection; a null one matches only an
    // empty record.
    return CPlots::MatchesInfo(plots_.get(), info.plots ? *info.plots : kNoPlots);
}

bool CRegion::WriteDeletedXML(const Info& info, std::string& out) const
{
    static const CAttributes::InfoList kNone;
    static const CPlots::InfoList kNoPlots;
    // The deletions of attributes and plots are gathered first. The region is named, by its id
    // alone, only if there are any, so a region that lost nothing adds no text.
    std::string work;
    if (attributes_)
        attributes_->WriteDeletedXML(info.attributes ? *info.attributes : kNone, work);
    CPlots::WriteDeletedXML(plots_.get(), info.plots ? *info.plots : kNoPlots, work);
    if (!work.empty()) {
        out += "<Region Id=\"";
        xml::appendInt(out, regionId_);
        out += "\">";
        out += work;
        out += "</Region>";
    }
    return true;
}

bool CRegion::WriteChangedXML(const Info& info, std::string& out) const
{
    static const CAttributes::InfoList kNone;
    std::string startTag;
    std::string vertexList;
    // The start tag and the vertices go together, and only when the region's own state differs
    // from the record. Both stay empty otherwise.
    if (!OwnStateMatchesInfo(info)) {
        RegionXml::writeStartTag(*this, startTag, RegionXml::Form::Change);
        RegionXml::writeVertices(*this, vertexList, RegionXml::Form::Change);
    }
    std::string attributes;
    if (attributes_)
        attributes_->WriteChangedXML(info.attributes ? *info.attributes : kNone, attributes);
    // Plot changes travel with the region that holds them, after its vertices as in the
    // region's element.
    static const CPlots::InfoList kNoPlots;
    std::string plots;
    if (plots_)
        plots_->WriteChangedXML(info.plots ? *info.plots : kNoPlots, plots);
    if (startTag.empty() && attributes.empty() && vertexList.empty() && plots.empty())
        return true;
    // Something below the region changed but not the region itself, so a tag with just the id says
    // where it belongs. If only one plot changed, the output is that tag, the plots and the end
    // tag.
    if (startTag.empty()) {
        out += "<Region Id=\"";
        xml::appendInt(out, regionId_);
        out += "\">";
    }
    out += startTag;
    out += attributes;
    out += vertexList;
    out += plots;
    // Closes the region in both cases, whether the full start tag or the short one was written.
    out += "</Region>";
    return true;
}

bool CRegion::ApplySavedXML(const cXmlDomNode& node)
{
    // Taken only if the reply carries the attribute; otherwise the present value stays. The
    // region's own id is not touched in this method.
    if (const char* input = node.getAttribute("InputRegionId"))
        setInputRegionId(platform::cAtoi(input));
    const cXmlDomNode attributes = node.getChildNode("Attributes");
    // The ids of attributes and plots are settled by their own collections, each given its part of
    // the reply. A missing part is passed over.
    if (!attributes.isEmpty() && attributes_)
        attributes_->ApplySavedXML(attributes);
    const cXmlDomNode plots = node.getChildNode("Plots");
    if (!plots.isEmpty()) {
        if (!plots_)
            CreatePlots();
        plots_->ApplySavedXML(plots);
    }
    return true;
}

} // namespace annotations
