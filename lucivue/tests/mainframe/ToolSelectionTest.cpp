// The mouse tool chosen in the frame holds for every open image window, with one checked tool
// item, the tool's button pressed on each toolbar that has it, and its name in panel 6.
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"

namespace {

using mainframe::ToolbarId;

// Drives the frame's tool commands and checks that one choice shows alike in the open windows'
// navigation mode, the menu check marks, the Standard and Clinical toolbars and panel 6. A fake
// extraction window is placed among the frame's neighbours, so tests can steer and watch the
// selection flags. One parameterised test runs the same checks over a table of tools, and the
// single tests take the special cases. The list below is what checkedTools goes through, so a tool
// item missing from it could stay checked unnoticed.
const char* const kToolItems[] = {
    "mnuPopupAutopan",     "mnuPopupPan",   "mnuPopupZoom",      "mnuPopupPen",
    "mnuPopupNegativePen", "mnuPopupRuler", "mnuPopupRectangle", "mnuPopupEllipse",
    "mnuPopupArrow",       "mnuPopupExtract", "mnuPopupReport",
};

// An extraction window that only holds its two flags.
class FakeExtractWindow : public imagewindow::ExtractWindowApi {
public:
    // Reports itself as loaded from the start, so the frame finds an extraction window without one
    // being opened.
    bool isLoaded() const override { return true; }
    bool bImageExtractAct() const override { return active; }
    bool bImageExtractSel() const override { return selecting; }
    void setImageExtractSel(bool value) override { selecting = value; }

    // Set by a test to pretend that an extraction is running; nothing in the fake changes it.
    bool active = false;
    // Written by the frame through setImageExtractSel and read by the tests to see whether area
    // selection is on.
    bool selecting = false;
};

// Adds to the frame fixture an extraction window that the tests can reach, and helpers that read
// the tool state back from menu and toolbars.
class ToolSelectionTest : public fixture::FrameTest {
protected:
    // The enabling rules decide alone here, also for commands this build does not have yet.
    ToolSelectionTest() { lockMissingCommands = false; }
    // The frame is made without loading it, so that the fake is in place before Load runs.
    void SetUp() override
    {
        FrameTest::SetUp();
        auto extractWindow = std::make_unique<FakeExtractWindow>();
        // The plain pointer is taken before ownership moves to the frame's neighbours; it stays
        // usable only as long as they keep the fake.
        extract = extractWindow.get();
        makeFrame(false);
        frame->neighbours.extract = std::move(extractWindow);
        frame->Load();
        frame->show();
    }

    // A failed ASSERT here leaves only this helper, and the calling test goes on.
    void trigger(const char* item)
    {
        QAction* action = frame->menuItem(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        // The commands do not look at their item's enabled state; which items are offered is
        // decided elsewhere.
        action->setEnabled(true);
        action->trigger();
    }

    // The tool items that carry a check mark.
    std::vector<std::string> checkedTools() const
    {
        // Names come in the order of kToolItems. Comparing the result with a one-element list
        // proves both that the tool is checked and that no other listed one is.
        std::vector<std::string> checked;
        for (const char* name : kToolItems) {
            const QAction* action = frame->menuItem(QString::fromLatin1(name));
            if (action && action->isChecked())
                checked.emplace_back(name);
        }
        return checked;
    }

    // False stands for a button that is not pressed and also for one the toolbar does not have.
    // Where the difference matters, a test asks toolbarButton itself.
    bool pressed(ToolbarId toolbar, const char* key) const
    {
        const QAction* button = frame->toolbarButton(toolbar, QString::fromLatin1(key));
        return button && button->isChecked();
    }

    FakeExtractWindow* extract = nullptr;
};

TEST_F(ToolSelectionTest, RulerReachesEveryWindowAndBothToolbars)
{
    std::vector<imagewindow::ImageWindow*> windows{openSlide("a.tif"), openSlide("b.tif"), openSlide("c.tif")};
    for (auto* window : windows)
        ASSERT_NE(window, nullptr);
    // The middle window is made active, so the ones opened before and after it show that the tool
    // reaches inactive windows too.
    frame->mdiArea()->setActiveSubWindow(windows[1]->subWindow());

    trigger("mnuPopupRuler");

    for (auto* window : windows)
        EXPECT_EQ(window->control().NavigationMode(), pindral::nmRuler);
    EXPECT_EQ(checkedTools(), std::vector<std::string>{"mnuPopupRuler"});
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Ruler"));
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Ruler"));
    EXPECT_EQ(frame->statusPanelText(6), QStringLiteral("RULER"));
}

// One row of the table: the menu item, the mode and panel text it must lead to, the key of its
// toolbar button, and whether that button is expected to be pressed on the Clinical toolbar.
struct ToolCase {
    const char* item;
    pindral::EnumNavModes mode;
    const char* statusText;
    const char* button;
    bool onClinical;
};

// GoogleTest finds this by argument type and names the item in a failure, where it would otherwise
// print the bytes of the struct.
void PrintTo(const ToolCase& tool, std::ostream* out) { *out << tool.item; }

// Joins the fixture and its helpers with the table row, which GetParam returns.
class ToolSelectionTableTest : public ToolSelectionTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolSelectionTableTest, EachToolSetsModeCheckTextAndButtons)
{
    const ToolCase tool = GetParam();
    imagewindow::ImageWindow* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    // Start from another tool so that every change is visible.
    trigger(tool.item == std::string("mnuPopupArrow") ? "mnuPopupPen" : "mnuPopupArrow");

    trigger(tool.item);

    EXPECT_EQ(window->control().NavigationMode(), tool.mode);
    EXPECT_EQ(checkedTools(), std::vector<std::string>{tool.item});
    EXPECT_EQ(frame->statusPanelText(6), QString::fromLatin1(tool.statusText));
    EXPECT_TRUE(pressed(ToolbarId::Standard, tool.button));
    // For a tool such as Zoom, with onClinical false, this demands that no pressed button of that
    // key is found there.
    EXPECT_EQ(pressed(ToolbarId::Clinical, tool.button), tool.onClinical);
    // The flag must be on for the area selection of Extract and off for each other tool in the
    // table.
    EXPECT_EQ(extract->selecting, tool.mode == pindral::nmSelectArea);
}

// Autopan is not in the table because it does not become the current tool; it has its own test.
// The test names drop the eight characters of "mnuPopup", so "mnuPopupNegativePen" runs as
// "NegativePen".
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolSelectionTableTest,
    ::testing::Values(ToolCase{"mnuPopupPan", pindral::nmPan, "PAN", "Pan", true},
                      ToolCase{"mnuPopupZoom", pindral::nmZoom, "ZOOM", "Zoom", false},
                      ToolCase{"mnuPopupPen", pindral::nmPen, "PEN", "Pen", true},
                      ToolCase{"mnuPopupNegativePen", pindral::nmNegativePen, "NEGATIVE PEN", "NegativePen", false},
                      ToolCase{"mnuPopupRuler", pindral::nmRuler, "RULER", "Ruler", true},
                      ToolCase{"mnuPopupRectangle", pindral::nmRectangle, "RECTANGLE", "Rectangle", true},
                      ToolCase{"mnuPopupEllipse", pindral::nmEllipse, "ELLIPSE", "Ellipse", false},
                      ToolCase{"mnuPopupArrow", pindral::nmArrow, "ARROW", "Arrow", true},
                      ToolCase{"mnuPopupReport", pindral::nmReport, "REPORT", "Report", true},
                      ToolCase{"mnuPopupExtract", pindral::nmSelectArea, "EXTRACT", "ExtractRegion", true}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.item).substr(8); });

// Pen has a button on both toolbars, Zoom only on Standard. Choosing Zoom therefore releases Pen
// on Standard but leaves it pressed on Clinical, although the menu has moved on.
TEST_F(ToolSelectionTest, ZoomLeavesTheClinicalToolbarsButtonPressed)
{
    trigger("mnuPopupPen");
    trigger("mnuPopupZoom");

    EXPECT_TRUE(pressed(ToolbarId::Standard, "Zoom"));
    EXPECT_FALSE(pressed(ToolbarId::Standard, "Pen"));
    EXPECT_EQ(frame->toolbarButton(ToolbarId::Clinical, QStringLiteral("Zoom")), nullptr);
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Pen"));
    EXPECT_EQ(checkedTools(), std::vector<std::string>{"mnuPopupZoom"});
}

TEST_F(ToolSelectionTest, ExtractDuringAnExtractionChangesNothing)
{
    imagewindow::ImageWindow* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    trigger("mnuPopupRectangle");
    // Set only after Rectangle has been chosen, so there is a known tool that the refused command
    // has to leave in place.
    extract->active = true;

    trigger("mnuPopupExtract");

    EXPECT_EQ(window->control().NavigationMode(), pindral::nmRectangle);
    EXPECT_EQ(checkedTools(), std::vector<std::string>{"mnuPopupRectangle"});
    EXPECT_EQ(frame->statusPanelText(6), QStringLiteral("RECTANGLE"));
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Rectangle"));
    EXPECT_FALSE(pressed(ToolbarId::Standard, "ExtractRegion"));
    EXPECT_FALSE(extract->selecting);
}

TEST_F(ToolSelectionTest, PanAfterExtractEndsTheExtractionSelection)
{
    trigger("mnuPopupExtract");
    // Without this the check after Pan would also pass if Extract had never switched the selection
    // on.
    ASSERT_TRUE(extract->selecting);

    trigger("mnuPopupPan");

    EXPECT_FALSE(extract->selecting);
    EXPECT_EQ(checkedTools(), std::vector<std::string>{"mnuPopupPan"});
}

// Autopan is triggered like a tool item but acts as a command of its own: Pen stays checked, in
// force and named in the panel.
TEST_F(ToolSelectionTest, AutopanKeepsTheCurrentTool)
{
    imagewindow::ImageWindow* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    frame->mdiArea()->setActiveSubWindow(window->subWindow());
    trigger("mnuPopupPen");

    trigger("mnuPopupAutopan");

    EXPECT_EQ(checkedTools(), std::vector<std::string>{"mnuPopupPen"});
    EXPECT_EQ(window->control().NavigationMode(), pindral::nmPen);
    EXPECT_EQ(frame->statusPanelText(6), QStringLiteral("PEN"));
}

TEST_F(ToolSelectionTest, AWindowOpenedLaterIsNotChangedUntilTheNextCommand)
{
    trigger("mnuPopupEllipse");
    imagewindow::ImageWindow* late = openSlide("late.tif");
    ASSERT_NE(late, nullptr);
    // Read before the next command, since afterwards the window's starting mode is gone. Ellipse
    // is already chosen in the frame at this point, yet the new window starts in pan mode.
    const pindral::EnumNavModes initial = late->control().NavigationMode();

    trigger("mnuPopupArrow");

    EXPECT_EQ(initial, pindral::nmPan);
    EXPECT_EQ(late->control().NavigationMode(), pindral::nmArrow);
}

TEST_F(ToolSelectionTest, ClinicalPanButtonSelectsThePanTool)
{
    imagewindow::ImageWindow* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    // Starts from Pen, so that both the pressing of Pan and the release of Pen on the Clinical
    // toolbar are visible changes.
    trigger("mnuPopupPen");
    QAction* pan = frame->toolbarButton(ToolbarId::Clinical, QStringLiteral("Pan"));
    ASSERT_NE(pan, nullptr);

    // Goes through the button itself and not the menu item, so the menu check mark and the
    // Standard toolbar have to follow from there.
    pan->trigger();

    EXPECT_EQ(window->control().NavigationMode(), pindral::nmPan);
    EXPECT_EQ(checkedTools(), std::vector<std::string>{"mnuPopupPan"});
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Pan"));
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Pan"));
    EXPECT_FALSE(pressed(ToolbarId::Clinical, "Pen"));
    EXPECT_EQ(frame->statusPanelText(6), QStringLiteral("PAN"));
}

} // namespace
