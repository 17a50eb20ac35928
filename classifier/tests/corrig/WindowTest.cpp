/*
 * Pins the arithmetic by which a Window is grown, aligned and clipped to an image, and the reading
 * of window lists from text such as 100x80+10+20, the size followed by the offsets.
 */
#include "classifier/corrig/Window.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::Window;

TEST(CorrigWindow, GrowAlignAndClip)
{
    Window w{10, 20, 1, 100, 80, 2};
    w.grow(96, 4000, 4000);
    EXPECT_EQ(w, (Window{0, 0, 1, 206, 196, 2}));
    Window corner{3950, 3950, 0, 100, 80, 0};
    corner.grow(96, 4000, 4000);
    EXPECT_EQ(corner, (Window{3854, 3854, 0, 146, 146, 0}));

    // The left edge moves from 100 down to 96 and the width gains those 4, so the right edge stays
    // at 110.
    Window a{100, 96, 0, 10, 10, 0};
    a.align(8);
    EXPECT_EQ(a, (Window{96, 96, 0, 14, 10, 0}));
    EXPECT_EQ(thrownMessage<Corrig::TilerException>([&] { a.align(0); }),
              "Window::align() called with invalid alignment 0");
    // A refused grow must leave the window as it was.
    for (Window outside : {Window{4000, 0, 0, 10, 10, 0}, Window{-20, 0, 0, 10, 10, 0}, Window{0, 0, 0, 0, 10, 0}}) {
        const Window before = outside;
        EXPECT_THROW(outside.grow(5, 4000, 4000), Corrig::TilerException) << Corrig::windowText(before);
        EXPECT_EQ(outside, before);
    }

    // The left edge is not cut: x -5 stays and the width becomes 100 + 5 = 105. A window wholly
    // outside turns into the default Window.
    const std::pair<Window, Window> clips[] = {
        {Window{90, 10, 0, 20, 20, 3}, Window{90, 10, 0, 10, 20, 3}},
        {Window{100, 10, 0, 20, 20, 3}, Window{}},
        {Window{-5, 0, 0, 200, 50, 1}, Window{-5, 0, 0, 105, 50, 1}},
    };
    for (auto [window, expected] : clips) {
        Corrig::clipWindow(window, 100, 100);
        EXPECT_EQ(window, expected);
    }
}

TEST(CorrigWindow, ParseWindowListTable)
{
    // An entry that lacks an offset or has a capital X is dropped, yet axb+c+d yields a default
    // Window.
    const std::pair<std::string, std::vector<Window>> cases[] = {
        {"100x80+10+20,50x50+0+0", {Window{10, 20, 0, 100, 80, 0}, Window{0, 0, 0, 50, 50, 0}}},
        {"100x80+10,100X80+1+2,abc", {}},
        {"100x80+10+20,,7x7+1+1", {Window{10, 20, 0, 100, 80, 0}, Window{1, 1, 0, 7, 7, 0}}},
        {"axb+c+d", {Window{}}},
        {" 100x80+-5+3", {Window{-5, 3, 0, 100, 80, 0}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        // The entry put in beforehand shows that the list is replaced, not extended.
        std::vector<Window> windows{Window{1, 1, 1, 1, 1, 1}};
        Corrig::parseWindowList(text, windows);
        EXPECT_EQ(windows, expected) << text;
    }
    EXPECT_EQ(Corrig::windowText(Window{10, 20, 0, 100, 80, 0}), "100x80+10+20");
}
