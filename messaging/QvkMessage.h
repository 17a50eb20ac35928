#pragma once
// The scanner message. It owns its root element, the stack of elements begun and not yet
// ended, and a reference to its logger. Text goes out strictly (no declaration, no blanks,
// attributes sorted in single quotes, only ASCII) and is read leniently. A message has no
// lock: one thread builds, sends or fills it at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "messaging/ZRef.h"
#include "messaging/iLogger.h"
#include "messaging/iMessage.h"

class iImage;
class IncomingText;

class QvkMessage : public iMessage {
public:
    // The largest text ReadFrom collects for one message unless told otherwise.
    static constexpr size_t kDefaultReceiveLimit = size_t(64) << 20;
    // The most bytes asked for by one look at the connection, and the first look of a message.
    static constexpr int32_t kPeekBytes = 32768;
    static constexpr int32_t kFirstLookBytes = 16;

    explicit QvkMessage(iLogger* logger);
    ~QvkMessage() override;

    int32_t BeginElement(const char* name) override;
    int32_t EndElement(const char* name) override;
    int32_t AddField(const char* name, const char* text, bool binary) override;
    int32_t AddChildField(const ZRef<iXMLNode>& parent, const char* name, const char* text) override;
    int32_t SetChildText(const ZRef<iXMLNode>& node, const char* name, const char* text) override;
    int32_t AddImageField(const char* path, const char* name, int32_t format) override;
    int32_t ParseFragment(const char* text) override;
    int32_t AppendParsedNode(const ZRef<iXMLNode>& node) override;
    int32_t GetRoot(ZRef<iXMLNode>& root) override;
    int32_t GetNextChild(const ZRef<iXMLNode>& node, ZRef<iXMLNode>& child) override;
    int32_t GetFieldText(const char* name, std::string& text) override;
    int32_t GetField(const char* name, iValue& value) override;
    int32_t FindField(const ZRef<iXMLNode>& node, const char* name, iValue& value) override;
    void SetKind(const int32_t& kind) override { fKind = kind; }
    int32_t Clear() override;
    int32_t WriteTo(iTransport* transport, const bool& trace) override;
    int32_t ReadFrom(iTransport* transport) override;
    bool GetHttpFlag() override { return fHttp; }
    int32_t SetHttpFlag(bool flag) override
    {
        fHttp = flag;
        return kMsgOk;
    }
    int32_t ToText(std::string& text) override;
    int32_t ParseText(const char* text, int32_t length) override;

    // Appends the text form of every child element of `node`, depth first.
    int32_t WriteElement(const ZRef<iXMLNode>& node, std::string& text);

    int32_t GetKind() const { return fKind; }

    // A message text longer than this makes ReadFrom close the transport and give 21.
    void SetReceiveLimit(size_t bytes) { fReceiveLimit = bytes; }
    size_t GetReceiveLimit() const { return fReceiveLimit; }

private:
    int32_t EncodeImageFields(const char* path, const char* name, int32_t format, ZRef<iXMLNode>& size,
                              ZRef<iXMLNode>& data);
    int32_t EncodeImageFile(const char* path, int32_t format, std::string& base64);
    int32_t EncodeImageAsJpeg(iImage& image, std::string& base64);
    int32_t ReadMessageText(iTransport* transport, IncomingText& text);
    // Takes `bytes` already looked at off the transport.
    int32_t Take(iTransport* transport, size_t bytes, std::unique_ptr<char[]>& scratch);
    // Logs a message over the receive limit and closes the transport; the read's result.
    int32_t RefuseLongMessage(iTransport* transport);
    int32_t FailureOf(iTransport* transport);
    void LogException(int line);
    void NoteDroppedBytes(size_t dropped);

    int32_t fKind = kKindResponse;
    ZRef<iXMLNode> fRoot;
    ZRef<iLogger> fLogger;
    std::vector<ZRef<iXMLNode>> fOpen;
    bool fHttp = false;
    size_t fReceiveLimit = kDefaultReceiveLimit;
    bool fDropWarned = false;
};
