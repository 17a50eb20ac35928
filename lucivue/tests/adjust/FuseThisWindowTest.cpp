// The fuse image selection window on a real frame: two local slides fused into a `.kzq` from
// Image > Fuse Images (the file lists their bare names and opens as a fused image), the refusals
// of the window, and the readers of the image server's data replies.
#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/FuseThisWindow.h"
#include "shell/ShellUtils.h"
#include "tests/FrameFixture.h"
#include "testing/FakeImageServer.h"

namespace {

// Wide enough for its title whole beside a title bar's icon and three buttons (a window manager
// may give a dialog the minimise and maximise buttons too), with room around the title as
// openbox wants it: the title in bold of the window's font and of the desktop's title font, the
// window manager drawing it in a font of its own.
void expectTitleFits(const QWidget& form)
{
    const int bar = form.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &form);
    for (QFont font : {form.font(), QFontDatabase::systemFont(QFontDatabase::TitleFont)}) {
        font.setBold(true);
        EXPECT_GE(form.width(), QFontMetrics(font).horizontalAdvance(form.windowTitle()) + 4 * bar + bar / 3)
            << form.windowTitle().toStdString() << " in " << font.toString().toStdString();
    }
}

class FuseThisWindowTest : public fixture::FrameTest {
protected:
    FuseThisWindowTest() { lockMissingCommands = false; }

    // Serves "/slides/a.tif" and "/slides/b.tif" as the server's images 11 and 12.
    bool serveTwoSlides(fixture::FakeImageServer& server)
    {
        for (const char* name : {"a.tif", "b.tif"}) {
            fixture::SlidePlan plan;
            plan.compression = fixture::TiffCompression::Lzw;
            std::string error;
            if (!server.addSlide(std::string("/slides/") + name, writeSlide(name, plan).toStdString(), &error)) {
                ADD_FAILURE() << error;
                return false;
            }
        }
        server.setImageNumber(11, "/slides/a.tif");
        server.setImageNumber(12, "/slides/b.tif");
        return true;
    }

    imagewindow::ImageWindow* openGrey(const std::string& name, int patternX)
    {
        fixture::SlidePlan plan;
        plan.width = 256;
        plan.height = 192;
        plan.samplesPerPixel = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.patternX = patternX;
        return openSlide(name, plan);
    }

    static QString readAll(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll());
    }
};

TEST_F(FuseThisWindowTest, TwoLocalImagesAreFusedIntoAFileThatOpensFused)
{
    makeFrame();
    frame->show();
    ASSERT_NE(openGrey("a.tif", 0), nullptr);
    ASSERT_NE(openGrey("b.tif", 2000), nullptr);
    frame->mnuImage_Click();
    QAction* item = frame->menuItem(QStringLiteral("mnuImageFuseThis"));
    ASSERT_TRUE(item->isEnabled());

    const QString target = QString::fromStdString(env.path("fused.kzq").string());
    dialogs.queueFile(target);
    bool handled = false;
    dialogs.queueDialog([&](QDialog& dialog) {
        auto* form = dynamic_cast<adjust::FuseThisWindow*>(&dialog);
        ASSERT_NE(form, nullptr);
        handled = true;
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Local Image List"));
        expectTitleFits(*form);
        EXPECT_FALSE(form->cmdLocalOrRemote->isVisibleTo(form));
        EXPECT_FALSE(form->txtRemoteFileName->isVisibleTo(form));
        for (int row = 0; row < adjust::FuseThisWindow::kMaxImages; ++row)
            EXPECT_EQ(form->chkImage[size_t(row)]->isVisibleTo(form), row < 2) << row;
        EXPECT_EQ(form->chkImage[0]->text(), QStringLiteral("a.tif"));
        EXPECT_EQ(form->chkImage[1]->text(), QStringLiteral("b.tif"));
        // Unticking one of two is refused and the box is ticked again.
        form->chkImage[1]->click();
        EXPECT_TRUE(form->chkImage[1]->isChecked());
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("At least two images must be selected."));
        form->cmdFuseThis->click();
    });
    item->trigger();
    ASSERT_TRUE(handled);
    ASSERT_FALSE(dialogs.fileRequests().empty());
    EXPECT_EQ(dialogs.fileRequests().back().caption, QStringLiteral("Make Fused Image"));
    EXPECT_EQ(dialogs.fileRequests().back().kind, ui::FileDialogRequest::Kind::Save);

    // Both images lie in the folder of the new file: their bare names.
    EXPECT_EQ(readAll(target),
              QStringLiteral("<ImageList><Image><Path>a.tif</Path></Image><Image><Path>b.tif</Path></Image></ImageList>\r\n"));
    imagewindow::ImageWindow* fused = frame->ActiveForm();
    ASSERT_NE(fused, nullptr);
    EXPECT_TRUE(fused->control().IsFused());
    EXPECT_EQ(frame->state.gImageWindowCount, 3);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->fuseWindow(), nullptr);
    EXPECT_EQ(fused->fuseSet.size(), 2u);

    // The fused image is not offered again; the two slides are, in another folder with full paths.
    const QString elsewhere = QString::fromStdString(env.path("sub").string());
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    dialogs.queueFile(elsewhere + QStringLiteral("/again.kzq"));
    handled = false;
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& form = dynamic_cast<adjust::FuseThisWindow&>(dialog);
        handled = true;
        EXPECT_EQ(form.imageCount(), 2);
        form.cmdFuseThis->click();
    });
    frame->mnuImageFuseThis_Click();
    ASSERT_TRUE(handled);
    const QString a = QString::fromStdString(env.path("a.tif").string());
    const QString b = QString::fromStdString(env.path("b.tif").string());
    EXPECT_EQ(readAll(elsewhere + QStringLiteral("/again.kzq")),
              QStringLiteral("<ImageList><Image><Path>%1</Path></Image><Image><Path>%2</Path></Image></ImageList>\r\n")
                  .arg(a, b));
}

TEST_F(FuseThisWindowTest, TheFusedImageOpensAtZoomOne)
{
    makeFrame();
    frame->show();
    // Larger than the window, so that a fit would zoom out.
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1536;
    plan.levels = 4;
    plan.samplesPerPixel = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    ASSERT_NE(openSlide("a.tif", plan), nullptr);
    plan.patternX = 3000;
    ASSERT_NE(openSlide("b.tif", plan), nullptr);
    ASSERT_EQ(frame->options.InitialMag, 0);
    EXPECT_LT(frame->ActiveForm()->control().zoom(), 0.9f);

    dialogs.queueFile(QString::fromStdString(env.path("fused.kzq").string()));
    dialogs.queueDialog([](QDialog& dialog) { dynamic_cast<adjust::FuseThisWindow&>(dialog).cmdFuseThis->click(); });
    frame->mnuImageFuseThis_Click();
    imagewindow::ImageWindow* fused = frame->ActiveForm();
    ASSERT_NE(fused, nullptr);
    ASSERT_TRUE(fused->control().IsFused());
    EXPECT_FLOAT_EQ(fused->control().zoom(), 1.0f);
    // The usual first zoom (fit) holds again for the next opening.
    EXPECT_EQ(frame->options.InitialMag, 0);
}

// No button cancels the window and none is its default: Esc and an Enter on a check box leave
// it as it is; Enter on a focused button presses that button.
TEST_F(FuseThisWindowTest, EscLeavesTheWindowOpenAndEnterPressesOnlyAFocusedButton)
{
    makeFrame();
    frame->show();
    ASSERT_NE(openGrey("a.tif", 0), nullptr);
    ASSERT_NE(openGrey("b.tif", 2000), nullptr);
    bool handled = false;
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& form = dynamic_cast<adjust::FuseThisWindow&>(dialog);
        handled = true;
        QApplication::setActiveWindow(&form);
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        form.chkImage[0]->setFocus();
        QTest::keyClick(form.chkImage[0], Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(dialogs.fileRequests().empty());
        // Enter on the focused make button asks for the file; the cancelled dialog closes the window.
        form.cmdFuseThis->setFocus();
        QTest::keyClick(form.cmdFuseThis, Qt::Key_Return);
        EXPECT_EQ(dialogs.fileRequests().size(), 1u);
        EXPECT_FALSE(form.isVisible());
    });
    frame->mnuImageFuseThis_Click();
    EXPECT_TRUE(handled);
}

TEST_F(FuseThisWindowTest, RefusalsLeaveNothingBehind)
{
    makeFrame();
    frame->show();
    ASSERT_NE(openGrey("only.tif", 0), nullptr);
    // One image: the warning, and no window shown.
    frame->mnuImageFuseThis_Click();
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("There must be at least two images, both remote or both local, to fuse.\r\n"
                             "Remote images must be located in the base folder.\r\n"
                             "Already fused images cannot be included."));
    EXPECT_TRUE(dialogs.dialogsShown().empty());

    // Cancelling the save dialog writes nothing and opens nothing.
    ASSERT_NE(openGrey("other.tif", 500), nullptr);
    dialogs.queueDialog([](QDialog& dialog) { dynamic_cast<adjust::FuseThisWindow&>(dialog).cmdFuseThis->click(); });
    frame->mnuImageFuseThis_Click();
    EXPECT_EQ(frame->state.gImageWindowCount, 2);
    EXPECT_EQ(dialogs.fileRequests().size(), 1u);

    // The file name box refuses forbidden characters; the description loses its double quotes.
    adjust::FuseThisWindow form(*frame);
    ASSERT_TRUE(form.InitOK());
    form.txtRemoteFileName->setText(QStringLiteral("a*b"));
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(form.txtRemoteFileName, &out);
    EXPECT_TRUE(form.txtRemoteFileName->text().isEmpty());
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("A filename cannot contain any of the following characters:\r\n \\ / : * ? \" ' < > |"));
    form.txtRemoteDesc->setPlainText(QStringLiteral("say \"hi\""));
    QCoreApplication::sendEvent(form.txtRemoteDesc, &out);
    EXPECT_EQ(form.txtRemoteDesc->toPlainText(), QStringLiteral("say hi"));
}

TEST_F(FuseThisWindowTest, RemoteImagesAreFusedByTheServerAndOpenedThroughASet)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    server.setVersion(10, 1);
    ASSERT_TRUE(serveTwoSlides(server));
    std::vector<std::string> asked;
    server.setDbCallHandler([&asked](const std::string& method, const std::string& input) {
        if (method == "GetImageData2")
            asked.push_back(method + " " + input);
        const bool first = input.find("<ImageId>11</ImageId>") != std::string::npos;
        return std::string("<R><Image><ParentTable>Slide</ParentTable><ParentId>") + (first ? "12" : "40") +
               "</ParentId><DataGroupId>" + (first ? "3" : "4") + "</DataGroupId></Image></R>";
    });
    makeFrame();
    frame->show();
    const QString a = QString::fromStdString(server.location("/@11"));
    for (const QString& url : {a, QString::fromStdString(server.location("/@12"))}) {
        shell::OpenImageRequest request;
        request.imagePath = url;
        ASSERT_NE(frame->OpenImageWindow(request), nullptr) << url.toStdString();
    }

    bool handled = false;
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& form = dynamic_cast<adjust::FuseThisWindow&>(dialog);
        handled = true;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Remote Image List"));
        expectTitleFits(form);
        EXPECT_FALSE(form.singleParent());
        EXPECT_EQ(form.optSlideId[0]->text(), QStringLiteral("Slide #12"));
        EXPECT_EQ(form.optSlideId[1]->text(), QStringLiteral("Slide #40"));
        EXPECT_TRUE(form.optSlideId[0]->isChecked());
        // No file name: refused, nothing sent.
        form.cmdFuseThis->click();
        EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Please enter a filename for the fused image."));
        EXPECT_TRUE(form.isVisible() || !form.bOpenKzq);
        form.optSlideId[1]->click();
        form.txtRemoteFileName->setText(QStringLiteral("fused"));
        form.txtRemoteDesc->setPlainText(QStringLiteral("two"));
        form.cmdFuseThis->click();
        EXPECT_EQ(form.requestText(),
                  QStringLiteral("<MakeKZQ><ImageName>fused</ImageName><ParentTable>Slide</ParentTable><ParentId>40</ParentId>"
                                 "<DataGroupId>4</DataGroupId><Description>two</Description><ImageList><Image><ID>@11</ID>"
                                 "<Path>a.tif</Path></Image><Image><ID>@12</ID><Path>b.tif</Path></Image></ImageList></MakeKZQ>"))
            << form.requestText().toStdString();
    });
    frame->mnuImageFuseThis_Click();
    ASSERT_TRUE(handled);
    EXPECT_EQ(asked, (std::vector<std::string>{"GetImageData2 <ImageId>11</ImageId>", "GetImageData2 <ImageId>12</ImageId>"}));
    // The server's new image (its first number is 1000) opens through the temporary set, on the
    // location of the chosen slide's image.
    const QString set = readAll(shell::GetTempFolder() + QStringLiteral("temp.wmx"));
    EXPECT_TRUE(set.contains(QStringLiteral("<CloseAllImages")));
    EXPECT_TRUE(set.contains(QStringLiteral("<URL>") + QString::fromStdString(server.location("/@1000")) + QStringLiteral("</URL>")))
        << set.toStdString();
}

// The image id is taken from the window's location text and enters the data request escaped.
TEST_F(FuseThisWindowTest, TheImageDataRequestCarriesTheIdEscaped)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    server.setVersion(10, 1);
    ASSERT_TRUE(serveTwoSlides(server));
    std::vector<std::string> asked;
    server.setDbCallHandler([&asked](const std::string& method, const std::string& input) {
        if (method == "GetImageData2")
            asked.push_back(input);
        return std::string("<R><Image><ParentTable>Slide</ParentTable><ParentId>12</ParentId><DataGroupId>3</DataGroupId></Image></R>");
    });
    makeFrame();
    frame->show();
    for (const char* at : {"/@11", "/@12"}) {
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(server.location(at));
        ASSERT_NE(frame->OpenImageWindow(request), nullptr) << at;
    }
    const std::vector<imagewindow::ImageWindow*> windows = frame->loadedImageWindows();
    ASSERT_EQ(windows.size(), 2u);
    windows[0]->Tag += QStringLiteral("&<x>");
    adjust::FuseThisWindow form(*frame);
    ASSERT_TRUE(form.InitOK());
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::string("<ImageId>11&amp;&lt;x&gt;</ImageId>")), asked.end())
        << asked.front();
    for (const std::string& input : asked)
        EXPECT_EQ(input.find("<x>"), std::string::npos) << input;
}

TEST_F(FuseThisWindowTest, ImageDataRepliesGiveTheSlideRecord)
{
    makeFrame();
    adjust::FuseThisWindow form(*frame);
    const struct {
        const char* reply;
        bool ok;
        const char* table;
        const char* parent;
        const char* group;
    } cases[] = {
        {"<R><Image><ParentTable>Slide</ParentTable><ParentId>12</ParentId><DataGroupId>3</DataGroupId></Image>"
         "<Image><ParentTable>Case</ParentTable><ParentId>40</ParentId><DataGroupId>7</DataGroupId></Image></R>",
         true, "Case", "40", "7"},
        {"", false, "0", "0", "0"},
        {"not xml <", false, "0", "0", "0"},
        {"<R/>", true, "0", "0", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form.ParseImageData(QString::fromLatin1(c.reply), 3), c.ok) << c.reply;
        EXPECT_EQ(form.image(3).parentTable, QString::fromLatin1(c.table)) << c.reply;
        EXPECT_EQ(form.image(3).parentId, QString::fromLatin1(c.parent)) << c.reply;
        EXPECT_EQ(form.image(3).dataGroupId, QString::fromLatin1(c.group)) << c.reply;
    }
}

} // namespace
