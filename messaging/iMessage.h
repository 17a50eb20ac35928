#pragma once
// One scanner message: an XML request or response with one element per field, built element
// by element, read field by field, written as text and sent over a transport, or read off a
// transport one message at a time. Operations return the message result codes (1 is success).
#include <cstdint>
#include <string>

#include "messaging/ZRef.h"
#include "messaging/iValue.h"
#include "messaging/iXMLNode.h"

class iTransport;

// Result codes of the message class.
enum QvkMessageResult : int32_t {
    kMsgOk = 1,
    kMsgNoMemory = 2,
    kMsgNoSuchChild = 6,
    kMsgNoRoot = 9,
    kMsgEmptyArgument = 11,
    kMsgBadKind = 13,
    kMsgNoField = 14,
    kMsgTextFailed = 18,
    kMsgSendFailed = 19,
    kMsgConnectionClosed = 20,
    kMsgReceiveFailed = 21,
    kMsgParseFailed = 22,
    kMsgMissingElement = 23,
    kMsgMalformed = 24,
    kMsgNothingOpen = 25,
    kMsgNameMismatch = 26,
    kMsgEmptyOpenEntry = 27,
    kMsgLeaf = 35,
    kMsgNoMoreChildren = 36,
    kMsgImageOpenFailed = 54,
    kMsgImageFormat = 70,
    kMsgImageTooHigh = 71,
    kMsgException = 89,
};

// Kinds of a message: the root it is written with.
enum QvkMessageKind : int32_t {
    kKindResponse = 1,
    kKindRequest = 2,
    kKindReceiving = 3, // a receive thread's message before a text is parsed into it
    kKindCleared = 37,
};

class iMessage : public ZRefCounted {
public:
    ~iMessage() override = default;

    virtual int32_t BeginElement(const char* name) = 0;
    virtual int32_t EndElement(const char* name) = 0;
    virtual int32_t AddField(const char* name, const char* text, bool binary) = 0;
    virtual int32_t AddChildField(const ZRef<iXMLNode>& parent, const char* name, const char* text) = 0;
    virtual int32_t SetChildText(const ZRef<iXMLNode>& node, const char* name, const char* text) = 0;
    virtual int32_t AddImageField(const char* path, const char* name, int32_t format) = 0;
    virtual int32_t ParseFragment(const char* text) = 0;
    virtual int32_t AppendParsedNode(const ZRef<iXMLNode>& node) = 0;
    virtual int32_t GetRoot(ZRef<iXMLNode>& root) = 0;
    virtual int32_t GetNextChild(const ZRef<iXMLNode>& node, ZRef<iXMLNode>& child) = 0;
    virtual int32_t GetFieldText(const char* name, std::string& text) = 0;
    virtual int32_t GetField(const char* name, iValue& value) = 0;
    virtual int32_t FindField(const ZRef<iXMLNode>& node, const char* name, iValue& value) = 0;
    virtual void SetKind(const int32_t& kind) = 0;
    virtual int32_t Clear() = 0;
    virtual int32_t WriteTo(iTransport* transport, const bool& trace) = 0;
    virtual int32_t ReadFrom(iTransport* transport) = 0;
    virtual bool GetHttpFlag() = 0;
    virtual int32_t SetHttpFlag(bool flag) = 0;
    virtual int32_t ToText(std::string& text) = 0;
    virtual int32_t ParseText(const char* text, int32_t length) = 0;
};
