/*
 * Checks the wrapper that loads shared objects at run time: the mapping from Windows module names
 * to file names, symbol lookup, error texts and ownership. The loading tests use two prebuilt
 * modules whose paths come in as macros, one that loads and one with an unresolved reference. A
 * failed load or lookup reports through its result, and errorText then says why.
 */
#include "platform/Module.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>
#include <utility>

using platform::Module;

namespace {

TEST(ModuleTest, FileNameForWindowsModuleNames)
{
    // Either kind of directory separator is cut off, a .dll ending goes whatever its case, and the
    // lib prefix is added only where it is lacking. An empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Jentova.dll", "libJentova.so"},
        {"Halvern.DLL", "libHalvern.so"},
        {"Halvern", "libHalvern.so"},
        {"NDPRead.dll", "libNDPRead.so"},
        {"C:\\Program Files\\Velmora\\Jentova.dll", "libJentova.so"},
        {"/opt/lib/Brimfel.dll", "libBrimfel.so"},
        {"libBrimcot.so", "libBrimcot.so"},
        {"Brimcot.so", "libBrimcot.so"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Module::fileNameFor(in), out) << in;
}

TEST(ModuleTest, LoadsBindsAndUnloads)
{
    Module m;
    EXPECT_FALSE(m.isLoaded());
    ASSERT_TRUE(m.load(PLATFORM_MODULE_FIXTURE)) << m.errorText();
    EXPECT_TRUE(m.isLoaded());
    EXPECT_EQ(m.path(), PLATFORM_MODULE_FIXTURE);

    auto add = m.function<int (*)(int, int)>("fixture_add");
    ASSERT_NE(add, nullptr) << m.errorText();
    EXPECT_EQ(add(40, 2), 42);
    auto* value = static_cast<int*>(m.symbol("fixture_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 42);

    EXPECT_EQ(m.symbol("fixture_hidden"), nullptr); // not exported
    EXPECT_NE(m.errorText().find("fixture_hidden"), std::string::npos) << m.errorText();
    EXPECT_EQ(m.symbol("no_such_symbol"), nullptr);
    EXPECT_FALSE(m.errorText().empty());

    // The pointers add and value dangle from here on and must not be used. A lookup on the
    // unloaded module gives null and an error text.
    m.unload();
    EXPECT_FALSE(m.isLoaded());
    EXPECT_EQ(m.symbol("fixture_add"), nullptr);
    EXPECT_FALSE(m.errorText().empty());
    m.unload(); // twice is harmless
}

TEST(ModuleTest, RefusesRelativePaths)
{
    Module m;
    // A bare name would send the system loader through its search path, and "./" depends on the
    // working directory. The empty path is refused in the same way.
    for (const char* path : {"libplatform_module_fixture.so", "./libplatform_module_fixture.so", ""}) {
        EXPECT_FALSE(m.load(path)) << path;
        EXPECT_FALSE(m.isLoaded());
        EXPECT_NE(m.errorText().find("relative"), std::string::npos) << m.errorText();
    }
}

TEST(ModuleTest, ReportsMissingAndUnloadableModules)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    Module m;
    const auto missing = env.path("libMissing.so");
    EXPECT_FALSE(m.load(missing));
    EXPECT_NE(m.errorText().find("libMissing.so"), std::string::npos) << m.errorText();

    const auto notElf = env.path("libText.so");
    // This file exists, so the failure comes from its content and not from a missing path.
    ASSERT_TRUE(fixture::writeFile(notElf, "not a shared object"));
    EXPECT_FALSE(m.load(notElf));
    EXPECT_FALSE(m.errorText().empty());

    // Symbols are bound at load: a module with an unresolved reference does not load at all.
    EXPECT_FALSE(m.load(PLATFORM_MODULE_UNRESOLVED));
    EXPECT_NE(m.errorText().find("fixture_symbol_nobody_defines"), std::string::npos) << m.errorText();
    EXPECT_FALSE(m.isLoaded());
}

TEST(ModuleTest, MovesOwnership)
{
    Module a;
    ASSERT_TRUE(a.load(PLATFORM_MODULE_FIXTURE)) << a.errorText();
    Module b(std::move(a));
    EXPECT_FALSE(a.isLoaded()); // NOLINT(bugprone-use-after-move): moved-from state is defined
    ASSERT_TRUE(b.isLoaded());
    EXPECT_NE(b.symbol("fixture_add"), nullptr);

    Module c;
    // Ownership has now passed from a through b to c. The call below works only if neither move
    // unloaded the module.
    c = std::move(b);
    EXPECT_FALSE(b.isLoaded()); // NOLINT(bugprone-use-after-move)
    auto add = c.function<int (*)(int, int)>("fixture_add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(1, 2), 3);
}

} // namespace
