/*
 * Drives the dialog that picks a macro on the image server and runs, tests or creates it, first on
 * its own and then through the frame's commands. The direct tests build the dialog, fill it with
 * addMacros, set the macro and the region option, press a button and read the outcome from bOk,
 * bEdit, bCreate and the recorded messages. The others queue a function that acts on the dialog
 * while it is open, so it must be queued before the command that opens it; they then look at what
 * the fake server or the analysis window received. In OptionSelectedAnn, 0 is the selected layer
 * and 1 the entire image.
 */
#include "analysis/ServerJobDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QImage>
#include <QSet>
#include <QTreeWidget>

#include <pugixml.hpp>

#include "ServedImage.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using analysis::ServerJobDialog;
using LayerPtr = com::Ptr<annotations::CAnnotation>;

// Adds one region to the layer. In these tests type 1 is a polygon, 2 an ellipse and 3 an arrow,
// and the dialog treats polygons as regions of analysis. The exclusion flag is set on the region
// after its vertices.
void addRegion(annotations::CAnnotation& layer, int16_t type, std::vector<std::pair<int, int>> points,
               bool exclusion = false)
{
    const com::Ptr<annotations::CRegion> region = layer.Regions()->AddNew().value;
    region->setType(type);
    for (const auto& [x, y] : points)
        region->AddVertex(x, y);
    if (exclusion)
        region->setNegativeROA(1);
}

// Every test starts with a main frame on screen. An image is opened by the tests that need one.
class ServerJobDialogTest : public fixture::ServedImageTest {
protected:
    void SetUp() override
    {
        // The base has to set itself up first; makeFrame() then creates the frame that the next
        // line shows.
        ServedImageTest::SetUp();
        makeFrame();
        frame->show();
    }

    // Three macros: incremental, not incremental, and one the server lists without flags.
    void addMacros(ServerJobDialog& dialog)
    {
        // The nodes point into this document, which is gone when the function returns, so AddMacro
        // has to take what it needs during the call.
        pugi::xml_document list;
        list.load_string("<ListMacroNamesResponse><MacroArray>"
                         "<Macro Id=\"5\" Name=\"Ki67\" Incremental=\"1\"/>"
                         "<Macro Id=\"6\" Name=\"ER\" Incremental=\"0\"/>"
                         "<Macro Id=\"7\" Name=\"PR\"/>"
                         "</MacroArray></ListMacroNamesResponse>");
        for (const pugi::xpath_node& macro : list.select_nodes("//Macro"))
            dialog.AddMacro(macro.node());
    }

    // The dialog works on the selected layer, so a new layer is selected at once. Tests that want
    // no layer selected simply do not call this.
    LayerPtr newLayer(imagewindow::ImageWindow& window)
    {
        const LayerPtr layer = window.Pindric1->annotations()->AddNew().value;
        layer->Select();
        return layer;
    }
};

// The option is open when three things hold together: the macro is marked incremental, the
// selected layer is the target, and that layer has no exclusion region. The first case meets all
// three and each later one breaks a single condition.
TEST_F(ServerJobDialogTest, IncrementalProcessingFollowsTheMacroTheRegionOptionAndExclusionRegions)
{
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    const LayerPtr layer = newLayer(*window);
    // An ordinary polygon, so that the layer has something to analyze in all the cases.
    addRegion(*layer, 1, {{10, 10}, {200, 10}, {200, 200}});

    ServerJobDialog dialog(*frame);
    addMacros(dialog);
    dialog.ServerName = QStringLiteral("quenmar.example");
    dialog.OptionSelectedAnn[0]->setChecked(true);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Algorithm Server Job - Server: quenmar.example"));

    struct Case {
        const char* macro;
        bool entireImage;
        bool exclusion;
        bool enabled;
    };
    // The exclusion case must stay last: its region is added to the shared layer and not removed,
    // so it would switch the option off for cases that follow.
    const Case cases[] = {
        {"Ki67", false, false, true}, {"ER", false, false, false}, {"PR", false, false, false},
        {"Ki67", true, false, false}, {"Ki67", false, true, false},
    };
    for (const Case& c : cases) {
        if (c.exclusion)
            addRegion(*layer, 1, {{20, 20}, {40, 20}, {40, 40}}, true);
        dialog.SetSelectedMacro(QString::fromLatin1(c.macro));
        dialog.OptionSelectedAnn[c.entireImage ? 1 : 0]->setChecked(true);
        // Ticked before the update, so that the check below shows the update clearing the box as
        // well as disabling it. For ER it goes from ticked to unticked.
        dialog.chkIncremental->setChecked(true);
        dialog.UpdateIncrementalOption();
        EXPECT_EQ(dialog.chkIncremental->isEnabled(), c.enabled) << c.macro << c.entireImage << c.exclusion;
        EXPECT_EQ(dialog.chkIncremental->isChecked(), c.enabled) << c.macro;
    }
    dialog.reject();
}

// Goes through a refusal and then an accepted click on the same dialog, and ends with a second
// dialog that reads what the first one stored.
TEST_F(ServerJobDialogTest, AnalyzeRefusesALayerWithoutRegionsOfAnalysisAndDropsRegionsWithoutArea)
{
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    const LayerPtr layer = newLayer(*window);
    // Neither shape counts as a region of analysis, so the layer is refused although it has two
    // regions.
    addRegion(*layer, 2, {{10, 10}, {50, 50}}); // ellipse
    addRegion(*layer, 3, {{10, 10}, {50, 50}}); // arrow

    ServerJobDialog dialog(*frame);
    addMacros(dialog);
    dialog.SetSelectedMacro(QStringLiteral("ER"));
    dialog.OptionSelectedAnn[0]->setChecked(true);
    dialog.show();
    QTest::mouseClick(dialog.SubmitButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("There were no valid regions of analysis in this annotation layer.  Action cancelled."));
    // After a refusal the dialog stays open, which lets the test correct the layer and press the
    // same button again.
    EXPECT_FALSE(dialog.bOk);
    EXPECT_TRUE(dialog.isVisible());

    // A flat polygon counts but goes; the dialog closes with the choice.
    addRegion(*layer, 1, {{10, 30}, {90, 30}, {150, 30}});
    // The polygon with an area. The one before it has all its points at y = 30 and so encloses
    // nothing.
    addRegion(*layer, 1, {{10, 10}, {90, 10}, {90, 90}});
    dialog.chkOverlayImage->setChecked(true);
    QTest::mouseClick(dialog.SubmitButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.bOk);
    EXPECT_TRUE(dialog.bGenerateMarkup);
    EXPECT_EQ(dialog.GetSelectedMacro(), QStringLiteral("ER"));
    EXPECT_EQ(dialog.GetSelectedMacroId(), QStringLiteral("6"));
    // Four regions went in and three are left: the flat polygon was removed, while the ellipse and
    // the arrow stay on the layer.
    EXPECT_EQ(layer->Regions()->Count(), 3);
    // The remaining polygon has moved up from position 4 to 3.
    EXPECT_EQ(layer->Regions()->Item(3).value->Type(), 1);

    // The next use remembers the macro and the region option.
    ServerJobDialog again(*frame);
    addMacros(again);
    // Without a name the dialog takes the remembered macro; an unknown name falls back to the
    // first row, Ki67.
    again.SetSelectedMacro(QString());
    again.SetSelectedMacro(QStringLiteral("nothing like it"));
    EXPECT_EQ(again.ListView1->selectedItems().value(0)->text(0), QStringLiteral("Ki67"));
    // Asking again without a name still gives ER, so the fallback to the first row did not
    // overwrite what was remembered.
    again.SetSelectedMacro(QString());
    EXPECT_EQ(again.ListView1->selectedItems().value(0)->text(0), QStringLiteral("ER"));
    EXPECT_TRUE(again.OptionSelectedAnn[0]->isChecked());
}

TEST_F(ServerJobDialogTest, AnalyzeWithoutALayerWarnsAndTestAndCreateNeedTheRightToSaveMacros)
{
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    // The server grants the right to save macros when the image is opened, so it is withdrawn
    // here, before the dialog is built.
    window->bCanSaveMacro = false;
    ServerJobDialog dialog(*frame);
    addMacros(dialog);
    // The selected layer is the chosen target but no layer exists, which leads to the warning.
    dialog.OptionSelectedAnn[0]->setChecked(true);
    dialog.show();
    EXPECT_FALSE(dialog.EditMacro->isEnabled());
    EXPECT_FALSE(dialog.CreateMacro->isEnabled());
    QTest::mouseClick(dialog.SubmitButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("There is currently no annotation layer selected. Select \"Entire Image\" if you wish to "
                             "analyze the entire image"));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
    EXPECT_FALSE(dialog.bOk);
    // Without a setting the store button opens the maker's store page.
    fixture::UrlCatcher catcher;
    // The catcher is created before the click, so that it is there to receive the address.
    QTest::mouseClick(dialog.cmdAppStore, Qt::LeftButton);
    EXPECT_EQ(catcher.last(), QUrl(QStringLiteral("https://store.velmora.com/")));
    dialog.reject();
}

// The store button on a desktop without a web browser says so, with the store's address.
TEST_F(ServerJobDialogTest, TheStoreButtonWithoutABrowserSaysSo)
{
    // Takes the place of the frame's way of opening documents. It notes the address and returns
    // false, which stands for a desktop where nothing could be started.
    std::vector<QString> asked;
    frame->openDocument = [&asked](const QString& target) {
        asked.push_back(target);
        return false;
    };
    ServerJobDialog dialog(*frame);
    dialog.show();
    QTest::mouseClick(dialog.cmdAppStore, Qt::LeftButton);
    const QString address = QStringLiteral("https://store.velmora.com/");
    // Comparing whole lists also shows that the address was asked for once, with no second attempt
    // after the failure.
    EXPECT_EQ(asked, std::vector<QString>{address});
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QStringLiteral("no web browser could be started")))
        << dialogs.messages()[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages()[0].text.endsWith(address)) << dialogs.messages()[0].text.toStdString();
    dialog.reject();
}

// Enter presses the focused button, so a focused Cancel, Test or Create never starts a job;
// elsewhere Enter presses Analyze.
TEST_F(ServerJobDialogTest, EnterPressesTheFocusedButtonAndAnalyzeOtherwise)
{
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    // A pointer to member names the button without needing a dialog, since each case builds its
    // own. Null stands for the macro list, where Enter must act as Analyze.
    struct Case {
        QPushButton* ServerJobDialog::*button;
        bool ok, edit, create;
    };
    for (const Case& c : {Case{&ServerJobDialog::CancelButton, false, false, false},
                          Case{&ServerJobDialog::EditMacro, false, true, false},
                          Case{&ServerJobDialog::CreateMacro, false, false, true},
                          Case{nullptr, true, false, false}}) {
        // Each case needs a new dialog because the key press closes it, and the three flags must
        // start unset.
        ServerJobDialog dialog(*frame);
        addMacros(dialog);
        dialog.SetSelectedMacro(QStringLiteral("ER"));
        // The entire image is chosen since no layer exists here; with the other option Analyze
        // would stop at a warning.
        dialog.OptionSelectedAnn[1]->setChecked(true);
        dialog.show();
        // The cast gives both branches the same type, as a button pointer and a list pointer have
        // no common type of their own.
        QWidget* focused = c.button ? static_cast<QWidget*>(dialog.*c.button) : dialog.ListView1;
        SCOPED_TRACE(focused->objectName().toStdString());
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
        // Cancel leaves all three flags unset, and the other cases set one flag each. The dialog
        // is closed in all four.
        EXPECT_EQ(dialog.bOk, c.ok);
        EXPECT_EQ(dialog.bEdit, c.edit);
        EXPECT_EQ(dialog.bCreate, c.create);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// A close with no row selected keeps the name remembered from the last use; the store button
// shows its picture.
TEST_F(ServerJobDialogTest, ACloseWithoutASelectedRowKeepsTheRememberedMacro)
{
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    const QString section = QStringLiteral("RemoteAnalysis");
    // Written before the dialog is built, as if an earlier use had stored it.
    frame->settings().WriteSetting(section, QStringLiteral("SelectedMacroName"), QStringLiteral("ER"));
    ServerJobDialog dialog(*frame);
    addMacros(dialog);
    dialog.show();
    // Filling the list or showing the dialog may select a row, so the selection is removed
    // explicitly and checked before the close.
    dialog.ListView1->clearSelection();
    ASSERT_TRUE(dialog.ListView1->selectedItems().isEmpty());
    dialog.close();
    // The close had no name to store, and it must not replace the remembered one with an empty
    // name.
    EXPECT_EQ(frame->settings().ReadSetting(section, QStringLiteral("SelectedMacroName")), QStringLiteral("ER"));

    const QImage picture = dialog.cmdAppStore->icon().pixmap(dialog.cmdAppStore->iconSize()).toImage();
    ASSERT_FALSE(picture.isNull());
    QSet<QRgb> colours;
    // Samples every second pixel in both directions and skips transparent ones. More than three
    // different colours tell a picture from a flat or empty icon.
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (qAlpha(picture.pixel(x, y)) > 0)
                colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
}

// The View > Analysis command on a served image, driven as the user does it: the server's macro
// list in the dialog, Analyze on the entire image, and the job that reaches the server.
TEST_F(ServerJobDialogTest, ViewAnalysisOnAServedImageStartsTheChosenMacroAsAServerJob)
{
    server.addMacro({5, "Ki67", "<Algorithms/>", false, true});
    server.addMacro({6, "ER & PR", "<Algorithms/>"});
    // The job passes through two reports, at 40 and at 100 percent. The 31 is the id the job gets,
    // checked below.
    server.setAlgorithmStatuses({{0, 40, 0}, {2, 100, 0}}, 31);
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    fixture::settleView(window->control());
    // The upper bound is 3 for two macros, because the server's entries sit at positions 2 and 3.
    ASSERT_EQ(window->GetUboundMacros(), 3);
    // The window adds a mark to the default macro's name. The dialog offers the plain name, as the
    // list checked further down shows.
    EXPECT_EQ(window->GetMacroName(2), QStringLiteral("Ki67 (default)"));
    EXPECT_TRUE(window->GetIsDefault(2));
    EXPECT_EQ(window->GetMacroId(3), 6);

    QStringList offered;
    QString caption;
    // Queued before the menu command, because the dialog is worked and closed before the command
    // returns. The results are copied out into local variables, since the dialog is out of reach
    // afterwards.
    dialogs.queueDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<ServerJobDialog&>(d);
        caption = dialog.windowTitle();
        for (int i = 0; i < dialog.ListView1->topLevelItemCount(); ++i)
            offered << dialog.ListView1->topLevelItem(i)->text(0);
        // The ampersand is a special character in XML. Finding the name here and again in the job
        // shows that it survives the way to the server and back.
        dialog.SetSelectedMacro(QStringLiteral("ER & PR"));
        QTest::mouseClick(dialog.OptionSelectedAnn[1], Qt::LeftButton);
        QTest::mouseClick(dialog.SubmitButton, Qt::LeftButton);
    });
    QAction* analysis = frame->menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
    ASSERT_TRUE(analysis->isEnabled());
    analysis->trigger();

    EXPECT_EQ(offered, (QStringList{QStringLiteral("Ki67"), QStringLiteral("ER & PR")}));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Algorithm Server Job - Server: ")));
    const std::vector<fixture::FakeJob> jobs = server.jobs();
    // Must hold before the first job is looked at, and also shows that one click started one job.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, 31);
    EXPECT_EQ(jobs[0].macro, "ER & PR");
    EXPECT_EQ(jobs[0].inputLayer, 0); // the entire image
    EXPECT_TRUE(jobs[0].markup);
    EXPECT_TRUE(jobs[0].preprocess);
    // Checked straight after the command, before the event loop is turned for the status reports
    // that end the job.
    EXPECT_TRUE(window->mAnalysisRunning);
    // The job's end reaches the window through the control's status reports.
    EXPECT_TRUE(waitFor([&] { return !window->mAnalysisRunning; }));
    // The stored option is the index of the chosen button, 1 for the entire image.
    EXPECT_EQ(frame->settings().ReadSetting(QStringLiteral("RemoteAnalysis"), QStringLiteral("ROAOption")),
              QStringLiteral("1"));
}

// With no macro to run, Analyze asks for one and the dialog stays: nothing goes to the server.
TEST_F(ServerJobDialogTest, AnalyzeWithoutAMacroAsksForOneAndSendsNothing)
{
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    fixture::settleView(window->control());
    // Opening the image may already have sent annotations, so the count is compared with this
    // starting value and not with zero.
    const size_t annotationsSent = server.commandCount("PUTANNOTATIONS");
    // Both start with values that fail the checks, so the test cannot pass if the dialog never
    // opens.
    int rows = -1;
    bool stayed = false;
    dialogs.queueDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<ServerJobDialog&>(d);
        rows = dialog.ListView1->topLevelItemCount();
        QTest::mouseClick(dialog.OptionSelectedAnn[1], Qt::LeftButton);
        QTest::mouseClick(dialog.SubmitButton, Qt::LeftButton);
        // Read before Escape is sent, which closes the dialog and would make it look as if Analyze
        // had done so.
        stayed = dialog.isVisible() && !dialog.bOk;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    frame->menuItem(QStringLiteral("mnuViewAlgorithmsWindow"))->trigger();
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf16(analysis::kNoMacro));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
    // No job, no annotations and no run command: the request stopped before the first of the
    // server calls that a job needs.
    EXPECT_TRUE(server.jobs().empty());
    EXPECT_EQ(server.commandCount("PUTANNOTATIONS"), annotationsSent);
    EXPECT_EQ(server.commandCount("RUNALGORITHM"), 0u);
}

// The server's entries are offered all while no layer is selected; with a layer selected an
// entry without a name cannot be weighed and is left out.
TEST_F(ServerJobDialogTest, AnEntryWithoutANameIsOfferedOnlyWhileNoLayerIsSelected)
{
    // Answers the macro list with two entries, the second without a name, and returns an empty
    // string for other calls. Both entries are marked not incremental, so the name is what tells
    // them apart.
    server.setDbCallHandler([](const std::string& method, const std::string&) -> std::string {
        if (method != "ListMacroNames")
            return {};
        return "<ListMacroNamesResponse><MacroArray><Macro Id=\"5\" Name=\"Ki67\" Incremental=\"0\"/>"
               "<Macro Id=\"8\" Incremental=\"0\"/></MacroArray><ASResult>0</ASResult></ListMacroNamesResponse>";
    });
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    fixture::settleView(window->control());
    // Opens the dialog, counts its rows and leaves it with Escape. It gives -1 if no dialog came
    // up. The function is queued anew in each call, since one entry serves one dialog.
    auto offeredCount = [&] {
        int count = -1;
        dialogs.queueDialog([&](QDialog& d) {
            auto& dialog = dynamic_cast<ServerJobDialog&>(d);
            count = dialog.ListView1->topLevelItemCount();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        frame->ShowRemoteAnalysis();
        return count;
    };
    EXPECT_EQ(offeredCount(), 2);
    // Selecting a layer is the one change between the two counts, which fall from 2 to 1.
    newLayer(*window);
    EXPECT_EQ(offeredCount(), 1);
    EXPECT_TRUE(server.jobs().empty());
}

// The macro travels from the server's reply through a file to the analysis window. The first half
// follows a valid macro, the second a reply that must be refused.
TEST_F(ServerJobDialogTest, TestingAServerMacroHandsTheAnalysisWindowAPrivateCopyOfIt)
{
    // Stands in for the analysis window and keeps what the frame passes to it. Its state pointer
    // must be set before it is used, as loading a file writes through it.
    struct RecordingAnalysis : imagewindow::AnalysisWindowApi {
        QString server, file, name, copy;
        int32_t id = 0;
        bool shown = false;
        bool entireImage = false;
        mainframe::MainState* state = nullptr;
        void setRemoteServerName(const QString& s) override { server = s; }
        void setRemoteXMLFile(const QString& f) override
        {
            // Reads the file during the call and keeps the text, so the check on the content does
            // not depend on the file being there later.
            file = f;
            QFile in(f);
            if (in.open(QIODevice::ReadOnly))
                copy = QString::fromUtf8(in.readAll());
            state->gAnalysisMacroLoaded = true;
        }
        void setRemoteMacroName(const QString& n) override { name = n; }
        void setRemoteMacroId(int32_t i) override { id = i; }
        void chooseRoaImage(bool entire) override { entireImage = entire; }
        void show() override { shown = true; }
    };
    // The macro sits inside an outer response element. The copy checked below holds the inner
    // Algorithms element alone, so the wrapper has to be stripped on the way.
    server.addMacro({9, "Nuclei", "<GetMacroInfo2Response><Algorithms><Algorithm Name=\"Positivity Counter\"/>"
                                  "</Algorithms></GetMacroInfo2Response>"});
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    auto recording = std::make_unique<RecordingAnalysis>();
    recording->state = &frame->state;
    // Taken before the pointer is moved. The move hands over ownership but leaves the object where
    // it is, so the reference stays good while the frame keeps the window.
    RecordingAnalysis& analysis = *recording;
    frame->neighbours.analysis = std::move(recording);
    // No macro is chosen by name: there is one in the list, and the dialog has it selected
    // already.
    dialogs.queueDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<ServerJobDialog&>(d);
        QTest::mouseClick(dialog.EditMacro, Qt::LeftButton);
    });
    frame->ShowRemoteAnalysis();
    EXPECT_TRUE(analysis.shown);
    EXPECT_EQ(analysis.name, QStringLiteral("Nuclei"));
    EXPECT_EQ(analysis.id, 9);
    EXPECT_FALSE(analysis.server.isEmpty());
    EXPECT_TRUE(analysis.entireImage); // no layer selected
    EXPECT_EQ(analysis.copy, QStringLiteral("<Algorithms><Algorithm Name=\"Positivity Counter\"/></Algorithms>"));
    // A private file of its own, not a fixed name in a shared folder.
    EXPECT_FALSE(analysis.file.contains(QStringLiteral("@EditMacro@")));
    // Both bits for other users, read and write, are masked out of the permissions and must be
    // clear.
    EXPECT_EQ(QFile(analysis.file).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    // A reply without "Algorithms" is refused with its message.
    server.addMacro({10, "Broken", "<Nothing/>"});
    dialogs.queueDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<ServerJobDialog&>(d);
        // Two macros are on the server now, so this one has to be picked by name.
        dialog.SetSelectedMacro(QStringLiteral("Broken"));
        QTest::mouseClick(dialog.EditMacro, Qt::LeftButton);
    });
    frame->ShowRemoteAnalysis();
    // Must come before back(), which may not be called on an empty list. The last message is the
    // one that belongs to the refused reply.
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("Invalid macro XML returned by the server - missing <Algorithms> node"));
}

} // namespace
