// The Open Image dialog: the request it makes, where the chosen file goes, and the filter index
// it remembers. Also the real file dialog behind it, answered by a timer.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <QTimer>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/OpenImageFilters.h"

#include <QDeadlineTimer>
#include <QListView>
#include <set>

namespace {

// Checks what the Open Image command asks of the dialog service and what the frame does with the
// answer. Most tests use the fixture's scripted service: they queue a choice, trigger the menu
// item, then look at the recorded requests, the open windows, the recent file list and
// DefaultFileOpenType. The choice has to be queued first, because a dialog with nothing queued
// counts as cancelled. Two tests pass a request to the real Qt service instead, whose openFile
// blocks, so a timer started beforehand answers the dialog from inside. Filter numbers in
// requests, results and the setting count from 1, while the lists themselves are indexed from 0.
class OpenImageDialogTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->show();
        // Drops whatever was recorded while the frame started, so that the request and message
        // counts in a test cover its own actions only.
        dialogs.clear();
    }

    // Reads the stored setting rather than the frame's menu. Positions count from 1, and an unused
    // one gives an empty string.
    QString recentFile(int position) const
    {
        return settings.ReadSetting(QStringLiteral("Recent Files"), QStringLiteral("File%1").arg(position));
    }

    QString writeText(const std::string& name, const std::string& text)
    {
        const auto path = env.path(name);
        // EXPECT rather than ASSERT, because a fatal check cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(fixture::writeFile(path, text));
        return QString::fromStdString(path.string());
    }

    // Triggers the menu item as a user would and then handles the events still pending. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void openImage()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuFileOpenLocalImage"));
        ASSERT_NE(item, nullptr);
        // Triggering a disabled QAction does nothing, so the item is enabled whatever state the
        // frame left it in.
        item->setEnabled(true);
        item->trigger();
        QCoreApplication::processEvents();
    }
};

TEST_F(OpenImageDialogTest, AsksForOneImageWithTheSlideFormats)
{
    openImage();

    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const ui::FileDialogRequest& request = dialogs.fileRequests().front();
    EXPECT_EQ(request.kind, ui::FileDialogRequest::Kind::Open);
    EXPECT_EQ(request.caption, QStringLiteral("Open Image"));
    EXPECT_EQ(request.filterIndex, 10); // nothing stored yet: all slide formats
    // Every kind the slide library opens; the NanoZoomer and Mirax kinds where their reader is.
    ASSERT_TRUE(mainframe::VendorReadersPresent()) << "the reader library is part of the build's packages";
    // The order counts as much as the texts, because the setting stores a filter by its position:
    // "All Image Files" has to be tenth to match the default of 10 above, with the pixmaps
    // eleventh.
    const std::vector<std::pair<QString, QString>> expected{
        {"Tessaron Virtual Slides (*.kvd, *.jp2)", "*.kvd;*.jp2"},
        {"Tessaron Image Sets (*.wmx)", "*.wmx"},
        {"TIFF Files (*.tif, *.tiff)", "*.tif;*.tiff"},
        {"JPEG Files (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
        {"Composite Ondrels (*/SlideScan.ini)", "slidescan.ini"},
        {"Velmora Composite Images (*.ktc)", "*.ktc"},
        {"Velmora Fused Images (*.kzq)", "*.kzq"},
        {"Hamamatsu (*.ndpi. *.vms, *.vmu)", "*.ndpi;*.vms;*.vmu"},
        {"Mirax (*.mrxs, slidedat.ini)", "*.mrxs;slidedat.ini"},
        {"All Image Files", "*.kvd;*.jp2;*.wmx;*.tif;*.tiff;*.jpg;*.jpeg;*.ppm;slidescan.ini;*.ktc;*.kzq;*.ndpi;"
                            "*.vms;*.vmu;*.mrxs;slidedat.ini"},
        {"Portable Pixmaps (*.ppm)", "*.ppm"},
    };
    // Checked before the loop, which indexes both lists by the same number.
    ASSERT_EQ(request.filters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(request.filters[i].description, expected[i].first) << i;
        EXPECT_EQ(request.filters[i].patterns.join(QLatin1Char(';')), expected[i].second) << i;
    }
}

TEST_F(OpenImageDialogTest, CancelChangesNothing)
{
    // Differs from the default of 10, so a cancel that reset the setting would show.
    frame->options.DefaultFileOpenType = 4;

    openImage(); // nothing queued: the dialog is cancelled

    EXPECT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(frame->options.DefaultFileOpenType, 4);
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_TRUE(recentFile(1).isEmpty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(OpenImageDialogTest, SlideOpensAndItsImagePathIsRememberedWithTheFilter)
{
    const QString slide = writeSlide("first.tif");
    // The 3 is the TIFF filter, counted from 1.
    dialogs.queueFileChoice(slide, 3);

    openImage();

    const auto open = frame->loadedImageWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open.front()->subWindow()->isMaximized());
    EXPECT_EQ(recentFile(1), open.front()->ImagePath);
    EXPECT_EQ(frame->options.DefaultFileOpenType, 3);

    // The next dialog starts on that filter and with that file.
    openImage();
    // Nothing was queued for the second dialog, so it was cancelled, but its request is recorded
    // all the same.
    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    EXPECT_EQ(dialogs.fileRequests().back().filterIndex, 3);
    EXPECT_EQ(dialogs.fileRequests().back().fileName, slide);
}

TEST_F(OpenImageDialogTest, ImageSetInCapitalsGoesToTheImageSetReader)
{
    const QString slide = writeSlide("member.tif");
    // The set points to a slide that exists, so one open window shows that the set was read and
    // its member opened. The capitals check that the choice of reader ignores case.
    const QString set = writeText("x.WMX", "<WMX Version=\"1.0\"><Image><URL>" + slide.toStdString() +
                                               "</URL></Image></WMX>");
    dialogs.queueFileChoice(set, 2);

    openImage();

    EXPECT_EQ(frame->loadedImageWindows().size(), 1u);
    // The recent file is the set itself, not the slide it names.
    EXPECT_EQ(recentFile(1), set);
    EXPECT_EQ(frame->options.DefaultFileOpenType, 2);
}

TEST_F(OpenImageDialogTest, FailedOpeningsKeepTheListButRememberTheFilter)
{
    // One opening that must fail. The filter index is the one chosen with the file, which is
    // remembered although nothing opens.
    struct Case {
        const char* name;
        // Null means that the file is not written at all, so only its path is handed to the frame.
        const char* text;
        int filterIndex;
        const char* message; // expected exactly, or empty when the opening routine words it
    };
    const Case cases[] = {
        {"missing.wmx", nullptr, 2, "The WMX file could not be found.  Please check the file and path name."},
        {"broken.tif", "not a slide", 3, ""},
        {"slidescan.ini", "[Composite]\n", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        // No case chooses filter 1, so the check below sees a real change each time and not a
        // value left by the case before.
        frame->options.DefaultFileOpenType = 1;
        const QString path = c.text ? writeText(c.name, c.text) : QString::fromStdString(env.path(c.name).string());
        dialogs.queueFileChoice(path, c.filterIndex);

        openImage();

        EXPECT_TRUE(frame->loadedImageWindows().empty());
        EXPECT_TRUE(recentFile(1).isEmpty());
        EXPECT_EQ(frame->options.DefaultFileOpenType, c.filterIndex);
        ASSERT_FALSE(dialogs.messages().empty());
        if (*c.message)
            EXPECT_EQ(dialogs.messages().front().text, QString::fromLatin1(c.message));
        else // a slide's failure is never taken for an image set's
            EXPECT_FALSE(dialogs.messages().front().text.contains(QStringLiteral("WMX")));
    }
}

TEST_F(OpenImageDialogTest, StoredFilterIsKeptAcrossARestart)
{
    dialogs.queueFileChoice(writeSlide("first.tif"), 3);
    openImage();
    frame->close();
    QCoreApplication::processEvents();
    // The settings store belongs to the fixture and outlives the frame, so the new frame can only
    // get the 3 from there.
    frame.reset();
    dialogs.clear();

    makeFrame();
    openImage();

    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests().front().filterIndex, 3);
}

// The real dialog: shows the remembered filter, and reports the one chosen with the file.
TEST(OpenImageDialogQtTest, ReportsTheChosenFilterAndFile)
{
    // This test has no frame fixture, so it needs the application object itself before any widget
    // is created.
    fixture::qtApp();
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const auto file = env.path("slide.tif");
    ASSERT_TRUE(fixture::writeFile(file, "x"));
    const QString path = QString::fromStdString(file.string());

    ui::FileDialogRequest request;
    request.caption = QStringLiteral("Open Image");
    request.filters = {{QStringLiteral("Slides (*.kvd, *.jp2)"), {QStringLiteral("*.kvd"), QStringLiteral("*.jp2")}},
                       {QStringLiteral("Image Sets (*.wmx)"), {QStringLiteral("*.wmx")}},
                       {QStringLiteral("TIFF Files (*.tif)"), {QStringLiteral("*.tif")}}};
    // Filter 2 is the image sets, which the dialog's combo box shows as row 1. The answer below
    // picks the third filter, so the result must come back as 3 and not as the 2 that was asked
    // for.
    request.filterIndex = 2;

    int shownFilter = -1;
    QStringList shownFilters;
    bool answered = false;
    // openFile does not return until the dialog closes, but the dialog's own event loop still
    // fires this timer. It repeats because the dialog may not be up at the first tick.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Later ticks must not answer a second time while the dialog is still closing.
        if (!dialog || answered)
            return;
        answered = true;
        shownFilters = dialog->nameFilters();
        // Finds the box inside Qt's own dialog. If it is not there, shownFilter stays at -1 and
        // the check at the end fails.
        if (const auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            shownFilter = combo->currentIndex();
        // value() gives an empty string for a missing entry, where indexing would be out of range.
        dialog->selectNameFilter(shownFilters.value(2));
        // Typed as the user does: `selectFile` leaves the name box alone while it has the
        // focus, which it gets as soon as the dialog is activated.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            dialog->selectFile(path);
        // QFileDialog declares accept() as protected, hence the call through QDialog. It is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept(); // the file dialog checks the file first
    });
    answer.start();
    // Never wait for ever: a dialog still open after five seconds is cancelled.
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });

    ui::QtDialogService service;
    const ui::FileDialogResult result = service.openFile(request);
    answer.stop();

    ASSERT_TRUE(answered);
    EXPECT_EQ(shownFilters.size(), 3);
    EXPECT_EQ(shownFilter, 1);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(result.filterIndex, 3);
}

// Without the NanoZoomer and Mirax reader their filters are not offered, and the positions the
// setting remembers still name the same filters.
TEST(OpenImageFiltersTest, WithoutTheVendorReaderItsKindsAreLeftOut)
{
    const auto filters = mainframe::OpenImageFilters(false);
    // Eleven filters less the Hamamatsu and Mirax ones.
    ASSERT_EQ(filters.size(), 9u);
    for (const auto& f : filters) {
        for (const QString& pattern : f.filter.patterns)
            EXPECT_FALSE(QStringList({"*.ndpi", "*.vms", "*.vmu", "*.mrxs", "slidedat.ini"}).contains(pattern))
                << f.filter.description.toStdString();
    }
    // The stored position always refers to the full list, the index to the list on offer. With
    // positions 8 and 9 gone, position 10 becomes index 8 and position 11 becomes index 9;
    // OpenImageFilterPosition turns them back, so a remembered number keeps its meaning with or
    // without the reader.
    EXPECT_EQ(mainframe::OpenImageFilterIndex(filters, 10), 8); // "All Image Files"
    EXPECT_EQ(mainframe::OpenImageFilterPosition(filters, 8), 10);
    EXPECT_EQ(mainframe::OpenImageFilterIndex(filters, 9), 8); // Mirax: not offered, All instead
    EXPECT_EQ(mainframe::OpenImageFilterIndex(filters, 11), 9);
    EXPECT_EQ(mainframe::OpenImageFilterPosition(filters, 9), 11);
}

// The frame's filter list in the real dialog, on a folder holding one file of every kind: each
// filter shows exactly the files of its kinds, and "All Image Files" shows every slide and
// nothing else.
TEST_F(OpenImageDialogTest, TheRealDialogsFiltersShowEveryKindTheLibraryOpens)
{
    // The mixed case is deliberate: e.TIFF, SlideScan.ini and Slidedat.ini must match patterns
    // written in small letters.
    const QStringList slides{"a.kvd", "b.jp2", "c.wmx", "d.tif", "e.TIFF", "f.jpg", "g.jpeg", "h.ppm",
                             "SlideScan.ini", "i.ktc", "j.kzq", "k.ndpi", "l.vms", "m.vmu", "n.mrxs",
                             "Slidedat.ini"};
    for (const QString& name : slides)
        writeText("kinds/" + name.toStdString(), "x");
    writeText("kinds/notes.txt", "x");
    writeText("kinds/codestream.j2k", "x"); // not a kind the library opens
    // Makes the request start in the folder with the test files, since the dialog opens where the
    // last file was.
    frame->CommonDialogFileName = QString::fromStdString(env.path("kinds/a.kvd").string());
    openImage();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const ui::FileDialogRequest request = dialogs.fileRequests().front();
    // Keyed by description, so this checks the contents of each filter; the order is left to the
    // first test.
    const std::map<QString, QStringList> expected{
        {"Tessaron Virtual Slides (*.kvd, *.jp2)", {"a.kvd", "b.jp2"}},
        {"Tessaron Image Sets (*.wmx)", {"c.wmx"}},
        {"TIFF Files (*.tif, *.tiff)", {"d.tif", "e.TIFF"}},
        {"JPEG Files (*.jpg, *.jpeg)", {"f.jpg", "g.jpeg"}},
        {"Composite Ondrels (*/SlideScan.ini)", {"SlideScan.ini"}},
        {"Velmora Composite Images (*.ktc)", {"i.ktc"}},
        {"Velmora Fused Images (*.kzq)", {"j.kzq"}},
        {"Hamamatsu (*.ndpi. *.vms, *.vmu)", {"k.ndpi", "l.vms", "m.vmu"}},
        {"Mirax (*.mrxs, slidedat.ini)", {"Slidedat.ini", "n.mrxs"}},
        {"All Image Files", slides},
        {"Portable Pixmaps (*.ppm)", {"h.ppm"}},
    };

    std::map<QString, QStringList> shown;
    bool answered = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // Without the list there is nothing to read. Rejecting lets openFile return, and the empty
        // `shown` then fails the size check.
        if (!list)
            return dialog->reject();
        // Reads the rows afresh on each call, because the model fills and filters them while the
        // dialog runs. Sorting without regard to case makes the view's own order irrelevant.
        const auto names = [list] {
            QStringList result;
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row)
                result << list->model()->index(row, 0, root).data().toString();
            result.sort(Qt::CaseInsensitive);
            return result;
        };
        const QStringList filters = dialog->nameFilters();
        // Relies on the dialog listing the filters in the order of the request, so that the same
        // index finds the description. A description that is not expected gets an empty list.
        for (int i = 0; i < filters.size(); ++i) {
            dialog->selectNameFilter(filters[i]);
            // The folder is read on the model's own thread: wait until the filter's files are listed.
            const QStringList want = [&] {
                QStringList w = expected.count(request.filters[size_t(i)].description)
                                    ? expected.at(request.filters[size_t(i)].description)
                                    : QStringList();
                w.sort(Qt::CaseInsensitive);
                return w;
            }();
            QDeadlineTimer deadline(5000);
            // Handling events here lets the model deliver its files; it also lets the timer fire
            // again, which `answered` turns away. After five seconds the loop gives up, and
            // whatever is listed is stored for the comparison at the end.
            while (names() != want && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            shown[request.filters[size_t(i)].description] = names();
        }
        dialog->reject();
    });
    answer.start();
    QTimer::singleShot(30000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ui::QtDialogService real;
    real.openFile(request);
    answer.stop();

    ASSERT_TRUE(answered);
    ASSERT_EQ(shown.size(), expected.size());
    for (const auto& [description, files] : expected) {
        QStringList want = files;
        want.sort(Qt::CaseInsensitive);
        // A description that was never shown yields an empty list here, so it fails as a mismatch.
        EXPECT_EQ(shown[description], want) << description.toStdString();
    }
}

TEST(OpenImageDialogScriptTest, QueuedChoicesAnswerInOrder)
{
    ui::ScriptedDialogService dialogs;
    ui::FileDialogRequest request;
    request.filterIndex = 4;
    dialogs.queueFileChoice(QStringLiteral("/a.tif"), 3);
    dialogs.queueFile(QStringLiteral("/b.tif"));
    // An empty path is a queued cancel. The fourth request finds the queue used up and is refused
    // in the same way.
    dialogs.queueFile(QString());

    const ui::FileDialogResult first = dialogs.openFile(request);
    const ui::FileDialogResult second = dialogs.openFile(request);
    const ui::FileDialogResult cancelled = dialogs.openFile(request);
    const ui::FileDialogResult nothingQueued = dialogs.openFile(request);

    EXPECT_TRUE(first.accepted);
    EXPECT_EQ(first.path, QStringLiteral("/a.tif"));
    EXPECT_EQ(first.filterIndex, 3);
    EXPECT_EQ(second.path, QStringLiteral("/b.tif"));
    EXPECT_EQ(second.filterIndex, 4); // the request's own when none was queued
    EXPECT_FALSE(cancelled.accepted);
    EXPECT_FALSE(nothingQueued.accepted);
    // Cancelled requests are recorded too, so four calls leave four entries.
    EXPECT_EQ(dialogs.fileRequests().size(), 4u);
}

TEST_F(OpenImageDialogTest, RemoteServerDialogIsShownModallyAndKept)
{
    QDialog* shown[2] = {nullptr, nullptr};
    // The callback runs while the dialog is being shown and notes its address, so that the two
    // showings can be compared.
    dialogs.queueDialog([&](QDialog& dialog) { shown[0] = &dialog; });
    dialogs.queueDialog([&](QDialog& dialog) { shown[1] = &dialog; });
    QAction* item = frame->menuItem(QStringLiteral("mnuFileOpenRemoteImage"));
    ASSERT_NE(item, nullptr);
    item->setEnabled(true);

    item->trigger();
    item->trigger();

    ASSERT_EQ(dialogs.dialogsShown().size(), 2u);
    EXPECT_EQ(dialogs.dialogsShown().front(), QStringLiteral("Access Remote Server"));
    ASSERT_NE(shown[0], nullptr);
    // The same object both times: closing the dialog does not destroy it, and the second trigger
    // shows it again. As a child of the frame it is deleted along with it.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0]->parentWidget(), frame.get());
}

} // namespace
