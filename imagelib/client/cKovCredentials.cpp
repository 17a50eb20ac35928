// The values every image-server request of a client carries: User-Agent, the Authorization
// value of the user, and the proxy with its own Authorization value. A password is turned into
// an Authorization value at once; the client keeps only that value and never logs it.
#include "client/cKov.h"

#include "remote/cRemoteConnection.h"

#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>

namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the percent-encoding of the user part of a proxy URL.
std::string percentDecode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct ProxyUrl {
    std::string host;
    int port = 80;
    bool hasUser = false;
    std::string user;
    std::string password;
};

// "[http://][user[:password]@]host[:port][/...]"; false for another scheme or a bad port.
bool parseProxyUrl(std::string_view text, ProxyUrl& out)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) {
        std::string_view name = text.substr(0, scheme);
        if (name.size() != 4 || strncasecmp(name.data(), "http", 4) != 0)
            return false;
        text.remove_prefix(scheme + 3);
    }
    size_t slash = text.find('/');
    if (slash != std::string_view::npos)
        text = text.substr(0, slash);
    size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userInfo = text.substr(0, at);
        text.remove_prefix(at + 1);
        size_t colon = userInfo.find(':');
        out.hasUser = true;
        out.user = percentDecode(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            out.password = percentDecode(userInfo.substr(colon + 1));
    }
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        out.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
    } else {
        size_t colon = text.find(':');
        out.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = text.substr(colon + 1);
    }
    if (out.host.empty() || out.host.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    if (!portText.empty()) {
        int port = 0;
        auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535)
            return false;
        out.port = port;
    }
    return true;
}

// The error callback of a worker thread's own messenger, called on the worker's thread within
// its own request. A refusal of the credentials is reported on the owner's messenger, whose
// error callback (the host's) may be called from any thread - unless the owner's credentials
// changed since the worker copied them: a read sent before a new login and refused after it
// must not ask for yet another login. Other failures of a worker are the worker's own (a read
// is tried again, or the view reads the tile itself) and are only logged.
int forwardWorkerError(void* argument, int code, const char* format, ...)
{
    auto* worker = static_cast<cKov::WorkerContext*>(argument);
    if (!worker || !worker->owner || !format)
        return 0;
    cMessenger& owner = worker->owner->GetContext().messenger;
    char line[cMessenger::kMaxText + 1];
    va_list args;
    va_start(args, format);
    const char* text = owner.vformatForwarded(line, format, args);
    va_end(args);
    if (code == cKov::kErrorCredentialsRefused && worker->owner->credentialsCurrent(*worker))
        return owner.reportError(code, "%s", text);
    if (owner.logging())
        owner.log("%s", text);
    return 0;
}

} // namespace

void cKov::SetUserAgent(const char* text)
{
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.userAgent = orEmpty(text);
        context.userAgent.format("%%+ Dorn %s; ", kVersion);
    }
    if (context.messenger.logging())
        logLine("User-Agent: %s", context.userAgent.c_str());
}

void cKov::SetUserid(const char* text)
{
    text = orEmpty(text);
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.userid = text;
        context.authorization = "";
        context.unbindCredentials();
    }
    if (context.messenger.logging())
        logLine("Userid %s%s", *text ? "set: " : "cleared", text);
    credentialsChanged();
}

void cKov::SetAuthtok(const char* text)
{
    text = orEmpty(text);
    if (std::strncmp(text, "/@@", 3) == 0)
        text += 3;
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.authorization = text;
        context.unbindCredentials();
    }
    if (context.messenger.logging())
        logLine("Authtok %s", *text ? "set" : "cleared");
    credentialsChanged();
}

void cKov::SetPassword(const char* text)
{
    cString value = cRemoteConnection::makeAuthorization(context.userid.c_str(), orEmpty(text), true);
    bool empty = value.isEmpty();
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.authorization = value;
        context.unbindCredentials();
    }
    if (context.messenger.logging())
        logLine("Password %s", empty ? "cleared" : "set");
    credentialsChanged();
}

void cKov::SetProxyServer(const char* host)
{
    host = orEmpty(host);
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.proxyHost = host;
    }
    if (context.messenger.logging())
        logLine("Proxy server %s%s", *host ? "set: " : "cleared", host);
    SetProxyPort(*host ? 80 : 0);
}

void cKov::SetProxyPort(int port)
{
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.proxyPort = port;
    }
    if (context.messenger.logging())
        logLine("Proxy port set: %d", port);
}

void cKov::SetProxyUserid(const char* text)
{
    text = orEmpty(text);
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.proxyUserid = text;
        context.proxyAuthorization = "";
    }
    if (context.messenger.logging())
        logLine("Proxy userid %s%s", *text ? "set: " : "cleared", text);
}

void cKov::SetProxyAuthtok(const char* text)
{
    text = orEmpty(text);
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.proxyAuthorization = text;
    }
    if (context.messenger.logging())
        logLine("Proxy authtok %s", *text ? "set" : "cleared");
}

void cKov::SetProxyPassword(const char* text)
{
    cString value =
        cRemoteConnection::makeAuthorization(context.proxyUserid.c_str(), orEmpty(text), false);
    bool empty = value.isEmpty();
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        context.proxyAuthorization = value;
    }
    if (context.messenger.logging())
        logLine("Proxy password %s", empty ? "cleared" : "set");
}

bool cKov::SetProxyFromEnvironment()
{
    const char* value = std::getenv("http_proxy");
    if (!value || !*value)
        value = std::getenv("HTTP_PROXY");
    if (!value || !*value)
        return false;
    ProxyUrl proxy;
    if (!parseProxyUrl(value, proxy)) {
        // The value may hold a password: name the variable, not its text.
        if (context.messenger.logging())
            logLine("Proxy from the environment ignored: not a http proxy URL");
        return false;
    }
    SetProxyServer(proxy.host.c_str());
    SetProxyPort(proxy.port);
    if (proxy.hasUser) {
        SetProxyUserid(proxy.user.c_str());
        SetProxyPassword(proxy.password.c_str());
        explicit_bzero(proxy.password.data(), proxy.password.size());
    }
    return true;
}

void cKov::copyCredentials(cClientContext& into) const
{
    std::lock_guard<std::mutex> guard(credentialLock);
    into.userAgent = context.userAgent;
    into.userid = context.userid;
    into.authorization = context.authorization;
    into.proxyHost = context.proxyHost;
    into.proxyPort = context.proxyPort;
    into.proxyUserid = context.proxyUserid;
    into.proxyAuthorization = context.proxyAuthorization;
    into.credentialHost = context.credentialHost;
    into.credentialPort = context.credentialPort;
}

std::unique_ptr<cKov::WorkerContext> cKov::makeWorkerContext()
{
    auto worker = std::make_unique<WorkerContext>();
    worker->owner = this;
    worker->cancel = &openCancel; // an open's cancel ends the reads it made workers do
    copyCredentials(*worker);
    worker->messenger.setErrorCallback(worker.get(), &forwardWorkerError);
    return worker;
}

bool cKov::credentialsCurrent(const cClientContext& worker) const
{
    std::lock_guard<std::mutex> guard(credentialLock);
    return worker.userid == context.userid && worker.authorization == context.authorization;
}

void cKov::credentialsChanged()
{
    // Reads the server refused stay unfinished; the prefetch threads, which may idle since,
    // read them again with the new login - once it is complete (a new user id clears the
    // authorization until its password follows).
    bool complete = false;
    {
        std::lock_guard<std::mutex> guard(credentialLock);
        complete = !context.authorization.isEmpty();
    }
    if (complete)
        WakePrefetchThreads();
}
