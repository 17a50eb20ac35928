#include "shell/ShellImageWindows.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"

using namespace shell;

namespace {

TEST(ApplyUserRights, SubstringTestsWithExactCase)
{
    struct Case {
        QString rights;
        ImagePermissions expected; // run, save annotations, save macro, view label
    };
    const std::vector<Case> cases = {
        {"SaveAnnotations=1 SaveMacro=1 RunAnalysis=1 ViewLabel=1", {true, true, true, true}},
        {"SaveMacro=1 RunAnalysis=0", {false, false, true, false}},
        {"runanalysis=1 SAVEMACRO=1", {false, false, false, false}},
        {"RunAnalysis=10", {true, false, false, false}},
        {"", {false, false, false, false}},
    };
    ShellState state;
    shelltest::FakeFrame frame(state);
    shelltest::FakeImageWindow window(frame, "w");
    for (const Case& c : cases) {
        window.rights = c.rights;
        window.permissions = {true, true, true, true};
        ApplyUserRights(window);
        EXPECT_EQ(window.permissions, c.expected) << c.rights.toStdString();
    }
}

TEST(GetAuthTokenSegment, FromTheMarkToTheNextSlash)
{
    EXPECT_EQ(GetAuthTokenSegment("//h:80/@@tok123/slides/a.kvd"), "/@@tok123");
    EXPECT_EQ(GetAuthTokenSegment("//h:80/slides/@@tok"), "");  // last part of the path
    EXPECT_EQ(GetAuthTokenSegment("//h:80/slides/a.kvd"), "");
    EXPECT_EQ(GetAuthTokenSegment("//h/@@/a.kvd"), "/@@");
    EXPECT_EQ(GetAuthTokenSegment("//h/@@a/@@b/c"), "/@@a");
}

TEST(StripAuthToken, EveryTokenSegmentGoesWithItsMark)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"//h:80/@@tok123/slides/a.kvd", "//h:80/slides/a.kvd"},
        {"//h:80/slides/@@tok", "//h:80/slides"}, // the token ends the path
        {"//h/@@a/@@b/c.kvd", "//h/c.kvd"},
        {"//h/@@/a.kvd", "//h/a.kvd"},
        {"http://h/data/@@t?x=1/y", "http://h/data/y"},
        {"//h:80/slides/a.kvd", "//h:80/slides/a.kvd"},
        {"/local/a@@b.tif", "/local/a@@b.tif"}, // not a segment of its own
        {"File //h/@@T open failed", "File //h open failed"},
        {"//h/@@T/a.kvd|http://d/@@U/x", "//h/a.kvd|http://d/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripAuthToken(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(GetFileName, AfterTheLastSeparatorOfEitherKind)
{
    EXPECT_EQ(GetFileName("/a/b/c.kvd"), "c.kvd");
    EXPECT_EQ(GetFileName("c:\\a\\b.kvd"), "b.kvd");
    EXPECT_EQ(GetFileName("//h:80/x\\y/z.kvd"), "z.kvd");
    EXPECT_EQ(GetFileName("plain"), "plain");
}

TEST(RebuildFilmStrip, OneTilePerWindowThatStaysInFormsOrder)
{
    ShellState state;
    shelltest::FakeFrame frame(state);
    auto* a = frame.addWindow("/s/a.kvd");
    auto* b = frame.addWindow("/s/b.kvd");
    auto* c = frame.addWindow("/s/c.kvd");
    a->caption_ = "First";
    a->thumb = QImage(4, 3, QImage::Format_RGB32);
    c->imagePath_ = "//h:80/dir/c-reported.kvd";
    b->unloading = true;

    RebuildFilmStrip(frame);
    ASSERT_EQ(frame.strip.itemCount(), 2);
    auto* first = frame.strip.items[0].get();
    auto* second = frame.strip.items[1].get();
    EXPECT_EQ(first->description, "First");
    EXPECT_EQ(first->picture.size(), QSize(4, 3));
    EXPECT_EQ(first->tagWindow, a);
    EXPECT_EQ(a->fsi, first);
    EXPECT_EQ(second->description, "c-reported.kvd");
    EXPECT_EQ(second->tagWindow, c);
    EXPECT_EQ(c->fsi, second);

    // A server's slide reads its caption or file name alone, like a local one.
    c->server = "h:8080";
    a->server = "h:8080";
    RebuildFilmStrip(frame);
    ASSERT_EQ(frame.strip.itemCount(), 2);
    EXPECT_EQ(frame.strip.items[0]->description, "First");
    EXPECT_EQ(frame.strip.items[1]->description, "c-reported.kvd");
}

TEST(ReopenPath, ALocalSlideByItsPathAServersByItsWholeAddress)
{
    ShellState state;
    shelltest::FakeFrame frame(state);
    auto* local = frame.addWindow("slides/../a.tif");
    local->imagePath_ = "/data/a.tif";
    EXPECT_EQ(ReopenPath(*local), "/data/a.tif");
    auto* served = frame.addWindow("http://h:8080/a.tif");
    served->imagePath_ = "/a.tif";
    served->server = "h:8080";
    EXPECT_EQ(ReopenPath(*served), "http://h:8080/a.tif");
    served->tag_.clear();
    EXPECT_EQ(ReopenPath(*served), "//h:8080/a.tif");
}

} // namespace
