// The JPEG 2000 engines: the table, selection and configuration, the built-in engine's
// setters, and the MIL engine over the Jentova library found by name (present, missing,
// incomplete, failing to start).
#include "jp2/JentovaModule.h"
#include "jp2/cJP2codec.h"
#include "jp2/cJP2codecKDU.h"
#include "jp2/cJP2codecMIL.h"

#include "Jp2TestSupport.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <thread>

using jp2test::Bytes;
namespace fs = std::filesystem;

namespace {

// A file object as far as engine selection sees it.
class TestHost : public cJP2engineHost {
public:
    int tileWidth = 512, tileHeight = 512, components = 3, bits = 8, quality = 70;
    std::vector<std::string> log;
    jp2test::Messages engineMessages;

    int engineTileWidth() const override { return tileWidth; }
    int engineTileHeight() const override { return tileHeight; }
    int engineComponents() const override { return components; }
    int engineBitsPerComponent() const override { return bits; }
    int engineQuality() const override { return quality; }
    // The handler is a static function, so it reaches this host's messages through the context
    // pointer below; the two must be handed over as a pair.
    cJP2codec::MessageHandler engineMessageHandler() const override { return &jp2test::Messages::handler; }
    void* engineMessageContext() override { return &engineMessages; }
    void engineLog(const char* text) override { log.emplace_back(text); }
};

class EngineTest : public fixture::TempEnvTest {
protected:
    // A library folder holding `library` under the name the engines look for.
    fs::path libraryFolder(const char* name, const char* library = nullptr)
    {
        const fs::path folder = env.path(name);
        fs::create_directories(folder);
        // Without a library the folder is created but stays empty, which is how the tests stand
        // for a library that is not installed.
        if (library)
            install(folder, library);
        return folder;
    }
    static void install(const fs::path& folder, const char* library)
    {
        const fs::path target = folder / platform::Module::fileNameFor(JentovaModule::kModuleName);
        // The plain copy below fails when the target exists, so an earlier library is removed
        // first. Removing also unlinks the old file instead of writing over one that may still be
        // mapped. With no earlier file the removal does nothing.
        fs::remove(target);
        fs::copy_file(library, target);
    }
};

TEST(JP2Engines, TableNamesTheEngines)
{
    const char* names[] = {"", "Kakadu", "MIL", "Luratech", "Pegasus", "Aware", "IPP"};
    for (int i = 0; i < kJP2EngineCount; ++i) {
        EXPECT_STREQ(jp2Engines[i].name, names[i]);
        // Entries 1 and 2 are the engines that can be selected; the others are listed by name but
        // marked unavailable.
        EXPECT_EQ(jp2Engines[i].available, i == 1 || i == 2) << i;
    }
    EXPECT_EQ(platform::Module::fileNameFor(JentovaModule::kModuleName), "libJentova.so");
}

TEST(JP2Engines, UnavailableIndicesLeaveTheEngineInPlace)
{
    TestHost host;
    ASSERT_TRUE(host.ensureEngine());
    cJP2codec* before = host.engine();
    // 0 and 3 to 6 are entries marked unavailable, 7 and -1 lie outside the names checked above.
    // The refusal must come before the current engine is released, or the pointer and the index
    // would change.
    for (int index : {0, 3, 4, 5, 6, 7, -1}) {
        EXPECT_FALSE(selectJP2codec(&host, index)) << index;
        EXPECT_EQ(host.engine(), before);
        EXPECT_EQ(host.engineIndex(), 1);
    }
    EXPECT_FALSE(selectJP2codec(nullptr, 1));
}

TEST(JP2Engines, SelectingKakaduReplacesAndConfiguresTheEngine)
{
    TestHost host;
    // Values unlike the host's defaults, so that a setting which was not passed on to the engine
    // shows up in the checks below.
    host.tileWidth = 300;
    host.tileHeight = 200;
    host.components = 1;
    host.bits = 16;
    host.quality = 42;
    ASSERT_TRUE(host.ensureEngine());
    // Spoil the first engine: the selection must give a new, freshly configured one.
    host.engine()->setTileSize(1, 1);
    host.engine()->setQuality(3);
    ASSERT_TRUE(selectJP2codec(&host, 1));
    auto* engine = dynamic_cast<cJP2codecKDU*>(host.engine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(host.engineIndex(), 1);
    EXPECT_EQ(engine->params().tileWidth, 300);
    EXPECT_EQ(engine->params().tileHeight, 200);
    EXPECT_EQ(engine->getComponents(), 1);
    EXPECT_EQ(engine->getBitsPerComponent(), 16);
    // One component of 16 bits takes 1 x 16 / 8 = 2 bytes.
    EXPECT_EQ(engine->params().bytesPerPixel, 2);
    EXPECT_EQ(engine->getQuality(), 42);
    EXPECT_STREQ(engine->description(), "JPEG2000 - KDU v1.00");
    // The first line comes from ensureEngine, which creates engine 1 by itself, and the second
    // from the explicit selection.
    EXPECT_EQ(host.log, (std::vector<std::string>{"1:Kakadu JPEG2000 codec selected", "1:Kakadu JPEG2000 codec selected"}));

    // Its messages go to the host's handler.
    Bytes garbage = jp2test::noise(300);
    Bytes out(300 * 200 * 2);
    EXPECT_EQ(engine->decompress(out.data(), garbage.data(), 300, 200, int(garbage.size())), 0);
    EXPECT_TRUE(host.engineMessages.any("KDUcodec::decompress error: ")) << host.engineMessages.all();
}

TEST(JP2Engines, ConfigurationFailuresAreReported)
{
    TestHost host;
    host.components = 3;
    host.bits = 16; // six bytes a pixel: more than the built-in engine codes
    EXPECT_FALSE(selectJP2codec(&host, 1));
    EXPECT_NE(host.engine(), nullptr); // the engine stays, unconfigured
    // With the engine released there is nothing to configure, and configureEngine reports that as
    // a failure instead of creating an engine.
    host.releaseEngine();
    EXPECT_FALSE(host.configureEngine());
}

TEST(JP2Engines, KakaduSetters)
{
    // The setters depend on each other: a depth is accepted or refused against the component count
    // set at that moment, so the order of the calls below matters.
    cJP2codecKDU engine;
    EXPECT_EQ(engine.getQuality(), 75);
    EXPECT_EQ(engine.getColourMode(), 1);
    EXPECT_TRUE(engine.setBitsPerComponent(8));
    EXPECT_EQ(engine.params().bytesPerPixel, 3);
    EXPECT_EQ(engine.getBitsPerComponent(), 8);
    // Three components of 16 bits would need six bytes a pixel. The refused call leaves the
    // earlier 8 bits and 3 bytes in place.
    EXPECT_FALSE(engine.setBitsPerComponent(16));
    EXPECT_EQ(engine.params().bytesPerPixel, 3);
    // With a single component, 16 bits come to two bytes a pixel and the same depth is now
    // accepted.
    EXPECT_TRUE(engine.setComponents(1));
    EXPECT_TRUE(engine.setBitsPerComponent(16));
    EXPECT_EQ(engine.params().bytesPerPixel, 2);
    EXPECT_EQ(engine.getBitsPerComponent(), 16);
    // Refused component counts leave the value at 1.
    EXPECT_FALSE(engine.setComponents(2));
    EXPECT_FALSE(engine.setComponents(4));
    EXPECT_EQ(engine.getComponents(), 1);
    for (int q : {101, -1})
        engine.setQuality(q);
    // Values outside 0 to 100 are ignored, not clamped, so the default of 75 survives both; the
    // two ends of the range are accepted below.
    EXPECT_EQ(engine.getQuality(), 75);
    engine.setQuality(0);
    EXPECT_EQ(engine.getQuality(), 0);
    engine.setQuality(100);
    EXPECT_EQ(engine.getQuality(), 100);
    // This engine keeps the number it is given; the MIL engine translates it into a mode of its
    // own.
    engine.setColourSpace(19);
    EXPECT_EQ(engine.getColourMode(), 19);
}

TEST(JP2Engines, KakaduEngineRoundTripsATile)
{
    TestHost host;
    host.tileWidth = 256;
    host.tileHeight = 256;
    ASSERT_TRUE(host.ensureEngine());
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(256 * 256 * 3);
    // compress is told the image size but not the capacity of the output, so the caller provides a
    // buffer as large as the raw tile.
    const int n = host.engine()->compress(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0);
    Bytes decoded(256 * 256 * 3);
    // decompress returns the bytes written: 256 x 256 x 3 = 196608.
    EXPECT_EQ(host.engine()->decompress(decoded.data(), stream.data(), 256, 256, n), 196608);
    EXPECT_GT(jp2test::psnr8(pixels.data(), decoded.data(), decoded.size()), 30.0);
}

TEST_F(EngineTest, MilEngineWithoutTheLibraryIsUnavailable)
{
    // The folder exists but holds no library, so the binding has a place to look and finds nothing
    // there.
    JentovaModule binding({libraryFolder("nolib")});
    cJP2codecMIL engine(binding);
    EXPECT_FALSE(engine.isAvailable());
    EXPECT_FALSE(binding.isBound());
    // Without a library the engine describes itself with this fixed text and version 0.00.
    EXPECT_STREQ(engine.description(), "JPEG2000 - MIL v0.00");
    EXPECT_EQ(engine.getQuality(), 75);
    EXPECT_EQ(engine.getColourMode(), 2);
    // Setting the tile size needs the library and fails, while quality, colour space, components
    // and depth are handled by the engine itself and still answer below.
    EXPECT_FALSE(engine.setTileSize(256, 256));
    Bytes buffer(1000);
    EXPECT_EQ(engine.compress(buffer.data(), buffer.data(), 10, 10), 0);
    EXPECT_EQ(engine.decompress(buffer.data(), buffer.data(), 10, 10, 100), 0);
    // Colour spaces are translated into modes: 18 gives 2, 19 gives 1 and 16 gives 0.
    engine.setColourSpace(18);
    EXPECT_EQ(engine.getColourMode(), 2);
    engine.setColourSpace(19);
    EXPECT_EQ(engine.getColourMode(), 1);
    engine.setColourSpace(16);
    EXPECT_EQ(engine.getColourMode(), 0);
    EXPECT_TRUE(engine.setComponents(3));
    // Three components of 8 bits is the one format accepted here; the refused calls leave 3 and 8
    // in place.
    EXPECT_FALSE(engine.setComponents(1));
    EXPECT_TRUE(engine.setBitsPerComponent(8));
    EXPECT_FALSE(engine.setBitsPerComponent(16));
    EXPECT_EQ(engine.getBitsPerComponent(), 8);
    EXPECT_EQ(engine.getComponents(), 3);
}

TEST_F(EngineTest, IncompleteLibraryIsForgottenAndALaterEngineBindsTheGoodOne)
{
    const fs::path folder = libraryFolder("lib", JENTOVA_FIXTURE_NOEXPORT);
    JentovaModule binding({folder});
    {
        // A library that lacks an export is not kept: the binding stays unbound, so the next
        // engine made over it searches again. If the failure were remembered, the good library
        // installed below would not be found.
        cJP2codecMIL engine(binding);
        EXPECT_FALSE(engine.isAvailable());
        EXPECT_FALSE(binding.isBound());
    }
    install(folder, JENTOVA_LIBRARY);
    cJP2codecMIL engine(binding);
    EXPECT_TRUE(engine.isAvailable());
    EXPECT_TRUE(binding.isBound());
    EXPECT_EQ(binding.path(), folder / "libJentova.so");
    // Once bound the library stays, even when the file goes away.
    fs::remove(folder / "libJentova.so");
    // This engine can no longer find a file, so it has to share the functions that were bound
    // before.
    cJP2codecMIL another(binding);
    EXPECT_TRUE(another.isAvailable());
}

TEST_F(EngineTest, LibraryThatCannotStartLeavesTheEngineUnavailable)
{
    JentovaModule binding({libraryFolder("lib", JENTOVA_FIXTURE_FAILING)});
    cJP2codecMIL engine(binding);
    // Bound and available are two states: the library was loaded and its functions found, but it
    // did not start an engine. The description therefore already comes from the library.
    EXPECT_TRUE(binding.isBound());
    EXPECT_FALSE(engine.isAvailable());
    EXPECT_STREQ(engine.description(), "JPEG2000; failing v9.99");
    Bytes buffer(1000);
    // The library is never called for an engine it did not construct.
    EXPECT_EQ(engine.compress(buffer.data(), buffer.data(), 10, 10), 0);
    EXPECT_FALSE(engine.setTileSize(10, 10));
}

TEST_F(EngineTest, MilEngineCodesThroughTheLibrary)
{
    JentovaModule binding({libraryFolder("lib", JENTOVA_LIBRARY)});
    cJP2codecMIL engine(binding);
    ASSERT_TRUE(engine.isAvailable());
    // rfind with position 0 tests for a prefix, which leaves the library's version number free to
    // vary.
    EXPECT_EQ(std::string(engine.description()).rfind("JPEG2000; MIL ", 0), 0u) << engine.description();
    jp2test::Messages messages;
    // Installed before the first call that can fail, so that a refusal of the tile size is
    // recorded as well.
    engine.setMessageHandler(&messages, &jp2test::Messages::handler);
    ASSERT_TRUE(engine.setTileSize(256, 256));
    engine.setQuality(75);
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(256 * 256 * 3);
    const int n = engine.compress(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0) << messages.all();
    // FF 4F is the start marker of a raw JPEG 2000 code stream; a JP2 file would begin with a box
    // instead.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0x4F);
    Bytes decoded(256 * 256 * 3);
    EXPECT_EQ(engine.decompress(decoded.data(), stream.data(), 256, 256, n), 196608) << messages.all();
    EXPECT_GT(jp2test::psnr8(pixels.data(), decoded.data(), decoded.size()), 30.0);

    // The built-in engine decodes the library's code streams too.
    cJP2codecKDU builtIn;
    Bytes again(256 * 256 * 3);
    EXPECT_EQ(builtIn.decompress(again.data(), stream.data(), 256, 256, n), 196608);
    // Both decoders must agree byte for byte, which is stricter than the comparison with the
    // source picture, where coding loss is allowed.
    EXPECT_EQ(again, decoded);

    // Library errors reach the handler.
    const Bytes garbage = jp2test::noise(64);
    EXPECT_EQ(engine.decompress(decoded.data(), garbage.data(), 256, 256, int(garbage.size())), 0);
    EXPECT_TRUE(messages.any("MIL function ")) << messages.all();
}

TEST_F(EngineTest, ConcurrentBindsShareOneBinding)
{
    JentovaModule binding({libraryFolder("lib", JENTOVA_LIBRARY)});
    // Sized before the threads start: each thread writes its own slot, so the vector neither grows
    // nor needs a lock.
    std::vector<const JentovaFunctions*> found(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = binding.bind(); });
    for (auto& t : threads)
        t.join();
    // Six null pointers would also be equal to each other, so the first is checked before the
    // comparison.
    ASSERT_NE(found[0], nullptr);
    for (const JentovaFunctions* f : found)
        EXPECT_EQ(f, found[0]);
}

TEST_F(EngineTest, SelectionLoadsJentovaByNameAndFailsWhenItIsMissing)
{
    // The process-wide binding is made once per process and then kept.
    if (JentovaModule::engines().isBound())
        GTEST_SKIP() << "this process has bound the library already";
    const fs::path folder = libraryFolder("lib");
    env.setVariable("LUCIVUE_LIBRARY_DIR", folder.string());
    // With the variable set, its folder is the whole search list, so a library installed elsewhere
    // on the machine cannot be found by accident.
    EXPECT_EQ(JentovaModule::libraryFolders(), std::vector<fs::path>{folder});

    // Missing: the MIL engine is selected all the same, but it cannot be configured, so the
    // selection fails; it stays the object's engine and codes nothing.
    TestHost host;
    host.tileWidth = 256;
    host.tileHeight = 256;
    EXPECT_FALSE(selectJP2codec(&host, 2));
    EXPECT_EQ(host.engineIndex(), 2);
    auto* absent = dynamic_cast<cJP2codecMIL*>(host.engine());
    ASSERT_NE(absent, nullptr);
    EXPECT_FALSE(absent->isAvailable());
    EXPECT_EQ(host.log, (std::vector<std::string>{"2:MIL JPEG2000 codec selected"}));
    const Bytes pixels = jp2test::picture(256, 256);
    Bytes stream(256 * 256 * 3);
    EXPECT_EQ(host.engine()->compress(stream.data(), pixels.data(), 256, 256), 0);

    // Present: engine 2 is the library's.
    install(folder, JENTOVA_LIBRARY);
    host.log.clear();
    ASSERT_TRUE(selectJP2codec(&host, 2));
    EXPECT_EQ(host.engineIndex(), 2);
    auto* mil = dynamic_cast<cJP2codecMIL*>(host.engine());
    ASSERT_NE(mil, nullptr);
    EXPECT_TRUE(mil->isAvailable());
    // 70 is the host's quality, not the engine's default of 75, which shows that the configuration
    // went through.
    EXPECT_EQ(mil->getQuality(), 70);
    EXPECT_EQ(host.log, (std::vector<std::string>{"2:MIL JPEG2000 codec selected"}));
    EXPECT_EQ(JentovaModule::engines().path(), folder / "libJentova.so");
    const int n = host.engine()->compress(stream.data(), pixels.data(), 256, 256);
    ASSERT_GT(n, 0) << host.engineMessages.all();
    Bytes decoded(256 * 256 * 3);
    EXPECT_EQ(host.engine()->decompress(decoded.data(), stream.data(), 256, 256, n), 196608);

    // An image the library cannot code is refused at configuration.
    TestHost grey;
    grey.components = 1;
    EXPECT_FALSE(selectJP2codec(&grey, 2));
    EXPECT_EQ(grey.engineIndex(), 2);
}

} // namespace
