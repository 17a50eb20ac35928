// The control's login, proxy and user agent, which it keeps alike on both image clients, and
// the requests it passes to the image server and the data server behind it. The clients bind
// credentials to the server they are used with and never log them; the control only hands
// the texts on.
#include "viewport/control/CViewportCtrl.h"

#include <algorithm>

#include <limits>
#include <optional>
#include <string>

#include "imagelib/client/cKov.h"

namespace {

// Client texts are UTF-8; an absent text is the empty string.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString text(const std::optional<std::string>& value)
{
    return value ? QString::fromStdString(*value) : QString();
}

std::string bytes(const QString& value)
{
    return value.toStdString();
}

// A 16-bit port as hosts pass it: values above 32767 arrive negative.
int portNumber(int16_t port)
{
    return static_cast<uint16_t>(port);
}

// Authorization values a host may hand over ready-made instead of a password.
bool isAuthorizationValue(const QString& value)
{
    return value.startsWith(QLatin1String("Vkt ")) || value.startsWith(QLatin1String("Basic "));
}

// The data server numbers new annotations itself from this version on.
constexpr int32_t kLocalAnnotationIdsFrom = 10002000;

} // namespace

// ---- Credentials and connection settings ----

QString CViewportCtrl::Userid() const
{
    return text(mainClient_->GetUserid());
}

void CViewportCtrl::setUserid(const QString& value)
{
    const std::string v = bytes(value);
    mainClient_->SetUserid(v.c_str());
    overlayClient_->SetUserid(v.c_str());
}

QString CViewportCtrl::Password() const
{
    return text(mainClient_->GetPassword());
}

void CViewportCtrl::setPassword(const QString& value)
{
    const std::string v = bytes(value);
    const bool ready = isAuthorizationValue(value) || value.startsWith(QLatin1String("/@@"));
    for (cKov* client : {mainClient_.get(), overlayClient_.get()}) {
        if (ready)
            client->SetAuthtok(v.c_str());
        else
            client->SetPassword(v.c_str());
    }
}

QString CViewportCtrl::ProxyServerName() const
{
    return text(mainClient_->GetProxyServer());
}

void CViewportCtrl::setProxyServerName(const QString& value)
{
    const std::string v = bytes(value);
    mainClient_->SetProxyServer(v.c_str());
    overlayClient_->SetProxyServer(v.c_str());
}

int16_t CViewportCtrl::ProxyServerPort() const
{
    return static_cast<int16_t>(mainClient_->GetProxyPort());
}

void CViewportCtrl::setProxyServerPort(int16_t value)
{
    mainClient_->SetProxyPort(portNumber(value));
    overlayClient_->SetProxyPort(portNumber(value));
}

QString CViewportCtrl::ProxyServerUserid() const
{
    return text(mainClient_->GetProxyUserid());
}

void CViewportCtrl::setProxyServerUserid(const QString& value)
{
    const std::string v = bytes(value);
    mainClient_->SetProxyUserid(v.c_str());
    overlayClient_->SetProxyUserid(v.c_str());
}

QString CViewportCtrl::ProxyServerPassword() const
{
    return text(mainClient_->GetProxyPassword());
}

void CViewportCtrl::setProxyServerPassword(const QString& value)
{
    const std::string v = bytes(value);
    const bool ready = isAuthorizationValue(value);
    for (cKov* client : {mainClient_.get(), overlayClient_.get()}) {
        if (ready)
            client->SetProxyAuthtok(v.c_str());
        else
            client->SetProxyPassword(v.c_str());
    }
}

QString CViewportCtrl::UserAgent() const
{
    return text(mainClient_->GetUserAgent());
}

void CViewportCtrl::setUserAgent(const QString& value)
{
    const std::string v = bytes(value);
    mainClient_->SetUserAgent(v.c_str());
    overlayClient_->SetUserAgent(v.c_str());
}

// ---- Server requests ----

bool CViewportCtrl::RemoteRequest(const QString& server, int16_t port, const QString& request,
                                  QString& response, int32_t buflen, int32_t& rsplen)
{
    (void)buflen; // the reply is as long as it is
    // The client belongs to the read under way.
    if (opening_)
        return false;
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    // The request goes out in the same 8-bit text its reply comes back in, one byte per
    // character. A character beyond it is refused: replaced, it could move the split between
    // the path and the command.
    const bool eightBit = std::all_of(request.begin(), request.end(), [](QChar c) { return c.unicode() <= 0xff; });
    if (!eightBit) {
        SetError(kErrorRequestText, "%s", "The request holds characters the server cannot be sent");
        return false;
    }
    const QByteArray latin1 = request.toLatin1();
    // The server may hold its reply, which must not hold the window: CancelOpen ends it.
    std::string reply;
    bool answered = false;
    const std::string host = bytes(server), asked(latin1.constData(), static_cast<size_t>(latin1.size()));
    const int number = portNumber(port);
    runClientServingEvents(*mainClient_, [&] { answered = remoteRequest(host.c_str(), number, asked, reply); });
    if (!answered) {
        SetError(mainClient_->GetLastErrorCode(), "%s", mainClient_->GetLastError().c_str());
        return false;
    }
    // Every byte, zero bytes included, becomes one character.
    const size_t count = std::min<size_t>(reply.size(), std::numeric_limits<int32_t>::max());
    rsplen = static_cast<int32_t>(count);
    response = QString::fromLatin1(reply.data(), static_cast<qsizetype>(count));
    return true;
}

QString CViewportCtrl::MacroList()
{
    std::string list;
    if (!mainClient_->GetMacroList(list))
        return QString();
    return QString::fromStdString(list);
}

QString CViewportCtrl::GetMacroInfo(const QString& MacroId)
{
    return text(mainClient_->GetMacroInfo(bytes(MacroId).c_str()));
}

QString CViewportCtrl::ResetMacroList()
{
    return text(mainClient_->ResetMacroList());
}

QString CViewportCtrl::DoDBCall(const QString& method, const QString& inputXML)
{
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    return text(mainClient_->DoDBCall(bytes(method).c_str(), bytes(inputXML).c_str()));
}

QString CViewportCtrl::GetAccessLevel() const
{
    const std::optional<std::string> level = mainClient_->GetAccessLevel();
    return level ? QString::fromStdString(*level) : QStringLiteral("NoAccess");
}

int32_t CViewportCtrl::GetQuorvelPlus() const
{
    return mainClient_->GetQuorvelPlus();
}

int32_t CViewportCtrl::GetNextAnnotationId()
{
    if (dataServerVersion_ >= kLocalAnnotationIdsFrom)
        return takeLocalAnnotationId();
    int id = 0;
    return mainClient_->GetNextAnnotationId(id) ? id : 0;
}

bool CViewportCtrl::Rename(const QString& newpath)
{
    if (!mainClient_->RenameFile(bytes(newpath).c_str())) {
        SetError(mainClient_->GetLastErrorCode(), "%s", mainClient_->GetLastError().c_str());
        return false;
    }
    return true;
}

bool CViewportCtrl::Delete()
{
    const bool deleted = mainClient_->DeleteFile();
    // The client lets go of the image whether or not the file went.
    mainImageOpen_ = mainClient_->IsOpen();
    if (!deleted) {
        SetError(mainClient_->GetLastErrorCode(), "%s", mainClient_->GetLastError().c_str());
        return false;
    }
    return true;
}
