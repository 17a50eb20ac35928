/*
 * Checks that algorithm settings survive being written to and read back from an XML file and the
 * Analysis/Macro setting, and that they are stored correctly on an image server. AlgorithmMacros
 * reaches a window through the MacroWindow interface, so ListsWindow keeps the lists in memory and
 * logs some of the calls it gets. Dialog answers are queued before the call under test, and the
 * messages shown are read from the same dialogs object afterwards. An import has to load the
 * algorithm before it applies values, because a load resets the lists. AlgorithmMacrosTest
 * registers a plugin for the file and setting tests, while MacroServerTest works with a served
 * image and inspects the requests.
 */
#include "analysis/AlgorithmMacros.h"

#include <clocale>
#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include "ServedImage.h"
#include "imagewindow/Neighbours.h"
#include "platform/Registry.h"

namespace {

using analysis::AlgorithmMacros;
using analysis::MacroListItem;
using analysis::MacroParameterInfo;

// The analysis window's lists as the macro code sees them: the four run parameters, then an
// integer, a double, a boolean, a list, a dynamic list and a text; two outputs.
class ListsWindow : public analysis::MacroWindow {
public:
    // Joins what the list shows (item) with the parameter's type and range (info), so one index
    // serves both parameterItem() and parameterInfo().
    struct Row {
        MacroListItem item;
        MacroParameterInfo info;
    };
    // The order is fixed by fill(), and the tests address rows by position: 0 to 3 are the run
    // parameters, 4 Threshold, 5 Weight, 6 Fill Holes, 7 Level, 8 Stain, 9 Label. A new row
    // belongs at the end, or those indexes shift.
    std::vector<Row> rows;
    // Caption and checked state of each output.
    std::vector<std::pair<QString, bool>> outputs;
    // Width, height, overlap and zoom, in that order. They are held apart from rows 0 to 3 on
    // purpose: an export has to take these values, not the ones the list shows.
    analysis::MacroFrameworkParams params{512, 384, 16, 0.5};
    // Becomes true in LoadAlgorithm() or when a test sets it; setAlgorithmLoaded() leaves it
    // alone.
    bool loaded = false;
    bool remote = false;
    bool outputsChangedFlag = false;
    bool outputsShown = false;
    int32_t remoteMacroId = 0;
    QString remoteMacroName;
    // Calls in the order they arrived, so a test can check which came first as well as which were
    // made.
    QStringList calls;

    // Filled at once, so a test can export from a window that never went through LoadAlgorithm().
    ListsWindow() { fill(); }

    // Puts both lists back to their defaults. LoadAlgorithm() calls it too, so a value set before
    // a load is lost, while params stays untouched.
    void fill()
    {
        // Describes a floating-point parameter (typeEx 1) with its range and step.
        auto number = [](double min, double max, double step) {
            MacroParameterInfo info;
            info.typeEx = 1;
            info.min = min;
            info.max = max;
            info.step = step;
            return info;
        };
        rows.clear();
        // What "Current Screen" shows in the list is not what the user set.
        rows.push_back({{QStringLiteral("View Width"), 1920, 5, 0}, number(0, 5000, 1)});
        rows.push_back({{QStringLiteral("View Height"), 1080, 5, 0}, number(0, 5000, 1)});
        rows.push_back({{QStringLiteral("Overlap Size"), 0, 5, 0}, number(0, 100, 1)});
        rows.push_back({{QStringLiteral("Image Zoom"), 0.03125, 5, 0}, number(0, 1, 0.01)});
        MacroParameterInfo integer;
        integer.typeEx = 0;
        integer.min = 0;
        integer.max = 255;
        integer.description = QStringLiteral("Lower bound");
        rows.push_back({{QStringLiteral("Threshold"), 210, 5, 0}, integer});
        // The bounds probe number formatting: 1e-7 needs an exponent in the file, and 12345.678
        // has a fraction that a comma locale would write differently.
        rows.push_back({{QStringLiteral("Weight"), 0.1, 5, 0}, number(1e-7, 12345.678, 0.001)});
        MacroParameterInfo boolean;
        boolean.typeEx = 3;
        rows.push_back({{QStringLiteral("Fill Holes"), true, 11, 0}, boolean});
        MacroParameterInfo list;
        list.typeEx = 4;
        list.strings = {QStringLiteral("Low"), QStringLiteral("Mid"), QStringLiteral("High")};
        // The value is a zero-based index held as text, so "1" selects "Mid".
        rows.push_back({{QStringLiteral("Level"), QStringLiteral("1"), 8, 3}, list});
        MacroParameterInfo dynamic;
        dynamic.typeEx = 6;
        dynamic.strings = {QStringLiteral("Hematoxylin"), QStringLiteral("DAB"), QStringLiteral("Eosin")};
        // The value is an index here too, but the macro file stores the entry's name: index 1 is
        // written as "DAB" and looked up again on reading.
        rows.push_back({{QStringLiteral("Stain"), 0, 8, 3}, dynamic});
        MacroParameterInfo text;
        text.typeEx = 2;
        // Holds markup characters and quotes, which must be escaped on export and come back
        // unchanged on import.
        rows.push_back({{QStringLiteral("Label"), QStringLiteral("A <b> & \"c\""), 8, 0}, text});
        outputs = {{QStringLiteral("Positive Area"), false}, {QStringLiteral("Total Area"), false}};
    }

    bool hasAlgorithm() const override { return loaded; }
    QString algorithmTitle() const override { return QStringLiteral("Positivity Counter"); }
    QString algorithmDescription() const override { return QStringLiteral("Counts positive pixels"); }
    bool algorithmIncremental() const override { return false; }
    // at() throws on an index outside the list, negative ones included, so a wrong index from the
    // macro code fails the test instead of reading stray memory.
    MacroParameterInfo parameterInfo(int index) const override { return rows.at(size_t(index)).info; }
    bool hasParameterNamed(const QString& name) const override
    {
        return std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.item.caption == name; });
    }
    int parameterItemCount() const override { return int(rows.size()); }
    MacroListItem parameterItem(int index) const override { return rows.at(size_t(index)).item; }
    // Stores the value exactly as handed over, without range check or conversion, so the tests see
    // what the macro code decided, such as -1 for an unknown stain.
    void setParameterItemValue(int index, const QVariant& value) override { rows.at(size_t(index)).item.value = value; }
    int outputItemCount() const override { return int(outputs.size()); }
    QString outputCaption(int index) const override { return outputs.at(size_t(index)).first; }
    bool outputChecked(int index) const override { return outputs.at(size_t(index)).second; }
    void setOutputChecked(int index, bool checked) override { outputs.at(size_t(index)).second = checked; }
    analysis::MacroFrameworkParams frameworkParams() const override { return params; }
    void setFrameworkParams(const analysis::MacroFrameworkParams& p) override { params = p; }
    bool isRemoteMacroMode() const override { return remote; }
    QString RemoteServerName() const override { return QStringLiteral("quenmar.example"); }
    QString RemoteMacroName() const override { return remoteMacroName; }
    int32_t RemoteMacroId() const override { return remoteMacroId; }
    bool outputsChanged() const override { return outputsChangedFlag; }
    void clearOutputsChanged() override { outputsChangedFlag = false; }
    void showOutputs() override { outputsShown = true; }
    // Succeeds without opening the file. The refill means that values differing from the defaults
    // after an import were applied after this call.
    bool LoadAlgorithm(const QString& file) override
    {
        calls << QStringLiteral("LoadAlgorithm ") + file;
        fill();
        loaded = true;
        return true;
    }
    void SetAlgorithmParams() override { calls << QStringLiteral("SetAlgorithmParams"); }
    void UpdateRoaDependentParams() override { calls << QStringLiteral("UpdateRoaDependentParams"); }
    void RefreshResults() override { calls << QStringLiteral("RefreshResults"); }
    // Logs the report but does not change the loaded field. The two can therefore differ: an
    // import that fails halfway leaves loaded true with no "loaded" entry in calls.
    void setAlgorithmLoaded(bool value) override { calls << (value ? QStringLiteral("loaded") : QStringLiteral("not loaded")); }
    void EnableControls(bool) override { calls << QStringLiteral("EnableControls"); }
};

// A summary view that records what the macro code asks of it.
class RecordingSummary : public imagewindow::SummaryAnnotationsApi {
public:
    // Points at the test's own list, so the calls can still be read after the frame has taken
    // ownership of this object.
    QStringList* calls;
    explicit RecordingSummary(QStringList* log) : calls(log) {}
    void LoadMacros(bool selectDefault) override
    {
        *calls << (selectDefault ? QStringLiteral("LoadMacros(true)") : QStringLiteral("LoadMacros(false)"));
    }
};

// Provides a frame and one installed algorithm, "Positivity Counter", for the file and setting
// tests.
class AlgorithmMacrosTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        pluginFile = QString::fromStdString(env.path("libPositivity.so").string());
        QFile plugin(pluginFile);
        // Opening for writing creates an empty file. That is enough, since ListsWindow never reads
        // the plugin; the file just has to exist.
        ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
        // The value name is the algorithm's name as it stands in a macro's Name attribute, and its
        // data is the plugin path that the import passes to LoadAlgorithm().
        ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, "Software\\Tessaron\\Zelt\\Algorithms",
                                                  "Positivity Counter", pluginFile.toStdString()));
    }

    QString pluginFile;
};

TEST_F(AlgorithmMacrosTest, ExportAndImportUnderACommaLocaleGiveBackTheSameNumbers)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale() call may overwrite the string the pointer
    // refers to.
    const std::string restore = previous ? previous : "C";
    // The test needs this locale installed on the machine. The C locale and Qt's default locale
    // are separate, so both are switched to decimal commas.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const QLocale qtPrevious;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    ListsWindow source;
    source.loaded = true;
    // Differs from what rows 0 to 3 show (1920, 1080, 0, 0.03125), so the written file reveals
    // which source was used. 0.125 is exact in binary, which allows the plain equality check after
    // the import.
    source.params = {640, 480, 12, 0.125};
    source.rows[5].item.value = 12345.678;
    source.rows[4].item.value = 17;
    source.rows[6].item.value = false;
    source.rows[8].item.value = 1; // "DAB"
    source.outputs[1].second = true;
    AlgorithmMacros exporter(source, *frame);
    const QString file = QString::fromStdString(env.path("macro.xml").string());
    dialogs.queueFile(file);
    EXPECT_EQ(exporter.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::Exported);
    // Guards the [0] access on the next line.
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].caption, QStringLiteral("Save Algorithm Settings"));

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<Algorithms><Algorithm Name=\"Positivity Counter\"")));
    EXPECT_FALSE(text.contains(u'\n'));
    // The user's own run parameters, not the screen's values the list shows.
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"View Width\" Value=\"640\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"Image Zoom\" Value=\"0.125\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"Weight\" Value=\"12345.678\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Min>1e-07</Min><Max>12345.678</Max><Step>0.001</Step>")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"Stain\" Value=\"DAB\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"Fill Holes\" Value=\"False\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Item Value=\"2\" Description=\"High\"/>")));
    // Just the checked output is listed; "Positive Area" is unchecked and left out.
    EXPECT_TRUE(text.contains(QStringLiteral("<MacroOutputCollection><MacroOutput><Title>Total Area</Title></MacroOutput>"
                                             "</MacroOutputCollection>")));

    // Starts from the defaults, for example Threshold 210 and not 17, so the matches below must
    // come from the file.
    ListsWindow target;
    AlgorithmMacros importer(target, *frame);
    dialogs.queueFile(file);
    importer.cmdLoadMacro_Click();
    EXPECT_TRUE(target.loaded);
    EXPECT_EQ(target.params.viewWidth, 640);
    EXPECT_EQ(target.params.viewHeight, 480);
    EXPECT_EQ(target.params.overlapSize, 12);
    EXPECT_EQ(target.params.imageZoom, 0.125);
    EXPECT_EQ(target.rows[4].item.value.toDouble(), 17.0);
    EXPECT_EQ(target.rows[5].item.value.toDouble(), 12345.678);
    EXPECT_FALSE(target.rows[6].item.value.toBool());
    EXPECT_EQ(target.rows[8].item.value.toInt(), 1);
    EXPECT_EQ(target.rows[9].item.value.toString(), QStringLiteral("A <b> & \"c\""));
    EXPECT_FALSE(target.outputs[0].second);
    EXPECT_TRUE(target.outputs[1].second);
    // The load has to come first, since it resets the rows that the import then fills in.
    EXPECT_EQ(target.calls.first(), QStringLiteral("LoadAlgorithm ") + pluginFile);
    EXPECT_TRUE(target.calls.contains(QStringLiteral("SetAlgorithmParams")));
    EXPECT_TRUE(target.calls.contains(QStringLiteral("loaded")));
    EXPECT_TRUE(dialogs.messages().empty());

    // A second export of what was read is the same file, byte for byte.
    const QString again = QString::fromStdString(env.path("again.xml").string());
    dialogs.queueFile(again);
    target.params = {640, 480, 12, 0.125};
    // Must not reach the second file, where View Width has to stay 640.
    target.rows[0].item.value = 99; // the screen's value again
    AlgorithmMacros reexporter(target, *frame);
    reexporter.cmdSaveMacro_Click();
    QFile second(again);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(second.readAll()), text);

    // Both locales are process-wide, so they are put back for the tests that follow.
    QLocale::setDefault(qtPrevious);
    std::setlocale(LC_ALL, restore.c_str());
}

TEST_F(AlgorithmMacrosTest, ReadingRulesForOutputsUnknownTitlesListBoundsAndNesting)
{
    // Nested as in the server's reply to an edit request; no outputs listed means all outputs.
    const QString macro = QStringLiteral(
        "<Reply><Algorithms><Algorithm Name=\"Positivity Counter\">"
        "<Parameter Title=\"No Such Parameter\" Value=\"3\"/>"
        "<Parameter Title=\"Level\" Value=\"5\"/>"
        "<Parameter Title=\"Stain\" Value=\"Unknown stain\"/>"
        "<Parameter Title=\"Threshold\" Value=\"42abc\"/>"
        "<MacroOutputCollection/></Algorithm></Algorithms></Reply>");
    // Called with an empty file name and true, LoadMacro() takes its document from this setting
    // instead of a file.
    frame->settings().WriteSetting(QStringLiteral("Analysis"), QStringLiteral("Macro"), macro);
    ListsWindow window;
    AlgorithmMacros macros(window, *frame);
    // Succeeds although one title is unknown and other values are unusable: such entries do not
    // make the whole macro fail.
    ASSERT_TRUE(macros.LoadMacro(QString(), true));
    EXPECT_EQ(window.rows[7].item.value.toString(), QStringLiteral("1")); // index 5 of 3 entries: default kept
    EXPECT_EQ(window.rows[8].item.value.toInt(), -1);                     // not among the stain names
    EXPECT_EQ(window.rows[4].item.value.toDouble(), 42.0);                // the leading number
    // fill() leaves both outputs unchecked, so the empty collection is what checked them.
    EXPECT_TRUE(window.outputs[0].second);
    EXPECT_TRUE(window.outputs[1].second);

    // A negative list index keeps the default too.
    frame->settings().WriteSetting(QStringLiteral("Analysis"), QStringLiteral("Macro"),
                                   QStringLiteral("<Algorithms><Algorithm Name=\"Positivity Counter\">"
                                                  "<Parameter Title=\"Level\" Value=\"-1\"/></Algorithm></Algorithms>"));
    ListsWindow negative;
    AlgorithmMacros negativeMacros(negative, *frame);
    ASSERT_TRUE(negativeMacros.LoadMacro(QString(), true));
    // Same outcome as the index past the end: the row still holds the default text "1".
    EXPECT_EQ(negative.rows[7].item.value.toString(), QStringLiteral("1"));

    // An output the algorithm no longer reports checks nothing.
    frame->settings().WriteSetting(
        QStringLiteral("Analysis"), QStringLiteral("Macro"),
        QStringLiteral("<Algorithms><Algorithm Name=\"Positivity Counter\"><MacroOutputCollection><MacroOutput>"
                       "<Title>Gone</Title></MacroOutput></MacroOutputCollection></Algorithm></Algorithms>"));
    ListsWindow other;
    AlgorithmMacros otherMacros(other, *frame);
    ASSERT_TRUE(otherMacros.LoadMacro(QString(), true));
    // A collection that names something unknown is not treated like an empty one, which would have
    // checked both outputs.
    EXPECT_FALSE(other.outputs[0].second);
    EXPECT_FALSE(other.outputs[1].second);

    // A window closed without an algorithm leaves an empty root, which reads back as false.
    ListsWindow empty;
    // loaded is still false here, so the save replaces the macro from the previous step with an
    // empty root.
    AlgorithmMacros emptyMacros(empty, *frame);
    ASSERT_TRUE(emptyMacros.SaveMacroXml(QString(), true));
    EXPECT_EQ(frame->settings().ReadSetting(QStringLiteral("Analysis"), QStringLiteral("Macro")),
              QStringLiteral("<Algorithms/>"));
    EXPECT_FALSE(emptyMacros.LoadMacro(QString(), true));
    // It leaves the window as it was.
    EXPECT_FALSE(empty.calls.contains(QStringLiteral("not loaded")));
    EXPECT_FALSE(empty.calls.contains(QStringLiteral("loaded")));
    // Covers every load and save in this test: problems on the settings path are not reported to
    // the user.
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(AlgorithmMacrosTest, BadMacrosAreRefusedWithTheirMessagesAndNothingApplied)
{
    // message is the first dialog expected, giving the specific reason. algorithmLoaded tells
    // whether the failure comes before or after the plugin is loaded.
    struct Case {
        const char* document;
        const char16_t* message;
        bool algorithmLoaded;
    };
    // The cases fail at successive stages: no registry entry, an entry whose file does not exist,
    // a run parameter that is no number, and one that is a number but too large for the width
    // (9e12).
    const Case cases[] = {
        {"<Algorithms><Algorithm Name=\"Tissue Finder\"/></Algorithms>",
         u"The Algorithm for the macro is not installed on this computer, can not test the macro\r\n\r\n"
         u"Please install 'Tissue Finder' before attempting to test this macro",
         false},
        {"<Algorithms><Algorithm Name=\"Missing File\"/></Algorithms>",
         u"The DLL for this macro is not installed on this computer, can not test the macro", false},
        {"<Algorithms><Algorithm Name=\"Positivity Counter\"><Parameter Title=\"View Width\" Value=\"wide\"/>"
         "</Algorithm></Algorithms>",
         u"An error occured while loading algorithm settings.  Type mismatch", true},
        {"<Algorithms><Algorithm Name=\"Positivity Counter\"><Parameter Title=\"View Width\" Value=\"9e12\"/>"
         "</Algorithm></Algorithms>",
         u"An error occured while loading algorithm settings.  Overflow", true},
    };
    // Nothing creates this file, so the lookup by name succeeds and the check for the plugin file
    // fails.
    ASSERT_TRUE(platform::Registry::setString(platform::RegRoot::LocalMachine, "Software\\Tessaron\\Zelt\\Algorithms",
                                              "Missing File", env.path("nowhere.so").string()));
    for (const Case& c : cases) {
        // Drops the previous case's messages, so the count and indexes below belong to this case
        // alone.
        dialogs.clear();
        const QString file = QString::fromStdString(env.path("bad.xml").string());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.document);
        // Writes out QFile's buffer, so the import finds the whole document on disk.
        out.close();
        ListsWindow window;
        // Matches neither the defaults nor any document, so a changed value would show.
        window.params = {1, 2, 3, 4.0};
        AlgorithmMacros macros(window, *frame);
        dialogs.queueFile(file);
        macros.cmdLoadMacro_Click();
        // The specific reason comes first, followed by the general import failure.
        ASSERT_EQ(dialogs.messages().size(), 2u) << c.document;
        EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf16(c.message));
        EXPECT_EQ(dialogs.messages()[1].text, QString::fromUtf16(analysis::kMacroImportFailed));
        // In the last two cases the plugin was loaded before the bad value was met, so true here
        // does not mean that the import succeeded.
        EXPECT_EQ(window.loaded, c.algorithmLoaded) << c.document;
        EXPECT_EQ(window.params.viewWidth, 1) << c.document; // nothing half-applied of the run parameters
        EXPECT_FALSE(window.calls.contains(QStringLiteral("loaded")));
    }
}

// A file far larger than any macro is refused unread, even when it begins with one.
TEST_F(AlgorithmMacrosTest, AFileLargerThanAnyMacroIsRefused)
{
    const QString file = QString::fromStdString(env.path("huge.xml").string());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A complete macro on its own, which would load if the reader looked at the content before the
    // size.
    out.write("<Algorithms><Algorithm Name=\"Positivity Counter\"/></Algorithms>");
    // 1 << 20 is 1048576 bytes; written 17 times, it makes the file a little over 17 MiB.
    const QByteArray blanks(1 << 20, ' ');
    for (int i = 0; i < 17; ++i)
        out.write(blanks);
    out.close();
    ListsWindow window;
    window.params = {1, 2, 3, 4.0};
    AlgorithmMacros macros(window, *frame);
    dialogs.queueFile(file);
    macros.cmdLoadMacro_Click();
    // Just the general failure message appears, unlike the bad macros above, which name a reason
    // first.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf16(analysis::kMacroImportFailed));
    EXPECT_FALSE(window.loaded);
}

// Provides a frame and an image server for the save tests. No plugin is registered, since nothing
// here imports a macro.
class MacroServerTest : public fixture::ServedImageTest {
protected:
    void SetUp() override
    {
        ServedImageTest::SetUp();
        makeFrame();
    }
};

TEST_F(MacroServerTest, SavingAsksForAShortNameAndBeforeOverwritingAndStoresOnYesOnly)
{
    ASSERT_TRUE(server.ok());
    // The name contains characters that XML reserves, so the requests below show whether it is
    // escaped.
    server.addMacro({7, "Ki67 & <Nuclei>", "<Algorithms/>"});
    frame->show();
    imagewindow::ImageWindow* image = openServed();
    ASSERT_NE(image, nullptr);
    // Forgets the requests made while opening the image, so methods() starts with those of the
    // save.
    server.clearRequests();
    QStringList summaryCalls;
    frame->neighbours.summary = std::make_unique<RecordingSummary>(&summaryCalls);

    ListsWindow window;
    window.loaded = true;
    window.remote = true;
    window.remoteMacroId = 7;
    window.remoteMacroName = QStringLiteral("Ki67 & <Nuclei>");
    window.outputs[0].second = true;
    AlgorithmMacros macros(window, *frame);

    // 51 characters ask again; then the existing name; No stores nothing.
    dialogs.queueInput(QString(51, u'x'));
    // The queues are used up in turn: 51 characters, Ok on the length message, this existing name,
    // then No on the overwrite question.
    dialogs.queueInput(QStringLiteral("Ki67 & <Nuclei>"));
    dialogs.queueAnswer(ui::MsgResult::Ok);
    dialogs.queueAnswer(ui::MsgResult::No);
    EXPECT_EQ(macros.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::Nothing);
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Please enter a macro name that is no more than 50 characters long"));
    EXPECT_EQ(dialogs.messages()[1].text, QStringLiteral("A macro named \"Ki67 & <Nuclei>\" already exists on the server\r\n"
                                                         "Do you want to overwrite it?"));
    EXPECT_EQ(dialogs.messages()[1].icon, ui::MsgIcon::Question);
    // The overlong name is turned down without asking the server, and after No there is no
    // PutMacro.
    EXPECT_EQ(methods(), std::vector<std::string>{"ListMacroNames"});
    EXPECT_EQ(macroCalls()[0].second, "<MacroName>Ki67 &amp; &lt;Nuclei&gt;</MacroName>");
    EXPECT_EQ(server.macros()[0].document, "<Algorithms/>");
    EXPECT_TRUE(summaryCalls.isEmpty());

    // Exactly 50 characters are accepted; Yes overwrites.
    dialogs.clear();
    dialogs.queueInput(QStringLiteral("Ki67 & <Nuclei>"));
    dialogs.queueAnswer(ui::MsgResult::Yes);
    EXPECT_EQ(macros.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::Saved);
    // After the save every image window reads its macro list again.
    const std::vector<std::string> after = methods();
    const auto putAt = std::find(after.begin(), after.end(), "PutMacro");
    // Guards the index computed from putAt below.
    ASSERT_NE(putAt, after.end());
    EXPECT_EQ(after.back(), "ListMacroNames");
    // A position in methods() is used as an index into macroCalls(), so both must list the same
    // requests in the same order.
    const std::string put = macroCalls()[size_t(putAt - after.begin())].second;
    // rfind() with start position 0 can match only at the beginning, which makes this a test for
    // the prefix.
    EXPECT_EQ(put.rfind("<MacroInfoNode><MacroInfo Name=\"Ki67 &amp; &lt;Nuclei&gt;\"><Algorithms><Algorithm ", 0), 0u)
        << put;
    // Still one macro: the save replaced the document instead of adding a second entry with the
    // same name.
    ASSERT_EQ(server.macros().size(), 1u);
    // Unlike the export to a file, a macro saved to the server carries an algorithm ID with each
    // output.
    EXPECT_NE(server.macros()[0].document.find("<MacroOutput><Title>Positive Area</Title><MacroAlgorithmID>7"
                                               "</MacroAlgorithmID></MacroOutput>"),
              std::string::npos);
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Macro \"Ki67 & <Nuclei>\" saved successfully"));
    // One entry after two attempts: the declined save did not refresh the summary.
    EXPECT_EQ(summaryCalls, QStringList{QStringLiteral("LoadMacros(false)")});

    // A name of exactly 50 characters is new: no question, and the server keeps both.
    dialogs.clear();
    dialogs.queueInput(QString(50, u'n'));
    EXPECT_EQ(macros.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::Saved);
    EXPECT_EQ(server.macros().size(), 2u);
    // The success message alone; an overwrite question would have made it two.
    ASSERT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(MacroServerTest, ARefusedOrUnreadableSaveKeepsTheWindowOpenWithTheServersText)
{
    ASSERT_TRUE(server.ok());
    frame->show();
    ASSERT_NE(openServed(), nullptr);
    ListsWindow window;
    window.loaded = true;
    window.remote = true;
    AlgorithmMacros macros(window, *frame);

    // The server's own text has to appear in the message shown to the user.
    server.setPutMacroError(std::string("Disk full"));
    dialogs.queueInput(QStringLiteral("Fresh"));
    EXPECT_EQ(macros.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::Nothing);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Error saving macro\r\nerror message = Disk full"));

    // Clears the refusal, so the next failure comes from the reply set below.
    server.setPutMacroError(std::nullopt);
    // Answers PutMacro with XML that breaks off with both elements still open, so the reply cannot
    // be parsed.
    server.setDbCallHandler([](const std::string& method, const std::string&) {
        return method == "PutMacro" ? std::string("<PutMacroResponse><ASResult>") : std::string();
    });
    dialogs.clear();
    dialogs.queueInput(QStringLiteral("Fresh"));
    EXPECT_EQ(macros.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::Nothing);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Error processing save macro response, the macro may not have been saved correctly"));
    // Neither the refused save nor the one with the broken reply stored anything.
    EXPECT_TRUE(server.macros().empty());

    // Changed outputs are offered first; Yes shows them and saves nothing.
    dialogs.clear();
    // This question comes before the name prompt, so no input is queued, just the answer.
    window.outputsChangedFlag = true;
    dialogs.queueAnswer(ui::MsgResult::Yes);
    EXPECT_EQ(macros.cmdSaveMacro_Click(), AlgorithmMacros::SaveOutcome::OutputsShown);
    EXPECT_TRUE(window.outputsShown);
    // The flag is cleared once the outputs have been shown, so the next save does not ask the same
    // question again.
    EXPECT_FALSE(window.outputsChangedFlag);
}

} // namespace
