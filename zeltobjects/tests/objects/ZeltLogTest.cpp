// The framework's log: a messaging-framework logger at level 4, with its line form and its
// file rotation, so that it never grows without bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/TempEnv.h"
#include "zeltobjects/objects/ZeltLog.h"

namespace {

class ZeltLogTest : public fixture::TempEnvTest {
protected:
    void TearDown() override
    {
        auto& log = zelt::ZeltLog::instance();
        log.flush();
        log.logger().SetRotation(2097152, 10);
        log.setFolder(zelt::ZeltLog::defaultFolder());
        fixture::TempEnvTest::TearDown();
    }
};

TEST_F(ZeltLogTest, LinesHaveTheFrameworkFormUpToLevelFourAndTheFileRotates)
{
    auto& log = zelt::ZeltLog::instance();
    const std::filesystem::path folder = env.path("zelt-logs");
    std::filesystem::create_directories(folder);
    log.setFolder(folder.string());
    EXPECT_EQ(log.folder(), folder.string());
    EXPECT_EQ(log.logger().GetLevel(), 4);

    ZELT_LOG_LEVEL(4, "kept at four");
    ZELT_LOG_LEVEL(5, "dropped at five");
    ZELT_LOG_ERROR("an error line");
    ASSERT_EQ(log.logger().Flush(), 0);
    const auto text = fixture::readFile(folder / "Zelt_Objects.log").value_or("");
    EXPECT_NE(text.find(" N kept at four (ZeltLogTest.cpp - "), std::string::npos) << text;
    EXPECT_NE(text.find(" E an error line (ZeltLogTest.cpp - "), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped at five"), std::string::npos) << text;

    // Past its size the file moves aside and a new one begins; old ones beyond the count go.
    log.logger().SetRotation(2000, 3);
    for (int i = 0; i < 400; ++i)
        ZELT_LOG("a line that fills the log file quickly, one of many of its kind");
    ASSERT_EQ(log.logger().Flush(), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "Zelt_Objects1.log"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Zelt_Objects2.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Zelt_Objects3.log"));
    EXPECT_LT(std::filesystem::file_size(folder / "Zelt_Objects.log"), 4000u);
}

} // namespace
