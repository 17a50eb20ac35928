// The text form of a message: the strict writer and the lenient reader.
#include "messaging/QvkMessage.h"

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <string_view>
#include <typeinfo>
#include <map>

#include "messaging/QvkStringTable.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/QvkXMLParser.h"
#include "messaging/XmlEscape.h"
#include "platform/Text.h"

namespace {

constexpr const char* kSource = "QvkMessage";
constexpr uint32_t kLogBadKind = 122;

constexpr std::array<unsigned char, 256> MakeBase64Table()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                   c == '/' || c == '=';
    return table;
}
constexpr auto kBase64Table = MakeBase64Table();

#ifdef __SSE2__
// 16 bytes at a time: a byte from 0x80 up compares as negative and so falls in no range.
__m128i InRange(__m128i c, char low, char high)
{
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(char(low - 1))), _mm_cmplt_epi8(c, _mm_set1_epi8(char(high + 1))));
}
#endif

// Large image fields are checked at memory speed.
bool IsBase64Text(std::string_view text)
{
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i ok = _mm_or_si128(InRange(c, 'A', 'Z'), InRange(c, 'a', 'z'));
        ok = _mm_or_si128(ok, InRange(c, '0', '9'));
        ok = _mm_or_si128(ok, _mm_cmpeq_epi8(c, _mm_set1_epi8('+')));
        ok = _mm_or_si128(ok, _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
        ok = _mm_or_si128(ok, _mm_cmpeq_epi8(c, _mm_set1_epi8('=')));
        if (_mm_movemask_epi8(ok) != 0xFFFF)
            return false;
    }
#endif
    for (; i < text.size(); ++i)
        if (!kBase64Table[static_cast<unsigned char>(text[i])])
            return false;
    return true;
}

// The framework's own node (read without copies), or null for another kind of node. An exact
// type test: a node class derived from it may keep its texts elsewhere.
const QvkXMLNode* OwnNode(iXMLNode* node)
{
    return typeid(*node) == typeid(QvkXMLNode) ? static_cast<const QvkXMLNode*>(node) : nullptr;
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
        std::string scratchName, scratch, escaped;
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
            const QvkXMLNode* own = OwnNode(child.Get());
            if (!own) {
                child->GetName(scratchName);
                attributes.clear();
                child->GetAttributes(attributes);
            }
            const std::string& name = own ? own->Name() : scratchName;
            escaped.clear();
            dropped += XmlEscapeAppend(name.data(), name.size(), escaped);
            text.push_back('<');
            text.append(escaped);
            bool binary = false;
            auto writeAttribute = [&](std::string_view key, std::string_view attributeValue) {
                text.push_back(' ');
                dropped += XmlEscapeAppend(key.data(), key.size(), text);
                text.append("='");
                dropped += XmlEscapeAppend(attributeValue.data(), attributeValue.size(), text);
                text.push_back('\'');
                binary = binary || (key == "type" && attributeValue == "binary");
            };
            if (own) {
                for (const auto& attribute : own->AttributeList())
                    writeAttribute(attribute.name.View(), attribute.value.View());
            } else {
                for (const auto& [key, attributeValue] : attributes)
                    writeAttribute(key, attributeValue);
            }
            text.push_back('>');
            if (!own)
                child->GetText(scratch);
            const std::string_view value = own ? std::string_view(own->Text()) : std::string_view(scratch);
            if (child->IsLeaf()) {
                // Base64 text goes out as it is, but only when it is Base64: anything else
                // could carry markup.
                if (binary && IsBase64Text(value))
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
