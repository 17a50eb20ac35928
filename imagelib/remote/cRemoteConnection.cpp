#include "remote/cRemoteConnection.h"

#include "base/cBase64.h"
#include "base/cCipher.h"
#include "base/ShortcutResolver.h"
#include "remote/cClientContext.h"
#include "remote/cExchangeCancel.h"

#include "platform/Numbers.h"
#include "platform/Registry.h"
#include "platform/Socket.h"
#include "platform/Text.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

namespace {

constexpr int kMaxAttempts = 3;
constexpr int kLoggedRequestChars = 80;
constexpr int kLoggedResponseChars = 80;
// Bodies up to this size get their whole buffer at once; larger announced lengths grow the
// buffer as the bytes arrive, so a length alone never makes us allocate much.
constexpr size_t kUpfrontBodyLimit = 16u << 20;
constexpr int kWsaTimedOut = 10060;
const char* const kServerBanner = "Velmora Quenmar v";

bool logging(const cClientContext& context)
{
    return context.messenger.logging();
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The scheme of a remote location: "//" or "http://"; 0 when the text is no remote location.
size_t remoteSchemeLength(std::string_view text)
{
    if (startsWith(text, "//"))
        return 2;
    if (startsWith(text, "http://"))
        return 7;
    return 0;
}

std::string thisHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// Bytes that would end or split a request line travel percent-encoded.
std::string requestLineSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F)
            out += platform::cFormat("%%%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Header values never carry line breaks into the request.
std::string headerSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A Content-Length value: decimal digits only, at most kMaxBodyLength.
bool parseContentLength(std::string_view value, long long& length)
{
    value = trim(value);
    if (value.empty())
        return false;
    long long result = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
        if (result > cRemoteConnection::kMaxBodyLength)
            return false;
    }
    length = result;
    return true;
}

// "Velmora Quenmar v<major>.<minor>"
bool parseBanner(std::string_view value, int& major, int& minor)
{
    if (!startsWith(value, kServerBanner))
        return false;
    std::string_view rest = value.substr(strlen(kServerBanner));
    if (rest.empty() || rest[0] < '0' || rest[0] > '9')
        return false;
    size_t used = 0;
    unsigned long long a = platform::cStrtoul(rest, &used);
    if (used >= rest.size() || rest[used] != '.')
        return false;
    rest.remove_prefix(used + 1);
    if (rest.empty() || rest[0] < '0' || rest[0] > '9')
        return false;
    unsigned long long b = platform::cStrtoul(rest, &used);
    if (a > INT_MAX || b > INT_MAX)
        return false;
    major = static_cast<int>(a);
    minor = static_cast<int>(b);
    return true;
}

struct ResponseHeader {
    int status = 0;
    bool hasServer = false;
    bool isImageServer = false;
    int versionMajor = 0;
    int versionMinor = 0;
    bool hasQuorvelPlus = false;
    int quorvelPlus = 0;
    bool hasLength = false;
    long long length = 0;
    bool valid = true;
};

// Reads the fields of one header block (status line included, final blank line excluded).
// Names match without regard to case and only within the block.
ResponseHeader parseHeaderBlock(std::string_view block)
{
    ResponseHeader header;
    if (block.size() > 9)
        header.status = platform::cAtoi(block.substr(9));
    size_t lineStart = block.find("\r\n");
    while (lineStart != std::string_view::npos && lineStart + 2 <= block.size()) {
        lineStart += 2;
        size_t lineEnd = block.find("\r\n", lineStart);
        std::string_view line = block.substr(lineStart, lineEnd == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : lineEnd - lineStart);
        lineStart = lineEnd;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = trim(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (platform::iequals(name, "Server")) {
            if (header.hasServer)
                continue;
            header.hasServer = true;
            header.isImageServer = parseBanner(value, header.versionMajor, header.versionMinor);
        } else if (platform::iequals(name, "QuorvelPlus")) {
            header.hasQuorvelPlus = true;
            header.quorvelPlus = platform::cAtoi(value);
        } else if (platform::iequals(name, "Content-Length")) {
            long long length = 0;
            if (!parseContentLength(value, length) || (header.hasLength && length != header.length)) {
                header.valid = false;
                continue;
            }
            header.hasLength = true;
            header.length = length;
        }
    }
    return header;
}

} // namespace

std::string maskAccessToken(const std::string& text)
{
    std::string out = text;
    size_t from = 0;
    for (;;) {
        size_t at = out.find("/@@", from);
        if (at == std::string::npos)
            return out;
        size_t start = at + 3;
        size_t end = out.find('/', start);
        if (end == std::string::npos)
            end = out.size();
        if (end > start)
            out.replace(start, end - start, "***");
        from = start + 3;
    }
}

struct cRemoteConnection::SocketRecord {
    bool connected = false;
    bool openedForData = false;
    // Where the open socket leads, so that an exchange that must reach another peer reconnects.
    std::string peerHost;
    int peerPort = 0;
    platform::Socket socket;
    // Orders the owner's close against another thread's interrupt.
    std::mutex mutex;
};

namespace {
// 0: none set, the setting or the production wait holds.
std::atomic<int> defaultReceiveTimeoutMs{0};

int timeoutSetting(const char* name, int production)
{
    const std::optional<uint32_t> value =
        platform::Registry::getDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey, name);
    if (!value)
        return production;
    return static_cast<int>(std::clamp<uint32_t>(*value, cRemoteConnection::kMinTimeoutMs,
                                                 cRemoteConnection::kMaxTimeoutMs));
}
} // namespace

void cRemoteConnection::setDefaultReceiveTimeout(int milliseconds)
{
    defaultReceiveTimeoutMs = milliseconds > 0 && milliseconds != kReceiveTimeoutMs ? milliseconds : 0;
}

int cRemoteConnection::defaultReceiveTimeout()
{
    const int set = defaultReceiveTimeoutMs.load();
    return set > 0 ? set : timeoutSetting("ReceiveTimeout", kReceiveTimeoutMs);
}

int cRemoteConnection::defaultConnectTimeout()
{
    return timeoutSetting("ConnectTimeout", kConnectTimeoutMs);
}

cRemoteConnection::cRemoteConnection() : socket_(std::make_unique<SocketRecord>()) {}

cRemoteConnection::cRemoteConnection(const cRemoteConnection& other)
    : path(other.path),
      host(other.host),
      dataPath(other.dataPath),
      dataHost(other.dataHost),
      port(other.port),
      dataPort(other.dataPort),
      remote(other.remote),
      webServer(other.webServer.load()),
      useDataUrl(other.useDataUrl.load()),
      versionMajor(other.versionMajor.load()),
      versionMinor(other.versionMinor.load()),
      quorvelPlus(other.quorvelPlus.load()),
      socket_(std::make_unique<SocketRecord>()),
      receiveTimeoutMs_(other.receiveTimeoutMs_),
      connectTimeoutMs_(other.connectTimeoutMs_)
{
}

cRemoteConnection::~cRemoteConnection()
{
    close(nullptr);
}

bool cRemoteConnection::isConnected() const
{
    return socket_->connected && socket_->socket.isOpen();
}

void cRemoteConnection::reportError(cClientContext& context, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = platform::cVFormat(format, args);
    va_end(args);
    lastErrorCode_ = code;
    lastErrorText_ = text;
    context.messenger.reportError(code, "%s", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Locations

bool cRemoteConnection::parseRemote(cClientContext& context, const std::string& text, bool dataPart)
{
    const size_t scheme = remoteSchemeLength(text);
    const std::string afterScheme = text.substr(scheme);
    const size_t slash = afterScheme.find('/');
    if (slash == std::string::npos) {
        reportError(context, 105, dataPart ? "Invalid dataurl path: %s" : "Invalid remote file path: %s",
                    maskAccessToken(afterScheme).c_str());
        return false;
    }
    std::string hostPart = afterScheme.substr(0, slash);
    int portNumber = kDefaultPort;
    const size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        long long value = platform::cAtoll(std::string_view(hostPart).substr(colon + 1));
        if (value <= 0 || value > 65535) {
            reportError(context, 106, dataPart ? "Invalid dataurl port number: %s" : "Invalid port number: %s",
                        maskAccessToken(afterScheme).c_str());
            return false;
        }
        portNumber = static_cast<int>(value);
        hostPart.resize(colon);
    }
    if (hostPart == "localhost")
        hostPart = thisHostName();

    std::string rest = afterScheme.substr(slash);
    if (dataPart) {
        dataHost = hostPart.c_str();
        dataPort = portNumber;
        dataPath = rest.c_str();
        return true;
    }
    host = hostPart.c_str();
    port = portNumber;
    remote = true;
    const size_t question = rest.find('?');
    if (question == std::string::npos) {
        path = rest.c_str();
        context.query = "";
    } else {
        path = rest.substr(0, question).c_str();
        context.query = rest.substr(question + 1).c_str();
    }
    return true;
}

bool cRemoteConnection::parseUrl(cClientContext& context, const char* location)
{
    std::string text = location ? location : "";
    dataHost = "";
    dataPath = "";
    dataPort = 0;

    if (text.size() > static_cast<size_t>(kMaxLocationLength)) {
        if (remoteSchemeLength(text))
            reportError(context, 105, "Invalid remote file path: %s",
                        maskAccessToken(text.substr(remoteSchemeLength(text))).c_str());
        else
            reportError(context, 134, "Invalid local file path: %s", maskAccessToken(text).c_str());
        return false;
    }

    const size_t bar = text.find('|');
    if (bar != std::string::npos) {
        const std::string dataText = text.substr(bar + 1);
        text.resize(bar);
        // A data part of another shape is no data URL; the main part still counts.
        if (remoteSchemeLength(dataText) && !parseRemote(context, dataText, true))
            return false;
    }

    if (!remoteSchemeLength(text)) {
        host = "";
        port = 0;
        remote = false;
        const size_t question = text.find('?');
        std::string localPath = text.substr(0, question);
        context.query = question == std::string::npos ? "" : text.substr(question + 1).c_str();
        cString resolved(localPath.c_str());
        if (!resolveShortcuts(resolved)) {
            reportError(context, 134, "Invalid local file path: %s", maskAccessToken(location ? location : "").c_str());
            return false;
        }
        path = resolved;
        return true;
    }

    if (!parseRemote(context, text, false))
        return false;

    // Credentials set before the first server is named belong to that server.
    if (!context.authorization.isEmpty() && !context.credentialsBound())
        context.bindCredentials(host.c_str(), port);

    // An image number ("/@123") on a server with a data URL stands for a slide path there.
    if (!dataHost.isEmpty() && (path.startsWithNoCase("/@") || path.startsWithNoCase("@"))) {
        std::string reply;
        if (request(context, "GETURI", reply, true, false)) {
            reply.resize(std::min(reply.size(), reply.find_first_of(std::string("\r\n\0", 3))));
            if (!startsWith(reply, "/Ondrels/"))
                reply.insert(0, "/Ondrels/");
            path = reply.c_str();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Socket

bool cRemoteConnection::connect(cClientContext& context)
{
    close(nullptr);
    if (!remote)
        return true;

    std::string peerHost;
    int peerPort = 0;
    if (!context.proxyHost.isEmpty()) {
        peerHost = context.proxyHost.str();
        peerPort = context.proxyPort;
    } else if (useDataUrl && !dataHost.isEmpty()) {
        peerHost = dataHost.str();
        peerPort = dataPort;
    } else {
        peerHost = host.str();
        peerPort = port;
    }

    if (logging(context))
        context.messenger.log("--- Connecting to: %s:%d...", peerHost.c_str(), peerPort);
    if (context.cancel && context.cancel->cancelled()) {
        reportError(context, kErrorCancelled, "Connect to %s:%d cancelled", peerHost.c_str(), peerPort);
        return false;
    }
    if (interrupted_) {
        reportError(context, 109, "Connect to %s:%d failed", peerHost.c_str(), peerPort);
        return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (peerHost.empty() || getaddrinfo(peerHost.c_str(), nullptr, &hints, &found) != 0 || !found) {
        socketError_ = platform::winsockError(EAI_NONAME);
        reportError(context, 107, "Unknown server: %s", peerHost.c_str());
        return false;
    }
    freeaddrinfo(found);

    socket_->connected = true;
    socket_->openedForData = useDataUrl;
    socket_->peerHost = peerHost;
    socket_->peerPort = peerPort;

    for (int attempt = 1;; ++attempt) {
        platform::Socket fresh;
        if (fresh.connect(peerHost, peerPort, connectTimeoutMs_)) {
            std::lock_guard<std::mutex> lock(socket_->mutex);
            socket_->socket = std::move(fresh);
            if (interrupted_)
                socket_->socket.shutdown();
            break;
        }
        const int error = fresh.lastError();
        socketError_ = platform::winsockError(error);
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM ||
            error == EAFNOSUPPORT) {
            reportError(context, 108, "Socket create failed");
            close(nullptr);
            return false;
        }
        reportError(context, 209, "Connect to %s:%d failed", peerHost.c_str(), peerPort);
        if (attempt == kMaxAttempts || interrupted_ || (context.cancel && context.cancel->cancelled())) {
            reportError(context, 109, "Connect to %s:%d failed", peerHost.c_str(), peerPort);
            close(nullptr);
            return false;
        }
    }

    if (!socket_->socket.setKeepAlive(true)) {
        socketError_ = socket_->socket.lastWinsockError();
        reportError(context, 110, "Setsockopt failed: %d", socketError_);
        close(nullptr);
        return false;
    }
    if (logging(context))
        context.messenger.log("--- S-%X: Remote connection established to %s:%d",
                              static_cast<unsigned>(socket_->socket.fd()), peerHost.c_str(), peerPort);
    return true;
}

void cRemoteConnection::close(cClientContext* context)
{
    if (!socket_)
        return;
    if (socket_->socket.isOpen()) {
        if (context && logging(*context))
            context->messenger.log("--- S-%X: Remote connection closed",
                                   static_cast<unsigned>(socket_->socket.fd()));
        std::lock_guard<std::mutex> lock(socket_->mutex);
        socket_->socket.shutdown();
        socket_->socket.close();
    }
    socket_->connected = false;
    socket_->openedForData = false;
    socket_->peerHost.clear();
    socket_->peerPort = 0;
}

void cRemoteConnection::interrupt()
{
    interrupted_ = true;
    std::lock_guard<std::mutex> lock(socket_->mutex);
    if (socket_->socket.isOpen())
        socket_->socket.shutdown();
}

void cRemoteConnection::dropSocket()
{
    std::lock_guard<std::mutex> lock(socket_->mutex);
    if (socket_->socket.isOpen())
        socket_->socket.shutdown();
}

void cRemoteConnection::clearInterrupt()
{
    interrupted_ = false;
}

int cRemoteConnection::receive(char* buffer, int size)
{
    if (!buffer || size <= 0 || !socket_->socket.isOpen())
        return 0;
    const ptrdiff_t n = socket_->socket.receive(buffer, static_cast<size_t>(size), receiveTimeoutMs_);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        socketError_ = 0;
        return 0;
    }
    if (socket_->socket.lastError() == ETIMEDOUT) {
        socketError_ = kWsaTimedOut;
        return 0;
    }
    socketError_ = socket_->socket.lastWinsockError();
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Exchanges

std::string cRemoteConnection::composeRequest(cClientContext& context, const char* command,
                                              bool withPath, bool post) const
{
    const bool proxy = !context.proxyHost.isEmpty();
    std::string request = post ? "POST " : "GET ";
    if (proxy)
        request += platform::cFormat("http://%s:%d", host.c_str(), port);
    if (withPath) {
        const cString& target = (useDataUrl && !dataPath.isEmpty()) ? dataPath : path;
        request += urlEncode(target.c_str(), "/%").c_str();
        if (!post) {
            request += (webServer || (!useDataUrl && !dataPath.isEmpty())) ? "/" : "?";
            request += requestLineSafe(command);
        }
    } else {
        request += "/";
        if (!post)
            request += requestLineSafe(command);
    }
    request += platform::cFormat(" HTTP/1.1\r\nHost: %s:%d\r\n", headerSafe(host.view()).c_str(), port);
    if (!context.userAgent.isEmpty())
        request += "User-Agent: " + headerSafe(context.userAgent.view()) + "\r\n";

    // Credentials go only to the server they belong to. Through a proxy the request names the
    // image server; otherwise a data-URL exchange reaches the data host itself.
    if (!context.authorization.isEmpty()) {
        const bool toDataHost = !proxy && useDataUrl && !dataHost.isEmpty();
        const cString& targetHost = toDataHost ? dataHost : host;
        const int targetPort = toDataHost ? dataPort : port;
        if (context.credentialsBelongTo(targetHost.c_str(), targetPort))
            request += "Authorization: " + headerSafe(context.authorization.view()) + "\r\n";
    }
    if (proxy) {
        request += "Proxy-Connection: Keep-Alive\r\n";
        if (!context.proxyAuthorization.isEmpty())
            request += "Proxy-Authorization: " + headerSafe(context.proxyAuthorization.view()) + "\r\n";
    }
    if (!post) {
        request += "\r\n";
    } else {
        const size_t length = strlen(command);
        request += platform::cFormat("Content-length: %zu\r\n\r\n", length);
        request.append(command, length);
    }
    return request;
}

cRemoteConnection::Attempt cRemoteConnection::attemptExchange(cClientContext& context,
                                                              const std::string& request,
                                                              size_t headerRoom, std::string& body,
                                                              int attempt, bool& responded)
{
    body.clear();
    if (!socket_->socket.sendAll(request, receiveTimeoutMs_)) {
        socketError_ = socket_->socket.lastWinsockError();
        reportError(context, 211, "Remote request send error: %d (%d)", socketError_, attempt);
        return Attempt::Failed;
    }

    // The header arrives into a buffer of the request's size; a header that does not fit fails.
    std::string buffer(headerRoom, '\0');
    size_t received = 0;
    size_t headerEnd = std::string::npos;
    for (;;) {
        const size_t found = std::string_view(buffer.data(), received).find("\r\n\r\n");
        if (found != std::string::npos) {
            headerEnd = found + 4;
            break;
        }
        const size_t room = headerRoom - received;
        int n = 0;
        if (room == 0)
            socketError_ = 0;
        else
            n = receive(buffer.data() + received, static_cast<int>(std::min<size_t>(room, INT_MAX)));
        if (n <= 0) {
            reportError(context, 212, "Remote response recv error (header): %d (%d)", socketError_, attempt);
            return Attempt::Failed;
        }
        received += static_cast<size_t>(n);
    }

    const std::string_view block(buffer.data(), headerEnd - 2);
    if (!startsWith(block, "HTTP/1")) {
        reportError(context, 213, "Invalid response header");
        return Attempt::Failed;
    }
    const ResponseHeader header = parseHeaderBlock(block);
    if (!header.valid) {
        reportError(context, 213, "Invalid response header");
        return Attempt::Failed;
    }

    if (header.hasServer) {
        if (header.isImageServer) {
            versionMajor = header.versionMajor;
            versionMinor = header.versionMinor;
        }
        webServer = !(header.isImageServer || !dataPath.isEmpty());
    }
    if (header.hasQuorvelPlus)
        quorvelPlus = header.quorvelPlus;

    const size_t extra = received - headerEnd;
    bool reusable = true;
    if (!header.hasLength) {
        // Without a length the body is what came with the header; what may follow cannot be
        // told from the next response, so this socket is not used again.
        body.assign(buffer.data() + headerEnd, extra);
        reusable = false;
    } else {
        const size_t length = static_cast<size_t>(header.length);
        const size_t have = std::min(extra, length);
        try {
            body.reserve(std::min(length, kUpfrontBodyLimit));
            body.assign(buffer.data() + headerEnd, have);
        } catch (const std::bad_alloc&) {
            reportError(context, 213, "Invalid response header");
            return Attempt::Failed;
        }
        if (extra > length)
            reusable = false; // bytes beyond the announced body
        char chunk[65536];
        while (body.size() < length) {
            const size_t want = std::min(length - body.size(), sizeof chunk);
            const int n = receive(chunk, static_cast<int>(want));
            if (n <= 0) {
                reportError(context, 217, "Remote response recv error (data): %d, %d / %d bytes (%d)",
                            socketError_, static_cast<int>(body.size()), static_cast<int>(length), attempt);
                body.clear();
                body.shrink_to_fit();
                return Attempt::Failed;
            }
            try {
                body.append(chunk, static_cast<size_t>(n));
            } catch (const std::bad_alloc&) {
                reportError(context, 217, "Remote response recv error (data): %d, %d / %d bytes (%d)",
                            socketError_, static_cast<int>(body.size()), static_cast<int>(length), attempt);
                body.clear();
                body.shrink_to_fit();
                return Attempt::Failed;
            }
        }
    }
    responded = true;
    lastStatus_ = header.status;
    if (!reusable)
        close(&context);
    return Attempt::Done;
}

bool cRemoteConnection::isUndelivered(int code)
{
    // 107-110 of a connect, 211-213 and 217 of an attempt; 114 and 115 are replies.
    return (code >= 7 && code <= 10) || (code >= 111 && code <= 113) || code == 117 || code == kErrorCancelled;
}

bool cRemoteConnection::isUnreachable(int code)
{
    // 107-110 of a connect, less 100 at the exchange's final failure.
    return code >= 7 && code <= 10;
}

void cRemoteConnection::finalFailure(cClientContext& context)
{
    const int code = lastErrorCode_ - 100;
    const std::string text = lastErrorText_;
    reportError(context, code, "%s", text.c_str());
    close(&context);
    useDataUrl = false;
}

bool cRemoteConnection::exchange(cClientContext& context, const char* command, std::string& body,
                                 bool withPath, bool post)
{
    body.clear();
    lastStatus_ = 0;
    if (!command)
        command = "";
    const cExchangeCancel::Scope cancelScope(context.cancel, this);
    if (cancelScope.cancelled()) {
        reportError(context, kErrorCancelled, "Request cancelled");
        useDataUrl = false;
        return false;
    }
    const size_t commandLength = strlen(command);
    const size_t pathLength = static_cast<size_t>(std::max(path.length(), dataPath.length()));
    size_t bufferSize = commandLength + pathLength + kRequestSpare;
    if (bufferSize >= static_cast<size_t>(kRequestLimit))
        post = true;

    // An open socket that leads elsewhere than this exchange must go (a data-URL socket
    // before a main exchange, or the other way round).
    if (isConnected()) {
        std::string wantHost = context.proxyHost.isEmpty()
                                   ? ((useDataUrl && !dataHost.isEmpty()) ? dataHost.str() : host.str())
                                   : context.proxyHost.str();
        int wantPort = context.proxyHost.isEmpty()
                           ? ((useDataUrl && !dataHost.isEmpty()) ? dataPort : port)
                           : context.proxyPort;
        if (wantHost != socket_->peerHost || wantPort != socket_->peerPort)
            close(&context);
    }

    int attempts = 0;
    if (!isConnected()) {
        ++attempts;
        if (!connect(context)) {
            finalFailure(context);
            return false;
        }
    }

    if (!context.authorization.isEmpty() && !context.credentialsBound() && remote)
        context.bindCredentials(host.c_str(), port);

    for (;;) {
        const std::string request = composeRequest(context, command, withPath, post);
        const size_t headerRoom = std::max(bufferSize, request.size() + 1) - 1;
        if (logging(context)) {
            // Only the request line: the headers carry the credentials.
            std::string line = request.substr(0, request.find("\r\n"));
            line = maskAccessToken(line);
            const int shown = std::min<int>(kLoggedRequestChars, static_cast<int>(line.size()));
            context.messenger.log("... remote req (%d): %.*s", static_cast<int>(request.size()), shown,
                                  line.c_str());
        }
        bool responded = false;
        if (attemptExchange(context, request, headerRoom, body, attempts, responded) == Attempt::Done)
            break;
        ++attempts;
        if (attempts >= kMaxAttempts || interrupted_ || !connect(context)) {
            finalFailure(context);
            return false;
        }
        context.messenger.clearError();
    }

    useDataUrl = false;
    if (lastStatus_ == 200)
        return true;

    for (char& c : body)
        if (c == '\0' || c == '\n' || c == '\r')
            c = ' ';
    for (size_t at = body.find("%20"); at != std::string::npos; at = body.find("%20", at + 1))
        body.replace(at, 3, " ");
    // Servers echo the requested path in their error pages; an access token in it stays secret.
    body = maskAccessToken(body);
    if (logging(context)) {
        const int commandShown = std::min<int>(kLoggedRequestChars, static_cast<int>(commandLength));
        const int bodyShown = std::min<int>(kLoggedResponseChars, static_cast<int>(body.size()));
        context.messenger.log("Response for \"%.*s\" on %s:%d (%d): \"%.*s\"", commandShown, command,
                              host.c_str(), port, lastStatus_, bodyShown, body.c_str());
    }
    const int code = lastStatus_ == 401 ? 121 : lastStatus_ == 404 ? 114 : 115;
    reportError(context, code, "%s", body.c_str());
    return false;
}

bool cRemoteConnection::request(cClientContext& context, const char* command, std::string& body,
                                bool withPath, bool post)
{
    useDataUrl = true;
    if (!isConnected() || !socket_->openedForData)
        connect(context); // exchange reconnects by itself when this fails
    return exchange(context, command, body, withPath, post);
}

// ---------------------------------------------------------------------------------------------
// Texts

cString cRemoteConnection::urlEncode(const char* text, const char* keep)
{
    static const char kEncoded[] = " \"#$%&'+/=?";
    std::string out;
    if (!text)
        return cString();
    if (!keep)
        keep = "";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c >= 128 || (!strchr(keep, c) && strchr(kEncoded, c)))
            out += platform::cFormat("%%%02X", c);
        else
            out += static_cast<char>(c);
    }
    return cString(out.c_str());
}

cString cRemoteConnection::makeAuthorization(const char* userid, const char* password, bool enciphered)
{
    if (!userid || !*userid)
        return cString();
    std::string plain = std::string(userid) + ":" + (password ? password : "");
    cString value;
    if (enciphered) {
        const std::string key = cipherKeyText();
        cCipher cipher(key.c_str(), cCipher::kBase64);
        const char* text = cipher.encryptString(plain.data(), plain.size());
        if (text)
            value.format("Vkt %s", text);
    } else {
        cBase64 coder;
        value.format("Basic %s", coder.encode(plain.data(), plain.size()));
    }
    explicit_bzero(plain.data(), plain.size());
    return value;
}
