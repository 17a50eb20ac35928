#include "HostTestSupport.h"

#include "platform/Registry.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/ZeltPluginFiles.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <gtest/gtest.h>

namespace {

using namespace hosttest;

class Loading : public HostTest {};

TEST_F(Loading, MissingFileIsNotFound)
{
    cZeltAlgorithmPrx proxy;
    EXPECT_EQ(select(proxy, "NoSuchAlgorithm"), -1001);
    EXPECT_TRUE(messages.contains("Algorithm dll not found."));
    EXPECT_FALSE(proxy.isAlgorithmLoaded());
    // The pre-processor was loaded first and stays until the proxy goes.
    EXPECT_TRUE(proxy.preProcessor().isLoaded());
}

TEST_F(Loading, RefusedModulesAreReleased)
{
    struct Case {
        std::string plugin;
        const char* message;
    };
    const Case cases[] = {
        {"ZeltNoTerminate", "Failed to initialize algorithm DLL function pointers."},
        {"ZeltNotAPlugin", "Failed to initialize algorithm DLL function pointers."},
        {"ZeltInitFails", "Algorithm initialize failed."},
    };
    for (const Case& c : cases) {
        messages = {};
        {
            cZeltAlgorithmPrx proxy;
            EXPECT_EQ(select(proxy, c.plugin), -1004) << c.plugin;
            EXPECT_TRUE(messages.contains(c.message)) << c.plugin;
            EXPECT_FALSE(proxy.isAlgorithmLoaded());
            EXPECT_FALSE(proxy.algorithm().holdsModule());
            EXPECT_FALSE(isMapped(fixturePlugin(c.plugin))) << c.plugin;
        }
    }
}

// A plug-in that throws from Terminate is reported and does not reach the host; its library
// stays mapped, since its state is unknown, and the record is empty all the same.
TEST_F(Loading, AThrowingTerminateStaysInsideTheUnload)
{
    const auto plugin = fixturePlugin("ZeltThrowingTerminate");
    {
        cZeltAlgorithmPrx proxy;
        ASSERT_EQ(select(proxy, "ZeltThrowingTerminate"), 0);
        cZeltAlgorithmDll& record = proxy.algorithm();
        ASSERT_TRUE(record.isLoaded());
        int result = -1;
        EXPECT_NO_THROW(result = record.unloadAlgorithm());
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(messages.contains("Exception unloading algorithm"));
        EXPECT_FALSE(record.isLoaded());
        EXPECT_EQ(record.Terminate, nullptr);
        EXPECT_EQ(record.AnalyzeImageBuffer, nullptr);
        EXPECT_EQ(record.getTitleInfo(false), nullptr);
        EXPECT_TRUE(record.holdsModule());
        EXPECT_EQ(record.getFileName(), plugin.string());
        EXPECT_NO_THROW(EXPECT_EQ(record.unloadAlgorithm(), 0));
    }
    EXPECT_TRUE(isMapped(plugin));
}

// A checkout reached through a link names its plug-in folder by a path the kernel never shows.
TEST_F(Loading, APluginIsKnownLoadedByAnyPathThatLeadsToIt)
{
    const auto linked = env.path("linked plugins");
    std::error_code error;
    std::filesystem::create_directory_symlink(ZELT_FIXTURE_PLUGIN_DIR, linked, error);
    ASSERT_FALSE(error) << error.message();
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    EXPECT_TRUE(isMapped(linked / "ZeltTestAlgorithm.so"));
    EXPECT_FALSE(isMapped(linked / "ZeltInitFails.so"));
}

TEST_F(Loading, AFileThatIsNotALibrary)
{
    const auto bogus = env.path("plugins/Bogus.so");
    ASSERT_TRUE(fixture::writeFile(bogus, "not an ELF file"));
    cZeltAlgorithmPrx proxy;
    proxy.setMessageCallback(&messages, &keepMessage);
    EXPECT_EQ(proxy.loadAlgorithms(bogus.string()), -1004);
    EXPECT_TRUE(messages.contains("Error loading algorithm dll."));
}

TEST_F(Loading, TheStubPreProcessorIsFoundInThePluginFolder)
{
    std::string name;
    cZeltAlgorithmPrx proxy;
    proxy.findPreProcessorFile(name);
    EXPECT_EQ(name, "PreProcessor.DLL");
    EXPECT_EQ(zelt::resolvePluginPath(name), fixturePlugin("PreProcessor"));

    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    EXPECT_TRUE(proxy.isAlgorithmLoaded());
    EXPECT_EQ(proxy.preProcessor().getModulePath(), fixturePlugin("PreProcessor"));
    EXPECT_TRUE(isMapped(fixturePlugin("ZeltTestAlgorithm")));
    // The optional export is absent from the fixture and the plug-in still loads.
    EXPECT_EQ(proxy.algorithm().InitRegionResults2, nullptr);
    EXPECT_NE(proxy.algorithm().InitRegionResults, nullptr);
    ASSERT_NE(proxy.preProcessor().getTitleInfo(false), nullptr);
    EXPECT_EQ(proxy.preProcessor().getTitleInfo(false)->getIsPreProcessor(), 1);
    EXPECT_STREQ(proxy.getTitleInfo(false)->getTitle(), "Zelt Test Algorithm");
}

TEST_F(Loading, TheRegistryNamesThePreProcessor)
{
    const std::string key = zelt::preProcessorsKey();
    EXPECT_EQ(key, "Software\\Tessaron\\Zelt\\PreProcessors");
    struct Case {
        std::string value;
        std::string expected;
    };
    const std::string full = fixturePlugin("ZeltTestAlgorithm").string();
    const Case cases[] = {
        {full, full},
        {"", "PreProcessor.DLL"},
        {"/" + std::string(253, 'p'), "/" + std::string(253, 'p')},
        {"/" + std::string(254, 'p'), "PreProcessor.DLL"},
        {"%PLUGINS%/PreProcessor.so", "%PLUGINS%/PreProcessor.so"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, key, "ZeltPreProcessor", c.value));
        cZeltAlgorithmPrx proxy;
        std::string name;
        proxy.findPreProcessorFile(name);
        EXPECT_EQ(name, c.expected);
    }
    // A named file that is missing fails every selection before the algorithm is loaded.
    ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, key, "ZeltPreProcessor",
                                              env.path("gone/PreProcessor.so").string()));
    cZeltAlgorithmPrx proxy;
    EXPECT_EQ(proxy.loadAlgorithms(fixturePlugin("ZeltTestAlgorithm").string()), -1001);
    EXPECT_FALSE(proxy.isAlgorithmLoaded());
    EXPECT_FALSE(proxy.algorithm().holdsModule());
}

// An expandable text names the pre-processor as a plain text does, with its references left
// unexpanded and the same 255-byte bound; values of other types leave the default.
TEST_F(Loading, AnExpandableTextNamesThePreProcessorLiterally)
{
    const std::string key = zelt::preProcessorsKey();
    auto bytesOf = [](const std::string& text, bool terminated) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        if (terminated)
            bytes.push_back(0);
        return bytes;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t type;
        std::string expected;
    };
    const std::string named = "%PLUGINS%/PreProcessor.so";
    const Case cases[] = {
        {bytesOf(named, true), 2, named},
        {bytesOf(named, false), 2, named},
        {bytesOf("/" + std::string(253, 'p'), true), 2, "/" + std::string(253, 'p')},
        {bytesOf("/" + std::string(254, 'p'), true), 2, "PreProcessor.DLL"},
        {bytesOf(named, true), 3, "PreProcessor.DLL"},
        {bytesOf(named, true), 7, "PreProcessor.DLL"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::Registry::setBinary(platform::RegRoot::LocalMachine, key, "ZeltPreProcessor", c.bytes,
                                                  c.type));
        cZeltAlgorithmPrx proxy;
        std::string name;
        EXPECT_EQ(proxy.findPreProcessorFile(name), 0);
        EXPECT_EQ(name, c.expected) << c.type << " " << c.bytes.size();
    }
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::LocalMachine, key, "ZeltPreProcessor", 5));
    cZeltAlgorithmPrx proxy;
    std::string name;
    proxy.findPreProcessorFile(name);
    EXPECT_EQ(name, "PreProcessor.DLL");
}

TEST_F(Loading, TwoSelectionsOfOnePluginGetTheirOwnCopies)
{
    auto first = std::make_unique<cZeltAlgorithmPrx>();
    cZeltAlgorithmPrx second;
    ASSERT_EQ(select(*first, "ZeltTestAlgorithm"), 0);
    ASSERT_EQ(select(second, "ZeltTestAlgorithm"), 0);
    EXPECT_EQ(first->algorithm().getModulePath(), fixturePlugin("ZeltTestAlgorithm"));
    EXPECT_NE(second.algorithm().getModulePath(), first->algorithm().getModulePath());
    EXPECT_NE(second.preProcessor().getModulePath(), first->preProcessor().getModulePath());
    // The copy leaves no file behind, and each module keeps its own state.
    EXPECT_FALSE(std::filesystem::exists(second.algorithm().getModulePath()));
    ASSERT_EQ(first->initializeAlgorithms(), 0);
    ASSERT_EQ(second.initializeAlgorithms(), 0);
    FixtureTrace trace(first->algorithm().getModulePath());
    ASSERT_TRUE(trace.ok());
    EXPECT_NE(trace.lastStartup().find(zelt::pointerToText(first.get())), std::string::npos);
    first.reset();
    EXPECT_NE(second.getTitleInfo(true), nullptr);
}

} // namespace

namespace {

class Registration : public hosttest::HostTest {};

TEST_F(Registration, AlgorithmsAreListedByTitleWithTheirPaths)
{
    const auto path = hosttest::fixturePlugin("ZeltTestAlgorithm");
    EXPECT_TRUE(zelt::registeredAlgorithms().empty());
    EXPECT_TRUE(zelt::registerAlgorithm("Zelt Test Algorithm", path));
    EXPECT_TRUE(zelt::registerAlgorithm("Second", "/opt/x/Second.so"));
    EXPECT_FALSE(zelt::registerAlgorithm("Relative", "Relative.so"));
    EXPECT_TRUE(zelt::registerAlgorithm("zelt test algorithm", path)); // same value, names ignore case
    const auto algorithms = zelt::registeredAlgorithms();
    ASSERT_EQ(algorithms.size(), 2u);
    EXPECT_EQ(algorithms[0].second, path.string());
    EXPECT_EQ(algorithms[1].first, "Second");
    // The file a registration names is what a selection loads.
    cZeltAlgorithmPrx proxy;
    EXPECT_EQ(proxy.loadAlgorithms(algorithms[0].second), 0);
    EXPECT_TRUE(zelt::unregisterAlgorithm("Second"));
    EXPECT_EQ(zelt::registeredAlgorithms().size(), 1u);
}

// A folder as an install leaves it: the algorithm is listed under its own title with its
// absolute path, the pre-processor is recognised and left out, a module that is no plug-in is
// reported and other files are passed over.
TEST_F(Registration, AFoldersPluginsAreListedUnderTheirTitles)
{
    const auto folder = env.path("plugins");
    std::filesystem::create_directories(folder);
    for (const char* name : {"ZeltTestAlgorithm", "PreProcessor", "ZeltNotAPlugin"})
        std::filesystem::copy_file(hosttest::fixturePlugin(name), folder / (std::string(name) + ".so"));
    ASSERT_TRUE(fixture::writeFile(folder / "readme.txt", "not a plug-in"));

    const std::vector<zelt::PluginRegistration> done = zelt::registerPluginFolder(folder);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].file, folder / "PreProcessor.so");
    EXPECT_TRUE(done[0].preProcessor);
    EXPECT_EQ(done[0].result, 0);
    EXPECT_EQ(done[1].file, folder / "ZeltNotAPlugin.so");
    EXPECT_NE(done[1].result, 0);
    EXPECT_EQ(done[2].title, "Zelt Test Algorithm");
    EXPECT_EQ(done[2].result, 0);
    const auto algorithms = zelt::registeredAlgorithms();
    ASSERT_EQ(algorithms.size(), 1u);
    EXPECT_EQ(algorithms[0], std::make_pair(std::string("Zelt Test Algorithm"), (folder / "ZeltTestAlgorithm.so").string()));
    // Listing again changes nothing.
    zelt::registerPluginFolder(folder);
    EXPECT_EQ(zelt::registeredAlgorithms(), algorithms);
}

} // namespace
