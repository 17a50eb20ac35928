// The region extraction window on the real main frame: preparing a job from a selected area,
// the checks of its text boxes, output names, compression choices, the job display's texts,
// the application list, and the whole road from the frame's tool to a finished extraction
// that is viewed and launched.
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <lcms2.h>
#include <tiffio.h>

#include "../FrameFixture.h"
#include "adjust/AdjustWindowsHost.h"
#include "adjust/FuseWindow.h"
#include "remote/DefineAppWindow.h"
#include "tests/WindowLooks.h"
#include "remote/ExtractWindow.h"
#include "remote/ExtractWindowHost.h"
#include "pindral/control/CPindric.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "testing/EndAfter.h"
#include "testing/FakeImageServer.h"
#include "testing/ServedDuringCall.h"
#include "viewport/control/CViewportCtrl.h"

namespace fs = std::filesystem;

namespace {

// Where only the test's own step (a Stop, the server's going away) is to end a held read, the
// user's wait on a reply is the longest there is, and the test's bounds are far beyond what
// any step takes on the most loaded machine.
constexpr uint32_t kHeldReadMs = cRemoteConnection::kMaxTimeoutMs;
constexpr int kEndlessMs = 60000;

std::string srgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The length of the colour profile in the first directory of a TIFF (0: none).
uint32_t tiffProfileLength(const fs::path& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return 0;
    uint32_t length = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data))
        length = 0;
    TIFFClose(tif);
    return length;
}

class ExtractWindowTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        fixture::FrameTest::SetUp();
        makeFrame();
    }

    remote::ExtractWindowHost& host()
    {
        auto* h = dynamic_cast<remote::ExtractWindowHost*>(frame->neighbours.extract.get());
        EXPECT_NE(h, nullptr);
        return *h;
    }

    // The window prepared for the region of a freshly opened slide.
    remote::ExtractWindow* prepare(int32_t left, int32_t right, int32_t top, int32_t bottom,
                                   const std::string& name = "slide.tif")
    {
        if (!openSlide(name))
            return nullptr;
        host().DoExtract(left, right, top, bottom);
        return host().window();
    }

    // The window prepared for a region of a freshly opened one-channel 16-bit slide.
    remote::ExtractWindow* prepareGreySixteenBit()
    {
        fixture::SlidePlan plan;
        plan.samplesPerPixel = 1;
        plan.bitsPerSample = 16;
        plan.compression = fixture::TiffCompression::Lzw;
        if (!openSlide("grey16.tif", plan))
            return nullptr;
        host().DoExtract(0, 200, 0, 100);
        return host().window();
    }

    // A shell script that writes its argument count and each argument on a line of `record`.
    fs::path recordingScript(const fs::path& script, const fs::path& record)
    {
        fs::create_directories(script.parent_path());
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '"
            << record.string() << ".part' '" << record.string() << "'\n";
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // A fused set of two grey members, opened in the frame (which brings the fusion window).
    imagewindow::ImageWindow* openFusedPair()
    {
        std::string list = "<ImageList>";
        for (const char* name : {"dapi.tif", "fitc.tif"}) {
            fixture::SlidePlan plan;
            plan.width = 512;
            plan.height = 384;
            plan.samplesPerPixel = 1;
            plan.thumbnail = fixture::PicturePlan{128, 96};
            std::string error;
            EXPECT_TRUE(fixture::writeSlide(env.path(name), plan, &error)) << error;
            list += std::string("<Image><Path>") + name + "</Path></Image>";
        }
        list += "</ImageList>";
        EXPECT_TRUE(fixture::writeFile(env.path("pair.kzq"), list));
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(env.path("pair.kzq").string());
        return dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    }

    // The window prepared for a region of a 4096 x 3072 slide on `server`, which gives up a held
    // reply after three tries of `waitMs`. A server slide's output goes to the working folder:
    // for the test, a folder of its own.
    remote::ExtractWindow* prepareServed(fixture::FakeImageServer& server, uint32_t waitMs, int32_t left,
                                         int32_t right, int32_t top, int32_t bottom)
    {
        fixture::SlidePlan plan;
        plan.width = 4096;
        plan.height = 3072;
        plan.levels = 4;
        std::string error;
        EXPECT_TRUE(server.addSlide("/slides/held.tif", writeSlide("served.tif", plan).toStdString(), &error)) << error;
        EXPECT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ReceiveTimeout", waitMs));
        shell::OpenImageRequest request;
        request.imagePath = QStringLiteral("http:") + QString::fromStdString(server.location("/slides/held.tif"));
        auto* image = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
        if (!image)
            return nullptr;
        fixture::settleView(image->control());
        fs::create_directories(env.path("work"));
        keptFolder_ = QDir::currentPath();
        EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(env.path("work").string())));
        host().DoExtract(left, right, top, bottom);
        remote::ExtractWindow* w = host().window();
        if (!w || w->writer().InputWidth() != 4096)
            return nullptr;
        QTest::mouseClick(w->optTifNone, Qt::LeftButton);
        return w->cmdExtract->isEnabled() ? w : nullptr;
    }

    void TearDown() override
    {
        if (!keptFolder_.isEmpty())
            QDir::setCurrent(keptFolder_);
        fixture::FrameTest::TearDown();
    }

    static QStringList recorded(const fs::path& record)
    {
        QFile file(QString::fromStdString(record.string()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QString keptFolder_;
};

} // namespace

TEST(ExtractTexts, TimesAndBlockLabels)
{
    EXPECT_EQ(remote::ExtractTimeText(59), "00:59");
    EXPECT_EQ(remote::ExtractTimeText(3600), "01:00:00");
    EXPECT_EQ(remote::ExtractTimeText(3725), "01:02:05");
    EXPECT_EQ(remote::ExtractRemainingSeconds(10, 1, 4), 30);
    EXPECT_EQ(remote::ExtractTimeText(remote::ExtractRemainingSeconds(10, 1, 4)), "00:30");
    // Across midnight the negative hour difference counts a day more; paused time is left out.
    EXPECT_EQ(remote::ExtractElapsedSeconds(QTime(23, 59, 50), QTime(0, 0, 5), 0), 15);
    EXPECT_EQ(remote::ExtractElapsedSeconds(QTime(10, 0, 0), QTime(10, 2, 0), 20), 100);
    EXPECT_EQ(remote::ExtractBlockText(true, 34, 768), "34 / 768 blocks");
    EXPECT_EQ(remote::ExtractBlockText(true, 768, 768), "*** Finalizing output file ***");
    EXPECT_EQ(remote::ExtractBlockText(false, 768, 768), "DONE - 768 blocks");
    EXPECT_EQ(remote::ExtractBlockText(false, 700, 768), "");
}

TEST_F(ExtractWindowTest, AReversedAreaGivesTheSameRegionAndAnRgbInputHidesTheConversion)
{
    remote::ExtractWindow* w = prepare(300, 100, 250, 50);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->writer().RegionLeft(), 100);
    EXPECT_EQ(w->writer().RegionTop(), 50);
    EXPECT_EQ(w->writer().RegionWidth(), 200);
    EXPECT_EQ(w->writer().RegionHeight(), 200);
    EXPECT_EQ(w->txtLeft->text(), "100");
    EXPECT_EQ(w->txtOutWidth->text(), "200");
    EXPECT_EQ(w->txtWidthPct->text(), "100");
    EXPECT_TRUE(w->chk3x8->isHidden());
    EXPECT_EQ(w->writer().OutputSamplesPerPixel(), 3);
    // JPEG 2000 is available: it is the start-up type, and the output goes beside the slide.
    EXPECT_TRUE(w->optKvdJpeg2000->isChecked());
    EXPECT_TRUE(w->optKvdJpeg2000->isEnabled());
    EXPECT_EQ(w->txtOutputFile->text().toStdString(), env.path("slide.kvd").string());
    EXPECT_TRUE(w->cmdExtract->isEnabled());
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractSel());
}

TEST_F(ExtractWindowTest, AnInputTheWriterCannotOpenShowsItsFailureAndCannotBeExtracted)
{
    ASSERT_NE(openSlide("gone.tif"), nullptr);
    fs::remove(env.path("gone.tif"));
    host().DoExtract(0, 100, 0, 100);
    remote::ExtractWindow* w = host().window();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->cmdExtract->isEnabled());
    EXPECT_FALSE(w->txtOutputFile->text().isEmpty());
    EXPECT_EQ(w->txtOutputFile->palette().color(QPalette::Base), QColor(255, 192, 192));
    EXPECT_FALSE(w->txtLeft->isEnabled());
}

TEST_F(ExtractWindowTest, TextBoxesAcceptAndRefuseWithTheirMessages)
{
    remote::ExtractWindow* w = prepare(0, 1000, 0, 500);
    ASSERT_NE(w, nullptr);
    struct Case {
        QLineEdit* box;
        const char* text;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {w->txtQuality, "0", false, "Please enter a number between 1 and 100"},
        {w->txtQuality, "101", false, "Please enter a number between 1 and 100"},
        {w->txtQuality, "55", true, ""},
        {w->txtTileSize, "5001", false, "Please enter a number between 0 and 5000 (0 is stripped tif)"},
        {w->txtTileSize, "5000", true, ""},
        {w->txtWidthPct, "401", false, "Please enter a number between 1 and 400"},
        {w->txtWidthPct, "0", false, "Please enter a number between 1 and 400"},
        {w->txtWidthPct, "half", false, "Please enter a number between 1 and 400"},
        {w->txtTop, "753", false, "Please enter a number between 0 and 752"},
        {w->txtTop, "752", true, ""},
        {w->txtLeft, "-1", false, "Please enter a number between 0 and 1008"},
        {w->txtWidth, "15", false, "Please enter a number greater than 15"},
        {w->txtOutHeight, "15", false, "Please enter a number between 16 and 999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box->objectName().toStdString()) + " " + c.text);
        dialogs.clear();
        c.box->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(w->ValidateBox(c.box), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(dialogs.messages().empty());
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text.toStdString(), c.message);
        }
    }
    EXPECT_EQ(w->writer().Quality(), 55);
    EXPECT_EQ(w->writer().TileWidth(), 5000);
    EXPECT_EQ(w->writer().RegionTop(), 752);
    // 50 % of a region 1000 wide is 500 (the box shows the region reset to its whole width).
    w->writer().setRegionTop(0);
    w->writer().setRegionHeight(500);
    w->txtWidthPct->setText(QStringLiteral("50"));
    EXPECT_TRUE(w->ValidateBox(w->txtWidthPct));
    EXPECT_EQ(w->writer().OutputWidth(), 500);
    EXPECT_EQ(w->txtWidthPct->text(), "50");

    // Leaving a box checks it: the refused value shows the message and leaves the writer alone.
    dialogs.clear();
    w->txtQuality->clear();
    QTest::keyClicks(w->txtQuality, "0");
    QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w->txtQuality, &leaving);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Please enter a number between 1 and 100");
    EXPECT_EQ(w->writer().Quality(), 55);
}

TEST_F(ExtractWindowTest, TakenNamesGetSuffixesAndCompressionChoicesMendTheTileSize)
{
    for (const char* taken : {"slide.kvd", "slide_001.kvd"})
        std::ofstream(env.path(taken)) << "x";
    remote::ExtractWindow* w = prepare(0, 400, 0, 300);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->txtOutputFile->text().toStdString(), env.path("slide_002.kvd").string());

    // Tile size 0 while a Kvd type is chosen switches to TIFF LZW ...
    w->txtTileSize->setText(QStringLiteral("0"));
    EXPECT_TRUE(w->ValidateBox(w->txtTileSize));
    EXPECT_TRUE(w->optTifLzw->isChecked());
    EXPECT_EQ(w->writer().CompressionType(), remote::Garvel::kTiffLzw);
    // slide.tif is the input itself: taken.
    EXPECT_EQ(w->txtOutputFile->text().toStdString(), env.path("slide_001.tif").string());
    // ... and choosing Kvd JPEG then brings the tile size back to 256.
    QTest::mouseClick(w->optKvdJpeg, Qt::LeftButton);
    EXPECT_EQ(w->writer().CompressionType(), remote::Garvel::kKvdJpeg);
    EXPECT_EQ(w->writer().TileWidth(), 256);
    EXPECT_EQ(w->txtTileSize->text(), "256");
    // A single JPEG file writes no thumbnail and has no tile size.
    QTest::mouseClick(w->optJpg, Qt::LeftButton);
    EXPECT_FALSE(w->chkThumbnail->isChecked());
    EXPECT_FALSE(w->chkThumbnail->isEnabled());
    EXPECT_FALSE(w->txtTileSize->isEnabled());
    EXPECT_TRUE(w->chk3x8->isChecked());
}

TEST_F(ExtractWindowTest, TheApplicationListIsEditedInTheSettings)
{
    const QString section = QStringLiteral("Extract");
    {
        remote::DefineAppWindow window(settings);
        EXPECT_EQ(window.cmbName->currentText(), remote::DefineAppWindow::kNamePlaceholder);
        window.cmdAdd_Click(); // placeholders: nothing is added
        EXPECT_EQ(window.count(), 0);
        for (const char* name : {"One", "Two", "Three"}) {
            window.cmbName->setEditText(QString::fromLatin1(name));
            window.txtPath->setText(QStringLiteral("/opt/") + QString::fromLatin1(name));
            window.cmdAdd_Click();
        }
        ASSERT_EQ(window.count(), 3);
        // A path already listed renames its entry.
        window.cmbName->setEditText(QStringLiteral("Second"));
        window.txtPath->setEnabled(true);
        window.txtPath->setText(QStringLiteral("/opt/Two"));
        window.cmdAdd_Click();
        EXPECT_EQ(window.count(), 3);
        EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName1")), "Second");
        // Deleting the first shifts the others down and removes the last keys.
        window.cmbName->setCurrentIndex(0);
        window.cmdDelete_Click();
        EXPECT_EQ(window.count(), 2);
    }
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName0")), "Second");
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppPath1")), "/opt/Three");
    EXPECT_TRUE(settings.ReadSetting(section, QStringLiteral("AppName2")).isEmpty());
    EXPECT_TRUE(settings.ReadSetting(section, QStringLiteral("AppPath2")).isEmpty());

    // A gap ends the list.
    settings.WriteSetting(section, QStringLiteral("AppName3"), QStringLiteral("Beyond"));
    settings.WriteSetting(section, QStringLiteral("AppPath3"), QStringLiteral("/opt/Beyond"));
    remote::DefineAppWindow again(settings);
    EXPECT_EQ(again.count(), 2);
}

// Names may repeat: each entry of a repeated name is chosen by itself, shows its own path and
// is deleted as itself.
TEST_F(ExtractWindowTest, EachEntryOfARepeatedNameIsChosenShownAndDeleted)
{
    const QString section = QStringLiteral("Extract");
    const std::pair<const char*, const char*> apps[] = {{"Viewer", "/opt/a"}, {"Viewer", "/opt/b"}, {"Other", "/opt/c"}};
    for (int n = 0; n < 3; ++n) {
        settings.WriteSetting(section, QStringLiteral("AppName%1").arg(n), QString::fromLatin1(apps[n].first));
        settings.WriteSetting(section, QStringLiteral("AppPath%1").arg(n), QString::fromLatin1(apps[n].second));
    }
    remote::DefineAppWindow window(settings);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.cmbName->setFocus();
    QTest::keyClick(window.cmbName, Qt::Key_Down); // the first "Viewer"
    QTest::keyClick(window.cmbName, Qt::Key_Down); // the second
    ASSERT_EQ(window.cmbName->currentIndex(), 1);
    EXPECT_EQ(window.txtPath->text(), QStringLiteral("/opt/b"));
    EXPECT_FALSE(window.txtPath->isEnabled());
    EXPECT_FALSE(window.cmdAdd->isVisible());
    ASSERT_TRUE(window.cmdDelete->isVisible());
    QTest::mouseClick(window.cmdDelete, Qt::LeftButton);
    EXPECT_EQ(window.count(), 2);
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppPath0")), "/opt/a");
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName1")), "Other");
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppPath1")), "/opt/c");
    EXPECT_TRUE(settings.ReadSetting(section, QStringLiteral("AppName2")).isEmpty());
}

// Deleting the last application leaves nothing chosen: the window does not choose the one before
// it, so a second click where Delete was deletes nothing more.
TEST_F(ExtractWindowTest, DeletingTheLastApplicationLeavesNoneChosen)
{
    const QString section = QStringLiteral("Extract");
    for (int n = 0; n < 3; ++n) {
        settings.WriteSetting(section, QStringLiteral("AppName%1").arg(n), QStringLiteral("App%1").arg(n));
        settings.WriteSetting(section, QStringLiteral("AppPath%1").arg(n), QStringLiteral("/opt/app%1").arg(n));
    }
    remote::DefineAppWindow window(settings);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.cmbName->setFocus();
    for (int n = 0; n < 3; ++n)
        QTest::keyClick(window.cmbName, Qt::Key_Down);
    ASSERT_EQ(window.cmbName->currentIndex(), 2);
    ASSERT_TRUE(window.cmdDelete->isVisible());
    const QPoint where = window.cmdDelete->geometry().center();
    ASSERT_EQ(window.childAt(where), window.cmdDelete);
    QTest::mouseClick(window.childAt(where), Qt::LeftButton);
    ASSERT_EQ(window.count(), 2);
    EXPECT_EQ(window.cmbName->currentIndex(), -1);
    EXPECT_FALSE(window.cmdDelete->isVisible());
    EXPECT_TRUE(window.cmdAdd->isVisible());
    EXPECT_TRUE(window.txtPath->isEnabled());
    EXPECT_TRUE(window.cmdBrowse->isEnabled());
    QTest::mouseClick(window.childAt(where), Qt::LeftButton);
    EXPECT_EQ(window.count(), 2);
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName1")), "App1");
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppPath1")), "/opt/app1");
    EXPECT_TRUE(settings.ReadSetting(section, QStringLiteral("AppName2")).isEmpty());
}

// A name typed is the name: it is not completed to a longer one of the list, and selects nothing.
TEST_F(ExtractWindowTest, ATypedNameIsNotCompletedFromTheList)
{
    const QString section = QStringLiteral("Extract");
    settings.WriteSetting(section, QStringLiteral("AppName0"), QStringLiteral("Tools"));
    settings.WriteSetting(section, QStringLiteral("AppPath0"), QStringLiteral("/opt/tools"));
    remote::DefineAppWindow window(settings);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.cmbName->setFocus();
    window.cmbName->lineEdit()->selectAll();
    QTest::keyClicks(window.cmbName->lineEdit(), QStringLiteral("Tool"));
    EXPECT_EQ(window.cmbName->currentText(), "Tool");
    EXPECT_TRUE(window.cmdAdd->isVisible());
    EXPECT_TRUE(window.txtPath->isEnabled());
    QTest::mouseClick(window.txtPath, Qt::LeftButton);
    window.txtPath->selectAll();
    QTest::keyClicks(window.txtPath, QStringLiteral("/opt/tool"));
    QTest::mouseClick(window.cmdAdd, Qt::LeftButton);
    ASSERT_EQ(window.count(), 2);
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName1")), "Tool");
}

// The path box adds the application when the focus moves on inside the window, not when a menu
// opens over the box or another window is made active: the path typed so far is no program yet.
TEST_F(ExtractWindowTest, OnlyTheFocusMovingOnInsideTheWindowAddsTheTypedApplication)
{
    const QString section = QStringLiteral("Extract");
    remote::DefineAppWindow window(settings);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.cmbName->setFocus();
    window.cmbName->lineEdit()->selectAll();
    QTest::keyClicks(window.cmbName->lineEdit(), QStringLiteral("Tool"));
    QTest::mouseClick(window.txtPath, Qt::LeftButton);
    ASSERT_TRUE(window.txtPath->hasFocus());
    window.txtPath->selectAll();
    QTest::keyClicks(window.txtPath, QStringLiteral("/opt/to"));

    // The box's own menu, as for a paste: the event a right click on it gives (QTest's clicks
    // make none).
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), window.txtPath->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.txtPath, &rightClick);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    EXPECT_EQ(window.count(), 0);
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.txtPath->hasFocus(); }, 5000));

    // Another window made active.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(window.count(), 0);
    EXPECT_TRUE(settings.ReadSetting(section, QStringLiteral("AppName0")).isEmpty());
    other.hide();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.txtPath->hasFocus());

    // The path finished and the focus moved on with Tab: added.
    QTest::keyClicks(window.txtPath, QStringLiteral("ol"));
    QTest::keyClick(window.txtPath, Qt::Key_Tab);
    ASSERT_EQ(window.count(), 1);
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName0")), "Tool");
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppPath0")), "/opt/tool");

    // Enter runs Done with the focus still in the path box: the path is added before it closes.
    window.cmbName->setFocus();
    window.cmbName->lineEdit()->selectAll();
    QTest::keyClicks(window.cmbName->lineEdit(), QStringLiteral("Other"));
    window.txtPath->setFocus();
    window.txtPath->selectAll();
    QTest::keyClicks(window.txtPath, QStringLiteral("/opt/other"));
    QTest::keyClick(window.txtPath, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppName1")), "Other");
    EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("AppPath1")), "/opt/other");
}

// The whole road on the main frame: the extract tool dragged over a slide, a Kvd JPEG job to
// its end, View, an application defined from the list and Launch; both programs receive the
// output path, with its blanks, ";" and "$()", as their one argument.
TEST_F(ExtractWindowTest, AnOutputBeyondWhatATiffFileHoldsIsQuestionedAndTheEndShowsTheWrittenSize)
{
    remote::ExtractWindow* w = prepare(0, 400, 0, 300);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->optTifNone, Qt::LeftButton);
    ASSERT_TRUE(w->optTifNone->isChecked());
    ASSERT_TRUE(w->chkKeepAspect->isChecked());
    // 60000 x 45000 RGB pixels without compression: about 7.5 GB.
    QApplication::setActiveWindow(w);
    w->txtOutWidth->setFocus();
    w->txtOutWidth->selectAll();
    QTest::keyClicks(w->txtOutWidth, QStringLiteral("60000"));
    w->txtLeft->setFocus(); // leaving the box applies it
    ASSERT_GT(w->writer().EstimatedMegabytes(), 4096.0f);
    dialogs.clear();
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QStringLiteral("cannot grow past 4 GB")))
        << dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::OkCancel);
    // Cancel: nothing started.
    EXPECT_FALSE(w->writer().Busy());
    EXPECT_TRUE(w->cmdExtract->isVisible());
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractAct());

    // A size a TIFF file holds goes without the question; at the end the label tells what was
    // written, not what was expected.
    w->txtOutWidth->setFocus();
    w->txtOutWidth->selectAll();
    QTest::keyClicks(w->txtOutWidth, QStringLiteral("400"));
    w->txtLeft->setFocus();
    dialogs.clear();
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->lblBlocks->text().startsWith(QStringLiteral("DONE - ")); }, 30000))
        << w->lblBlocks->text().toStdString();
    const double written = double(fs::file_size(w->txtOutputFile->text().toStdString())) / (1024.0 * 1024.0);
    const QString shown = QString::number(written, 'f', 2) + QStringLiteral("MB written)");
    EXPECT_TRUE(w->lblSize->text().endsWith(shown)) << w->lblSize->text().toStdString() << " / " << shown.toStdString();
}

TEST_F(ExtractWindowTest, TheExtractToolDraggedOverASlideExtractsViewsAndLaunches)
{
    const std::string name = "my slide; $(touch pwned).tif";
    imagewindow::ImageWindow* image = openSlide(name);
    ASSERT_NE(image, nullptr);
    fixture::settleView(image->control());
    QAction* tool = frame->menuItem(QStringLiteral("mnuPopupExtract"));
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->isEnabled());
    tool->trigger();
    ASSERT_TRUE(frame->neighbours.extract->bImageExtractSel());

    QWidget* viewer = &image->control().vpViewer();
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(viewer, QPoint(120, 90));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(120, 90));
    remote::ExtractWindow* w = host().window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    EXPECT_GE(w->writer().RegionWidth(), 16);
    EXPECT_GE(w->writer().RegionHeight(), 16);

    QTest::mouseClick(w->optKvdJpeg, Qt::LeftButton);
    const QString output = w->txtOutputFile->text();
    EXPECT_EQ(output.toStdString(), env.path("my slide; $(touch pwned).kvd").string());
    ASSERT_TRUE(w->cmdExtract->isEnabled());
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    EXPECT_TRUE(frame->neighbours.extract->bImageExtractAct());
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuPopupExtract"))->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->lblBlocks->text().startsWith(QStringLiteral("DONE - ")); }, 30000))
        << w->lblBlocks->text().toStdString();
    EXPECT_EQ(w->lblBlocks->text(), QStringLiteral("DONE - %1 blocks").arg(w->pbBlocks->maximum()));
    // The time the job took, with nothing remaining, however short it was.
    EXPECT_TRUE(w->lblTime->text().endsWith(QStringLiteral(" / 00:00"))) << w->lblTime->text().toStdString();
    EXPECT_TRUE(fs::exists(output.toStdString()));
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractAct());
    EXPECT_TRUE(w->cmdView->isVisible());
    EXPECT_TRUE(w->cmdNew->isVisible());
    EXPECT_TRUE(w->cmbApps->isVisible());
    EXPECT_FALSE(w->cmdLaunch->isEnabled()); // nothing defined yet
    EXPECT_FALSE(fs::exists(env.path("pwned")));

    // View opens the result in this instance, as a command line handed to it would.
    const size_t windowsBefore = frame->loadedImageWindows().size();
    QTest::mouseClick(w->cmdView, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->loadedImageWindows().size() == windowsBefore + 1; }, 10000));
    EXPECT_EQ(frame->ActiveForm()->Tag, output);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Recent Files"), QStringLiteral("File1")), output);

    const fs::path tools = env.path("my tools; $(touch pwned)");
    const fs::path launchRecord = env.path("launch.txt");

    const fs::path launcher = recordingScript(tools / "launch it.sh", launchRecord);
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& define = dynamic_cast<remote::DefineAppWindow&>(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Define Applications");
        // The hints the boxes start with show whole, as do the captions.
        (void)dialog.grab();
        const QFontMetrics metrics(define.txtPath->font());
        EXPECT_GE(define.txtPath->contentsRect().width(), metrics.horizontalAdvance(define.txtPath->text()));
        EXPECT_GE(define.cmbName->lineEdit()->width(), metrics.horizontalAdvance(define.cmbName->currentText()));
        fixture::expectWholeCaptions(dialog, "define applications");
        fixture::expectInsideScreen(dialog, "define applications");
        define.cmbName->setEditText(QStringLiteral("Recorder"));
        define.txtPath->setText(QString::fromStdString(launcher.string()));
        QTest::mouseClick(define.cmdAdd, Qt::LeftButton);
        QTest::mouseClick(define.cmdDone, Qt::LeftButton);
    });
    ASSERT_EQ(w->cmbApps->itemText(w->cmbApps->count() - 1), "(Define Applications)");
    emit w->cmbApps->activated(w->cmbApps->count() - 1);
    EXPECT_EQ(w->cmbApps->count(), 2);
    EXPECT_EQ(w->selectedApp(), 0);
    ASSERT_TRUE(w->cmdLaunch->isEnabled());
    QTest::mouseClick(w->cmdLaunch, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(launchRecord); }, 10000));
    EXPECT_EQ(recorded(launchRecord), (QStringList{QStringLiteral("1"), output}));
    EXPECT_FALSE(fs::exists(env.path("pwned")));
    EXPECT_FALSE(fs::exists(tools / "pwned"));
}

// The ICC choice made before Extract holds for the job: an embedded profile is embedded, an
// applied one is not.
TEST_F(ExtractWindowTest, TheIccChoiceSurvivesTheStartOfTheJob)
{
    fixture::SlidePlan plan;
    plan.iccProfile = srgbProfile();
    ASSERT_NE(openSlide("profiled.tif", plan), nullptr);
    ASSERT_FALSE(frame->ActiveForm()->control().SourceProfileName().isEmpty());
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply);
        host().DoExtract(0, 300, 0, 200);
        remote::ExtractWindow* w = host().window();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->optApply->isEnabled());
        EXPECT_TRUE(w->optEmbed->isChecked());
        QTest::mouseClick(w->optTifLzw, Qt::LeftButton);
        if (apply)
            // On its indicator: a stretched option takes clicks only on its indicator and text.
            QTest::mouseClick(w->optApply, Qt::LeftButton, {}, QPoint(6, w->optApply->height() / 2));
        const std::string output = w->txtOutputFile->text().toStdString();
        QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
        EXPECT_EQ(w->writer().EmbedProfile(), !apply);
        EXPECT_EQ(w->writer().ApplyProfile(), apply);
        EXPECT_FALSE(w->optApply->isEnabled()); // locked while the job runs
        EXPECT_EQ(w->optApply->isChecked(), apply);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->cmdNew->isVisible(); }, 30000));
        EXPECT_EQ(tiffProfileLength(output) > 0, !apply) << output;
    }
}

TEST_F(ExtractWindowTest, AOneChannelSixteenBitInputOffersTheConversionByType)
{
    remote::ExtractWindow* w = prepareGreySixteenBit();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->writer().InputBitsPerSample(), 16);
    EXPECT_TRUE(w->chk3x8->isVisible());
    EXPECT_EQ(w->lbl3x8->text(), "1x16 to 3x8:");
    EXPECT_FALSE(w->chk3x8->isChecked()); // Kvd JPEG 2000
    EXPECT_EQ(w->writer().OutputBitsPerSample(), 16);
    QTest::mouseClick(w->optKvdJpeg, Qt::LeftButton);
    EXPECT_TRUE(w->chk3x8->isChecked());
    EXPECT_EQ(w->writer().OutputBitsPerSample(), 8);
    EXPECT_EQ(w->writer().OutputSamplesPerPixel(), 3);
    QTest::mouseClick(w->optTifNone, Qt::LeftButton);
    EXPECT_TRUE(w->chk3x8->isEnabled());
}

// The conversion box set for an input that needs it must not let the writer's own values
// overwrite the job's remembered compression type, quality and tile size before they are given.
TEST_F(ExtractWindowTest, TheConversionBoxOfASixteenBitInputKeepsTheRememberedSettings)
{
    const QString section = QStringLiteral("Extract");
    frame->settings().WriteSetting(section, QStringLiteral("Compression"), QStringLiteral("2"));
    frame->settings().WriteSetting(section, QStringLiteral("CompQuality"), QStringLiteral("55"));
    frame->settings().WriteSetting(section, QStringLiteral("BlockSize"), QStringLiteral("320"));
    remote::ExtractWindow* w = prepareGreySixteenBit();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->chk3x8->isChecked()); // Kvd JPEG converts
    EXPECT_EQ(w->writer().CompressionType(), 2);
    EXPECT_TRUE(w->optKvdJpeg->isChecked());
    EXPECT_EQ(w->writer().Quality(), 55);
    EXPECT_EQ(w->writer().TileWidth(), 320);
    EXPECT_EQ(w->txtQuality->text(), "55");
    EXPECT_EQ(w->txtTileSize->text(), "320");
}

// Pause, Resume and Stop while a job runs; they do nothing once the writer is idle; Esc ends
// a running job and closes the window.
TEST_F(ExtractWindowTest, PauseResumeStopAndEscape)
{
    fixture::SlidePlan plan;
    plan.width = 3000;
    plan.height = 2000;
    ASSERT_NE(openSlide("big.tif", plan), nullptr);
    host().DoExtract(0, 3000, 0, 2000);
    remote::ExtractWindow* w = host().window();
    ASSERT_NE(w, nullptr);
    // Idle: nothing happens.
    w->cmdPause_Click();
    w->cmdResume_Click();
    w->cmdStop_Click();
    EXPECT_FALSE(w->cmdResume->isVisible());
    EXPECT_FALSE(w->cmdNew->isVisible());

    QTest::mouseClick(w->optKvdJpeg, Qt::LeftButton);
    w->txtTileSize->setText(QStringLiteral("64"));
    ASSERT_TRUE(w->ValidateBox(w->txtTileSize));
    const std::string output = w->txtOutputFile->text().toStdString();
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    ASSERT_TRUE(w->writer().Busy());
    QTest::mouseClick(w->cmdPause, Qt::LeftButton);
    EXPECT_TRUE(w->cmdResume->isVisible());
    EXPECT_TRUE(w->cmdStop->isVisible());
    EXPECT_FALSE(w->cmdPause->isVisible());
    EXPECT_FALSE(w->Timer1.isActive());
    QTest::mouseClick(w->cmdResume, Qt::LeftButton);
    EXPECT_TRUE(w->cmdPause->isVisible());
    EXPECT_TRUE(w->Timer1.isActive());
    QTest::mouseClick(w->cmdPause, Qt::LeftButton);
    QTest::mouseClick(w->cmdStop, Qt::LeftButton);
    EXPECT_FALSE(w->writer().Busy());
    EXPECT_TRUE(w->cmdNew->isVisible());
    EXPECT_FALSE(w->cmdView->isVisible());
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractAct());
    EXPECT_FALSE(fs::exists(output));

    // New prepares the same region again; Esc during its job ends it and closes the window.
    QTest::mouseClick(w->cmdNew, Qt::LeftButton);
    EXPECT_EQ(w->writer().RegionWidth(), 3000);
    ASSERT_TRUE(w->cmdExtract->isEnabled());
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    QPointer<remote::ExtractWindow> alive(w);
    QTest::keyClick(w, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractAct());
    EXPECT_TRUE(!alive || !alive->isVisible());
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Extract"), QStringLiteral("Compression")), "2");
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Extract"), QStringLiteral("BlockSize")), "64");
}

// Save As offers the type's filter and name; the chosen file becomes the output, and a folder
// that does not exist is refused with the writer's text.
TEST_F(ExtractWindowTest, NumberedNamesGoOnPastTheThreeDigitSuffixes)
{
    std::ofstream(env.path("slide.kvd")) << "x";
    for (int n = 1; n <= 999; ++n)
        std::ofstream(env.path(QStringLiteral("slide_%1.kvd").arg(n, 3, 10, QChar(u'0')).toStdString())) << "x";
    remote::ExtractWindow* w = prepare(0, 400, 0, 300);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->txtOutputFile->text().toStdString(), env.path("slide_1000.kvd").string());
    EXPECT_TRUE(w->cmdExtract->isEnabled());
}

TEST_F(ExtractWindowTest, ActivatingTheWindowBringsBackItsSourceAndItsSelection)
{
    frame->show();
    remote::ExtractWindow* w = prepare(100, 300, 50, 250);
    ASSERT_NE(w, nullptr);
    imagewindow::ImageWindow* source = frame->ActiveForm();
    ASSERT_NE(source, nullptr);
    // Another slide comes to the front and the source's rectangle is gone.
    imagewindow::ImageWindow* other = openSlide("other.tif");
    ASSERT_NE(other, nullptr);
    QTest::qWait(100); // the windows' own activations on opening come first
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == frame.get(); }, 2000));
    frame->mdiArea()->setActiveSubWindow(other->subWindow());
    QApplication::processEvents();
    ASSERT_EQ(frame->ActiveForm(), other);
    source->control().SelectOff();
    ASSERT_FALSE(source->control().shpSelect.Visible());

    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(frame->ActiveForm(), source);
    EXPECT_TRUE(source->control().shpSelect.Visible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), w);
}

TEST_F(ExtractWindowTest, SaveAsTakesTheChosenFile)
{
    remote::ExtractWindow* w = prepare(0, 400, 0, 300);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->optJp2, Qt::LeftButton);
    fs::create_directories(env.path("chosen"));
    const QString chosen = QString::fromStdString(env.path("chosen/region.jp2").string());
    dialogs.queueFile(chosen);
    QTest::mouseClick(w->cmdOutputFile, Qt::LeftButton);
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const ui::FileDialogRequest& request = dialogs.fileRequests()[0];
    EXPECT_EQ(request.caption, "Output File");
    EXPECT_TRUE(request.filter.startsWith(QStringLiteral("JP2 (*.jp2)")));
    EXPECT_EQ(request.fileName, "slide.jp2");
    EXPECT_EQ(w->txtOutputFile->text(), chosen);
    EXPECT_TRUE(w->cmdExtract->isEnabled());

    dialogs.queueFile(QString::fromStdString(env.path("nowhere/region.jp2").string()));
    QTest::mouseClick(w->cmdOutputFile, Qt::LeftButton);
    EXPECT_FALSE(w->cmdExtract->isEnabled());
    EXPECT_EQ(w->txtOutputFile->palette().color(QPalette::Base), QColor(255, 192, 192));
    EXPECT_TRUE(w->txtOutputFile->text().contains(QStringLiteral("nowhere")));
}

// A remembered application beyond the list points at "(Define Applications)"; Launch then
// only beeps. The window closes itself when activated after its image window was closed.
TEST_F(ExtractWindowTest, ARememberedApplicationBeyondTheListAndAClosedSource)
{
    settings.WriteSetting(QStringLiteral("Extract"), QStringLiteral("AppName0"), QStringLiteral("One"));
    settings.WriteSetting(QStringLiteral("Extract"), QStringLiteral("AppPath0"), QStringLiteral("/nonexistent/one"));
    settings.WriteSetting(QStringLiteral("Extract"), QStringLiteral("SelectApp"), QStringLiteral("7"));
    remote::ExtractWindow* w = prepare(0, 400, 0, 300);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->selectedApp(), 1);
    EXPECT_EQ(w->cmbApps->count(), 2);
    EXPECT_TRUE(w->cmdLaunch->isEnabled());
    w->cmdLaunch_Click(); // no application there: nothing starts, nothing fails

    QPointer<remote::ExtractWindow> alive(w);
    frame->ActiveForm()->UnloadWindow();
    QApplication::processEvents();
    QEvent activation(QEvent::ActivationChange);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    QApplication::sendEvent(w, &activation);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 2000));
}

TEST_F(ExtractWindowTest, AFusedImageIsExtractedWithItsAdjustmentsAfterTheirWindowClosed)
{
    frame->show();
    imagewindow::ImageWindow* window = openFusedPair();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->control().IsFused());
    auto* adjust = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(adjust, nullptr);
    adjust::FuseWindow* fuse = adjust->fuseWindow();
    ASSERT_NE(fuse, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fuse));
    // The second channel hidden with its box, then the fusion window closed.
    QCheckBox* box = fuse->chkVisible[2];
    ASSERT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    ASSERT_FALSE(box->isChecked());
    ASSERT_EQ(window->fuseSet.size(), 2u);
    ASSERT_FALSE(window->fuseSet[1].Visible);
    fuse->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(adjust->fuseWindow(), nullptr);

    host().DoExtract(0, 400, 0, 300);
    remote::ExtractWindow* w = host().window();
    ASSERT_NE(w, nullptr);
    // The writer's own reading of the fused image shows the hidden channel as on the screen.
    std::vector<adjust::cFusion> members;
    bool autoCon = false;
    ASSERT_EQ(adjust::fuse::ParseMembers(w->writer().RunCommand(QStringLiteral("GetMembers"), QString()), autoCon, members),
              adjust::fuse::Reply::Ok);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_TRUE(members[0].Visible);
    EXPECT_FALSE(members[1].Visible);
}

// A slide on an image server that holds its blocks: the job starts while the window's events
// keep being served, and it ends, written or with its failure shown, once the user's wait on
// a reply is over.
TEST_F(ExtractWindowTest, AServerThatHoldsItsBlocksKeepsTheWindowServedWhileTheJobStarts)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    remote::ExtractWindow* w = prepareServed(server, kHeldReadMs, 3072, 3200, 2048, 2176);
    ASSERT_NE(w, nullptr);

    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = "BLOCK";
    server.addFault(hold);
    // A window kept from its events by the held read would be so until the server goes.
    fixture::EndAfter gone(std::chrono::milliseconds(kEndlessMs), [&] { server.stop(); });
    const size_t before = server.commandCount("BLOCK");
    int polls = 0;
    QObject::connect(&w->Timer1, &QTimer::timeout, [&] { ++polls; });
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    // While the server holds the job's block, the window's own progress timer is served.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.commandCount("BLOCK") > before && polls >= 2; }, 2 * kEndlessMs));
    EXPECT_FALSE(gone.fired()) << "the window went unserved while the job started";
    EXPECT_TRUE(frame->neighbours.extract->bImageExtractAct());
    // The server goes away: the held read fails, and the job ends with its failure shown.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->neighbours.extract->bImageExtractAct(); }, kEndlessMs));
    const bool done = w->lblBlocks->text().startsWith(QStringLiteral("DONE - "));
    EXPECT_TRUE(done || !w->txtDescription->text().isEmpty()) << w->lblBlocks->text().toStdString();
}

// Stop pressed while the server holds the job's block: the window answers at once, the stop
// cuts the held read, and the stopped job ends, its partial output gone, while the server
// still holds the block.
TEST_F(ExtractWindowTest, StopWhileTheServerHoldsABlockAnswersAtOnceAndEndsTheJobWithoutItsServer)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    remote::ExtractWindow* w = prepareServed(server, kHeldReadMs, 0, 1024, 0, 1024);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(fs::path(w->txtOutputFile->text().toStdString()).parent_path(), env.path("work"));

    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = "BLOCK";
    server.addFault(hold);
    // The held read returns only when the server goes: a Stop, or a stopped job, that waited
    // for it would wait until then.
    fixture::EndAfter gone(std::chrono::milliseconds(kEndlessMs), [&] { server.stop(); });
    const size_t before = server.commandCount("BLOCK");
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.commandCount("BLOCK") > before; }, kEndlessMs));
    QTest::mouseClick(w->cmdPause, Qt::LeftButton);
    ASSERT_TRUE(w->cmdStop->isVisible());
    QTest::mouseClick(w->cmdStop, Qt::LeftButton);
    EXPECT_FALSE(gone.fired()) << "Stop waited for the held read";
    EXPECT_FALSE(w->writer().Busy());
    EXPECT_TRUE(w->cmdNew->isVisible());
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractAct());

    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->writer().StoppedJobEnding(); }, 2 * kEndlessMs));
    EXPECT_FALSE(gone.fired()) << "the stopped job waited for its held read";
    EXPECT_TRUE(fs::is_empty(env.path("work")));
}

// The program ending right after a Stop during a held read: what the job made is gone with
// the program.
TEST_F(ExtractWindowTest, AStoppedExtractionLeavesNoFileWhenTheProgramEndsDuringAHeldRead)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    constexpr uint32_t kWaitMs = 6000;
    remote::ExtractWindow* w = prepareServed(server, kWaitMs, 0, 1024, 0, 1024);
    ASSERT_NE(w, nullptr);
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = "BLOCK";
    server.addFault(hold);
    const size_t before = server.commandCount("BLOCK");
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.commandCount("BLOCK") > before; }, 5000));
    QTest::mouseClick(w->cmdPause, Qt::LeftButton);
    QTest::mouseClick(w->cmdStop, Qt::LeftButton);

    frame->close();
    frame.reset();
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(env.path("work")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    server.clearFaults();
}

// The same server holding the reply that opens the slide for the extraction: the window stays
// served while it waits, and shows the failed open once the user's wait is over.
TEST_F(ExtractWindowTest, AServerThatHoldsTheOpenKeepsTheWindowServedAndShowsTheFailure)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    std::string error;
    ASSERT_TRUE(server.addSlide("/slides/held.tif", writeSlide("served.tif").toStdString(), &error)) << error;
    constexpr uint32_t kWaitMs = 300;
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", kWaitMs));
    shell::OpenImageRequest request;
    request.imagePath = QStringLiteral("http:") + QString::fromStdString(server.location("/slides/held.tif"));
    auto* image = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    ASSERT_NE(image, nullptr);
    fixture::settleView(image->control());

    // The reply that describes the slide, and the first of the older commands asked after it.
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = "XINFO";
    server.addFault(hold);
    hold.command = "FINFO";
    server.addFault(hold);
    fixture::ServedDuringCall probe;
    probe.run([&] { host().DoExtract(0, 128, 0, 128); });
    server.clearFaults();
    EXPECT_GE(probe.served(), 2) << "the window went unserved while the slide opened";
    remote::ExtractWindow* w = host().window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->writer().InputWidth(), 0);
    EXPECT_FALSE(w->txtOutputFile->text().isEmpty());
    EXPECT_FALSE(w->cmdExtract->isEnabled());
}

// The program's end unloads the window like its Close: a running job is ended and the
// window's settings and place are stored.
TEST_F(ExtractWindowTest, TheProgramsEndEndsTheJobAndStoresTheSettings)
{
    fixture::SlidePlan plan;
    plan.width = 3000;
    plan.height = 2000;
    ASSERT_NE(openSlide("big.tif", plan), nullptr);
    host().DoExtract(0, 3000, 0, 2000);
    QPointer<remote::ExtractWindow> w = host().window();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->optKvdJpeg, Qt::LeftButton);
    w->txtTileSize->setText(QStringLiteral("64"));
    ASSERT_TRUE(w->ValidateBox(w->txtTileSize));
    const std::string output = w->txtOutputFile->text().toStdString();
    QTest::mouseClick(w->cmdExtract, Qt::LeftButton);
    ASSERT_TRUE(w->writer().Busy());
    QTest::mouseClick(w->cmdPause, Qt::LeftButton);

    ASSERT_TRUE(frame->close());
    QApplication::processEvents();
    EXPECT_TRUE(!w || !w->writer().Busy());
    EXPECT_FALSE(frame->neighbours.extract->bImageExtractAct());
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Extract"), QStringLiteral("BlockSize")), "64");
    EXPECT_FALSE(settings.ReadSetting(QStringLiteral("Extract"), QStringLiteral("ExtractWindowLeft")).isEmpty());
    EXPECT_FALSE(fs::exists(output));
}
