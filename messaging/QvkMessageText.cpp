// The text form of a message: the strict writer and the lenient reader.
#include "messaging/QvkMessage.h"

#include <cstring>
#include <map>

#include "messaging/QvkStringTable.h"
#include "messaging/QvkXMLParser.h"
#include "messaging/XmlEscape.h"
#include "platform/Text.h"

namespace {

constexpr const char* kSource = "QvkMessage";
constexpr uint32_t kLogBadKind = 122;

bool IsBase64Text(const std::string& text)
{
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

void QvkMessage::NoteDroppedBytes(size_t dropped)
{
    if (dropped == 0 || fDropWarned || !fLogger)
        return;
    // Once per message: the service reads ASCII only, so the rest is left out of the wire text.
    fDropWarned = true;
    fLogger->LogWarning(&QvkMessagingStrings(), 1, kQvkMsgText, kSource, __LINE__,
                        "Bytes outside ASCII left out of the message text");
}

int32_t QvkMessage::ToText(std::string& text)
{
    try {
        const char* root;
        if (fKind == kKindRequest) {
            root = "Request";
        } else if (fKind == kKindResponse) {
            root = "Response";
        } else {
            if (fLogger)
                fLogger->LogError(0, kLogBadKind, kSource, 1033, fKind);
            return kMsgBadKind;
        }
        text.push_back('<');
        text.append(root);
        text.push_back('>');
        // A message that was never begun is written as one without fields.
        if (fRoot)
            WriteElement(fRoot, text);
        text.append("</");
        text.append(root);
        text.push_back('>');
        return kMsgOk;
    } catch (...) {
        LogException(1048);
        return kMsgException;
    }
}

int32_t QvkMessage::WriteElement(const ZRef<iXMLNode>& node, std::string& text)
{
    // Written with a stack of its own rather than by recursion: a received tree may be deep.
    struct Level {
        ZRef<iXMLNode> node;
        std::string name; // escaped, for the end tag
    };
    try {
        std::vector<Level> levels;
        levels.push_back({node, {}});
        levels.back().node->RewindChildren();
        std::string name, value, escaped;
        std::map<std::string, std::string> attributes;
        size_t dropped = 0;
        int32_t result = kMsgOk;
        while (!levels.empty()) {
            ZRef<iXMLNode> child;
            const int32_t next = levels.back().node->NextChild(child);
            if (next != kMsgOk) {
                if (next != kMsgNoMoreChildren && levels.size() == 1)
                    result = kMsgMissingElement;
                if (levels.size() > 1) {
                    text.append("</");
                    text.append(levels.back().name);
                    text.push_back('>');
                }
                levels.pop_back();
                continue;
            }
            child->GetName(name);
            escaped.clear();
            dropped += XmlEscapeAppend(name.data(), name.size(), escaped);
            text.push_back('<');
            text.append(escaped);
            attributes.clear();
            child->GetAttributes(attributes);
            for (const auto& [key, attributeValue] : attributes) {
                text.push_back(' ');
                dropped += XmlEscapeAppend(key.data(), key.size(), text);
                text.append("='");
                dropped += XmlEscapeAppend(attributeValue.data(), attributeValue.size(), text);
                text.push_back('\'');
            }
            text.push_back('>');
            child->GetText(value);
            if (child->IsLeaf()) {
                const auto type = attributes.find("type");
                // Base64 text goes out as it is, but only when it is Base64: anything else
                // could carry markup.
                if (type != attributes.end() && type->second == "binary" && IsBase64Text(value))
                    text.append(value);
                else
                    dropped += XmlEscapeAppend(value.data(), value.size(), text);
                text.append("</");
                text.append(escaped);
                text.push_back('>');
            } else {
                dropped += XmlEscapeAppend(value.data(), value.size(), text);
                levels.push_back({child, escaped});
            }
        }
        NoteDroppedBytes(dropped);
        return result;
    } catch (...) {
        LogException(1182);
        return kMsgException;
    }
}

int32_t QvkMessage::ParseText(const char* text, int32_t length)
{
    try {
        if (length <= 0 || !text)
            return kMsgOk;
        std::vector<ZRef<iXMLNode>> nodes;
        const int32_t parsed =
            QvkXMLParser::ParseBuffer(fLogger.Get(), reinterpret_cast<const uint8_t*>(text), uint32_t(length), nodes);
        if (parsed != kMsgOk)
            return parsed;
        if (nodes.empty())
            return kMsgMissingElement;
        fRoot = nodes.front();
        std::string name;
        fRoot->GetName(name);
        if (platform::iequals(name, "Request"))
            fKind = kKindRequest;
        else if (platform::iequals(name, "Response"))
            fKind = kKindResponse;
        else
            return kMsgBadKind;
        return kMsgOk;
    } catch (...) {
        LogException(1228);
        return kMsgException;
    }
}
