/*
 * Lists the creatable annotation classes as one constant table and hands it out as a span. Two
 * helpers fill the rows: the first sets the registration data common to the object model, and the
 * second starts from its result and changes what differs for the link classes. A class missing
 * from the table is not offered for registration or creation through it.
 */
#include "viewport/annotations/AnnotationClasses.h"

#include "platform/com/ClassFactory.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotations {

namespace {

// Members not assigned here keep the defaults of ClassInfo. Since both() builds on this function,
// a change here also reaches the link classes unless that function overrides it.
constexpr com::ClassInfo apartment(const ClassIdentity& id, const char* description, com::CreateFunction create)
{
    com::ClassInfo c;
    c.clsid = id.clsid;
    c.progId = id.progId;
    c.description = description;
    c.threadingModel = "Apartment";
    c.create = create;
    c.programmable = true;
    c.typeLib = kTypeLibId;
    return c;
}

// The link classes are registered "both", without a type library, Programmable or CurVer entry.
constexpr com::ClassInfo both(const ClassIdentity& id, const char* description, com::CreateFunction create)
{
    com::ClassInfo c = apartment(id, description, create);
    c.threadingModel = "both";
    c.typeLib = nullptr;
    c.programmable = false;
    c.curVer = false;
    return c;
}

// Each row ties an identity to the function that creates its object. All these functions have the
// same type, so the compiler does not notice a row that pairs an identity with the wrong class;
// check both when adding one.
const com::ClassInfo kClasses[] = {
    apartment(kAnnotationsClass, "Annotations Class", &com::createObject<CAnnotations>),
    apartment(kAnnotationClass, "Annotation Class", &com::createObject<CAnnotation>),
    apartment(kRegionsClass, "Regions Class", &com::createObject<CRegions>),
    apartment(kRegionClass, "Region Class", &com::createObject<CRegion>),
    apartment(kAttributesClass, "Attributes Class", &com::createObject<CAttributes>),
    apartment(kAttributeClass, "Attribute Class", &com::createObject<CAttribute>),
    apartment(kAttributeHeadersClass, "AttributeHeaders Class", &com::createObject<CAttributeHeaders>),
    apartment(kAttributeHeaderClass, "AttributeHeader Class", &com::createObject<CAttributeHeader>),
    apartment(kPlotsClass, "Plots Class", &com::createObject<CPlots>),
    apartment(kPlotClass, "Plot Class", &com::createObject<CPlot>),
    apartment(kPlotDataSeriesClass, "PlotDataSeries Class", &com::createObject<CPlotDataSeries>),
    apartment(kPlotAxisDataClass, "PlotAxisData Class", &com::createObject<CPlotAxisData>),
    apartment(kPlotAxisClass, "Axis Class", &com::createObject<CPlotAxis>),
    both(kAnnotationLinksClass, "AnnotationLinks Class", &com::createObject<CAnnotationLinks>),
    both(kAnnotationLinkClass, "AnnotationLink Class", &com::createObject<CAnnotationLink>),
};

} // namespace

std::span<const com::ClassInfo> annotationClasses()
{
    // The span refers to the static table, so it stays valid for the life of the module and
    // nothing is copied.
    return kClasses;
}

} // namespace annotations
