#include "conference/tolvane/control/COrlc.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <QEventLoop>
#include <QMetaObject>
#include <QPainter>

#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "conference/tolvane/xml/ORL_XMLParser.h"
#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlFraming.h"
#include "conference/tolvane/xml/OrlLog.h"

namespace tolvane {
namespace {

constexpr const char* kSource = "Orlc";
using orl::kHeaderSize;
using orl::OrlcParseLength;
using orl::usableLength;
constexpr const char* kKeepAliveResponse = "Keep Connection Alive Response";
// A message whose length seven digits cannot tell: refused, and the host told so.
constexpr const char* kNotFramed = "Message not sent: it cannot be framed.";

// WinSock numbers of the errors the log lines and branches name.
int wsaError(int err)
{
    switch (err) {
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EBADF: return 10038;
    case EINVAL: return 10022;
    case ECONNABORTED: return 10053;
    case ECONNRESET: case EPIPE: return 10054;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    default: return 10000 + err;
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define ORLC_AVX2 1
// Thirty-two characters a step, where the processor has AVX2; the number narrowed, with
// `ascii` false when one of them is 128 or above.
__attribute__((target("avx2"))) size_t narrowAvx2(const char16_t* in, char* to, size_t n, bool& ascii)
{
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16));
        any = _mm256_or_si256(any, _mm256_or_si256(a, b));
        // Packing works within halves: the quarters are put back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    ascii = _mm256_testz_si256(any, _mm256_set1_epi16(-128));
    return i;
}

__attribute__((target("avx2"))) size_t widenAvx2(const char* in, char16_t* to, size_t n, bool& ascii)
{
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        any = _mm256_or_si256(any, bytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    }
    ascii = _mm256_movemask_epi8(any) == 0;
    return i;
}

bool haveAvx2()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return have;
}
#endif

// An ASCII text (most of the wire, and all of a long annotation text) is narrowed or widened in
// one pass that also finds out whether it is ASCII, without the round trip through UTF-8; any
// other text is converted again by the code page.
void toAnsi(const QString& s, std::string& out)
{
    out.resize(size_t(s.size())); // the storage of `out` is reused
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    char* to = out.data();
    size_t i = 0;
    bool ascii = true;
#ifdef ORLC_AVX2
    if (haveAvx2())
        i = narrowAvx2(in, to, out.size(), ascii);
#endif
#ifdef __SSE2__
    // Sixteen characters at a time; packing is exact for those below 128, the only ones kept.
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= out.size(); i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        any = _mm_or_si128(any, _mm_or_si128(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(low, high));
    }
    ascii = ascii && _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, _mm_set1_epi16(-128)), _mm_setzero_si128())) ==
                         0xFFFF;
#endif
    char16_t seen = 0;
    for (; i < out.size(); ++i) {
        seen |= in[i];
        to[i] = char(in[i]);
    }
    if (!ascii || seen >= 0x80)
        out = orl::utf8ToAnsi(s.toStdString());
}

std::string toAnsi(const QString& s)
{
    std::string out;
    toAnsi(s, out);
    return out;
}

QString fromAnsi(const std::string& s)
{
    QString out(qsizetype(s.size()), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    const char* in = s.data();
    size_t i = 0;
    bool ascii = true;
#ifdef ORLC_AVX2
    if (haveAvx2())
        i = widenAvx2(in, to, s.size(), ascii);
#endif
#ifdef __SSE2__
    // Sixteen bytes at a time, widened with zeros; kept only when none is 128 or above.
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        any = _mm_or_si128(any, bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
    ascii = ascii && _mm_movemask_epi8(any) == 0;
#endif
    unsigned char seen = 0;
    for (; i < s.size(); ++i) {
        seen |= static_cast<unsigned char>(in[i]);
        to[i] = static_cast<unsigned char>(in[i]);
    }
    if (!ascii || seen >= 0x80)
        return QString::fromStdString(orl::ansiToUtf8(s));
    return out;
}

// Buffers of a usual message size are kept for the next message rather than given back.
constexpr size_t kKeptBuffer = 1 << 20;
void keepOrRelease(std::string& buffer)
{
    if (buffer.capacity() > kKeptBuffer)
        std::string().swap(buffer);
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What a request's read holds of the messages that come before its reply, to raise them after
// the exchange: a peer that floods the read meanwhile must not exhaust the memory. Messages
// beyond either bound are skipped.
constexpr size_t kMaxHeldMessages = 64;
constexpr size_t kMaxHeldBytes = size_t(32) << 20;

// The messages a conference sends without being asked at that moment: participant and
// leadership changes, the leader's edits passed on, and the answers to requests sent without
// waiting. One of these that reaches a request's blocking read is held and raised after the
// exchange; any other message there is the request's reply, whatever its Type.
bool arrivesUnasked(const std::string& type)
{
    static constexpr std::string_view kUnasked[] = {
        "Add Participant", "Remove Participant", "Participant Data Changed", "New Leader",
        "Insert Conference Attribute", "Update Conference Attribute", "Delete Conference Attribute",
        "New Conference Response", "Join Conference Response", "List Participants Response",
    };
    return std::find(std::begin(kUnasked), std::end(kUnasked), type) != std::end(kUnasked);
}

void note(int line, const std::string& text) { orl::note(kSource, line, text); }

// Where a long text can be cut for masking so that every value reaching into the part before
// the cut ends in it or is masked to the cut: before the first tag within `from` bytes after
// `from`, or at `from` itself when it lies in the text between tags. npos: nowhere.
// The place of the last `c` before `end`, npos for none: with memrchr, which looks at many
// bytes at a time, as the long plain runs of annotation texts need.
size_t lastBefore(const std::string& text, char c, size_t end)
{
    const void* at = ::memrchr(text.data(), c, end);
    return at ? size_t(static_cast<const char*>(at) - text.data()) : std::string::npos;
}

size_t maskingCut(const std::string& text, size_t from)
{
    if (text.size() <= from)
        return std::string::npos;
    const size_t tag = std::string_view(text).substr(from, from).find('<');
    if (tag != std::string::npos)
        return from + tag;
    const size_t open = lastBefore(text, '<', from), close = lastBefore(text, '>', from);
    return close != std::string::npos && (open == std::string::npos || close > open) ? from : std::string::npos;
}

// The text of a "Message sent." line: secrets masked, and a long message (annotations,
// snapshots) cut after its first 4096 bytes so that the log stays readable and cheap.
std::string sentLine(const std::string& text)
{
    constexpr size_t kShown = 4096;
    // Masked before the cut, so no secret is cut in half; of a long text only a head is masked,
    // unless its masked values shrink it to what is shown.
    const size_t head = maskingCut(text, 2 * kShown);
    std::string shown = head == std::string::npos ? orl::maskSecrets(text) : orl::maskSecrets(text.substr(0, head));
    if (head != std::string::npos && shown.size() <= 2 * kShown - kShown / 2)
        shown = orl::maskSecrets(text);
    if (shown.size() > kShown) {
        shown.resize(kShown);
        shown += " ... (" + std::to_string(text.size()) + " bytes)";
    }
    return "Message sent. " + shown + "\n";
}
void error(int line, const std::string& text) { orl::error(kSource, line, text); }

} // namespace

COrlc::COrlc(QWidget* parent) : QWidget(parent)
{
    orl::resetLogFolder();
    m_keepAliveTimer.setSingleShot(true);
    m_keepAliveTimer.setInterval(int(m_keepAliveInterval));
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &COrlc::OrlcOnTimer);
    setAttribute(Qt::WA_DontShowOnScreen);
    ApplyExtent();
}

COrlc::~COrlc()
{
    if (m_connectWait)
        m_connectWait->quit();
    if (m_socket >= 0) {
        delete m_readNotifier.data();
        delete m_writeNotifier.data();
        ::close(m_socket);
    }
}

void COrlc::setKeepAliveInterval(int ms)
{
    m_keepAliveInterval = uint32_t(ms > 0 ? ms : 1);
    m_keepAliveTimer.setInterval(int(m_keepAliveInterval));
}

namespace {

constexpr int kHimetricPerInch = 2540;

int himetricToPixels(uint32_t himetric, int dpi)
{
    const int64_t pixels = (int64_t(himetric) * dpi + kHimetricPerInch / 2) / kHimetricPerInch;
    return int(std::min<int64_t>(pixels, QWIDGETSIZE_MAX));
}

// A bag value as an unsigned 32-bit number; false when it is none.
bool extentValue(const QVariant& value, uint32_t& out)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < 0 || number > qlonglong(UINT32_MAX))
        return false;
    out = uint32_t(number);
    return true;
}

} // namespace

void COrlc::ApplyExtent()
{
    resize(himetricToPixels(m_extentWidth, logicalDpiX()), himetricToPixels(m_extentHeight, logicalDpiY()));
}

void COrlc::setExtentWidth(uint32_t himetric)
{
    m_extentWidth = himetric;
    ApplyExtent();
}

void COrlc::setExtentHeight(uint32_t himetric)
{
    m_extentHeight = himetric;
    ApplyExtent();
}

com::HResult COrlc::saveProperties(QVariantMap& bag) const
{
    bag.insert(QStringLiteral("_cx"), QVariant::fromValue<uint>(m_extentWidth));
    bag.insert(QStringLiteral("_cy"), QVariant::fromValue<uint>(m_extentHeight));
    return com::S_OK;
}

com::HResult COrlc::loadProperties(const QVariantMap& bag)
{
    uint32_t width = m_extentWidth, height = m_extentHeight;
    const auto cx = bag.constFind(QStringLiteral("_cx"));
    const auto cy = bag.constFind(QStringLiteral("_cy"));
    // Both are checked before either is taken, so a bad bag changes nothing.
    if ((cx != bag.constEnd() && !extentValue(*cx, width)) || (cy != bag.constEnd() && !extentValue(*cy, height)))
        return com::E_INVALIDARG;
    m_extentWidth = width;
    m_extentHeight = height;
    ApplyExtent();
    return com::S_OK;
}

void COrlc::StartKeepAlive() { m_keepAliveTimer.start(int(m_keepAliveInterval)); }
void COrlc::StopKeepAlive() { m_keepAliveTimer.stop(); }

void COrlc::Fire_ConnStatusChanged(int32_t status)
{
    if (m_inStatusEvent)
        return;
    m_inStatusEvent = true;
    note(__LINE__, status == ORL_Connected ? "Status changed. Connected.\n" : "Status changed. Disconnected.\n");
    emit ConnStatusChanged(status);
    m_inStatusEvent = false;
}

void COrlc::CloseSocket()
{
    // An attempt to connect that is waiting ends now.
    if (m_connectWait)
        m_connectWait->quit();
    m_connectWait = nullptr;
    // The notifiers go with the socket, so no late notice acts on a later connection.
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    // Only what would break the next connection's stream goes: the rest of a message the
    // socket took in part, and a message read in part. Whole messages stay queued and go
    // out first on the next connection.
    DropHalfSent();
    m_recvText.clear();
    m_expectedLength = -1;
    m_sendTimeoutMs = m_recvTimeoutMs = 0; // what a new socket has
    ++m_connection;
}

void COrlc::ConnectionLoss(int line, const std::string& errorLine)
{
    StopKeepAlive();
    CloseSocket();
    if (!errorLine.empty())
        error(line, errorLine);
    m_status = ORL_Not_Connected;
    Fire_ConnStatusChanged(ORL_Not_Connected);
}

com::HResult COrlc::Disconnect()
{
    StopKeepAlive();
    note(__LINE__, "Disconnect requested.");
    CloseSocket();
    m_status = ORL_Not_Connected;
    Fire_ConnStatusChanged(ORL_Not_Connected);
    return com::S_OK;
}

com::HResult COrlc::Connect(const QString& Server, int32_t Port, int32_t& pVal)
{
    if (m_status != ORL_Not_Connected)
        return com::E_FAIL;
    m_server = toAnsi(Server);
    if (Port < 1 || Port > 65535) {
        // The low 16 bits of another number would reach some other service.
        error(__LINE__, "Connect Failed. Invalid port " + std::to_string(Port));
        pVal = 0;
        return com::S_OK;
    }
    // The own id is learnt once, from the first message that names it, and kept from then on.
    CloseSocket();
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        pVal = 0;
        return com::S_OK;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(Port));
    if (::inet_pton(AF_INET, m_server.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(m_server.c_str(), nullptr, &hints, &found) != 0 || !found) {
            CloseSocket();
            pVal = 0;
            return com::S_OK;
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    m_status = ORL_Resolving;
    const int err = ConnectWithin(address, kOrlcConnectTimeoutMs);
    if (err == kConnectGivenUp) {
        // Disconnected or destroyed while it waited: that has reported (or ends) the state.
        pVal = 0;
        return com::S_OK;
    }
    if (err != 0) {
        ConnectionLoss(__LINE__, "Connect Failed. Err num = " + std::to_string(err));
        pVal = 0;
        return com::S_OK;
    }
    const int on = 1;
    if (::setsockopt(m_socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        ConnectionLoss(__LINE__, "Connect Failed. Err num = " + std::to_string(wsaError(errno)));
        pVal = 0;
        return com::S_OK;
    }
    // The socket stays a blocking one: the notified reads and sends ask not to wait, call by
    // call (MSG_DONTWAIT), so a request with reply needs no switch of the socket's mode.
    m_readNotifier = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &COrlc::OrlcOnReadable);
    m_writeNotifier = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &COrlc::OrlcOnWritable);
    UpdateWriteNotifier();
    // The connect notice of the socket layer, handled once Connect has returned.
    const uint64_t connection = m_connection;
    QMetaObject::invokeMethod(this, [this, connection] { OrlcOnConnectNotice(connection); }, Qt::QueuedConnection);

    m_status = ORL_Connected;
    Fire_ConnStatusChanged(ORL_Connected);
    pVal = 1;
    StartKeepAlive();
    return com::S_OK;
}

int COrlc::ConnectWithin(const sockaddr_in& address, int timeoutMs)
{
    // Started without waiting, so that the attempt ends at the limit rather than at the
    // system's own time-out, and the host's window is served while it lasts.
    const int flags = ::fcntl(m_socket, F_GETFL);
    if (flags < 0 || ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return wsaError(errno);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return wsaError(errno);
        const uint64_t connection = m_connection;
        const QPointer<COrlc> self(this);
        QEventLoop wait;
        QSocketNotifier done(qintptr(m_socket), QSocketNotifier::Write);
        QObject::connect(&done, &QSocketNotifier::activated, &wait, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer); // a coarse one may end up to 5 % early
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        limit.start(timeoutMs);
        m_connectWait = &wait;
        wait.exec();
        if (!self)
            return kConnectGivenUp; // nothing of the control may be touched any more
        m_connectWait = nullptr;
        if (connection != m_connection || m_socket < 0)
            return kConnectGivenUp;
        pollfd ready{m_socket, POLLOUT, 0};
        if (::poll(&ready, 1, 0) <= 0)
            return 10060; // WSAETIMEDOUT
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
            return wsaError(errno);
        if (soError != 0)
            return wsaError(soError);
    }
    // Blocking again: the notified reads and sends ask not to wait call by call.
    if (::fcntl(m_socket, F_SETFL, flags) != 0)
        return wsaError(errno);
    return 0;
}

void COrlc::OrlcOnConnectNotice(uint64_t connection)
{
    if (connection != m_connection || m_socket < 0)
        return;
    StopKeepAlive();
    note(__LINE__, "Connect succeeded.\n");
    m_status = ORL_Connected;
    StartKeepAlive();
    Fire_ConnStatusChanged(ORL_Connected);
}

void COrlc::Enqueue(const std::string& text)
{
    if (text.empty())
        return;
    m_sendQueue += text;
    m_queuedSizes.push_back(text.size());
}

void COrlc::TakeSent(size_t bytes)
{
    m_sendQueue.erase(0, bytes);
    while (bytes > 0 && !m_queuedSizes.empty()) {
        const size_t left = m_queuedSizes.front() - m_frontSent;
        if (bytes < left) {
            m_frontSent += bytes;
            return;
        }
        bytes -= left;
        m_queuedSizes.pop_front();
        m_frontSent = 0;
    }
}

void COrlc::DropHalfSent()
{
    if (m_frontSent == 0 || m_queuedSizes.empty())
        return;
    m_sendQueue.erase(0, m_queuedSizes.front() - m_frontSent);
    m_queuedSizes.pop_front();
    m_frontSent = 0;
}

void COrlc::UpdateWriteNotifier()
{
    // The write notice is level-triggered here: on only while something waits to go.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_sendQueue.empty());
}

void COrlc::OrlcOnTimer()
{
    StopKeepAlive();
    std::string text;
    if (!BuildMessage("Keep Connection Alive", nullptr, text)) {
        // Only a lost connection stops the keep-alive.
        if (m_socket >= 0)
            StartKeepAlive();
        return;
    }
    Enqueue(text);
    if (OrlcSendPending() == 0)
        StartKeepAlive();
}

int32_t COrlc::OrlcSendPending()
{
    if (m_sendQueue.empty()) {
        UpdateWriteNotifier();
        return 0;
    }
    const ssize_t sent = ::send(m_socket, m_sendQueue.data(), m_sendQueue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        const int err = wsaError(errno);
        switch (err) {
        case 10054: ConnectionLoss(__LINE__, "Connection was reset.\n"); return -1;
        case 10061: ConnectionLoss(__LINE__, "Connection was refused.\n"); return -1;
        case 10053: ConnectionLoss(__LINE__, "Connection was aborted.\n"); return -1;
        case 10035: case 10036: UpdateWriteNotifier(); return 0;
        default:
            ConnectionLoss(__LINE__, "Unknown Socket error. Closing connection. Err Num = " + std::to_string(err));
            return -1;
        }
    }
    if (size_t(sent) < m_sendQueue.size()) {
        TakeSent(size_t(sent));
        UpdateWriteNotifier();
        return 0;
    }
    note(__LINE__, sentLine(m_sendQueue));
    TakeSent(m_sendQueue.size());
    UpdateWriteNotifier();
    return 0;
}

void COrlc::OrlcOnWritable()
{
    StopKeepAlive();
    if (OrlcSendPending() == 0)
        StartKeepAlive();
}

void COrlc::OrlcOnReadable()
{
    StopKeepAlive();
    if (OrlcReadMessage() != 0) {
        ConnectionLoss(__LINE__, "Error Reading Message.\n");
        return;
    }
    if (m_socket >= 0)
        StartKeepAlive();
}

bool COrlc::LostByPeer(int err)
{
    // The connection's end as the socket layer reports it with its notice: a line of its own
    // and one loss, not a failed read.
    switch (err) {
    case 10054: ConnectionLoss(__LINE__, "Connection was reset.\n"); return true;
    case 10061: ConnectionLoss(__LINE__, "Connection was refused.\n"); return true;
    case 10053: ConnectionLoss(__LINE__, "Connection was aborted.\n"); return true;
    default: return false;
    }
}

int32_t COrlc::OrlcReadMessage()
{
    char head[kHeaderSize + 1] = {};
    if (m_expectedLength < 0) {
        const bool continuing = !m_recvText.empty();
        const size_t want = kHeaderSize - m_recvText.size();
        const ssize_t n = ::recv(m_socket, head, want, MSG_DONTWAIT);
        if (n == 0) {
            // The server closed the connection.
            note(__LINE__, "Connection closed.\n");
            ConnectionLoss(__LINE__, "");
            return 0;
        }
        if (n < 0) {
            const int err = wsaError(errno);
            if (err == 10035)
                return 0;
            if (LostByPeer(err))
                return 0;
            ConnectionLoss(__LINE__, std::string(continuing ? "Recv failed. Closing connection. Err Num = "
                                                            : "Recv Err. Closing connection. Err Num = ") +
                                         std::to_string(err));
            return -1;
        }
        m_recvText.append(head, strnlen(head, size_t(n)));
        if (m_recvText.size() < kHeaderSize) {
            if (continuing)
                note(__LINE__, "Waiting for length.\n");
            return 0;
        }
        const int32_t length = OrlcParseLength(m_recvText);
        if (!usableLength(length)) {
            error(__LINE__, std::string(continuing ? "Invalid Length. " : "Invalid Length. Closing connection. ") +
                                std::to_string(length));
            m_recvText.clear();
            m_expectedLength = -1;
            return -1;
        }
        m_expectedLength = length;
    }
    if (m_recvText.size() < size_t(m_expectedLength)) {
        std::string body(size_t(m_expectedLength) - m_recvText.size(), '\0');
        const ssize_t n = ::recv(m_socket, body.data(), body.size(), MSG_DONTWAIT);
        if (n == 0) {
            note(__LINE__, "Connection closed.\n");
            ConnectionLoss(__LINE__, "");
            return 0;
        }
        if (n < 0) {
            const int err = wsaError(errno);
            if (err == 10035)
                return 0;
            if (LostByPeer(err))
                return 0;
            ConnectionLoss(__LINE__, "Recv Err. Closing connection. Err Num = " + std::to_string(err));
            return -1;
        }
        m_recvText.append(body.data(), strnlen(body.data(), size_t(n)));
        if (m_recvText.size() < size_t(m_expectedLength))
            return 0;
    }
    std::string text;
    text.swap(m_recvText);
    m_expectedLength = -1;
    // A text that does not parse is dropped (the parser has logged it) and the connection kept:
    // its Length framed it, so the next message starts behind it. Should the Length have been
    // wrong, the next head shows it and ends the connection.
    OrlcDispatchMessage(text);
    return 0;
}

int32_t COrlc::OrlcDispatchMessage(const std::string& text)
{
    std::string type, data;
    {
        ORL_XMLParser parser(text);
        if (!parser.loaded)
            return -1;
        if (m_ownId == -1) {
            int32_t id = -1;
            if (parser.GetToId(id) == 0)
                m_ownId = id;
        }
        parser.GetType(type);
        parser.GetData(data);
    }
    if (type == kKeepAliveResponse)
        return 0;
    RaiseMessage(type, data);
    return 0;
}

void COrlc::RaiseMessage(const std::string& type, const std::string& data)
{
    const QString qType = fromAnsi(type);
    const QString qData = fromAnsi(data);
    if (m_inMessageEvent) {
        note(__LINE__, "Message Skipped. " + type + "\n");
        return;
    }
    m_inMessageEvent = true;
    note(__LINE__, "Message Recieved. " + type + "\n");
    // No message is read while the host handles this one, so none is lost to a nested read.
    const QPointer<QSocketNotifier> reader = m_readNotifier;
    if (reader)
        reader->setEnabled(false);
    emit OrlMsgRecieved(qType, qData);
    if (reader && reader == m_readNotifier)
        reader->setEnabled(true);
    m_inMessageEvent = false;
}

bool COrlc::BuildMessage(const QString& type, const QString* data, std::string& text)
{
    ORL_XMLBuilder builder;
    builder.Create(toAnsi(type), m_ownId, 0);
    if (data) {
        toAnsi(*data, m_dataText);
        builder.AddData(m_dataText);
        keepOrRelease(m_dataText);
    }
    builder.ReuseTextStorage(std::move(text));
    if (builder.SetLength() != 0 || builder.GetText(text) != 0) {
        error(__LINE__, std::string(kNotFramed) + "\n");
        return false;
    }
    return true;
}

com::HResult COrlc::SendORLMsg(const QString& Message, const QString& Data)
{
    // Built before the keep-alive timer is touched: a refused message is no traffic, and the
    // connection it leaves up is kept alive on the period of the last real traffic.
    std::string& text = m_messageText;
    if (!BuildMessage(Message, &Data, text))
        return com::fail(com::E_FAIL, QString::fromLatin1(kNotFramed), QStringLiteral("Orlc"));
    StopKeepAlive();
    Enqueue(text);
    keepOrRelease(text);
    if (OrlcSendPending() == 0 && m_socket >= 0)
        StartKeepAlive();
    return com::S_OK;
}

bool COrlc::SetSocketTimeout(int option, int64_t ms, int64_t& current)
{
    if (ms == current)
        return true;
    timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
    if (::setsockopt(m_socket, SOL_SOCKET, option, &tv, sizeof tv) != 0)
        return false;
    current = ms;
    return true;
}

int32_t COrlc::ReceiveBlocking(char* buffer, size_t count, int64_t deadlineMs, int& err, bool whole)
{
    if (deadlineMs > 0) {
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0) {
            err = m_lastError = 10060;
            return -1;
        }
        // Waits end at the deadline: a receive time-out longer than what is left is cut to it,
        // within a slack of 2 ms so that a quick exchange keeps the one set at its start.
        if (m_recvTimeoutMs == 0 || m_recvTimeoutMs < left || m_recvTimeoutMs > left + 2)
            SetSocketTimeout(SO_RCVTIMEO, left, m_recvTimeoutMs);
    }
    const ssize_t n = ::recv(m_socket, buffer, count, whole ? MSG_WAITALL : 0);
    if (n > 0)
        return int32_t(n);
    // A peer that closed, or reset, is gone (10054); a receive that timed out is 10060.
    err = n == 0 ? 10054 : (errno == EAGAIN || errno == EWOULDBLOCK ? 10060 : wsaError(errno));
    m_lastError = err;
    return -1;
}

int32_t COrlc::ReadMessage(std::string& type, std::string& data, int64_t deadlineMs)
{
    // Set once a framed text has been dropped: should its Length have been too short, the rest
    // of its document follows, and it is refused by its first bytes rather than waited for
    // until the time-out as a head that never completes.
    bool afterDropped = false;
    // A message whose first bytes the notices read before the request went out is finished
    // first, from where they left it: it came before the request, so it is no reply, and is
    // raised after the exchange like the others that come before it.
    std::string begun;
    begun.swap(m_recvText);
    m_expectedLength = -1;
    for (;;) {
        const bool unasked = !begun.empty();
        char head[kHeaderSize + 1] = {};
        size_t held = std::min(begun.size(), kHeaderSize);
        std::memcpy(head, begun.data(), held);
        int err = 0;
        while (held < kHeaderSize) {
            // After a dropped text, what has come is looked at before more is waited for.
            const int32_t n = ReceiveBlocking(head + held, kHeaderSize - held, deadlineMs, err, !afterDropped);
            if (n < 0) {
                ConnectionLoss(__LINE__, "Recv Err. Closing connection. Err Num = " + std::to_string(err));
                return -1;
            }
            held += size_t(n);
            if (afterDropped && !orl::canStartMessage(std::string_view(head, held))) {
                error(__LINE__, "Invalid Length. Closing connection. -1");
                return -1;
            }
        }
        const int32_t length = OrlcParseLength(std::string(head, kHeaderSize));
        if (!usableLength(length)) {
            error(__LINE__, "Invalid Length. Closing connection. " + std::to_string(length));
            return -1;
        }
        // The body is received straight behind the head, in as few receives as the socket allows.
        // A kept buffer is cut to size rather than emptied and grown, which would clear it first.
        std::string text = std::move(m_readBuffer);
        text.resize(size_t(length));
        std::memcpy(text.data(), head, kHeaderSize);
        // The notices took no more than the Length they read asks for.
        const size_t begunBody = std::min(begun.size(), text.size());
        if (begunBody > kHeaderSize)
            std::memcpy(text.data() + kHeaderSize, begun.data() + kHeaderSize, begunBody - kHeaderSize);
        begun.clear();
        for (size_t got = std::max(kHeaderSize, begunBody); got < text.size();) {
            const int32_t n = ReceiveBlocking(text.data() + got, text.size() - got, deadlineMs, err);
            if (n < 0) {
                ConnectionLoss(__LINE__, "Recv Err. Closing connection. Err Num = " + std::to_string(err));
                return -1;
            }
            got += size_t(n);
        }
        ORL_XMLParser parser(std::move(text));
        if (!parser.loaded) {
            afterDropped = true; // dropped (the parser has logged it)
            continue;
        }
        afterDropped = false;
        if (m_ownId == -1) {
            int32_t id = -1;
            if (parser.GetToId(id) == 0)
                m_ownId = id;
        }
        // The Data goes straight into the caller's storage, which is kept from reply to reply.
        std::string t;
        data.clear();
        parser.GetType(t);
        parser.GetData(data);
        // A buffer of a usual size is kept for the next reply rather than given back at once.
        m_readBuffer = parser.TakeSource();
        keepOrRelease(m_readBuffer);
        if (t == kKeepAliveResponse)
            continue; // the answer to a keep-alive sent before the request
        if (!unasked && (!arrivesUnasked(t) || t.rfind(m_expectedReplyPrefix, 0) == 0)) {
            // The reply, also one of another type (a refusal): the caller decides on it now.
            type = std::move(t);
            return 0;
        }
        if (m_early.size() >= kMaxHeldMessages || m_earlyBytes + data.size() > kMaxHeldBytes) {
            note(__LINE__, "Message Skipped. " + t + "\n");
            continue;
        }
        m_earlyBytes += data.size();
        m_early.emplace_back(std::move(t), data); // raised once the exchange is over
    }
}

bool COrlc::SendBlocking(const std::string& text)
{
    for (size_t off = 0; off < text.size();) {
        const ssize_t n = ::send(m_socket, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            const int err = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 10060 : wsaError(errno);
            ConnectionLoss(__LINE__, "Blocking send failed. Closing connection. Err Num = " + std::to_string(err));
            return false;
        }
        off += size_t(n);
    }
    return true;
}

void COrlc::DispatchLater(std::string type, std::string data)
{
    const uint64_t connection = m_connection;
    QMetaObject::invokeMethod(this, [this, connection, type = std::move(type), data = std::move(data)] {
        if (connection == m_connection)
            RaiseMessage(type, data);
    }, Qt::QueuedConnection);
}

com::HResult COrlc::SendReceiveOrlMsg(const QString& SndMsg, const QString& SndData, QString& RecMSG,
                                      QString& RecData, int32_t TimeOutMS)
{
    std::string& text = m_messageText;
    if (!BuildMessage(SndMsg, &SndData, text))
        return com::fail(com::E_FAIL, QString::fromLatin1(kNotFramed), QStringLiteral("Orlc"));
    if (m_socket < 0) {
        ConnectionLoss(__LINE__, "WSAAsyncSelect to set blocking failed. Err Num = 10038");
        return com::S_OK;
    }
    // The socket is a blocking one throughout, and no notice is served while this call holds
    // the thread: neither needs switching. The time-outs are set when they change.
    const int32_t limit = TimeOutMS > 0 ? TimeOutMS : 0;
    if (!SetSocketTimeout(SO_SNDTIMEO, limit, m_sendTimeoutMs)) {
        ConnectionLoss(__LINE__, "Cannot set blocking send timeout. Closing connection. Err Num = " +
                                     std::to_string(wsaError(errno)));
        return com::S_OK;
    }
    if (!SetSocketTimeout(SO_RCVTIMEO, limit, m_recvTimeoutMs)) {
        ConnectionLoss(__LINE__, "Cannot set blocking recv timeout. Closing connection. Err Num = " +
                                     std::to_string(wsaError(errno)));
        return com::S_OK;
    }
    // The rest of a message that the socket took only in part goes first: the request must not
    // land inside it. Whole messages still queued stay there and go out after the request, at
    // the next write notice.
    if (m_frontSent > 0 && !m_queuedSizes.empty()) {
        size_t rest = m_queuedSizes.front() - m_frontSent;
        while (rest > 0) {
            const ssize_t n = ::send(m_socket, m_sendQueue.data(), rest, MSG_NOSIGNAL);
            if (n <= 0) {
                const int err = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 10060 : wsaError(errno);
                ConnectionLoss(__LINE__, "Blocking send failed. Closing connection. Err Num = " + std::to_string(err));
                return com::S_OK;
            }
            TakeSent(size_t(n));
            rest -= size_t(n);
        }
        UpdateWriteNotifier();
    }
    if (!SendBlocking(text))
        return com::S_OK;
    const int64_t deadline = limit > 0 ? nowMs() + limit : 0;
    m_expectedReplyPrefix = toAnsi(SndMsg);
    keepOrRelease(text);
    std::string type;
    const uint64_t exchange = m_connection;
    m_lastError = 0;
    const int32_t read = ReadMessage(type, m_replyData, deadline);
    m_expectedReplyPrefix.clear();
    std::deque<std::pair<std::string, std::string>> early;
    early.swap(m_early);
    m_earlyBytes = 0;
    if (read != 0) {
        const std::string line =
            "Blocking ReadMessage() failed. Closing connection. Err Num = " + std::to_string(m_lastError);
        // A receive error has lost the connection once already; it is lost (and reported) a
        // second time here. A connection that the host made while it handled the first report
        // is a new one, and stays.
        if (m_socket >= 0 && m_connection != exchange)
            error(__LINE__, line);
        else
            ConnectionLoss(__LINE__, line);
        return com::S_OK;
    }
    RecMSG = fromAnsi(type);
    RecData = fromAnsi(m_replyData);
    keepOrRelease(m_replyData);
    for (auto& [earlyType, earlyData] : early)
        DispatchLater(std::move(earlyType), std::move(earlyData));
    return com::S_OK;
}

void COrlc::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("ATL 3.0 : Orlc"));
}

const com::DispatchTable& COrlc::dispatchTable() const
{
    static const com::DispatchTable table("IOrlc", {
        com::method<&COrlc::Disconnect>(kDisconnect, "Disconnect"),
        com::method<&COrlc::Connect>(kConnect, "Connect"),
        com::propGet<&COrlc::ConnectionStatus>(kConnectionStatus, "ConnectionStatus"),
        com::method<&COrlc::SendORLMsg>(kSendORLMsg, "SendORLMsg"),
        com::method<&COrlc::SendReceiveOrlMsg>(kSendReceiveOrlMsg, "SendReceiveOrlMsg"),
    });
    return table;
}

const com::EventTable* COrlc::eventTable() const
{
    static const com::EventTable table("_IOrlcEvents", {
        {kEvConnStatusChanged, "ConnStatusChanged", {"Status"}},
        {kEvOrlMsgRecieved, "OrlMsgRecieved", {"MessageType", "Message"}},
    });
    return &table;
}

} // namespace tolvane
