/*
 * Checks where the install path comes from, first the registry value and then the environment's
 * install folder, and how exception codes are turned into text. The path is fetched both as a raw
 * string, which the caller frees, and as a cString.
 */
#include "base/ExceptionText.h"
#include "base/InstallPath.h"

#include "platform/Registry.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char* kInstallKey = "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\";

class InstallPathTest : public fixture::TempEnvTest {};

TEST_F(InstallPathTest, ReadsTheRegistryValueWhole)
{
    // 5 + 300 + 8 = 313 characters, more than the 260 of Windows' MAX_PATH, so a fixed buffer of
    // that size would cut the value.
    const std::string longFolder = "/opt/" + std::string(300, 'v') + "/Lucivue";
    ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, kInstallKey, "InstallPath", longFolder));
    char* path = nullptr;
    ASSERT_TRUE(getInstallPath(&path));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), longFolder);
    std::free(path);

    cString text;
    ASSERT_TRUE(getInstallPath(text));
    EXPECT_EQ(text.str(), longFolder);
}

TEST_F(InstallPathTest, FallsBackToTheInstallFolder)
{
    // This test stores no registry value, so the lookup has to fall back.
    char* path = nullptr;
    ASSERT_TRUE(getInstallPath(&path));
    EXPECT_EQ(std::string(path), env.installDir().string());
    std::free(path);
    // The cast selects the char** form; a null destination is answered with false.
    EXPECT_FALSE(getInstallPath(static_cast<char**>(nullptr)));
}

TEST(ExceptionText, NamesKnownCodes)
{
    EXPECT_STREQ(describeExceptionCode(0xC0000005u).c_str(), "Description: EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(describeExceptionCode(0xC000013Au).c_str(), "Description: CONTROL_C_EXIT");
    EXPECT_STREQ(describeExceptionCode(0x80000001u).c_str(), "Description: EXCEPTION_GUARD_PAGE");
    // A code without a known name gets a fixed text, while a null context below gives an empty
    // one.
    EXPECT_STREQ(describeExceptionCode(0).c_str(), "Description unavailable");
    EXPECT_STREQ(describeException(0xC00000FDu).c_str(), "Description: EXCEPTION_STACK_OVERFLOW");
    EXPECT_STREQ(describeContext(nullptr).c_str(), "");
}

} // namespace
