#pragma once
// One element of the framework's XML messages: a name, a text, sorted attributes and counted
// children. Names and texts are bytes; the node does no entity handling.
#include <map>
#include <string>

#include "messaging/ZRef.h"
#include "messaging/iValue.h"

class iXMLNode : public ZRefCounted {
public:
    ~iXMLNode() override = default;

    virtual bool IsContainer() = 0;
    virtual bool IsLeaf() = 0;
    virtual bool IsDeclaration() = 0;
    virtual bool IsComment() = 0;
    virtual int32_t GetName(std::string& name) = 0;
    virtual int32_t GetValue(iValue& value) = 0;
    virtual int32_t GetText(std::string& text) = 0;
    virtual int32_t GetComment(std::string& body) = 0;
    virtual int32_t GetDeclaration(std::string& body) = 0;
    // Appends the node and its subtree: tags and texts only, nothing escaped. Not for wire
    // text: the message writer escapes and writes attributes.
    virtual int32_t ToText(std::string& out) = 0;
    virtual int32_t GetAttributeValue(const char* name, iValue& value) = 0;
    virtual int32_t GetAttribute(const char* name, std::string& value) = 0;
    virtual int32_t GetAttributes(std::map<std::string, std::string>& attributes) = 0;
    virtual int32_t FindChild(const char* name, ZRef<iXMLNode>& child) = 0;
    virtual int32_t FindNextChild(const char* name, ZRef<iXMLNode>& child) = 0;
    virtual int32_t RewindChildren() = 0;
    virtual int32_t NextChild(ZRef<iXMLNode>& child) = 0;
    virtual int32_t GetNextChild(ZRef<iXMLNode>& child) = 0;
    virtual int32_t SetName(const char* name) = 0;
    virtual int32_t SetNameAndValue(const char* name, const ZRef<iValue>& value) = 0;
    virtual int32_t SetNameAndValue(const char* name, const iValue& value) = 0;
    virtual int32_t SetNameAndText(const char* name, const char* text) = 0;
    virtual int32_t SetComment(const char* body) = 0;
    virtual int32_t SetDeclaration(const char* body) = 0;
    virtual int32_t AddChild(const ZRef<iXMLNode>& child) = 0;
    virtual int32_t InsertFirstChild(const ZRef<iXMLNode>& child) = 0;
    virtual int32_t SetValue(const iValue& value) = 0;
    virtual int32_t SetText(const char* text) = 0;
    virtual int32_t SetAttribute(const char* name, const char* value) = 0;
    virtual int32_t ClearAttributes() = 0;
    virtual int32_t RemoveAllChildren() = 0;
    virtual int32_t RemoveChild(const ZRef<iXMLNode>& child) = 0;
    virtual int32_t AsText(std::string& out) = 0;
};
