#pragma once
// Opening a scan of the live scanner through its image set: the image server is asked for the
// scan's `WMX` document (with the scanner's token, else its user name and password, else a
// login), a scan that is already open is only brought to the front, and otherwise the document
// is stored as a new image-set file in the private temporary folder and handed to the viewer,
// which opens it in the running program.
//
// Credentials go only to the configured image server: a scan address on another host is asked
// for without any. Replies are taken up to kImageSetReplyCap characters.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <QString>

class CViewportCtrl;
class QWidget;

namespace mainframe {
class MainFrame;
}
namespace ui {
class DialogService;
}

namespace remote {

// The longest image-set reply taken; a longer one that holds no "</WMX>" within it is refused.
inline constexpr int32_t kImageSetReplyCap = 1 << 20;

// A scan address "//host[:port]/path".
struct ScanAddress {
    QString host;
    int32_t port = 80;
    QString path; // everything after the "/" that ends the host part
};
// Nothing when the text has no "//", no "/" after the host part, an empty host or a port
// outside 1 to 65535.
std::optional<ScanAddress> ParseScanAddress(const QString& url);
// The reply up to and including its first "</WMX>", else its first `length` characters.
QString CutImageSetReply(const QString& reply, int32_t length);
// The image set a reply of `length` characters gives (the reply as far as the cap, cut after
// its first "</WMX>"); nothing for a reply over the cap that holds no "</WMX>" within it.
std::optional<QString> TakeImageSetReply(QString reply, int32_t length);
// The text between the first "<URL>" and the "</URL>" after it; nothing without both.
std::optional<QString> ImageSetUrl(const QString& reply);

// What opening a scan's image set needs of the live scanner window and of the program.
class ScanImageSetHost {
public:
    virtual ~ScanImageSetHost() = default;

    // The live scanner window's scanner login.
    virtual QString ScannerUserName() const = 0;
    virtual QString ScannerPassword() const = 0;
    virtual QString ScannerToken() const = 0;
    // The configured image server of the scanner (`QuenmarHost`, `QuenmarPort`; a port of 0
    // or less when none is configured, which stands for 80).
    virtual QString QuenmarHost() const = 0;
    virtual int32_t QuenmarPort() const = 0;

    // The hidden viewport through which the image server is asked (`Viewport1`).
    virtual CViewportCtrl& Viewport1() = 0;
    // The open image window that shows `url`, or null.
    virtual QWidget* FindImageWindow(const QString& url) = 0;
    virtual void BringToFront(QWidget* window) = 0;
    // The program's dialog service, for the message boxes.
    virtual ui::DialogService& dialogs() = 0;
    // The login window, modal over the main frame, with `message`: the user name and password
    // given, or nothing when the user cancelled.
    virtual std::optional<std::pair<QString, QString>> Login(const QString& message) = 0;
    // Starts the viewer program with `path` as its only argument, never through a shell;
    // false when it could not be started.
    virtual bool StartViewer(const QString& path) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // A request to the image server began (true) or ended: while it waits the program's events
    // are served, and CancelWait ends it.
    virtual void RequestWaiting(bool) {}
};

// The program's half of the host: image windows of the main frame, the frame's dialog
// service, the shell's login window (which also sets the session's credentials, as every
// login does), the viewer started detached, a hidden viewport of its own. The live scanner
// window adds its scanner login and image-server settings.
class ProgramScanImageSetHost : public ScanImageSetHost {
public:
    explicit ProgramScanImageSetHost(mainframe::MainFrame& frame);
    ~ProgramScanImageSetHost() override;

    CViewportCtrl& Viewport1() override;
    QWidget* FindImageWindow(const QString& url) override;
    void BringToFront(QWidget* window) override;
    ui::DialogService& dialogs() override;
    std::optional<std::pair<QString, QString>> Login(const QString& message) override;
    bool StartViewer(const QString& path) override;
    void SetBusyCursor(bool busy) override;

    // The viewer program; this program's own executable unless set.
    QString viewerProgram() const;
    void setViewerProgram(const QString& program) { viewerProgram_ = program; }

private:
    mainframe::MainFrame& frame_;
    std::unique_ptr<CViewportCtrl> viewport_;
    QString viewerProgram_;
    int busyCursors_ = 0;
};

// How an opening ended (for the caller's tests and logs; the user has been told).
enum class ScanImageSetOutcome {
    NoAddress,    // the URL names no path: nothing opened
    Cancelled,    // the login, or the wait for the server, was cancelled
    Refused,      // the server gave no image set (another host, or a reply over the cap)
    Unanswered,   // the server could not be reached or did not answer
    AlreadyOpen,  // the image was open: its window came to the front
    Started,      // the image-set file was written and the viewer started
    Failed,       // the file could not be written or the viewer not started
};

class ScanImageSet {
public:
    explicit ScanImageSet(ScanImageSetHost& host);
    // Removes the last image-set file.
    ~ScanImageSet();
    ScanImageSet(const ScanImageSet&) = delete;
    ScanImageSet& operator=(const ScanImageSet&) = delete;

    ScanImageSetOutcome OpenScanFromImageSet(const QString& url);
    // Whether a request to the image server waits for its answer.
    bool waiting() const { return waiting_; }
    // Ends that wait at once: the opening ends with nothing opened and nothing said.
    void CancelWait();

    // The image-set file of the last opening (empty when none is kept); each opening replaces it.
    QString imageSetFile() const { return file_; }

private:
    // Asks until the server gives the set; false when the user gave up, no credentials may go,
    // or the server did not answer (a refusal asks for a login, no answer ends the opening).
    bool fetch(const ScanAddress& address, QString& reply, int32_t& length, ScanImageSetOutcome& outcome);
    enum class Answer { Given, Refused, Unanswered, Cancelled };
    Answer request(const ScanAddress& address, QString& reply, int32_t& length);
    void setCredentials(const QString& userid, const QString& password);
    bool credentialsMayGo(const ScanAddress& address) const;
    void removeFile();

    ScanImageSetHost& host_;
    QString file_;
    bool waiting_ = false;
    bool cancelled_ = false;
};

} // namespace remote
