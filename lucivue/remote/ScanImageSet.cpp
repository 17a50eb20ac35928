/*
 * Fetches an image set from a server through a hidden viewport control, saves it to a temporary
 * file and starts a viewer process on that file. An opening runs in one line: parse the address,
 * request with the credentials that suit the server, cut the reply at its closing tag, look for a
 * window that already shows the image, then write and start. The viewport keeps its user name and
 * password between requests, so they are set anew before each kind of attempt. Events are served
 * during a request, which is why flags guard against a second opening and carry the user's cancel.
 */
#include "remote/ScanImageSet.h"

#include <cmath>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/LoginDialog.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "viewport/control/CViewportCtrl.h"

namespace remote {

namespace {

const QString kAlreadyOpen = QStringLiteral("The specified slide is already open.");
const QString kOpenError = QStringLiteral("Error opening image");
const QString kLoginMessage = QString::fromLatin1(shell::LoginDialog::kDefaultMessage);
// The transport's codes of a server that answered with a refusal: of the login (401), of the
// path (404), or another status. Any other failure is one of reaching it or of its answer.
constexpr int kErrorLoginRefused = 121;
constexpr int kErrorNotFound = 114;
constexpr int kErrorServerStatus = 115;

// The busy cursor for the length of one opening.
class BusyCursor {
public:
    // Tied to scope so that each return of the opening, early or late, puts the cursor back.
    explicit BusyCursor(ScanImageSetHost& host) : host_(host) { host_.SetBusyCursor(true); }
    ~BusyCursor() { host_.SetBusyCursor(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    ScanImageSetHost& host_;
};

} // namespace

// Splits an address into host, port and path: "//srv:8080/a/b" gives "srv", 8080 and "a/b", the
// path without its leading slash. Without a port the default of ScanAddress stays. An address with
// no "//", no slash after the host or an empty host gives nothing.
std::optional<ScanAddress> ParseScanAddress(const QString& url)
{
    const qsizetype start = url.indexOf(QLatin1String("//"));
    if (start < 0)
        return std::nullopt;
    const qsizetype slash = url.indexOf(u'/', start + 2);
    if (slash < 0)
        return std::nullopt;
    ScanAddress address;
    QString hostPart = url.mid(start + 2, slash - start - 2);
    const qsizetype colon = hostPart.indexOf(u':');
    if (colon >= 0) {
        const double port = vb::Val(QStringView(hostPart).mid(colon + 1));
        // Written as a negated range so that a value that is not a number fails as well; 0 and
        // 65536 fail the range, 80.5 the whole-number test.
        if (!(port >= 1 && port <= 65535) || port != std::floor(port))
            return std::nullopt;
        address.port = int32_t(port);
        hostPart.truncate(colon);
    }
    if (hostPart.isEmpty())
        return std::nullopt;
    address.host = hostPart;
    address.path = url.mid(slash + 1);
    return address;
}

QString CutImageSetReply(const QString& reply, int32_t length)
{
    static const QString end = QStringLiteral("</WMX>");
    const qsizetype at = reply.indexOf(end);
    // Whatever follows the closing tag is dropped: "<WMX>a</WMX>zz" has the tag at 6 and keeps 12
    // characters. Only a reply without the tag is cut by the reported length, a negative one
    // counting as 0.
    if (at >= 0)
        return reply.left(at + end.size());
    return reply.left(std::max<qsizetype>(0, length));
}

std::optional<QString> TakeImageSetReply(QString reply, int32_t length)
{
    // Only what fits under the cap is looked at; a longer set is not an image set we take.
    const bool overCap = length > kImageSetReplyCap || reply.size() > kImageSetReplyCap;
    reply.truncate(std::min<qsizetype>(reply.size(), kImageSetReplyCap));
    // A reply over the cap still passes when its closing tag lies wholly within the part that was
    // kept, since the set is then complete.
    if (overCap && !reply.contains(QLatin1String("</WMX>")))
        return std::nullopt;
    return CutImageSetReply(reply, std::min(length, kImageSetReplyCap));
}

// Returns the text between the first <URL> and the next </URL> as it stands. An empty pair gives
// an empty string, which differs from the missing value given when either tag is absent.
std::optional<QString> ImageSetUrl(const QString& reply)
{
    static const QString open = QStringLiteral("<URL>");
    static const QString close = QStringLiteral("</URL>");
    const qsizetype start = reply.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype stop = reply.indexOf(close, start + open.size());
    if (stop < 0)
        return std::nullopt;
    return reply.mid(start + open.size(), stop - start - open.size());
}

// ---- The program's half of the host ----

ProgramScanImageSetHost::ProgramScanImageSetHost(mainframe::MainFrame& frame) : frame_(frame) {}

ProgramScanImageSetHost::~ProgramScanImageSetHost()
{
    // Override cursors are stacked by the application, so each one still outstanding has to be
    // taken off or the wait cursor would outlive this host.
    while (busyCursors_ > 0)
        SetBusyCursor(false);
}

CViewportCtrl& ProgramScanImageSetHost::Viewport1()
{
    // Made on first use and then kept, so the credentials set on it and the error code read from
    // it belong to the same control that makes the request.
    if (!viewport_) {
        viewport_ = std::make_unique<CViewportCtrl>();
        viewport_->setObjectName(QStringLiteral("Viewport1"));
        viewport_->hide();
    }
    return *viewport_;
}

QWidget* ProgramScanImageSetHost::FindImageWindow(const QString& url)
{
    return shell::FindImageWindow(url);
}

void ProgramScanImageSetHost::BringToFront(QWidget* window)
{
    // A null window fails both tests and nothing happens.
    if (auto* image = dynamic_cast<imagewindow::ImageWindow*>(window))
        image->bringToFront();
    else if (window)
        window->raise();
}

ui::DialogService& ProgramScanImageSetHost::dialogs()
{
    return frame_.dialogs();
}

std::optional<std::pair<QString, QString>> ProgramScanImageSetHost::Login(const QString& message)
{
    shell::ShellState& state = frame_.shellState();
    if (!shell::ShowLoginDialog(state, frame_.dialogs(), &frame_, message))
        return std::nullopt;
    // The dialog leaves its result in the session state, from which the pair is read.
    return std::make_pair(state.SessionUserId, state.SessionPassword);
}

QString ProgramScanImageSetHost::viewerProgram() const
{
    // Unless another program was set, the viewer is a second instance of this one.
    return viewerProgram_.isEmpty() ? QCoreApplication::applicationFilePath() : viewerProgram_;
}

bool ProgramScanImageSetHost::StartViewer(const QString& path)
{
    // The path goes as a single list element, so blanks in it need no quoting. True means only
    // that the process started, not that it could open the file.
    return QProcess::startDetached(viewerProgram(), {path});
}

void ProgramScanImageSetHost::SetBusyCursor(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyCursors_;
    } else if (busyCursors_ > 0) {
        // Restored only against a cursor counted here, so that a surplus call does not take off
        // one set by other code.
        QApplication::restoreOverrideCursor();
        --busyCursors_;
    }
}

// ---- Opening ----

ScanImageSet::ScanImageSet(ScanImageSetHost& host) : host_(host) {}

ScanImageSet::~ScanImageSet()
{
    removeFile();
}

void ScanImageSet::removeFile()
{
    if (!file_.isEmpty())
        QFile::remove(file_);
    file_.clear();
}

// Decides whether a user name, password or token may be sent: only to the configured host,
// compared without regard to case, and on its port. A configured port of 0 or less stands for 80,
// so "SRV" with port 0 matches "srv" on 80 but not on 8080. With no host configured nothing
// matches.
bool ScanImageSet::credentialsMayGo(const ScanAddress& address) const
{
    const QString configured = host_.QuenmarHost().trimmed();
    if (configured.isEmpty() || address.host.compare(configured, Qt::CaseInsensitive) != 0)
        return false;
    const int32_t port = host_.QuenmarPort() > 0 ? host_.QuenmarPort() : 80;
    return address.port == port;
}

void ScanImageSet::setCredentials(const QString& userid, const QString& password)
{
    // The password is emptied first, so that no value of the previous user is ever paired with
    // the new one.
    CViewportCtrl& viewport = host_.Viewport1();
    viewport.setUserid(userid);
    viewport.setPassword(QString());
    viewport.setPassword(password);
}

ScanImageSet::Answer ScanImageSet::request(const ScanAddress& address, QString& reply, int32_t& length)
{
    reply.clear();
    length = 0;
    // The viewport asks on a thread of its own and serves the events meanwhile: the caller is
    // told, so that it shows the wait and offers its Cancel.
    CViewportCtrl& viewport = host_.Viewport1();
    // Raised before the host is told, so that a Cancel arriving as soon as it is offered finds the
    // wait in progress.
    waiting_ = true;
    host_.RequestWaiting(true);
    // The port is passed as a signed 16-bit number with the same bits: 50000 goes as -15536.
    const bool ok = viewport.RemoteRequest(address.host, int16_t(uint16_t(address.port)), address.path, reply,
                                           kImageSetReplyCap, length);
    waiting_ = false;
    host_.RequestWaiting(false);
    if (ok)
        return Answer::Given;
    reply.clear();
    length = 0;
    // Tested before the error code, because a request broken off by the user must not be taken for
    // a refusal or a dead server.
    if (cancelled_)
        return Answer::Cancelled;
    switch (viewport.ErrorCode()) {
    case kErrorLoginRefused:
    case kErrorNotFound:
    case kErrorServerStatus:
        return Answer::Refused;
    default:
        return Answer::Unanswered;
    }
}

void ScanImageSet::CancelWait()
{
    // Outside a request there is nothing to call off. While one runs, the flag is set before the
    // viewport is stopped, so that request() finds it when the call returns.
    if (!waiting_)
        return;
    cancelled_ = true;
    host_.Viewport1().CancelOpen();
}

// Tries the credentials in a fixed order. A server other than the configured one gets a single
// request with empty credentials and no login dialog. The configured one gets the scanner token if
// there is one, then the scanner's user name and password, then whatever the user enters, until it
// answers, the user gives up or the failure is not a refusal. The outcome is written only when the
// result is false.
bool ScanImageSet::fetch(const ScanAddress& address, QString& reply, int32_t& length, ScanImageSetOutcome& outcome)
{
    // A refusal asks for another login; a server that does not answer would only be waited for
    // again, and the wait the user called off ends the opening.
    const auto ended = [&outcome](Answer answer) {
        outcome = answer == Answer::Cancelled    ? ScanImageSetOutcome::Cancelled
                  : answer == Answer::Unanswered ? ScanImageSetOutcome::Unanswered
                                                 : ScanImageSetOutcome::Refused;
        return false;
    };
    if (!credentialsMayGo(address)) {
        setCredentials(QString(), QString());
        const Answer answer = request(address, reply, length);
        return answer == Answer::Given || ended(answer);
    }
    const QString token = host_.ScannerToken();
    if (!token.isEmpty()) {
        CViewportCtrl& viewport = host_.Viewport1();
        // Emptied before the user name changes, for the same reason as in setCredentials(); the
        // token is sent without a user name.
        viewport.setPassword(QString());
        viewport.setUserid(QString());
        // A password that begins with "/@@" is taken by the viewport as a ready token.
        viewport.setPassword(QStringLiteral("/@@") + token);
        const Answer answer = request(address, reply, length);
        if (answer == Answer::Given)
            return true;
        // Only a refused token falls through to the user name and password below.
        if (answer != Answer::Refused)
            return ended(answer);
    }
    setCredentials(host_.ScannerUserName(), host_.ScannerPassword());
    for (;;) {
        const Answer answer = request(address, reply, length);
        if (answer == Answer::Given)
            return true;
        if (answer != Answer::Refused)
            return ended(answer);
        // Each refused answer leads here, one for the path as well as one for the login, and the
        // loop has no limit of its own: cancelling the dialog ends it.
        const std::optional<std::pair<QString, QString>> login = host_.Login(kLoginMessage);
        if (!login) {
            outcome = ScanImageSetOutcome::Cancelled;
            return false;
        }
        setCredentials(login->first, login->second);
    }
}

ScanImageSetOutcome ScanImageSet::OpenScanFromImageSet(const QString& url)
{
    const std::optional<ScanAddress> address = ParseScanAddress(url);
    if (!address)
        return ScanImageSetOutcome::NoAddress;

    // One opening at a time: the viewport serves the events while it asks.
    if (waiting_)
        return ScanImageSetOutcome::Cancelled;
    // Cleared only after the check above; otherwise a second call made during a request would wipe
    // out the cancel of the first.
    cancelled_ = false;
    BusyCursor busy(host_);
    QString reply;
    int32_t length = 0;
    ScanImageSetOutcome outcome = ScanImageSetOutcome::Refused;
    if (!fetch(*address, reply, length, outcome)) {
        // A cancelled opening shows no message, since the user ended it.
        if (outcome == ScanImageSetOutcome::Refused)
            host_.dialogs().message(kOpenError);
        else if (outcome == ScanImageSetOutcome::Unanswered)
            host_.dialogs().message(QStringLiteral("The image server at ") + address->host + u':' +
                                        QString::number(address->port) +
                                        QStringLiteral(" could not be reached or did not answer; the scan was not "
                                                       "opened."),
                                    ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return outcome;
    }

    if (std::optional<QString> taken = TakeImageSetReply(std::move(reply), length)) {
        reply = std::move(*taken);
    } else {
        host_.dialogs().message(kOpenError);
        return ScanImageSetOutcome::Refused;
    }

    // A set without a URL cannot be matched with an open window, so it goes on to the viewer.
    if (const std::optional<QString> imageUrl = ImageSetUrl(reply)) {
        if (QWidget* window = host_.FindImageWindow(*imageUrl)) {
            host_.BringToFront(window);
            host_.dialogs().message(kAlreadyOpen, ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
            return ScanImageSetOutcome::AlreadyOpen;
        }
    }

    // Each opening takes a new file in the private temporary folder; the last one goes.
    removeFile();
    const QString path = shell::MakeTempFileName(QStringLiteral("wmx"), QStringLiteral("temp"));
    bool written = false;
    if (!path.isEmpty()) {
        QFile file(path);
        // The reply's characters are its bytes, one to one.
        const QByteArray bytes = reply.toLatin1();
        // A short write counts as a failure, so that the viewer is not started on half an image
        // set.
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        file.close();
        if (written)
            file_ = path;
        else
            QFile::remove(path);
    }
    // The viewer is started only when the file is complete. If the start fails the file is removed
    // at once; after a failed write file_ is empty and the removal does nothing.
    if (!written || !host_.StartViewer(path)) {
        removeFile();
        host_.dialogs().message(kOpenError);
        return ScanImageSetOutcome::Failed;
    }
    // The file stays, as the new process reads it in its own time; file_ remembers it for the next
    // opening or the destructor to remove.
    return ScanImageSetOutcome::Started;
}

} // namespace remote
