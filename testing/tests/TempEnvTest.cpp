/*
 * Checks that the environment fixture redirects the program's folders into a private tree, and
 * that its destructor undoes this. Variables are read back with getenv, so the tests see what the
 * process itself would see. Since the environment is shared by the whole process, the restore test
 * nests one fixture inside another and compares after the inner one ends.
 */
#include "testing/TempEnv.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

// Returns nullopt for an unset variable, which keeps it apart from one set to an empty value. The
// copy stays valid when the environment changes later.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TempEnv, PointsEveryFolderVariableIntoItsOwnFolder) {
    fixture::TempEnv e;
    ASSERT_TRUE(e.ok()) << e.error();
    const std::pair<const char*, fs::path> expected[] = {
        {"LUCIVUE_MACHINE_DIR", e.machineDir()}, {"LUCIVUE_USER_DIR", e.userDir()},
        {"LUCIVUE_INSTALL_DIR", e.installDir()}, {"LUCIVUE_STATE_DIR", e.stateDir()},
        {"LUCIVUE_CACHE_DIR", e.cacheDir()},     {"LUCIVUE_TEMP_DIR", e.tempDir()},
        {"HOME", e.homeDir()},
    };
    for (const auto& [name, dir] : expected) {
        EXPECT_EQ(env(name), dir.string()) << name;
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
        EXPECT_EQ(dir.parent_path(), e.root());
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        auto v = env(name);
        ASSERT_TRUE(v) << name;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(v->rfind(e.homeDir().string(), 0), 0u) << name << "=" << *v;
    }
    // The program's folder lookups land in the test's folder.
    EXPECT_EQ(platform::paths::userDir(), e.userDir());
    EXPECT_EQ(platform::paths::cacheDir(), e.cacheDir());
    EXPECT_EQ(platform::paths::tempDir(), e.tempDir());
}

TEST(TempEnv, RestoresPreviousValuesAndRemovesItsFolder) {
    fixture::TempEnv outer; // keeps the real environment safe while this test changes it
    ASSERT_TRUE(outer.ok());
    // One variable is unset and one has a value, because the inner fixture must restore both
    // states; an empty value would not count as unset.
    outer.unsetVariable("LUCIVUE_CACHE_DIR");
    outer.setVariable("LUCIVUE_USER_DIR", "/previous/user");
    fs::path innerRoot;
    {
        fixture::TempEnv inner;
        ASSERT_TRUE(inner.ok());
        innerRoot = inner.root();
        EXPECT_NE(innerRoot, outer.root());
        EXPECT_EQ(env("LUCIVUE_CACHE_DIR"), inner.cacheDir().string());
        inner.setVariable("LUCIVUE_EXTRA", "x");
        // A read-only folder left behind must not keep the tree alive.
        fs::create_directories(inner.path("locked/deeper"));
        ASSERT_TRUE(fixture::writeFile(inner.path("locked/deeper/file"), "data"));
        // Without write permission on `locked`, an ordinary user can't delete its entries, so
        // removal has to restore the permission first. The file is written before this for the
        // same reason.
        fs::permissions(inner.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_EQ(env("LUCIVUE_CACHE_DIR"), std::nullopt);
    EXPECT_EQ(env("LUCIVUE_USER_DIR"), "/previous/user");
    EXPECT_EQ(env("LUCIVUE_MACHINE_DIR"), outer.machineDir().string());
    // This variable was set only through inner.setVariable, so the restore has to cover more than
    // the folder variables.
    EXPECT_EQ(env("LUCIVUE_EXTRA"), std::nullopt);
    EXPECT_FALSE(fs::exists(innerRoot));
}

class TempEnvFixture : public fixture::TempEnvTest {};

TEST_F(TempEnvFixture, GivesEachTestAWritableFolder) {
    const fs::path file = env.path("a/b/c.txt");
    // The length of 10 carries the NUL and the four bytes after it; a C string would stop after
    // "bytes".
    ASSERT_TRUE(fixture::writeFile(file, std::string("bytes\0kept", 10)));
    EXPECT_EQ(fixture::readFile(file), std::string("bytes\0kept", 10));
    EXPECT_EQ(fixture::readFile(env.path("missing")), std::nullopt);
}

} // namespace
