// The plug-ins of a folder registered as an install registers them: the regsvr tool calls each
// module's own DllRegisterServer, which writes the machine's algorithm list (and the
// pre-processor value) through its registry key class.
#include "platform/Registry.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/ZeltPluginFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PluginRegistration : public fixture::TempEnvTest {
protected:
    fs::path folder;
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        folder = env.path("plugins");
        fs::create_directories(folder);
        for (const char* module : {BRIMCOT_MODULE, BRIMFEL_MODULE, PREPROCESSOR_MODULE})
            fs::copy_file(module, folder / fs::path(module).filename());
    }
};

TEST_F(PluginRegistration, EachPluginWritesItsOwnRegistrationThroughTheTool)
{
    const std::vector<zelt::PluginRegistration> done = zelt::registerPluginFolder(folder, REGSVR_TOOL);
    ASSERT_EQ(done.size(), 3u);
    for (const auto& plugin : done) {
        SCOPED_TRACE(plugin.file.string());
        EXPECT_TRUE(plugin.selfRegistered);
        EXPECT_EQ(plugin.result, 0);
    }
    const auto algorithms = zelt::registeredAlgorithms();
    ASSERT_EQ(algorithms.size(), 2u);
    EXPECT_EQ(algorithms[0], std::make_pair(std::string("Halmet 2004-08-11"), (folder / "Brimcot.so").string()));
    EXPECT_EQ(algorithms[1].second, (folder / "Brimfel.so").string());
    // Only the pre-processor's own registration writes the machine's pre-processor.
    EXPECT_EQ(platform::Registry::getString(platform::RegRoot::LocalMachine, zelt::preProcessorsKey(),
                                            zelt::kPreProcessorValue)
                  .value_or(""),
              (folder / "PreProcessor.so").string());
}

TEST_F(PluginRegistration, ARegistrationThatCannotRunIsReportedAndWritesNothing)
{
    const std::vector<zelt::PluginRegistration> done = zelt::registerPluginFolder(folder, env.path("no-regsvr"));
    ASSERT_EQ(done.size(), 3u);
    for (const auto& plugin : done)
        EXPECT_EQ(plugin.result, -1) << plugin.file;
    EXPECT_TRUE(zelt::registeredAlgorithms().empty());
}

} // namespace
