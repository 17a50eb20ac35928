#pragma once
// A fresh temporary folder per test, with the environment variables that redirect every
// folder of the program into it, so tests never touch the real home, registry or caches and
// can run in parallel.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace fixture {

class TempEnv {
public:
    // Creates <TMPDIR or /tmp>/lucivue-test-XXXXXX with the subfolders machine/, user/,
    // install/, state/, cache/, tmp/, data/ and home/, and points LUCIVUE_MACHINE_DIR,
    // LUCIVUE_USER_DIR, LUCIVUE_INSTALL_DIR, LUCIVUE_STATE_DIR, LUCIVUE_CACHE_DIR,
    // LUCIVUE_TEMP_DIR and LUCIVUE_DATA_DIR at them. HOME and XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
    // XDG_CACHE_HOME are pointed into home/ as well, so that code which falls back to the
    // user's folders (Qt among it) stays inside the test's folder.
    TempEnv();
    // Restores every variable to its previous value (or unsets it) and removes the folder.
    ~TempEnv();
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    // False when the folder could not be made; error() says why.
    bool ok() const { return !root_.empty(); }
    const std::string& error() const { return error_; }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path machineDir() const { return root_ / "machine"; }
    std::filesystem::path userDir() const { return root_ / "user"; }
    std::filesystem::path installDir() const { return root_ / "install"; }
    std::filesystem::path stateDir() const { return root_ / "state"; }
    std::filesystem::path dataDir() const { return root_ / "data"; }
    std::filesystem::path cacheDir() const { return root_ / "cache"; }
    std::filesystem::path tempDir() const { return root_ / "tmp"; }
    std::filesystem::path homeDir() const { return root_ / "home"; }
    // A path below the root (nothing is created).
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

    // Sets a further variable for the lifetime of this object (restored like the others).
    void setVariable(const std::string& name, const std::string& value);
    void unsetVariable(const std::string& name);

private:
    void remember(const std::string& name);

    std::filesystem::path root_;
    std::string error_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A GoogleTest fixture holding one TempEnv for each test.
class TempEnvTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.ok()) << env.error(); }
    TempEnv env;
};

// Small file helpers for tests: whole-file write (creating parent folders) and read.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);
std::optional<std::string> readFile(const std::filesystem::path& path);

} // namespace fixture
