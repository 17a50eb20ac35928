#pragma once
// Shared declarations of the annotation object model: the enumerations, the class identities
// of its scriptable classes, the services of the owning viewport control, and the forward
// declarations of the classes.
//
// How the classes are written (every class of this folder follows it):
//  - Each scriptable class `CFoo` (file Foo.h/.cpp) is a plain reference-counted object
//    (com::Object) with one static dispatch table (com::DispatchTable) that lists its members
//    with the DISPIDs of its interface. An analysis layer can hold 100000 regions, so there is
//    no QObject and no per-object table.
//  - Members carry the interface's names. A property get is `T Name() const` (or
//    `com::Result<T>` where the get can answer S_FALSE, as `Item` does outside 1..Count);
//    a property put is `com::HResult setName(T)`; a method keeps its name (`AddNew`, `Remove`).
//    Out arguments other than the result are non-const references (written back when called
//    late-bound). Texts are QString at the interface; integers are int32_t (I4, OLE_COLOR),
//    16-bit values int16_t.
//  - Children are held as com::Ptr<CChild> (one counted reference); a child holds a plain
//    back pointer to its parent (`CParent*`). A parent clears the back pointers of the children
//    it lets go of that still point at it, and of all its children when it is destroyed, so no
//    back pointer outlives the object it names. Besides the interface's get (which hands out a
//    counted reference), the back pointer is readable uncounted through a `...Ptr()` accessor:
//    `CAnnotation* parentAnnotationPtr() const` next to
//    `com::Ptr<CAnnotation> ParentAnnotation() const`. Destructors use only the uncounted form
//    (a counted reference to an object that is being destroyed would delete it twice).
//  - XML: `QString XML() const` returns the element; `void writeXml(std::string& out) const`
//    appends the same element as UTF-8 (the form parents use, without a QString per child).
//    `com::HResult setXML(const QString&)` parses the text (AnnotationXml.h) and then calls
//    `com::HResult readXml(const pugi::xml_node& scope)`, which reads the first element of its
//    name found at `scope` or inside it, in document order; a parent hands a child element to
//    the child's readXml directly instead of re-serialising it. Text that does not parse
//    leaves the object unchanged and answers S_FALSE.
//  - Numbers in XML are written and read locale-free (platform/Numbers.h, AnnotationXml.h).
//
// What the layer and the header collection call on the region classes, by these names:
//   CRegions: setParentAnnotation(CAnnotation*), setAnnotationsObj(CAnnotations*),
//     detachAnnotation(const CAnnotation*), detachRoot(const CAnnotations*), ParentAnnotation(),
//     DataServerVersion(), DefaultHeaders(), Dirty(), setDirty(int32_t), writeXml(std::string&),
//     readXml(const pugi::xml_node&).
//   CAttributes: setParentAnnotation(CAnnotation*), detachAnnotation(const CAnnotation*), Dirty(),
//     setDirty(int32_t), writeXml(std::string&), readXml(const pugi::xml_node&).
//   CRegion: parentPtr() (the plots of a region learn the version through it).
#include <cstdint>

namespace annotations {

// Kinds of layer. A layer stores its `Type` as the decimal text of one of these.
enum enumAnnotationType : int32_t {
    atZeltInput = 1,
    atZeltInAll = 2,
    atZeltResult = 3,
    atManual = 4,
    atZStack = 5,
    atPtmRegion = 6,
    atTrack = 7,
    atReport = 8,
};

// Shapes of a region.
enum enumRegionType : int16_t {
    rtPolyline = 0,
    rtPolygon = 1,
    rtEllipse = 2,
    rtArrow = 3,
    rtRuler = 4,
};

// Data server versions (Major*1000000 + Minor*1000 + Revision) at which numbering and saving
// change: above kServerTemporaryIds new objects get temporary negative ids; from
// kServerIncrementalSave on the annotations can be saved to the data server piecewise.
inline constexpr int32_t kServerTemporaryIds = 10002000;
inline constexpr int32_t kServerIncrementalSave = 11001000;

// The type library and the class identities of the scriptable classes.
inline constexpr const char* kTypeLibId = "{39406D6F-C9B9-4DF8-9C94-384889DB4CDF}";

struct ClassIdentity {
    const char* coclass;
    const char* clsid;
    const char* progId;  // version-independent; the versioned one adds ".1"
    const char* interfaceName;
    const char* iid;
};

inline constexpr ClassIdentity kAnnotationsClass{"Annotations", "{79407D0D-5BE6-4B7D-B8CD-AFEC3E304483}",
                                                 "Viewport.Annotations", "IAnnotations",
                                                 "{6A016504-2C11-4D66-91B5-5DE8AB12DE85}"};
inline constexpr ClassIdentity kAnnotationClass{"annotation", "{248B8EA7-5B51-4900-A03A-23B42D1EE88D}",
                                                "Viewport.Annotation", "IAnnotation",
                                                "{A0B9DB42-682A-4947-A5A0-AE0D98FDC33E}"};
inline constexpr ClassIdentity kRegionsClass{"Regions", "{C2553F6E-7074-4164-B74D-1C46228356C6}", "Viewport.Regions",
                                             "IRegions", "{2AAED591-14D1-4756-AF86-A01FA89B2758}"};
inline constexpr ClassIdentity kRegionClass{"Region", "{159B48E0-A449-4A5B-B07C-8AD74AC5B560}", "Viewport.Region",
                                            "IRegion", "{9A310BDE-6C40-4493-9652-12642AEBF790}"};
inline constexpr ClassIdentity kAttributesClass{"Attributes", "{31F24697-571B-4F41-BE29-7F06EC6711AA}",
                                                "Viewport.Attributes", "IAttributes",
                                                "{CF8A5479-1B2B-447B-B6EE-09EA04E9DE90}"};
inline constexpr ClassIdentity kAttributeClass{"Attribute", "{06F68A32-EB6A-42B9-ABE6-B07C2F1A71E0}",
                                               "Viewport.Attribute", "IAttribute",
                                               "{C90AC7DE-CD0B-4945-9D21-02295D9EB252}"};
inline constexpr ClassIdentity kAttributeHeadersClass{"AttributeHeaders", "{11E77EE0-58AB-47E4-A7F8-225ABFC5BFF0}",
                                                      "Viewport.AttributeHeaders", "IAttributeHeaders",
                                                      "{7CE22A22-4D15-41D2-A039-FE31417D380F}"};
inline constexpr ClassIdentity kAttributeHeaderClass{"AttributeHeader", "{36715A66-B681-431B-BBD5-2BD134AA7BEF}",
                                                     "Viewport.AttributeHeader", "IAttributeHeader",
                                                     "{1597D9F9-12C0-491F-9A0D-E50D3DA82C4D}"};
inline constexpr ClassIdentity kPlotsClass{"Plots", "{6238CFAB-39CD-45CB-BA46-CAD57EE44EB1}", "Viewport.Plots",
                                           "IPlots", "{71E663A9-BA8A-4967-A001-84345CB0BD0B}"};
inline constexpr ClassIdentity kPlotClass{"Plot", "{8F1CFFB2-07BA-484B-AB86-EC2231722689}", "Viewport.Plot", "IPlot",
                                          "{F9DD4682-3153-4003-ABC5-26F14377DFA6}"};
inline constexpr ClassIdentity kPlotDataSeriesClass{"PlotDataSeries", "{0A79394D-B089-4190-A261-8BD1D38105FE}",
                                                    "Viewport.PlotDataSeries", "IPlotDataSeries",
                                                    "{66BA3976-EF51-434F-BF0F-D3B08D4F7259}"};
inline constexpr ClassIdentity kPlotAxisDataClass{"PlotAxisData", "{214F8466-6914-11DF-80E5-0C5BDFD72085}",
                                                  "Viewport.PlotAxisData", "IPlotAxisData",
                                                  "{B7EACD12-6910-11DF-8B77-D956DFD72085}"};
inline constexpr ClassIdentity kPlotAxisClass{"PlotAxis", "{43194487-361A-415F-A755-34BCCEB1A894}", "Viewport.PlotAxis",
                                              "IPlotAxis", "{58ADBB88-A633-45C4-80F5-19D01583472B}"};
// The two link classes are registered with the threading model "both" and without a type
// library entry.
inline constexpr ClassIdentity kAnnotationLinksClass{"AnnotationLinks", "{BFC1D13E-5D6E-4BF2-8A51-1A9D6B10C2CA}",
                                                     "Viewport.AnnotationLinks", "IAnnotationLinks",
                                                     "{E82B7CD0-BA73-4AA2-81F4-C830D8465B43}"};
inline constexpr ClassIdentity kAnnotationLinkClass{"AnnotationLink", "{9A574CFD-9228-4D35-8A5D-BC92A556C7FC}",
                                                    "Viewport.AnnotationLink", "IAnnotationLink",
                                                    "{C0762C9A-9E0E-46CB-A7F0-EE1FAF7AEBFA}"};

class CAnnotations;
class CAnnotation;
class CRegions;
class CRegion;
class CAttributes;
class CAttribute;
class CAttributeHeaders;
class CAttributeHeader;
class CPlots;
class CPlot;
class CPlotDataSeries;
class CPlotAxisData;
class CPlotAxis;
class CAnnotationLinks;
class CAnnotationLink;

// What the root of the tree asks of the viewport control that owns it. The control sets
// itself as the root's owner (CAnnotations::setOwner) and clears it before it goes.
class AnnotationsOwner {
public:
    // Raises the control's `AnnotationAdded` event with the new layer.
    virtual void fireAnnotationAdded(CAnnotation* layer) = 0;
    // Raises the control's `AnnotationsChanged` event.
    virtual void fireAnnotationsChanged() = 0;
    // Maps an image point to the control's current orientation, and back, in place.
    virtual void transformXY(double& x, double& y) = 0;
    virtual void untransformXY(double& x, double& y) = 0;
    // Redraws the image rectangle with corners (x1, y1) and (x2, y2); the whole control when
    // y2 equals y1 (so also for four zeros).
    virtual void invalidateImageRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // The microns per pixel of the open image; 0 when no image is open. A double: the lengths
    // and areas in microns are computed from it, and a single would cut their digits.
    virtual double micronsPerPixel() = 0;

protected:
    AnnotationsOwner() = default;
    AnnotationsOwner(const AnnotationsOwner&) = default;
    AnnotationsOwner& operator=(const AnnotationsOwner&) = default;
    ~AnnotationsOwner() = default;
};

} // namespace annotations
