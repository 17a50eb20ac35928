// A message on a transport: one send per message, and one message read per call, framed by
// its root end tag.
#include "messaging/QvkMessage.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "messaging/QvkStringTable.h"
#include "messaging/iTransport.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace {

constexpr const char* kSource = "QvkMessage";
constexpr uint32_t kLogSendFailed = 130;
constexpr uint32_t kLogNoText = 131;
constexpr uint32_t kLogReceiveLimit = 115;
constexpr char kHttpHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length:";
constexpr std::string_view kEndRequest = "</Request>";
constexpr std::string_view kEndResponse = "</Response>";
// The longest end tag less one: an end tag that began in earlier bytes starts in this tail.
constexpr size_t kTagOverlap = kEndResponse.size() - 1;

} // namespace

// The text of one message as it comes in: grows without zero-filling what the next look
// will overwrite anyway.
class IncomingText {
public:
    size_t size() const { return fSize; }
    const char* data() const { return fData.get(); }
    // Room for `more` bytes behind the text; where they go.
    char* Extend(size_t more)
    {
        if (fSize + more > fCapacity) {
            const size_t capacity = std::max(fSize + more, fCapacity * 2);
            std::unique_ptr<char[]> grown(new char[capacity]);
            if (fSize > 0)
                std::memcpy(grown.get(), fData.get(), fSize);
            fData = std::move(grown);
            fCapacity = capacity;
        }
        return fData.get() + fSize;
    }
    void SetSize(size_t size) { fSize = size; }

private:
    std::unique_ptr<char[]> fData;
    size_t fSize = 0;
    size_t fCapacity = 0;
};

namespace {

// First case-insensitive occurrence of `tag` in [from, to) of `text`, or npos.
size_t FindTag(const IncomingText& text, size_t from, size_t to, std::string_view tag)
{
    if (to < from + tag.size())
        return std::string::npos;
    const char* base = text.data();
    const char* last = base + to - tag.size();
    for (const char* p = base + from; p <= last;) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(last - p) + 1));
        if (!p)
            break;
        if (platform::iequals(std::string_view(p, tag.size()), tag))
            return static_cast<size_t>(p - base);
        ++p;
    }
    return std::string::npos;
}

bool IsConnectionLoss(int32_t winsockError)
{
    return winsockError == 10052 || winsockError == 10053 || winsockError == 10054 || winsockError == 10058;
}

} // namespace

int32_t QvkMessage::WriteTo(iTransport* transport, const bool& trace)
{
    try {
        ZRef<iTransport> held(transport);
        std::string text;
        text.reserve(2048);
        int32_t built;
        int line;
        if (fHttp) {
            std::string body;
            body.reserve(2048);
            text.append(kHttpHeader, sizeof kHttpHeader - 1);
            built = ToText(body);
            line = 642;
            if (built == kMsgOk) {
                text.append(platform::cFormat("%d", static_cast<int>(body.size())));
                text.append("\r\n\r\n");
                text.append(body);
            }
        } else {
            built = ToText(text);
            line = 655;
        }
        if (built != kMsgOk) {
            if (fLogger)
                fLogger->LogError(0, kLogNoText, kSource, line);
            held->Close();
            return kMsgTextFailed;
        }
        if (trace && fLogger && fLogger->GetLevel() >= 4) {
            char copy[500];
            const size_t n = std::min<size_t>(text.size(), sizeof copy - 1);
            std::memcpy(copy, text.data(), n);
            copy[n] = '\0';
            fLogger->Log(&QvkMessagingStrings(), 4, kQvkMsgText, kSource, 671, copy);
        }
        int32_t sent = 0;
        if (held->Send(text.data(), static_cast<int32_t>(text.size()), sent) == 1)
            return kMsgOk;
        if (fLogger)
            fLogger->LogError(0, kLogSendFailed, kSource, 681);
        held->Close();
        return kMsgSendFailed;
    } catch (...) {
        LogException(704);
        return kMsgException;
    }
}

int32_t QvkMessage::FailureOf(iTransport* transport)
{
    return IsConnectionLoss(transport->GetLastSocketError()) ? kMsgConnectionClosed : kMsgReceiveFailed;
}

int32_t QvkMessage::ReadMessageText(iTransport* transport, IncomingText& text)
{
    // Each look lands straight behind the text collected so far; what is not accepted is cut
    // off again. The bytes taken are already copied: they are discarded (the scratch buffer
    // receives them only where the connection cannot drop them). The first look is small and
    // each look that finds no end tag is as long as the text so far: a message is looked at
    // about twice whatever its length, and one of many in a row is not looked at again with
    // the 32 KB that follow it.
    std::unique_ptr<char[]> scratch;
    bool startSeen = false;
    size_t look = kFirstLookBytes;
    // Bytes in front of the message's first '<' are dropped, whatever look they came in: a
    // zero byte among them would otherwise end the parse before the message. The last three
    // dropped are kept, for a "GET " split over two looks.
    size_t dropped = 0;
    std::string seam;
    for (;;) {
        const size_t before = text.size();
        char* peek = text.Extend(look);
        int32_t count = 0;
        if (transport->Peek(peek, static_cast<int32_t>(look), count) != 1)
            return FailureOf(transport);
        if (count <= 0)
            return kMsgConnectionClosed;
        const size_t size = std::min(static_cast<size_t>(count), look);

        size_t start = 0;
        if (!startSeen) {
            seam.append(peek, std::min<size_t>(size, 3));
            if (std::string_view(peek, size).find("GET ") != std::string_view::npos ||
                seam.find("GET ") != std::string::npos)
                fHttp = true;
            const void* lt = std::memchr(peek, '<', size);
            if (!lt) {
                dropped += size;
                if (dropped > fReceiveLimit)
                    return RefuseLongMessage(transport);
                if (size > 3)
                    seam.assign(peek + size - 3, 3);
                else if (seam.size() > 3)
                    seam.erase(0, seam.size() - 3);
                const int32_t taken = Take(transport, size, scratch);
                if (taken != kMsgOk)
                    return taken;
                look = std::clamp(dropped, static_cast<size_t>(kFirstLookBytes), static_cast<size_t>(kPeekBytes));
                continue;
            }
            start = static_cast<size_t>(static_cast<const char*>(lt) - peek);
            startSeen = true;
        }
        // Up to one past the last '>'; a partial tag after it comes again with the next look.
        size_t limit = size;
        if (const void* gt = ::memrchr(peek + start, '>', size - start))
            limit = static_cast<size_t>(static_cast<const char*>(gt) - peek) + 1;

        if (dropped + before + (limit - start) > fReceiveLimit)
            return RefuseLongMessage(transport);
        // The bytes in front of the start are dropped.
        if (start > 0)
            std::memmove(peek, peek + start, limit - start);
        text.SetSize(before + (limit - start));

        // The end tag is searched in what has been collected too, so one split over two
        // looks is still found; only bytes up to its end are taken. The first end tag of
        // either kind ends the message: a look may reach into the next message, of the other kind.
        const size_t from = before > kTagOverlap ? before - kTagOverlap : 0;
        size_t end = std::string::npos;
        const size_t request = FindTag(text, from, text.size(), kEndRequest);
        const size_t response = FindTag(text, from, std::min(text.size(), request), kEndResponse);
        if (response != std::string::npos)
            end = response + kEndResponse.size();
        else if (request != std::string::npos)
            end = request + kEndRequest.size();
        size_t stop = limit;
        if (end != std::string::npos) {
            stop = start + (end - before);
            text.SetSize(end);
        }

        const int32_t taken = Take(transport, stop, scratch);
        if (taken != kMsgOk)
            return taken;
        if (end != std::string::npos)
            return kMsgOk;
        look = std::clamp(text.size(), static_cast<size_t>(kFirstLookBytes), static_cast<size_t>(kPeekBytes));
    }
}

int32_t QvkMessage::RefuseLongMessage(iTransport* transport)
{
    if (fLogger)
        fLogger->LogError(&QvkMessagingStrings(), 0, kLogReceiveLimit, kSource, __LINE__,
                          platform::cFormat("Received message longer than %zu bytes", fReceiveLimit).c_str());
    transport->Close();
    return kMsgReceiveFailed;
}

int32_t QvkMessage::Take(iTransport* transport, size_t bytes, std::unique_ptr<char[]>& scratch)
{
    // Left unfilled: a connection that can drop the bytes never writes it.
    if (bytes > 0 && !scratch)
        scratch.reset(new char[kPeekBytes]);
    while (bytes > 0) {
        int32_t got = 0;
        const int32_t want = static_cast<int32_t>(std::min<size_t>(bytes, kPeekBytes));
        if (transport->Discard(scratch.get(), want, got) != 1)
            return FailureOf(transport);
        // Something else took the bytes (a close from another thread): nothing to wait for.
        if (got <= 0)
            return kMsgConnectionClosed;
        bytes -= static_cast<size_t>(got);
    }
    return kMsgOk;
}

int32_t QvkMessage::ReadFrom(iTransport* transport)
{
    try {
        fHttp = false;
        ZRef<iTransport> held(transport);
        IncomingText text;
        const int32_t read = ReadMessageText(transport, text);
        if (read != kMsgOk)
            return read;
        return ParseText(text.data(), static_cast<int32_t>(text.size())) == kMsgOk ? kMsgOk : kMsgParseFailed;
    } catch (...) {
        LogException(892);
        return kMsgException;
    }
}
