// The analysis window's parameters list over a real algorithm object: rows by parameter type with
// their bounds, read-only rows, list rows holding the chosen index, the rows that depend on the
// region of analysis, and the load errors with the window back in its state without algorithm.
#include "AnalysisTestSupport.h"

#include <limits>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QSlider>
#include <QWheelEvent>
#include <QRadioButton>
#include <QScreen>
#include <QHeaderView>
#include <QFontMetrics>

#include "pindral/control/CPindric.h"

namespace {

using namespace analysis_test;
using analysis::PropertyItem;

// Builds the XML of one parameter, in the form ZELT_FIXTURE_EXTRA_PARAMETERS takes; several are
// simply joined end to end. Numbers are passed as text so that an empty string can stand for a
// bound or step that is not given. Nothing is escaped, so an argument must not contain '<' or '&'.
// In strings, a '|' ends an entry instead of separating two: "DAB|HEM|" is two entries.
std::string parameter(const char* name, int type, const char* value, const char* strings, const char* min,
                      const char* max, const char* step, bool readOnly = false, bool visible = true)
{
    return std::string("<ZeltParameter><Name>") + name + "</Name><Description>d</Description><Type>" +
           std::to_string(type) + "</Type><Value>" + value + "</Value><StringList>" + strings +
           "</StringList><Min>" + min + "</Min><Max>" + max + "</Max><Step>" + step +
           "</Step><Required>False</Required><HasDependents>False</HasDependents><Visible>" +
           (visible ? "True" : "False") + "</Visible><ReadOnly>" + (readOnly ? "True" : "False") +
           "</ReadOnly></ZeltParameter>";
}

// Finds a parameters row by its exact caption, taking the first match. The pointer is borrowed
// from the list, so look the row up again after another algorithm is loaded. A missing caption is
// recorded with ADD_FAILURE because gtest's ASSERT macros need a function returning void.
PropertyItem* row(analysis::AnalysisWindow& w, const QString& caption)
{
    for (const auto& item : w.PropertiesListParameters->items())
        if (item->Caption() == caption)
            return item.get();
    ADD_FAILURE() << "no row " << caption.toStdString();
    static PropertyItem* none = nullptr;
    return none;
}

class ParameterList : public AnalysisTest {};

// Covers one row per kind of parameter. The extra parameters are put in the environment before
// LoadAlgorithm, which fills both lists, and they leave the fixture's own first four rows at
// positions 1 to 4.
TEST_F(ParameterList, RowsFollowTheParameterTypes)
{
    // The number after the name decides the form of the row: 0 and 1 are numbers, 2 text, 3
    // yes/no, 4 a list whose value is an index, 5 a text row with an editor button, and 6 a list
    // whose value is the string itself.
    env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS",
                    parameter("Step Zero", 0, "5", "", "0", "10", "0") +
                        parameter("Only Max", 1, "1.5", "", "", "4", "2.5") +
                        parameter("Fixed", 0, "3", "", "3", "3", "1") +
                        parameter("Locked", 2, "text", "", "", "", "", true) +
                        parameter("Enabled", 3, "True", "", "", "", "") +
                        parameter("Mode", 4, "2", "Fast|Slow|Exact|", "", "", "") +
                        parameter("Stain", 6, "HEM", "DAB|HEM|", "", "", "") +
                        parameter("Channels", 5, "R|", "R|G|B|", "", "", "") +
                        parameter("Hidden", 2, "x", "", "", "", "", false, false));
    analysis::AnalysisWindow& w = openWindow();
    EXPECT_EQ(w.statusText(), QStringLiteral("No Algorithm Selected"));
    EXPECT_FALSE(w.cmdAnalyzeCancel->isEnabled());
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    EXPECT_EQ(w.lblAlgorithmInputs->text(), QStringLiteral("'Zelt Test Algorithm'  Parameters"));
    // Parameters that are not visible are counted too: "Hidden" keeps its row and is merely marked
    // invisible. Items are numbered from 1.
    EXPECT_EQ(w.PropertiesListParameters->count(), w.m_CurrentAlgorithm()->propertyCount());
    EXPECT_EQ(w.PropertiesListParameters->item(1)->Caption(), QStringLiteral("View Width"));
    EXPECT_EQ(w.PropertiesListParameters->item(4)->Caption(), QStringLiteral("Image Zoom"));
    EXPECT_EQ(w.statusText(), QStringLiteral("Ready"));
    EXPECT_TRUE(w.cmdAnalyzeCancel->isEnabled());
    EXPECT_TRUE(w.cmdSaveMacro->isEnabled());

    // Both bounds: bounds and the editor button.
    PropertyItem* width = row(w, QStringLiteral("View Width"));
    EXPECT_EQ(width->DataType(), analysis::kPropNumber);
    EXPECT_EQ(width->LowerBound(), 0);
    EXPECT_EQ(width->UpperBound(), 2500);
    EXPECT_TRUE(width->EditorButton());
    // Step 0: no bounds, no button.
    PropertyItem* stepZero = row(w, QStringLiteral("Step Zero"));
    // The parameter does give 0 and 10 as its bounds; the step of 0 alone makes the row drop them.
    EXPECT_FALSE(stepZero->LowerBound().has_value());
    EXPECT_FALSE(stepZero->EditorButton());
    // One bound: bounds and an increment (rounded half to even), no button.
    PropertyItem* onlyMax = row(w, QStringLiteral("Only Max"));
    // The absent minimum becomes the lowest 32-bit integer, so the row still has a lower bound.
    // The step 2.5 lies midway between 2 and 3 and goes to the even 2; rounding halves upwards
    // would give 3.
    EXPECT_EQ(onlyMax->LowerBound(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(onlyMax->UpperBound(), 4);
    EXPECT_EQ(onlyMax->Increment(), 2);
    EXPECT_FALSE(onlyMax->EditorButton());
    // Equal bounds, or a read-only parameter: read-only and grey.
    for (const char* name : {"Fixed", "Locked"}) {
        // The two reach this state differently: "Fixed" is declared writable but has 3 as both
        // minimum and maximum, while "Locked" is a text parameter with its read-only flag set.
        PropertyItem* item = row(w, QString::fromLatin1(name));
        EXPECT_TRUE(item->ReadOnly()) << name;
        EXPECT_EQ(item->TextColor(), QColor(0x80, 0x80, 0x80)) << name;
        EXPECT_FALSE(item->EditorButton()) << name;
    }
    EXPECT_EQ(row(w, QStringLiteral("Enabled"))->DataType(), analysis::kPropYesNo);
    // A list row holds the 0-based index of the chosen string and shows the string.
    PropertyItem* mode = row(w, QStringLiteral("Mode"));
    EXPECT_EQ(mode->DataType(), analysis::kPropList);
    EXPECT_EQ(mode->entryCount(), 3);
    EXPECT_EQ(mode->Value().toInt(), 2);
    EXPECT_EQ(mode->displayText(), QStringLiteral("Exact"));
    PropertyItem* stain = row(w, QStringLiteral("Stain"));
    // SelectedEntry counts from 1, unlike Value: "HEM" is the second string of "DAB|HEM|", so its
    // entry is 2, while committing it from the list uses index 1.
    EXPECT_EQ(stain->SelectedEntry(), 2);
    EXPECT_EQ(stain->displayText(), QStringLiteral("HEM"));
    PropertyItem* channels = row(w, QStringLiteral("Channels"));
    // Though it comes with a string list, this type stays a text row, and its strings are reached
    // through the editor button.
    EXPECT_EQ(channels->DataType(), analysis::kPropText);
    EXPECT_TRUE(channels->EditorButton());
    EXPECT_FALSE(row(w, QStringLiteral("Hidden"))->Visible());
    // Outputs: one unchecked row per result title.
    ASSERT_EQ(w.PropertiesListOutputs->count(), 2);
    EXPECT_EQ(w.PropertiesListOutputs->item(1)->Caption(), QStringLiteral("Positive"));
    // LoadAlgorithm by itself leaves the outputs unchecked; they are found checked after the
    // algorithm is chosen through the Select Algorithm dialog.
    EXPECT_FALSE(w.PropertiesListOutputs->item(1)->Checked());
}

// Uses a long caption and a long list string to make both columns grow, then checks that the
// window holding them still fits the screen.
TEST_F(ParameterList, TheWindowShowsEveryParameterNameAndValueWhole)
{
    env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS",
                    parameter("Minimum Nucleus Area In Square Microns", 1, "12.5", "", "0", "1000", "0.5") +
                        parameter("Counterstain", 6, "Hematoxylin And Eosin", "Hematoxylin And Eosin|DAB|", "", "",
                                  ""));
    analysis::AnalysisWindow& w = openWindow();
    w.show();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    // Posted layout and resize events are delivered, and the window is painted once, before any
    // width is read; measuring earlier could see the sizes from before the rows were loaded.
    QCoreApplication::processEvents();
    (void)w.grab();
    analysis::PropertyList& list = *w.PropertiesListParameters;
    const QFontMetrics metrics(list.font());
    for (int i = 1; i <= list.count(); ++i) {
        const analysis::PropertyItem& item = *list.item(i);
        // The width of the text in the list's own font is the least a column needs; indentation
        // and margins come on top, hence "at least" and not "equal".
        EXPECT_GE(list.header()->sectionSize(0), metrics.horizontalAdvance(item.Caption())) << item.Caption().toStdString();
        EXPECT_GE(list.header()->sectionSize(1), metrics.horizontalAdvance(item.displayText()))
            << item.displayText().toStdString();
    }
    // frameGeometry includes the title bar and borders, and availableGeometry leaves out task bars
    // and the like, so the whole window has to be reachable.
    EXPECT_TRUE(w.screen()->availableGeometry().contains(w.frameGeometry()));
}

// Emits the list's editCommitted signal directly, so what is tested is the window's handling of a
// finished edit, without an editor widget taking part.
TEST_F(ParameterList, EditsReachTheAlgorithmAndListsCommitTheirCaption)
{
    env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS", parameter("Mode", 4, "0", "Fast|Slow|Exact|", "", "", "") +
                                                         parameter("Stain", 6, "DAB", "DAB|HEM|", "", "", ""));
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    // Reads the parameter from the algorithm object on every call, so a check made after a commit
    // sees what the algorithm holds and not what the row shows.
    auto algorithmValue = [&](const char* name) {
        return w.m_CurrentAlgorithm()->getParameterByName(QString::fromLatin1(name)).value(zelt::parameter::kValue);
    };
    // A list edit commits an entry index; the row then holds that index again.
    PropertyItem* mode = row(w, QStringLiteral("Mode"));
    emit w.PropertiesListParameters->editCommitted(mode, 1);
    EXPECT_EQ(mode->Value().toInt(), 1);
    EXPECT_EQ(algorithmValue("Mode").toInt(), 1);
    PropertyItem* stain = row(w, QStringLiteral("Stain"));
    emit w.PropertiesListParameters->editCommitted(stain, 1);
    // The same committed index 1 is stored differently by type: "Mode" receives the number 1,
    // "Stain" the string at that position, "HEM".
    EXPECT_EQ(algorithmValue("Stain").toString(), QStringLiteral("HEM"));
    // A number typed as text.
    PropertyItem* threshold = row(w, QStringLiteral("Threshold"));
    emit w.PropertiesListParameters->editCommitted(threshold, QStringLiteral("77"));
    EXPECT_EQ(algorithmValue("Threshold").toInt(), 77);
}

// Up and Down step a number row by its increment and keep it within its bounds, as the list's
// number editor does.
TEST_F(ParameterList, UpAndDownStepANumberRowByItsIncrementWithinItsBounds)
{
    // With the increment rounded to 2 and a maximum of 4, the keys below go 1.5 + 2 = 3.5, then
    // 5.5 held at 4, then 4 - 2 = 2. An unrounded step of 2.5 would show 4 at the first key.
    env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS", parameter("Limit", 1, "1.5", "", "", "4", "2.5"));
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    w.show();
    PropertyItem* limit = row(w, QStringLiteral("Limit"));
    ASSERT_EQ(limit->UpperBound(), 4);
    ASSERT_EQ(limit->Increment(), 2);
    w.PropertiesListParameters->selectItem(limit); // scrolled into view
    QWidget* viewport = w.PropertiesListParameters->viewport();
    // Three quarters across the viewport is meant to land in the value column. The row's rectangle
    // is read after the scroll, since scrolling moves it.
    const QPoint value(viewport->width() * 3 / 4, limit->rowRect().center().y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, value);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, value);
    // The line edit exists while a cell is being edited, so a null result here means that the
    // double click opened no editor.
    auto* editor = w.PropertiesListParameters->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(editor->text(), QStringLiteral("3.5"));
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(editor->text(), QStringLiteral("4"));
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(editor->text(), QStringLiteral("2"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the list commits an edit just after Return
    EXPECT_DOUBLE_EQ(
        w.m_CurrentAlgorithm()->getParameterByName(QStringLiteral("Limit")).value(zelt::parameter::kValue).toDouble(),
        2.0);
}

// The two lists' fonts: values are edited in Courier New 9.75, the outputs list is MS Sans Serif
// 8.25 and the parameters list Arial 8.25.
TEST_F(ParameterList, ValuesAreEditedInTheListsEditorFont)
{
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    w.show();
    PropertyItem* threshold = row(w, QStringLiteral("Threshold"));
    const QRect cell = threshold->rowRect();
    QWidget* viewport = w.PropertiesListParameters->viewport();
    const QPoint value(viewport->width() * 3 / 4, cell.center().y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, value);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, value);
    auto* editor = w.PropertiesListParameters->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // QFont::family gives the requested name, not the font the system substitutes, so this holds
    // on machines without Courier New.
    EXPECT_EQ(editor->font().family(), QStringLiteral("Courier New"));
    // pointSizeF is -1 for a font sized in pixels, so this also requires the size to be set in
    // points.
    EXPECT_DOUBLE_EQ(editor->font().pointSizeF(), 9.75);
    EXPECT_EQ(w.PropertiesListOutputs->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_DOUBLE_EQ(w.PropertiesListOutputs->font().pointSizeF(), 8.25);
    EXPECT_EQ(w.PropertiesListParameters->font().family(), QStringLiteral("Arial"));
}

// While a value is edited in place the wheel belongs to the list; elsewhere in the window it
// zooms the active image.
TEST_F(ParameterList, TheWheelLeavesTheImageAloneWhileAValueIsEdited)
{
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    w.show();
    w.activateWindow();
    // Keyboard focus is given to a widget of the active window; without this wait the focusWidget
    // check below could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    PropertyItem* threshold = row(w, QStringLiteral("Threshold"));
    QWidget* viewport = w.PropertiesListParameters->viewport();
    const QPoint value(viewport->width() * 3 / 4, threshold->rowRect().center().y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, value);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, value);
    auto* editor = w.PropertiesListParameters->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    QSlider* zoom = image->Pindric1->sldrZoom;
    ASSERT_NE(zoom, nullptr);
    // Sends one wheel notch (120 units, towards the user) to the window itself and not to the
    // list. The two turns are identical, so a different outcome comes from where the focus is.
    auto turn = [&] {
        QWheelEvent wheel(QPointF(10, 10), QPointF(w.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &wheel);
    };
    const int before = zoom->value();
    turn();
    EXPECT_EQ(zoom->value(), before);
    // Takes the focus off the editor. The first turn left the slider alone, so "before" still
    // serves as the reference for the second.
    w.chkMarkupImage->setFocus();
    turn();
    EXPECT_NE(zoom->value(), before);
}

// The store button and Run carry their pictures.
TEST_F(ParameterList, PictureButtonsShowTheirPictures)
{
    analysis::AnalysisWindow& w = openWindow();
    for (QPushButton* button : {w.cmdAppStore, w.cmdAnalyzeCancel}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QImage picture = button->icon().pixmap(button->iconSize()).toImage();
        ASSERT_FALSE(picture.isNull());
        // Fully transparent pixels are skipped, so an empty picture yields no colours and a plain
        // one-colour block yields one. The alpha is part of the value: one colour at two opacities
        // counts twice.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > 0)
                    colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 3);
    }
    // Beside its picture, Run's caption stays whole, also as Cancel.
    const QFontMetrics metrics(w.cmdAnalyzeCancel->font());
    // Measured with "Cancel" because the button takes that caption during a run, and its width has
    // to suit both captions.
    EXPECT_GE(w.cmdAnalyzeCancel->width(),
              metrics.horizontalAdvance(QStringLiteral("Cancel")) + w.cmdAnalyzeCancel->iconSize().width() + 8);
    // The store's picture fills most of its flat button.
    EXPECT_GE(w.cmdAppStore->iconSize().width(), w.cmdAppStore->width() - 8);
}

// Goes from the user's values to the current screen and back to the whole image. On the screen the
// first four rows are computed from the view and disabled; on leaving it the values typed before
// must return.
TEST_F(ParameterList, CurrentScreenTakesTheViewAndGivesTheUsersValuesBack)
{
    analysis::AnalysisWindow& w = openWindow({.width = 3000, .height = 2000});
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    // The items follow the region of analysis once a stored macro made the window ready.
    frame->state.gAnalysisMacroLoaded = true;
    PropertyItem* zoom = w.PropertiesListParameters->item(4);
    zoom->setValue(QStringLiteral("0.25")); // the user's own zoom, typed
    PropertyItem* overlap = w.PropertiesListParameters->item(3);
    overlap->setValue(40);
    // Kept in the order of items 1 to 4, so before[n - 1] belongs to item n in the loop below.
    const QVariant before[] = {w.PropertiesListParameters->item(1)->Value(),
                               w.PropertiesListParameters->item(2)->Value(), overlap->Value(), zoom->Value()};

    pindral::CPindric& nav = *image->Pindric1;
    nav.setZoom(0.303f);
    ASSERT_FLOAT_EQ(nav.zoom(), 0.303f);
    frame->options.MaximumMag = 350; // a bound of 3.5, rounded as a whole number: 4
    w.show();
    click(w.optRoaScreen);
    ASSERT_TRUE(w.optRoaScreen->isChecked());
    const double z = nav.zoom();
    // The view's size is scaled by the zoom and rounded: at 0.303, a ViewWidth of 1000 would give
    // 303.
    EXPECT_EQ(w.PropertiesListParameters->item(1)->Value().toInt(), std::lround(z * nav.ViewWidth()));
    EXPECT_EQ(w.PropertiesListParameters->item(2)->Value().toInt(), std::lround(z * nav.ViewHeight()));
    EXPECT_EQ(overlap->Value().toInt(), 0);
    EXPECT_DOUBLE_EQ(zoom->Value().toDouble(), double(float(z)));
    // The screen's zoom reads as the single it is, not with the digits of its widening.
    EXPECT_EQ(zoom->row()->text(1).toStdString(), "0.303");
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(w.PropertiesListParameters->item(n)->Enabled()) << n;
    EXPECT_EQ(zoom->UpperBound(), 4);

    click(w.optRoaImage);
    for (int n = 1; n <= 4; ++n) {
        // Compared as text, so a value typed as a string and one set as a number match if they
        // read the same.
        EXPECT_EQ(w.PropertiesListParameters->item(n)->Value().toString(), before[n - 1].toString()) << n;
        EXPECT_TRUE(w.PropertiesListParameters->item(n)->Enabled()) << n;
    }
    // An exact comparison works here because 0.25 is a power of two and is held without rounding.
    EXPECT_EQ(w.ImageZoomParam, 0.25);
    EXPECT_EQ(zoom->UpperBound(), 1);
}

// Starts from a loaded algorithm, so the first failure has to clear a working state and not merely
// leave an empty window as it was.
TEST_F(ParameterList, AlgorithmsThatCannotLoadLeaveTheWindowWithoutAlgorithm)
{
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    const QString missing = QString::fromStdString(env.path("Missing.so").string());
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {missing, QStringLiteral("The specified algorithm '") + missing + QStringLiteral("' cannot be found.")},
        {fixturePlugin("ZeltNewerVersion"), QStringLiteral("The specified algorithm '") +
                                                fixturePlugin("ZeltNewerVersion") +
                                                QStringLiteral("' is an incompatible version.")},
        {fixturePlugin("ZeltNotAPlugin"), QStringLiteral("The specified algorithm '") +
                                              fixturePlugin("ZeltNotAPlugin") + QStringLiteral("' cannot be loaded.  ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Clearing first makes the count below cover this load alone, and leaves the last case's
        // message in place after the loop.
        dialogs.clear();
        EXPECT_FALSE(w.LoadAlgorithm(c.path));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(dialogs.messages()[0].text.startsWith(c.message)) << dialogs.messages()[0].text.toStdString();
        EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);
        EXPECT_EQ(w.statusText(), QStringLiteral("No Algorithm Selected"));
        // The list is not left empty: a single placeholder row carries the notice, and editing is
        // switched off so that it cannot be changed.
        ASSERT_EQ(w.PropertiesListParameters->count(), 1);
        EXPECT_EQ(w.PropertiesListParameters->item(1)->Caption(), QStringLiteral("No Algorithm Selected"));
        EXPECT_FALSE(w.PropertiesListParameters->EditingAllowed());
        EXPECT_FALSE(w.cmdAnalyzeCancel->isEnabled());
        EXPECT_FALSE(w.cmdTune->isEnabled());
        EXPECT_FALSE(w.cmdSaveMacro->isEnabled());
        EXPECT_TRUE(w.m_AlgorithmDllPath.isEmpty());
    }
    // The description of the framework follows the "cannot be loaded" text.
    EXPECT_GT(dialogs.messages()[0].text.size(), cases[2].message.size());
}

} // namespace
