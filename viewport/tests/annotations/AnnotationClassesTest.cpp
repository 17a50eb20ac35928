/*
 * Checks the list returned by annotationClasses() against the identity constants, entry by entry,
 * and then creates an object from each entry to see that it answers for the expected interface.
 * The two lists are paired by index, so their order has to agree.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "viewport/annotations/AnnotationClasses.h"
#include "viewport/annotations/AnnotationTypes.h"

using namespace annotations;

TEST(AnnotationClassesTest, EveryClassIsCreatableByItsClsid)
{
    const ClassIdentity* identities[] = {&kAnnotationsClass, &kAnnotationClass, &kRegionsClass,
                                         &kRegionClass, &kAttributesClass, &kAttributeClass,
                                         &kAttributeHeadersClass, &kAttributeHeaderClass, &kPlotsClass,
                                         &kPlotClass, &kPlotDataSeriesClass, &kPlotAxisDataClass,
                                         &kPlotAxisClass, &kAnnotationLinksClass, &kAnnotationLinkClass};
    const auto classes = annotationClasses();
    // A length mismatch has to stop the test here, because the loop uses the position in one list
    // to index the other.
    ASSERT_EQ(classes.size(), std::size(identities));
    std::set<std::string> clsids;
    for (size_t i = 0; i < classes.size(); ++i) {
        const com::ClassInfo& c = classes[i];
        SCOPED_TRACE(c.progId);
        EXPECT_TRUE(com::isClsid(c.clsid));
        EXPECT_TRUE(com::isProgId(c.progId));
        // insert gives false in second for a value already in the set, so two classes sharing a
        // clsid fail here.
        EXPECT_TRUE(clsids.insert(c.clsid).second);
        EXPECT_EQ(c.versionedProgId(), std::string(identities[i]->progId) + ".1");
        // The two link classes differ from the rest: threading model "both" and no type library.
        const bool link = identities[i] == &kAnnotationLinksClass || identities[i] == &kAnnotationLinkClass;
        EXPECT_STREQ(c.threadingModel, link ? "both" : "Apartment");
        EXPECT_EQ(c.typeLib == nullptr, link);

        com::IDispatchable* raw = nullptr;
        ASSERT_EQ(com::detail::createFromClasses(classes, identities[i]->clsid, &raw), com::S_OK);
        const com::DispatchPtr obj = com::DispatchPtr::adopt(raw);
        ASSERT_TRUE(obj);
        EXPECT_STREQ(obj->dispatchTable().interfaceName(), identities[i]->interfaceName);
        EXPECT_EQ(obj->dispatchTable().problems(), "");
    }
}
