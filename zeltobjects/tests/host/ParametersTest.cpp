#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace hosttest;

TEST(FrameworkParameters, SevenInOrderWithTheirDefaults)
{
    cZeltAlgorithmPrx proxy;
    proxy.addFrameworkParameters();
    ASSERT_EQ(proxy.getParameterCount(), 7);
    const char* names[] = {"View Width", "View Height", "Overlap Size", "Image Zoom", "Markup Compression Type",
                           "Compression Quality", "Classifier Neighborhood"};
    const int types[] = {eInteger, eInteger, eInteger, eDouble, eList, eInteger, eDouble};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(proxy.getParameterAt(i)->getName(), names[i]);
        EXPECT_EQ(proxy.getParameterAt(i)->getType(), types[i]);
        EXPECT_EQ(proxy.getParameterAt(i)->getRequired(), 1);
        EXPECT_EQ(proxy.getParameterAt(i)->getHasDependents(), 0);
    }
    EXPECT_EQ(proxy.getParameterAt(7), nullptr);
    EXPECT_EQ(proxy.getParameterAt(-1), nullptr);
    int32_t value = 0;
    proxy.getParameterAt(2)->getValue(&value);
    EXPECT_EQ(value, 50);
    proxy.getParameterAt(2)->getMin(&value);
    EXPECT_EQ(value, 0);
    proxy.getParameterAt(5)->getMax(&value);
    EXPECT_EQ(value, 95);
    EXPECT_EQ(proxy.getParameterAt(4)->strings(),
              (std::vector<std::string>{"Same as processed image", "JPEG", "JPEG2000"}));
    double step = 0;
    proxy.getParameterAt(6)->getStep(&step);
    EXPECT_EQ(step, 10.0);
    cZeltParameter unused;
    EXPECT_EQ(cZeltAlgorithmPrx::defineFrameworkParameter(unused, 7), -1008);
    EXPECT_STREQ(unused.getName(), "");

    std::string list;
    proxy.makeParameterListXml(list);
    EXPECT_EQ(countOf(list, "<ZeltParameter>"), 7);
    EXPECT_EQ(list.find('\n'), std::string::npos);
    proxy.clearParameters();
    proxy.makeParameterListXml(list);
    EXPECT_EQ(list, "<ParameterList/>");
}

TEST(FrameworkParameters, AddingByNameReplacesInPlace)
{
    cZeltAlgorithmPrx proxy;
    proxy.addFrameworkParameters();
    auto replacement = proxy.newParameter();
    replacement->setName("image zoom");
    replacement->setType(eDouble);
    replacement->setValue(0.0);
    cZeltParameter* raw = replacement.get();
    proxy.addParameter(std::move(replacement));
    EXPECT_EQ(proxy.getParameterCount(), 7);
    EXPECT_EQ(proxy.getParameterAt(3), raw);
    proxy.readFrameworkParameters();
    EXPECT_EQ(proxy.getZoom(), 1.0); // zoom 0 means full resolution
    raw->setValue(0.0001);
    proxy.readFrameworkParameters();
    EXPECT_EQ(proxy.getZoom(), 0.0001);
    EXPECT_EQ(proxy.getViewWidth(), 1000);
    EXPECT_EQ(proxy.getOverlap(), 50);
}

TEST(MarkupBuffers, CountedUpAndDown)
{
    cZeltAlgorithmPrx proxy;
    EXPECT_EQ(proxy.incrementBufferCount(), 1);
    EXPECT_EQ(proxy.incrementBufferCount(), 1);
    EXPECT_EQ(proxy.decrementBufferCount(), 1);
    EXPECT_EQ(proxy.getMarkupBuffersInUse(), 1);
}

} // namespace
