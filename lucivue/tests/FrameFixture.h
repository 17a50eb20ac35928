#pragma once
// A main frame on the offscreen platform for one test: its own temporary folders and settings
// store, a cipher that only reverses texts, and scripted dialogs that record every message.
// Slides are written by the test into its folder.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QString>
#include <QTextBrowser>
#include <QThread>
#include <QUrl>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/CipherService.h"
#include "shell/Settings.h"
#include "shell/SettingsCipher.h"
#include "shell/ShellState.h"
#include "testing/FakeImageServer.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

namespace fixture {

// "<key>:" followed by the text reversed, with the cipher library's buffer contract.
class ReversingCipher : public shell::CipherService {
public:
    int32_t Encrypt(const char* text, int32_t outSize, char* out, const char* keyText) override
    {
        if (!text || !out || !keyText)
            return -3;
        const std::string body(text);
        return put(std::string(keyText) + ":" + std::string(body.rbegin(), body.rend()), outSize, out);
    }
    int32_t Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText) override
    {
        if (!cipherText || !out || !keyText)
            return -3;
        const std::string prefix = std::string(keyText) + ":";
        const std::string text(cipherText);
        if (text.rfind(prefix, 0) != 0)
            return put("cCipher: ERROR: Unable to decrypt data.", outSize, out, -2);
        const std::string body = text.substr(prefix.size());
        return put(std::string(body.rbegin(), body.rend()), outSize, out);
    }

private:
    static int32_t put(const std::string& result, int32_t outSize, char* out, int32_t code = 0)
    {
        if (int32_t(result.size()) >= outSize)
            return -1;
        result.copy(out, result.size());
        out[result.size()] = '\0';
        return code;
    }
};

// Waits (at most 5 seconds) until the control's view is complete, drawing it meanwhile.
inline void settleView(pindral::CPindric& control)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
        control.grab();
        if (control.ViewProgress() >= 100)
            break;
        QThread::msleep(5);
    }
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(20);
        QCoreApplication::processEvents();
        control.grab();
    }
}

// Takes the web address the program asks the desktop to open: the desktop hands it to a
// receiver's slot by name, and a text browser's `setSource` is such a slot.
class UrlCatcher {
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "setSource"); }
    ~UrlCatcher() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QUrl last() const { return browser.source(); }

private:
    QTextBrowser browser;
};

class FrameTest : public TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        qtApp();
        uiScope = std::make_unique<ui::ScopedDialogService>(dialogs);
    }

    void TearDown() override
    {
        frame.reset();
        QCoreApplication::processEvents();
        uiScope.reset();
    }

    // The frame, built and (unless `load` is false) loaded. With `lockMissingCommands` false
    // the enabling rules alone decide about the commands this build does not have yet.
    mainframe::MainFrame& makeFrame(bool load = true)
    {
        frame = std::make_unique<mainframe::MainFrame>(
            mainframe::MainFrame::Services{shell, settings, cipher, dialogs});
        if (!lockMissingCommands)
            frame->UnlockMissingCommands();
        // The periodic news display would look for the maker's news host at every opening.
        if (!periodicNews)
            settings.WriteBoolean(QStringLiteral("News"), QStringLiteral("PeriodicallyDisplayNews"), false);
        if (load)
            frame->Load();
        return *frame;
    }

    // A small pyramid slide in the test's folder.
    QString writeSlide(const std::string& name = "slide.tif", const SlidePlan& plan = {})
    {
        const auto path = env.path(name);
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return QString::fromStdString(path.string());
    }

    // A small LZW slide served by `server` at `at`; its address there.
    QString serveSlide(fixture::FakeImageServer& server, const std::string& at = "/slides/a.tif")
    {
        EXPECT_TRUE(server.ok());
        SlidePlan plan;
        plan.compression = fixture::TiffCompression::Lzw;
        std::string error;
        EXPECT_TRUE(server.addSlide(at, writeSlide("served.tif", plan).toStdString(), &error)) << error;
        return QString::fromStdString(server.location(at));
    }

    // Writes a slide named `name` and opens it as the open commands do; nullptr (and a test
    // failure) when it does not open.
    imagewindow::ImageWindow* openSlide(const std::string& name, const SlidePlan& plan = {})
    {
        shell::OpenImageRequest request;
        request.imagePath = writeSlide(name, plan);
        auto* window = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
        EXPECT_NE(window, nullptr) << name;
        return window;
    }

    // Moves the tool window `form` a little, ends the program as the user does, and checks that
    // the place it then had is stored under `leftKey` and `topKey` of `section`, which held
    // none before.
    void expectPlaceStoredAtExit(QWidget& form, const QString& section, const QString& leftKey,
                                 const QString& topKey)
    {
        form.move(form.x() + 23, form.y() + 17);
        const QPoint place = form.pos();
        ASSERT_TRUE(settings.ReadSetting(section, leftKey).isEmpty());
        ASSERT_TRUE(frame->close());
        EXPECT_NEAR(settings.ReadSingle(section, leftKey, -1.0f).value,
                    place.x() * vb::TwipsPerPixelX(frame->screen()), 1);
        EXPECT_NEAR(settings.ReadSingle(section, topKey, -1.0f).value,
                    place.y() * vb::TwipsPerPixelY(frame->screen()), 1);
    }

    bool lockMissingCommands = true;
    bool periodicNews = false;
    shell::ShellState shell;
    shell::Settings settings;
    ReversingCipher cipherService;
    shell::SettingsCipher cipher{cipherService};
    ui::ScriptedDialogService dialogs;
    std::unique_ptr<ui::ScopedDialogService> uiScope;
    std::unique_ptr<mainframe::MainFrame> frame;
};

} // namespace fixture
