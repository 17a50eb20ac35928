// The parameter value editors and the algorithm list: the drop-down slider's steps and its
// commit when it closes, the check list's substring checks and its OK and Cancel, and the rows of
// a machine's registered plug-ins as the framework can load them.
#include "AnalysisTestSupport.h"

#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QSlider>
#include <QTreeWidget>

#include "analysis/AlgorithmListDialog.h"
#include "analysis/ParameterEditors.h"

namespace {

using namespace analysis_test;
using analysis::PropertyItem;

// Tests the editors at two levels: some are built alone and driven through their controls, others
// are opened from a parameter row or a button of the analysis window. Values are then checked in
// the row and, where an algorithm is loaded, in the algorithm too. Modal dialogs run inside the
// call that opens them, so their handlers are queued beforehand and must close the dialog for the
// test to go on.
class Editors : public AnalysisTest {};

TEST_F(Editors, DropSliderShowsStepTimesPositionAndCommitsWhenItCloses)
{
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    w.show();
    // "Image Zoom" of the framework: 0 to 1 in steps of 0.01.
    PropertyItem* zoom = w.PropertiesListParameters->item(4);
    ASSERT_TRUE(zoom->EditorButton());
    w.PropertiesListParameters->pressEditorButton(zoom);
    ASSERT_TRUE(w.lastDropSlider_);
    analysis::AlgorithmDropSlider& slider = *w.lastDropSlider_;
    // The slider counts steps, not values: a range of 1 in steps of 0.01 gives positions 0 to 100.
    EXPECT_EQ(slider.Slider1->maximum(), 100);
    // Replacing the multiplier after opening shows that the value is worked out at each move: 70 ×
    // 0.005 = 0.35, where the original step would give 0.70.
    slider.SliderMultiplier = 0.005; // the step as the editor knows it
    slider.Slider1->setValue(70);
    EXPECT_DOUBLE_EQ(zoom->Value().toDouble(), 0.35);
    // Closing commits the row to the algorithm.
    slider.close();
    // Lets any work posted by the close run before the algorithm is read. The slider reference is
    // not used again after the close.
    QCoreApplication::processEvents();
    // Row 4 of the list is Parameter(3) of the algorithm: list rows count from 1, as the item(1)
    // calls below show, and the parameter index is one lower.
    EXPECT_DOUBLE_EQ(w.m_CurrentAlgorithm()->Parameter(3).value(zelt::parameter::kValue).toDouble(), 0.35);
    EXPECT_DOUBLE_EQ(w.ImageZoomParam, 0.35);
}

TEST_F(Editors, DropSliderStepOfAHalfAtSevenShowsThreeAndAHalf)
{
    analysis::PropertyList list;
    PropertyItem* item = list.addItem(QStringLiteral("p"), analysis::kPropNumber, 0);
    int commits = 0;
    // Built without a window; the callback takes the place of the commit to an algorithm and
    // counts its calls.
    auto* slider = new analysis::AlgorithmDropSlider(nullptr, [&](PropertyItem* edited) {
        EXPECT_EQ(edited, item);
        ++commits;
    });
    // The row and the multiplier must be set before the slider moves, because a move writes
    // straight into the row: 7 × 0.5 = 3.5.
    slider->PropItem = item;
    slider->SliderMultiplier = 0.5;
    slider->Slider1->setRange(0, 20);
    slider->Slider1->setValue(7);
    EXPECT_DOUBLE_EQ(item->Value().toDouble(), 3.5);
    // The slider was never shown or closed, so this checks that destroying it commits the row as
    // well, and only once.
    delete slider;
    EXPECT_EQ(commits, 1);
}

TEST_F(Editors, DropSliderClosesWhenTheButtonIsReleasedOnItsGroove)
{
    analysis::PropertyList list;
    PropertyItem* item = list.addItem(QStringLiteral("p"), analysis::kPropNumber, 0);
    int commits = 0;
    // A QPointer turns null if the slider deletes itself on closing, so the later checks do not
    // touch a dead object.
    QPointer<analysis::AlgorithmDropSlider> slider = new analysis::AlgorithmDropSlider(nullptr, [&](PropertyItem*) {
        ++commits;
    });
    slider->PropItem = item;
    slider->SliderMultiplier = 0.5;
    slider->Slider1->setRange(0, 20);
    slider->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(slider));
    // A click on the groove far from the handle moves it a page, then the release closes it.
    QSlider& groove = *slider->Slider1;
    // The handle starts at the minimum, so a point 3 pixels from the right edge lies on the
    // groove. The click sends press and release together.
    QTest::mouseClick(&groove, Qt::LeftButton, {}, QPoint(groove.width() - 3, groove.height() / 2));
    EXPECT_EQ(commits, 1);
    // Only "above zero" is asked, since the distance a groove click moves the handle depends on
    // the page step and the style.
    EXPECT_GT(item->Value().toDouble(), 0.0);
    if (slider)
        EXPECT_FALSE(slider->isVisible());
    // Deleting is harmless if the pointer is already null. If the slider is merely hidden, its
    // destruction must not commit a second time.
    delete slider.data();
    EXPECT_EQ(commits, 1);
}

TEST_F(Editors, CheckListChecksBySubstringAndRebuildsItsValue)
{
    analysis::AlgorithmCheckList checkList;
    for (const char* caption : {"A", "AB", "B", "C"})
        checkList.AddItem(QString::fromLatin1(caption));
    checkList.Value = QStringLiteral("AB|");
    // Called directly, without showing the dialog, to turn Value into checks. A caption is checked
    // when it occurs anywhere in Value, so "AB|" checks A, AB and B but not C.
    checkList.Form_Activate();
    std::vector<bool> checks;
    for (const auto& item : checkList.PropertiesList1->items())
        checks.push_back(item->Checked());
    EXPECT_EQ(checks, (std::vector<bool>{true, true, true, false}));
    checkList.cmdNone->click();
    // C is checked before AB, yet the result is "AB|C|": the value is rebuilt in list order, not
    // in the order of the checks.
    checkList.PropertiesList1->item(4)->setChecked(true);
    checkList.PropertiesList1->item(2)->setChecked(true);
    checkList.cmdOk->click();
    EXPECT_TRUE(checkList.bOk);
    EXPECT_EQ(checkList.Value, QStringLiteral("AB|C|"));

    analysis::AlgorithmCheckList cancelled;
    cancelled.AddItem(QStringLiteral("A"));
    cancelled.Value = QString();
    cancelled.Form_Activate();
    EXPECT_FALSE(cancelled.PropertiesList1->item(1)->Checked());
    // Checks everything before Cancel, so an unchanged Value proves that the checks are copied out
    // only on OK.
    cancelled.cmdAll->click();
    cancelled.cmdCancel->click();
    EXPECT_FALSE(cancelled.bOk);
    EXPECT_EQ(cancelled.Value, QString());
}

// The check list has no default button: Enter in the list changes no check and closes nothing;
// Enter on a button presses that button.
TEST_F(Editors, EnterInTheCheckListPressesOnlyAFocusedButton)
{
    analysis::AlgorithmCheckList checkList;
    for (const char* caption : {"A", "B"})
        checkList.AddItem(QString::fromLatin1(caption));
    checkList.Value = QStringLiteral("B|");
    // Here showing the dialog fills the checks; the test does not call Form_Activate itself.
    checkList.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checkList));
    // Puts the focus in the list, so that a default button, if there were one, would be pressed by
    // Enter and close the dialog.
    checkList.PropertiesList1->setFocus();
    QTest::keyClick(checkList.PropertiesList1, Qt::Key_Return);
    EXPECT_TRUE(checkList.isVisible());
    EXPECT_FALSE(checkList.PropertiesList1->item(1)->Checked());
    EXPECT_TRUE(checkList.PropertiesList1->item(2)->Checked());
    checkList.cmdOk->setFocus();
    QTest::keyClick(checkList.cmdOk, Qt::Key_Return);
    EXPECT_FALSE(checkList.isVisible());
    EXPECT_TRUE(checkList.bOk);
    EXPECT_EQ(checkList.Value, QStringLiteral("B|"));
}

TEST_F(Editors, MultipleSelectionParameterOpensTheCheckListOrSaysItHasNoValues)
{
    // Two parameters of type 5, multiple selection: one with three strings and R preselected, one
    // with no strings at all. They follow the algorithm's own parameters, so they are the last two
    // rows, n - 1 and n.
    env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS",
                    std::string("<ZeltParameter><Name>Channels</Name><Type>5</Type><Value>R|</Value>"
                                "<StringList>R|G|B|</StringList><Visible>True</Visible><ReadOnly>False</ReadOnly>"
                                "</ZeltParameter><ZeltParameter><Name>Empty</Name><Type>5</Type><Value></Value>"
                                "<StringList></StringList><Visible>True</Visible><ReadOnly>False</ReadOnly>"
                                "</ZeltParameter>"));
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    const int n = w.PropertiesListParameters->count();
    PropertyItem* channels = w.PropertiesListParameters->item(n - 1);
    ASSERT_EQ(channels->Caption(), QStringLiteral("Channels"));
    dialogs.queueDialog([](QDialog& d) {
        auto& checkList = dynamic_cast<analysis::AlgorithmCheckList&>(d);
        EXPECT_EQ(checkList.windowTitle(), QStringLiteral("Select Items for Channels"));
        EXPECT_TRUE(checkList.PropertiesList1->item(1)->Checked());
        // Adds B, the third string, to the preselected R, which makes the value "R|B|".
        checkList.PropertiesList1->item(3)->setChecked(true);
        checkList.cmdOk->click();
    });
    w.PropertiesListParameters->pressEditorButton(channels);
    EXPECT_EQ(channels->Value().toString(), QStringLiteral("R|B|"));
    EXPECT_EQ(w.m_CurrentAlgorithm()->getParameterByName(QStringLiteral("Channels")).value(zelt::parameter::kValue),
              QStringLiteral("R|B|"));
    // A multiple-selection value is never typed in place.
    bool cancel = false;
    // The slot answers through the reference argument, so cancel already holds its decision when
    // the emit returns.
    emit w.PropertiesListParameters->editStarting(channels, cancel);
    EXPECT_TRUE(cancel);

    // No dialog is queued for this press: a parameter without strings must lead to the message
    // alone.
    w.PropertiesListParameters->pressEditorButton(w.PropertiesListParameters->item(n));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Parameter 'Empty' has no values"));
}

TEST_F(Editors, AlgorithmListRowsForMissingIncompatibleAndGoodPlugins)
{
    const QString missing = QString::fromStdString(env.path("gone/Missing.so").string());
    // The expected table below relies on this order, as the rows appear in the order of
    // registration, not sorted by title.
    registerAlgorithm("Missing", missing);
    registerAlgorithm("Newer", fixturePlugin("ZeltNewerVersion"));
    registerAlgorithm("Broken", fixturePlugin("ZeltNotAPlugin"));
    registerAlgorithm("Test", fixturePlugin("ZeltTestAlgorithm"));
    analysis::AnalysisWindow& w = openWindow();
    // Built directly and never run modally, so its rows and buttons can be examined at leisure.
    // The window passed in is the one that receives the chosen algorithm.
    analysis::AlgorithmListDialog list(*frame, &w);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Select an Algorithm"));
    ASSERT_EQ(list.lstAlgorithms->topLevelItemCount(), 4);
    struct Row {
        const char* title;
        const char* version;
        const char* description;
        const char* tag;
    } rows[] = {
        {"Missing", "", "ERROR: FILE NOT FOUND", "invalid"},
        {"Newer", "", "ERROR: INCOMPATIBLE VERSION", "invalid"},
        {"Broken", "", "ERROR: UNABLE TO LOAD ALGORITHM", "invalid"},
        {"Test", "1.0", "", "valid"},
    };
    for (int i = 0; i < 4; ++i) {
        QTreeWidgetItem* item = list.lstAlgorithms->topLevelItem(i);
        EXPECT_EQ(item->text(0), QString::fromLatin1(rows[i].title));
        EXPECT_EQ(item->text(1), QString::fromLatin1(rows[i].version));
        EXPECT_EQ(item->text(2), QString::fromLatin1(rows[i].description));
        EXPECT_EQ(analysis::AlgorithmListDialog::rowTag(item), QString::fromLatin1(rows[i].tag));
        // The path column is filled for rows that cannot be loaded too, so the user can see which
        // file an error is about.
        EXPECT_FALSE(item->text(3).isEmpty());
    }
    EXPECT_EQ(list.lstAlgorithms->topLevelItem(0)->text(3), missing);
    // The first row is invalid: Select starts disabled; a double click on it does nothing.
    EXPECT_FALSE(list.cmdSelect->isEnabled());
    emit list.lstAlgorithms->itemDoubleClicked(list.lstAlgorithms->topLevelItem(0), 0);
    EXPECT_TRUE(w.m_AlgorithmDllPath.isEmpty());
    list.lstAlgorithms->setCurrentItem(list.lstAlgorithms->topLevelItem(3));
    EXPECT_TRUE(list.cmdSelect->isEnabled());
    // Select hands the plug-in to the window, so the path that was empty after the double click is
    // now set.
    list.cmdSelect->click();
    EXPECT_EQ(w.m_AlgorithmDllPath, fixturePlugin("ZeltTestAlgorithm"));
    EXPECT_FALSE(frame->state.gAlgorithmListCancelled);
}

// The list opens centred on the screen, wherever the frame is; its store button opens the
// store page that the settings name.
TEST_F(Editors, TheAlgorithmListOpensCentredAndItsStoreButtonOpensTheSetPage)
{
    registerAlgorithm("Test", fixturePlugin("ZeltTestAlgorithm"));
    analysis::AnalysisWindow& w = openWindow();
    frame->showNormal();
    // A small frame near the corner has its centre at about (160, 140), so a dialog centred on the
    // frame would be told apart from one centred on a larger screen.
    frame->setGeometry(10, 40, 300, 200);
    frame->settings().WriteSetting(QStringLiteral("Analysis"), QStringLiteral("AppStoreURL"),
                                   QStringLiteral("https://store.example.test/algorithms"));
    // Has to exist before the store button is clicked, so that the address ends up here.
    fixture::UrlCatcher catcher;
    QPoint centre;
    dialogs.queueDialog([&](QDialog& d) {
        auto& list = dynamic_cast<analysis::AlgorithmListDialog&>(d);
        // Measured while the dialog is open and already placed; the comparison follows once it has
        // closed.
        centre = list.geometry().center();
        QTest::mouseClick(list.cmdAppStore, Qt::LeftButton);
        list.cmdCancel->click();
    });
    click(w.cmdChooseAlgorithm);
    const QPoint screen = frame->screen()->availableGeometry().center();
    // Within the width of a window frame.
    EXPECT_LE((centre - screen).manhattanLength(), 6) << centre.x() << "," << centre.y();
    EXPECT_EQ(catcher.last(), QUrl(QStringLiteral("https://store.example.test/algorithms")));
}

TEST_F(Editors, CancellingTheAlgorithmListChangesNothing)
{
    registerAlgorithm("Test", fixturePlugin("ZeltTestAlgorithm"));
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    // The row count shows whether cancelling reloaded or emptied the parameter list.
    const int rows = w.PropertiesListParameters->count();
    dialogs.queueDialog([](QDialog& d) { dynamic_cast<analysis::AlgorithmListDialog&>(d).cmdCancel->click(); });
    click(w.cmdChooseAlgorithm);
    EXPECT_TRUE(frame->state.gAlgorithmListCancelled);
    EXPECT_EQ(w.m_AlgorithmDllPath, fixturePlugin("ZeltTestAlgorithm"));
    EXPECT_EQ(w.PropertiesListParameters->count(), rows);
}

TEST_F(Editors, EscapeInTheAlgorithmListIsCancelEvenAfterAnEarlierSelect)
{
    // Registered first so that the row selected at the start is loadable, which lets Enter act as
    // Select in the first opening.
    registerAlgorithm("Test", fixturePlugin("ZeltTestAlgorithm"));
    registerAlgorithm("Missing", QString::fromStdString(env.path("gone/Missing.so").string()));
    analysis::AnalysisWindow& w = openWindow();
    dialogs.queueDialog([](QDialog& d) {
        auto& list = dynamic_cast<analysis::AlgorithmListDialog&>(d);
        ASSERT_TRUE(list.cmdSelect->isEnabled());
        QTest::keyClick(list.lstAlgorithms, Qt::Key_Return);
    });
    click(w.cmdChooseAlgorithm);
    // The flag must be false here, or finding it true after Escape would prove nothing.
    ASSERT_FALSE(frame->state.gAlgorithmListCancelled);
    ASSERT_EQ(w.m_AlgorithmDllPath, fixturePlugin("ZeltTestAlgorithm"));

    // Set inside the handler: if the second dialog never opened, the checks in there would be
    // skipped without notice.
    bool shown = false;
    dialogs.queueDialog([&shown](QDialog& d) {
        auto& list = dynamic_cast<analysis::AlgorithmListDialog&>(d);
        ASSERT_EQ(list.lstAlgorithms->topLevelItemCount(), 2);
        // Every row, loadable or not, carries the plug-in mark.
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(list.lstAlgorithms->topLevelItem(i)->icon(0).isNull()) << i;
        shown = true;
        QTest::keyClick(list.lstAlgorithms, Qt::Key_Escape);
    });
    click(w.cmdChooseAlgorithm);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(frame->state.gAlgorithmListCancelled);
    // Escape leaves the algorithm from the first opening in place.
    EXPECT_EQ(w.m_AlgorithmDllPath, fixturePlugin("ZeltTestAlgorithm"));
}

} // namespace
