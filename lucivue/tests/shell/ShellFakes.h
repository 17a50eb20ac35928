/*
 * Lets shell code run without a real user interface. FakeFrame owns the windows and the film
 * strip, and commands to the frame and to its windows go into its one log, so a test can check
 * their order across objects. FakeOpener records each request and then adds a window to the frame,
 * or fails as the test has set it up. The frame and the opener refer to a ShellState that must
 * outlive them, and the pointers between windows and strip items own nothing.
 */
#pragma once
// Recording fakes of the main frame, its film strip, the image windows and the opening
// routine, and the application object the shell's tests run under.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QStringList>

#include "shell/ShellServices.h"
#include "shell/ShellState.h"

namespace shelltest {

// The one application object of the test program (offscreen), made on first use.
inline QCoreApplication* ensureApp()
{
    // Qt allows one application object at a time, so an existing one is used whoever made it.
    if (QCoreApplication* app = QCoreApplication::instance())
        return app;
    // Must happen before QApplication is constructed, which is when Qt picks its platform. A value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for its whole life, so they are static and not
    // locals of this call.
    static int argc = 1;
    static char name[] = "lucivue_shell_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Runs the event loop until `done` holds or `timeoutMs` passed; whether `done` holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of 0, and one met by the last round of events still counts.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Handles pending events for at most about 10 ms, then returns so that the condition and
        // the deadline are looked at again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Windows refer to their frame and the frame holds windows, so one of the two has to be declared
// ahead.
class FakeFrame;

// An image window made of plain fields: a test sets what the getters return and reads what the
// setters stored. Commands go to the frame's log.
class FakeImageWindow : public shell::ImageWindowApi {
public:
    // imagePath_ is copied from the member tag_, because the parameter has been moved from by
    // then. This relies on tag_ being declared before imagePath_.
    FakeImageWindow(FakeFrame& frame, QString tag) : frame_(frame), tag_(std::move(tag)), imagePath_(tag_) {}

    QString tag() const override { return tag_; }
    QString caption() const override { return caption_; }
    QString imagePath() const override { return imagePath_; }
    QString serverName() const override { return server; }
    bool isUnloading() const override { return unloading; }
    void setDefaultMacro(const QString& name) override { defaultMacro = name; }
    void setPermissions(const shell::ImagePermissions& p) override { permissions = p; }
    void setFilmStripItem(shell::FilmStripItemApi* item) override { fsi = item; }
    // This and the other methods without a body here write to the frame's log, so they are defined
    // below, where FakeFrame is complete.
    void bringToFront() override;
    void setFocus() override;

    QString userRights() const override { return rights; }
    int32_t viewX() const override { return x; }
    int32_t viewY() const override { return y; }
    float zoom() const override { return zoomValue; }
    void setZoom(float z) override;
    void zoomFit() override;
    void setView(int32_t vx, int32_t vy, bool centered) override;
    // The argument is ignored; the same picture is returned for either value.
    QImage thumbnail(bool) const override { return thumb; }

    FakeFrame& frame_;
    QString tag_;
    QString caption_;
    // Equal to the tag at first; FakeOpener may put a prefix in front.
    QString imagePath_;
    QString server;
    bool unloading = false;
    QString defaultMacro;
    shell::ImagePermissions permissions;
    // Belongs to the film strip and is no longer valid once the strip is cleared.
    shell::FilmStripItemApi* fsi = nullptr;
    QString rights;
    // Set by the test for viewX and viewY. setView logs its arguments but does not change these.
    int32_t x = 0;
    int32_t y = 0;
    float zoomValue = 1.0f;
    QImage thumb;
};

class FakeFilmStripItem : public shell::FilmStripItemApi {
public:
    explicit FakeFilmStripItem(QImage p) : picture(std::move(p)) {}
    void setDescriptionText(const QString& text) override { description = text; }
    void setPicture(const QImage& p) override { picture = p; }
    void SetProgress(int16_t value) override { progress = value; }
    void setTag(shell::ImageWindowApi* window) override { tagWindow = window; }
    int16_t progress = 0;
    shell::ImageWindowApi* tag() const override { return tagWindow; }

    QImage picture;
    QString description;
    // Not owned; the window belongs to the frame.
    shell::ImageWindowApi* tagWindow = nullptr;
};

class FakeFilmStrip : public shell::FilmStripApi {
public:
    int itemCount() const override { return static_cast<int>(items.size()); }
    shell::FilmStripItemApi* item(int index) const override
    {
        // Positions count from 1: item(1) is items[0], while 0 and itemCount() + 1 give null.
        return index >= 1 && index <= itemCount() ? items[static_cast<size_t>(index - 1)].get() : nullptr;
    }
    void clear() override { items.clear(); }
    shell::FilmStripItemApi* addNewItem(const QImage& picture) override
    {
        // Held by unique_ptr, so the pointer returned stays valid when the vector grows, until
        // clear() is called.
        items.push_back(std::make_unique<FakeFilmStripItem>(picture));
        return items.back().get();
    }

    std::vector<std::unique_ptr<FakeFilmStripItem>> items;
};

class FakeFrame : public shell::MainFrameApi {
public:
    explicit FakeFrame(shell::ShellState& s) : state(s) {}

    std::vector<shell::ImageWindowApi*> imageWindows() const override
    {
        // Plain pointers in the order of opening; they are valid until closeAllImages.
        std::vector<shell::ImageWindowApi*> list;
        for (const auto& w : windows)
            list.push_back(w.get());
        return list;
    }
    shell::FilmStripApi& filmStrip() override { return strip; }

    void closeAllImages() override
    {
        // Logs the flag as it is at this moment, so a test can see whether it was set before the
        // closing began.
        log.append(state.ClosingForImageSet ? "closeAll(closingForSet)" : "closeAll");
        // Destroys the windows, and with them what addWindow returned. The strip follows, so no
        // item is left with a tag to a window that is gone.
        windows.clear();
        strip.clear();
    }
    void minimize() override { log.append("minimize"); }
    void activate() override { log.append("activate"); }
    // Only logged; no Qt events are handled here, unlike in waitUntil.
    void processEvents() override { log.append("processEvents"); }
    // The arrangement appears in the log as the number of its enum value.
    void arrange(shell::Arrangement a) override { log.append(QString("arrange:%1").arg(static_cast<int>(a))); }
    int width() const override { return frameWidth; }
    int height() const override { return frameHeight; }
    void setStatusPanelText(int panel, const QString& text) override
    {
        // Panel 2 with the text "Ready" is logged as "status:2:Ready".
        log.append(QString("status:%1:%2").arg(panel).arg(text));
    }
    void unloadRemoteAnalyze() override { log.append("unloadRemoteAnalyze"); }
    // Kept in a list of its own and not in the log.
    void addToRecentFiles(const QString& path) override { recentFiles.append(path); }
    int initialMag() const override { return initialMagValue; }

    // An open image window with a film-strip tile, as an opening leaves it.
    FakeImageWindow* addWindow(const QString& tag)
    {
        windows.push_back(std::make_unique<FakeImageWindow>(*this, tag));
        FakeImageWindow* window = windows.back().get();
        // Links both ways: the item's tag points to the window, and the window's fsi to the item.
        shell::FilmStripItemApi* item = strip.addNewItem(QImage());
        item->setTag(window);
        window->fsi = item;
        return window;
    }

    shell::ShellState& state;
    std::vector<std::unique_ptr<FakeImageWindow>> windows;
    FakeFilmStrip strip;
    // Entries in call order, shared by the frame and its windows; a window's entry names the
    // window by its tag.
    QStringList log;
    QStringList recentFiles;
    int frameWidth = 1600;
    int frameHeight = 900;
    int initialMagValue = 100;
};

inline void FakeImageWindow::bringToFront() { frame_.log.append("front:" + tag_); }
inline void FakeImageWindow::setFocus() { frame_.log.append("focus:" + tag_); }
inline void FakeImageWindow::setZoom(float z)
{
    // Stored as well as logged, so zoom() returns the new value afterwards. A zoom of 2.5 on
    // window "a" is logged as "zoom:a:2.5".
    zoomValue = z;
    frame_.log.append(QString("zoom:%1:%2").arg(tag_).arg(static_cast<double>(z)));
}
// Logs the call but leaves zoomValue alone, as no fitting size is worked out.
inline void FakeImageWindow::zoomFit() { frame_.log.append("zoomFit:" + tag_); }
inline void FakeImageWindow::setView(int32_t vx, int32_t vy, bool centered)
{
    // For window "a", 10 and 20 with centered set give "view:a:10,20,centered".
    frame_.log.append(QString("view:%1:%2,%3,%4").arg(tag_).arg(vx).arg(vy).arg(centered ? "centered" : "corner"));
}

// What one call of OpenImageWindow saw.
struct OpenCall {
    // A copy, since the opener gets the request by reference and the caller may change it
    // afterwards.
    shell::OpenImageRequest request;
    // This is the token whatever server it was set for; tokenForImage is empty when that is not
    // the image's server. Comparing the two shows whether the token applied.
    QString tokenText;      // SessionAuthToken at the call
    QString tokenForImage;  // what the token gives this image's location
    int32_t busyCount = 0;
};

// Opens every path into a new fake window unless told to fail it; can give up a login.
class FakeOpener : public shell::ImageOpener {
public:
    FakeOpener(FakeFrame& f, shell::ShellState& s) : frame(f), state(s) {}

    shell::ImageWindowApi* OpenImageWindow(shell::OpenImageRequest& request) override
    {
        // Recorded before the failure checks, so attempts that fail are listed too, with the state
        // as it was on entry.
        calls.push_back({request, state.SessionAuthToken.text(), state.SessionAuthToken.forLocation(request.imagePath),
                         state.BusyCount});
        // Tested before "failing", so a path in both sets counts as an abandoned login. Both cases
        // return null; this one also sets LoginAbandoned.
        if (abandonLogin.count(request.imagePath)) {
            state.LoginAbandoned = true;
            return nullptr;
        }
        if (failing.count(request.imagePath))
            return nullptr;
        FakeImageWindow* window = frame.addWindow(request.imagePath);
        // Only the reported path gets the prefix. The tag stays the requested path, so the two can
        // differ.
        window->imagePath_ = reportedPathPrefix + request.imagePath;
        return window;
    }

    // Paths in call order, with failed attempts and repeats included.
    QStringList openedPaths() const
    {
        QStringList paths;
        for (const OpenCall& call : calls)
            paths.append(call.request.imagePath);
        return paths;
    }

    FakeFrame& frame;
    shell::ShellState& state;
    std::vector<OpenCall> calls;
    // Filled by the test with paths exactly as they will be requested; the match is on the whole
    // text.
    std::set<QString> failing;
    std::set<QString> abandonLogin;
    QString reportedPathPrefix; // the control reports the path with this in front
};

} // namespace shelltest
