#pragma once
// Shared pieces of the image-layer tests: a test folder holding the generated rasters, and a
// helper that returns the message of the exception a call throws.
#include <string>

#include <gtest/gtest.h>

#include "classifier/corrig/ImageFile.h"
#include "classifier/tests/fixtures/TestRasters.h"
#include "testing/TempEnv.h"

namespace classifier_test {

template <class E, class F>
std::string thrownMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("<other exception> ") + e.what();
    }
    return "<nothing thrown>";
}

// A 16 x 12 3-band ramp GTiff in the test's own folder.
class RasterTest : public fixture::TempEnvTest {
protected:
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 12;

    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        ramp = file("ramp.tif");
        std::string error;
        ASSERT_TRUE(writeRampTiff(ramp, kWidth, kHeight, 3, &error)) << error;
    }
    std::string file(const std::string& name) const { return (env.root() / name).string(); }

    std::string ramp;
};

} // namespace classifier_test
