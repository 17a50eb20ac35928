// Macros through the analysis window itself: Export and Import driven with the mouse under a
// comma locale, the last macro kept when the window closes and restored when it opens again,
// an unreadable import, and a macro of the image server edited and saved back from the window
// the main frame opens for it.
#include "AnalysisTestSupport.h"

#include <clocale>

#include <QFile>
#include <QLineEdit>
#include <QLocale>

#include "ServedImage.h"
#include "analysis/AlgorithmMacros.h"
#include "analysis/ServerJobDialog.h"
#include "mainframe/MainFrame.h"
#include "shell/Settings.h"

namespace {

using namespace analysis_test;
using analysis::PropertyItem;

// Doubles as the title the fixture plug-in is registered under and the name expected in the
// macros. The macro strings in the tests below spell it out instead of using the constant, so a
// change here has to be made there as well.
const QString kAlgorithm = QStringLiteral("Zelt Test Algorithm");

// Builds one parameter description by plain concatenation. Nothing is escaped, so an argument must
// not hold characters such as & or <. Types without a range leave the last three arguments out and
// get empty Min, Max and Step elements.
std::string parameter(const char* name, int type, const char* value, const char* strings, const char* min = "",
                      const char* max = "", const char* step = "")
{
    // The first operand has to be a std::string: two character pointers cannot be added, and
    // everything after it is appended to that string.
    return std::string("<ZeltParameter><Name>") + name + "</Name><Description>d</Description><Type>" +
           std::to_string(type) + "</Type><Value>" + value + "</Value><StringList>" + strings + "</StringList><Min>" +
           min + "</Min><Max>" + max + "</Max><Step>" + step +
           "</Step><Required>False</Required><HasDependents>False</HasDependents><Visible>True</Visible>"
           "<ReadOnly>False</ReadOnly></ZeltParameter>";
}

// A number, a yes/no, a list and a dynamic list after the test algorithm's own parameters.
std::string extraParameters()
{
    // The two list kinds hold their values differently. Mode (type 4) holds an index into its
    // strings, so "0" is Fast and "2" is Exact, while Stain (type 6) holds the text itself, "DAB".
    // Stain comes last, so a test that finds its row knows that the whole string was taken in.
    return parameter("Weight", 1, "0.25", "", "0", "100", "0.05") + parameter("Fill Holes", 3, "True", "") +
           parameter("Mode", 4, "0", "Fast|Slow|Exact|") + parameter("Stain", 6, "DAB", "DAB|HEM|");
}

// Gives the first row with this caption, or null. The list keeps ownership of the row. Most
// callers use the result without a check, so a misspelt caption ends in a crash rather than a
// failed expectation.
PropertyItem* row(analysis::AnalysisWindow& w, const QString& caption)
{
    for (const auto& item : w.PropertiesListParameters->items())
        if (item->Caption() == caption)
            return item.get();
    return nullptr;
}

// Asks the loaded algorithm, not the list, so a test can tell a value that has reached the plug-in
// from one that is only shown in a row. An algorithm must be loaded, because the pointer is used
// unchecked.
QVariant algorithmValue(analysis::AnalysisWindow& w, const QString& name)
{
    return w.m_CurrentAlgorithm()->getParameterByName(name).value(zelt::parameter::kValue);
}

// A caption that is not listed gives false as well, so false means "unchecked or absent"; only
// true proves that the row exists.
bool outputChecked(analysis::AnalysisWindow& w, const QString& caption)
{
    for (const auto& item : w.PropertiesListOutputs->items())
        if (item->Caption() == caption)
            return item->Checked();
    return false;
}

// The C library's and Qt's locale set to German (decimal comma) for the scope.
class GermanLocale {
public:
    // The member qtPrevious_ is built before this body runs, and a default-built QLocale copies
    // the current default. It therefore holds the locale from before the change, and setDefault
    // below must stay in the body.
    GermanLocale()
    {
        // A null argument only queries. The answer is copied into a string because the next
        // setlocale call may overwrite the buffer it points to.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        restore_ = previous ? previous : "C";
        // On a machine without this locale the call returns null and leaves the C locale as it
        // was. Tests therefore assert ok() first; otherwise they would pass without ever meeting a
        // decimal comma.
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Restoring in the destructor also covers a test that an ASSERT leaves early, so the German
    // locale never leaks into the tests that follow.
    ~GermanLocale()
    {
        QLocale::setDefault(qtPrevious_);
        std::setlocale(LC_ALL, restore_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string restore_;
    QLocale qtPrevious_;
    bool ok_ = false;
};

class WindowMacros : public AnalysisTest {
protected:
    // Sets the extra parameters and the registration before the window opens and the plug-in
    // loads, since both must be in place by then. The load is checked with EXPECT because ASSERT
    // macros cannot be used in a function that returns a value.
    analysis::AnalysisWindow& windowWithAlgorithm()
    {
        env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS", extraParameters());
        registerAlgorithm(kAlgorithm.toStdString(), fixturePlugin("ZeltTestAlgorithm"));
        analysis::AnalysisWindow& w = openWindow();
        w.show();
        EXPECT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
        return w;
    }

    // Reads what the window stored when it closed; the default is an empty string, so a missing
    // setting does not match any macro text.
    QString settingMacro() const
    {
        return frame->settings().ReadSetting(QStringLiteral("Analysis"), QStringLiteral("Macro"), QString());
    }
};

TEST_F(WindowMacros, ExportImportAndTheLastMacroKeepEveryValueUnderACommaLocale)
{
    // Taken before the window exists, so loading, editing, export, closing and reopening all run
    // with a decimal comma as the default.
    const GermanLocale german;
    ASSERT_TRUE(german.ok());
    analysis::AnalysisWindow& w = windowWithAlgorithm();
    // Guards the unchecked row() calls below: if Stain is there, the extra parameters were read.
    ASSERT_NE(row(w, QStringLiteral("Stain")), nullptr);
    row(w, QStringLiteral("View Width"))->setValue(640);
    // Each extra parameter gets a value other than its default, for example 0.25 to 12.5 for
    // Weight. The fractions 0.125 and 12.5 are exact in binary, so the checks after the import can
    // compare doubles with EXPECT_EQ.
    row(w, QStringLiteral("Image Zoom"))->setValue(0.125);
    row(w, QStringLiteral("Weight"))->setValue(12.5);
    row(w, QStringLiteral("Fill Holes"))->setValue(false);
    row(w, QStringLiteral("Mode"))->setValue(QStringLiteral("Exact"));
    row(w, QStringLiteral("Stain"))->setValue(QStringLiteral("HEM"));
    w.PropertiesListOutputs->item(2)->setChecked(true); // "Negative"
    ASSERT_TRUE(w.cmdSaveMacro->isEnabled());

    const QString file = QString::fromStdString(env.path("weights.xml").string());
    // The answer has to be queued before the click, because the click runs the file dialog to its
    // end before it returns.
    dialogs.queueFile(file);
    click(w.cmdSaveMacro);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(exported.readAll());
    // Mode is shown as "Exact" but written as its index: Fast is 0, Slow 1, Exact 2. Stain is
    // written as its text. A number formatted with the current locale would read "12,5" and miss
    // its fragment.
    for (const char* part : {"<Algorithms><Algorithm Name=\"Zelt Test Algorithm\"", "Title=\"View Width\" Value=\"640\"",
                             "Title=\"Image Zoom\" Value=\"0.125\"", "Title=\"Weight\" Value=\"12.5\"",
                             "Title=\"Fill Holes\" Value=\"False\"", "Title=\"Mode\" Value=\"2\"",
                             "Title=\"Stain\" Value=\"HEM\"", "<Min>0</Min><Max>100</Max><Step>0.05</Step>",
                             "<MacroOutputCollection><MacroOutput><Title>Negative</Title></MacroOutput>"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();

    // Everything changed; Import gives it all back, to the list and to the algorithm.
    row(w, QStringLiteral("View Width"))->setValue(100);
    row(w, QStringLiteral("Weight"))->setValue(3.0);
    row(w, QStringLiteral("Fill Holes"))->setValue(true);
    row(w, QStringLiteral("Mode"))->setValue(QStringLiteral("Fast"));
    row(w, QStringLiteral("Stain"))->setValue(QStringLiteral("DAB"));
    dialogs.queueFile(file);
    click(w.cmdLoadMacro);
    // A failed import reports itself in a message box, so an empty message list is the first sign
    // of success.
    EXPECT_TRUE(dialogs.messages().empty()) << lastMessage();
    EXPECT_EQ(w.ViewWidthParam, 640);
    EXPECT_EQ(w.ImageZoomParam, 0.125);
    EXPECT_EQ(row(w, QStringLiteral("Weight"))->Value().toDouble(), 12.5);
    EXPECT_FALSE(row(w, QStringLiteral("Fill Holes"))->Value().toBool());
    EXPECT_EQ(row(w, QStringLiteral("Mode"))->displayText(), QStringLiteral("Exact"));
    EXPECT_EQ(row(w, QStringLiteral("Stain"))->displayText(), QStringLiteral("HEM"));
    // The rows and the algorithm are checked separately, because an import that only refreshed the
    // list would still analyse with the old values.
    EXPECT_EQ(algorithmValue(w, QStringLiteral("Weight")).toDouble(), 12.5);
    EXPECT_EQ(algorithmValue(w, QStringLiteral("Stain")).toString(), QStringLiteral("HEM"));
    EXPECT_FALSE(outputChecked(w, QStringLiteral("Positive")));
    EXPECT_TRUE(outputChecked(w, QStringLiteral("Negative")));
    EXPECT_TRUE(w.bAlgorithmLoaded);
    EXPECT_TRUE(w.cmdAnalyzeCancel->isEnabled());

    // Closing keeps the window's macro in the settings; opening again restores it.
    EXPECT_FALSE(frame->state.gAnalysisMacroLoaded);
    w.close();
    // The import has put every value back, so the macro kept on closing must equal the exported
    // text character for character.
    EXPECT_EQ(settingMacro(), text);
    // Goes through the whole opening again, frame and slide included, so the values below have to
    // come from the stored setting. From here on only the new reference may be used; w belongs to
    // the window that was closed.
    analysis::AnalysisWindow& again = openWindow();
    EXPECT_TRUE(frame->state.gAnalysisMacroLoaded);
    EXPECT_EQ(again.m_AlgorithmDllPath, fixturePlugin("ZeltTestAlgorithm"));
    EXPECT_EQ(row(again, QStringLiteral("Weight"))->Value().toDouble(), 12.5);
    EXPECT_EQ(row(again, QStringLiteral("Mode"))->displayText(), QStringLiteral("Exact"));
    EXPECT_EQ(again.ViewWidthParam, 640);
    EXPECT_TRUE(again.cmdAnalyzeCancel->isEnabled());
    EXPECT_TRUE(again.cmdSaveMacro->isEnabled());
}

// A number the user types in the list in the user's own form (a decimal comma) goes into the
// macro with a decimal point, and comes back as the same number.
TEST_F(WindowMacros, ANumberTypedWithADecimalCommaIsExportedWithAPoint)
{
    const GermanLocale german;
    ASSERT_TRUE(german.ok());
    analysis::AnalysisWindow& w = windowWithAlgorithm();
    PropertyItem* weight = row(w, QStringLiteral("Weight"));
    ASSERT_NE(weight, nullptr);
    w.PropertiesListParameters->selectItem(weight); // scrolled into view
    QWidget* viewport = w.PropertiesListParameters->viewport();
    // Aims at the value column, three quarters of the way across: in a viewport 200 pixels wide, x
    // is 150. The height is read only after selectItem, since scrolling moves the row.
    const QPoint value(viewport->width() * 3 / 4, weight->rowRect().center().y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, value);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, value);
    auto* editor = w.PropertiesListParameters->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Selects the old value so that the typed text replaces it instead of being inserted into it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("12,5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the list commits an edit just after Return
    // Checks the typed number before the export, so a failure here points to the editor and not to
    // the macro writer.
    ASSERT_EQ(algorithmValue(w, QStringLiteral("Weight")).toDouble(), 12.5);

    const QString file = QString::fromStdString(env.path("typed.xml").string());
    dialogs.queueFile(file);
    click(w.cmdSaveMacro);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(exported.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"Weight\" Value=\"12.5\""))) << text.toStdString();
    // Moves the value away from 12.5, so that finding 12.5 afterwards proves that it was read from
    // the file.
    weight->setValue(3.0);
    dialogs.queueFile(file);
    click(w.cmdLoadMacro);
    EXPECT_EQ(algorithmValue(w, QStringLiteral("Weight")).toDouble(), 12.5);
}

TEST_F(WindowMacros, AnUnreadableImportIsRefusedAndAWindowWithoutAlgorithmStoresAnEmptyMacro)
{
    analysis::AnalysisWindow& w = windowWithAlgorithm();
    // Neither the default 0.25 nor anything in the file, so a refused import that still reset the
    // list would show.
    row(w, QStringLiteral("Weight"))->setValue(9.5);
    const QString file = QString::fromStdString(env.path("broken.xml").string());
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Breaks off inside an attribute, so the text is not well-formed XML.
    broken.write("<Algorithms><Algorithm Name=");
    broken.close();
    dialogs.queueFile(file);
    click(w.cmdLoadMacro);
    // Asserted, not expected, because the next lines index the first message.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf16(analysis::kMacroImportFailed));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
    EXPECT_EQ(row(w, QStringLiteral("Weight"))->Value().toDouble(), 9.5);

    // A cancelled file dialog does nothing.
    dialogs.clear();
    // An empty file name stands for a cancelled dialog. The messages were cleared just before, so
    // the check below sees only what this attempt adds.
    dialogs.queueFile(QString());
    click(w.cmdLoadMacro);
    EXPECT_TRUE(dialogs.messages().empty());

    // A window left without algorithm (its plug-in failed to load) keeps a macro that restores
    // nothing: the next opening starts without algorithm.
    EXPECT_FALSE(w.LoadAlgorithm(QString::fromStdString(env.path("gone/Missing.so").string())));
    w.close();
    EXPECT_TRUE(settingMacro().startsWith(QStringLiteral("<Algorithms")));
    // The stored text looks like a macro but parses to no value, which is how the next opening
    // knows that there is nothing to restore.
    EXPECT_FALSE(analysis::ParseMacro(settingMacro()).has_value());
    // The returned reference is not needed: openWindow also sets the member window, which the
    // checks below use in place of w.
    openWindow();
    EXPECT_FALSE(frame->state.gAnalysisMacroLoaded);
    EXPECT_TRUE(window->m_AlgorithmDllPath.isEmpty());
    EXPECT_FALSE(window->cmdAnalyzeCancel->isEnabled());
}

// A macro of the image server opened for editing from the server job dialog and saved back.
class ServerMacroWindow : public fixture::ServedImageTest {
protected:
    // Repeats the plug-in set-up of AnalysisTest, because this fixture derives from the
    // served-image one. The environment and the registry entry come before the frame is made.
    void SetUp() override
    {
        ServedImageTest::SetUp();
        env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
        env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS", extraParameters());
        platform::Registry::setString(platform::RegRoot::LocalMachine, "Software\\Tessaron\\Zelt\\Algorithms",
                                      kAlgorithm.toStdString(), fixturePlugin("ZeltTestAlgorithm").toStdString());
        makeFrame();
        frame->show();
    }

    // The cast is to a reference, so a neighbour of another type throws std::bad_cast instead of
    // giving null. The host outlives its form, which lets the test ask isLoaded() after the window
    // has gone.
    analysis::AnalysisWindowHost& host()
    {
        return dynamic_cast<analysis::AnalysisWindowHost&>(*frame->neighbours.analysis);
    }
};

TEST_F(ServerMacroWindow, AnEditedServerMacroOpensInTheWindowAndItsSaveClosesIt)
{
    // The macro has id 9 and names only two parameters and one output. Mode "1" is an index and
    // must appear as "Slow".
    server.addMacro({9, "Nuclei",
                     "<GetMacroInfo2Response><Algorithms><Algorithm Name=\"Zelt Test Algorithm\">"
                     "<Parameter Title=\"Weight\" Value=\"7.5\"/><Parameter Title=\"Mode\" Value=\"1\"/>"
                     "<MacroOutputCollection><MacroOutput><Title>Positive</Title></MacroOutput>"
                     "</MacroOutputCollection></Algorithm></Algorithms></GetMacroInfo2Response>"});
    ASSERT_NE(openServed(), nullptr);
    // A recognisable local macro, written before the server macro opens; the last check of the
    // test expects it unchanged.
    frame->settings().WriteSetting(QStringLiteral("Analysis"), QStringLiteral("Macro"), QStringLiteral("<Algorithms/>"));
    // Runs while the job dialog is open inside ShowRemoteAnalysis, so by the time that call
    // returns the edit window should exist.
    dialogs.queueDialog([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<analysis::ServerJobDialog&>(d).EditMacro, Qt::LeftButton);
    });
    frame->ShowRemoteAnalysis();
    analysis::AnalysisWindow* w = host().form();
    ASSERT_NE(w, nullptr) << (dialogs.messages().empty() ? "" : dialogs.messages().back().text.toStdString());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->IsRemote());
    EXPECT_TRUE(frame->state.gAnalysisMacroLoaded);
    EXPECT_EQ(w->RemoteMacroName(), QStringLiteral("Nuclei"));
    EXPECT_EQ(w->RemoteMacroId(), 9);
    EXPECT_TRUE(w->optRoaImage->isChecked()); // no layer selected
    EXPECT_EQ(row(*w, QStringLiteral("Weight"))->Value().toDouble(), 7.5);
    EXPECT_EQ(row(*w, QStringLiteral("Mode"))->displayText(), QStringLiteral("Slow"));
    EXPECT_TRUE(outputChecked(*w, QStringLiteral("Positive")));
    EXPECT_FALSE(outputChecked(*w, QStringLiteral("Negative")));

    // Save under the same name: the overwrite question, then the server has the new values and
    // the window is gone; the local last macro is not touched by a server macro.
    row(*w, QStringLiteral("Weight"))->setValue(8.25);
    // Drops earlier messages so that the last one can only come from this save. The name typed
    // next equals the stored one, which brings up the overwrite question that the queued Yes
    // answers.
    dialogs.clear();
    dialogs.queueInput(QStringLiteral("Nuclei"));
    dialogs.queueAnswer(ui::MsgResult::Yes);
    QTest::mouseClick(w->cmdSaveMacro, Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Macro \"Nuclei\" saved successfully"));
    // The save has closed the window, so w must not be used from here on.
    EXPECT_FALSE(host().isLoaded());
    // Still one macro: saving under the same name replaced the document and added no second entry.
    ASSERT_EQ(server.macros().size(), 1u);
    const std::string stored = server.macros()[0].document;
    EXPECT_NE(stored.find("Title=\"Weight\" Value=\"8.25\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("<Title>Positive</Title><MacroAlgorithmID>9</MacroAlgorithmID>"), std::string::npos) << stored;
    EXPECT_FALSE(frame->state.gAnalysisMacroLoaded);
    EXPECT_EQ(frame->settings().ReadSetting(QStringLiteral("Analysis"), QStringLiteral("Macro"), QString()),
              QStringLiteral("<Algorithms/>"));
}

} // namespace

namespace {

using namespace analysis_test;

// A parameter whose name is wider than the list, so the window widens for it when it loads.
std::string wideParameter()
{
    return parameter("A weight whose name is far wider than the window's list of parameters", 1, "0.25", "", "0",
                     "100", "0.05");
}

TEST_F(WindowMacros, ClosingAndOpeningAgainKeepsThePlaceAndTheSizeOfAWindowThatWidenedForItsParameters)
{
    // Set here rather than through windowWithAlgorithm(), which would put the usual extra
    // parameters in place of the wide one.
    env.setVariable("ZELT_FIXTURE_EXTRA_PARAMETERS", wideParameter());
    registerAlgorithm(kAlgorithm.toStdString(), fixturePlugin("ZeltTestAlgorithm"));
    analysis::AnalysisWindow& w = openWindow();
    frame->setGeometry(10, 20, 780, 560);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    // Lets pending layout and resize events finish, so that the reference geometry is the widened
    // one.
    QCoreApplication::processEvents();
    const QRect first = w.frameGeometry();
    QAction* item = frame->menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
    auto* host = dynamic_cast<analysis::AnalysisWindowHost*>(frame->neighbours.analysis.get());
    ASSERT_NE(host, nullptr);
    // Each round is compared with the first geometry, so a small drift adds up: 5 pixels a round
    // would show as 5, 10 and 15.
    for (int round = 0; round < 3; ++round) {
        frame->activateWindow();
        QTest::keySequence(frame.get(), item->shortcut()); // closes
        // Deferred deletions are sent explicitly so that the closed window is really destroyed
        // before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(item->isChecked());
        QTest::keySequence(frame.get(), item->shortcut()); // opens, with the last macro
        QCoreApplication::processEvents();
        ASSERT_TRUE(item->isChecked());
        analysis::AnalysisWindow* again = host->form();
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(again->bAlgorithmLoaded);
        EXPECT_EQ(again->frameGeometry().width(), first.width()) << "round " << round;
        EXPECT_EQ(again->frameGeometry().topLeft(), first.topLeft()) << "round " << round;
    }
}

} // namespace
