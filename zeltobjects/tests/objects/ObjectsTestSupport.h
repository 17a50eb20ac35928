#pragma once
// Shared set-up of the framework object tests: a temporary environment whose plug-in folder is
// the build's folder of fixture plug-ins, the module libZeltObjects.so registered in the test's
// own registry, and late-bound calls as a script makes them.
#include <QCoreApplication>
#include <QVariant>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

namespace objtest {

inline std::filesystem::path fixturePlugin(const std::string& name)
{
    return std::filesystem::path(ZELT_FIXTURE_PLUGIN_DIR) / (name + ".so");
}

// Late-bound calls; arguments are kept so that by-reference results can be read back.
struct Late {
    static com::Result<QVariant> get(com::IDispatchable& o, com::DispId id, std::vector<QVariant> args = {})
    {
        return com::invoke(o, id, com::InvokeKind::PropertyGet, args);
    }
    static com::HResult put(com::IDispatchable& o, com::DispId id, std::vector<QVariant> args)
    {
        return com::invoke(o, id, com::InvokeKind::PropertyPut, args).hr;
    }
    static com::Result<QVariant> call(com::IDispatchable& o, com::DispId id, std::vector<QVariant> args = {})
    {
        return com::invoke(o, id, com::InvokeKind::Method, args);
    }
    static com::DispatchPtr object(const com::Result<QVariant>& r) { return com::toObject(r.value); }
};

class ModuleTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
        for (const char* name : {"FAIL_AT_VIEW", "REPORTS_PROGRESS", "REGION_ATTRIBUTE", "MULTICHANNEL",
                                 "PREPROCESS_IMAGE", "CLASS_LABEL", "HOLD_FILE"}) {
            env.unsetVariable(std::string("ZELT_FIXTURE_") + name);
            env.unsetVariable(std::string("ZELT_FIXTURE_PRE_") + name);
        }
        ASSERT_TRUE(module.load(ZELT_OBJECTS_MODULE)) << module.errorText();
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), com::S_OK);
    }
    com::DispatchPtr create(const char* progId)
    {
        com::DispatchPtr object;
        EXPECT_EQ(com::createInstance(progId, object), com::S_OK) << progId << ": " << com::errorText().toStdString();
        return object;
    }
    // A slide of the test pattern, 3000 x 2000 unless told otherwise.
    std::filesystem::path writeSlide(int width = 3000, int height = 2000)
    {
        const std::filesystem::path slide = env.path("slide.tif");
        fixture::SlidePlan plan;
        plan.width = width;
        plan.height = height;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.description = "Test slide|AppMag = 20|MPP = 0.5";
        EXPECT_TRUE(fixture::writeSlide(slide, plan));
        return slide;
    }

    platform::Module module;
};

} // namespace objtest
