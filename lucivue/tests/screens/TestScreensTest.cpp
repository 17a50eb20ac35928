// The test programs' screens reach the offscreen platform from a checkout in any folder: one whose
// name holds a space, letters beyond ASCII or a colon.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "testing/TempEnv.h"
#include "tests/screens/TestScreens.h"

namespace {

namespace fs = std::filesystem;

// In a process without an application object: makes one on the platform that the test screens'
// set-up names for <configFile>, and ends with status 0 when it has the program's four screens.
[[noreturn]] void showScreensWith(const fs::path& configFile)
{
    qputenv("QT_QPA_PLATFORM", screens_test::offscreenPlatformWithScreens(configFile.c_str()));
    static int argc = 1;
    static char name[] = "screens";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    std::string names;
    for (const QScreen* screen : QGuiApplication::screens())
        names += screen->name().toStdString() + ";";
    std::cerr << "screens: " << names << std::endl;
    std::_Exit(names == "1 wide;2 small;3 small low;4 wide far;" ? 0 : 1);
}

class TestScreensTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TestScreensTest, AConfigurationInAFolderOfAnyNameGivesTheProgramsScreens)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    // The file's folder as a checkout's would be named (the test's folder names are UTF-8).
    const fs::path folder = env.path(GetParam());
    const fs::path copy = folder / "screens.json";
    fs::create_directories(folder);
    fs::copy_file(LUCIVUE_TEST_SCREENS, copy);

    // A fresh process of its own: the platform reads its configuration once, when the first
    // application object is made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(showScreensWith(copy), ::testing::ExitedWithCode(0), "screens: 1 wide;");
}

INSTANTIATE_TEST_SUITE_P(Folders, TestScreensTest,
                         ::testing::Values("plain", "My Slides", "a\xc3\xbc" "b", "\xe3\x82\xb9\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x89",
                                           "time 10:30"));

} // namespace
