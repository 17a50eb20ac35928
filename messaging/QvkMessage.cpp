// The message object: construction, element building, fragments and field lookup.
#include "messaging/QvkMessage.h"

#include <new>

#include "messaging/QvkXMLNode.h"
#include "messaging/QvkXMLParser.h"
#include "messaging/StringValue.h"
#include "platform/Text.h"

namespace {

constexpr const char* kSource = "QvkMessage";
constexpr uint32_t kMsgNoRootForField = 161;

// The non-throwing new gives an empty reference when memory runs out, which callers turn into
// kMsgNoMemory rather than an exception.
ZRef<iXMLNode> NewElement()
{
    return ZRef<iXMLNode>(new (std::nothrow) QvkXMLNode(true));
}

} // namespace

QvkMessage::QvkMessage(iLogger* logger) : fLogger(logger) {}

QvkMessage::~QvkMessage()
{
    fOpen.clear();
    fLogger.Reset();
    fRoot.Reset();
}

void QvkMessage::LogException(int line)
{
    if (fLogger)
        fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, line);
}

// Adds the element under the innermost open one and opens it in turn. With nothing open it becomes
// the root, replacing an earlier root. The kind follows the name at any depth and in any letter
// case, so the last Request or Response begun decides it.
int32_t QvkMessage::BeginElement(const char* name)
{
    try {
        ZRef<iXMLNode> element = NewElement();
        if (!element)
            return kMsgNoMemory;
        element->SetName(name);
        if (name && platform::iequals(name, "Response"))
            fKind = kKindResponse;
        else if (name && platform::iequals(name, "Request"))
            fKind = kKindRequest;
        if (!fOpen.empty()) {
            const ZRef<iXMLNode>& parent = fOpen.back();
            if (!parent)
                return kMsgMissingElement;
            parent->AddChild(element);
        } else {
            fRoot = element;
        }
        // Moved last, since the move empties the local reference that the tree had to be given
        // first.
        fOpen.push_back(std::move(element));
        return kMsgOk;
    } catch (...) {
        LogException(136);
        return kMsgException;
    }
}

// Closes the innermost element even when the name differs, so a mismatch does not leave it open.
// The comparison minds letter case: with Item open, ending "item" gives kMsgNameMismatch and Item
// is closed all the same.
int32_t QvkMessage::EndElement(const char* name)
{
    try {
        if (fOpen.empty())
            return kMsgNothingOpen;
        if (!fOpen.back())
            return kMsgEmptyOpenEntry;
        std::string openName;
        fOpen.back()->GetName(openName);
        const int32_t result = openName == (name ? name : "") ? kMsgOk : kMsgNameMismatch;
        fOpen.pop_back();
        return result;
    } catch (...) {
        LogException(170);
        return kMsgException;
    }
}

int32_t QvkMessage::AddField(const char* name, const char* text, bool binary)
{
    try {
        ZRef<iXMLNode> field = NewElement();
        if (!field)
            return kMsgNoMemory;
        field->SetName(name);
        if (text)
            field->SetText(text);
        if (binary)
            field->SetAttribute("type", "binary");
        // The innermost open element gets the field; once every element has been ended, the field
        // goes directly under the root. After Request and Item are begun and both ended, a new
        // field becomes a sibling of Item.
        if (!fOpen.empty() && fOpen.back()) {
            fOpen.back()->AddChild(field);
        } else if (fRoot) {
            fRoot->AddChild(field);
        } else {
            if (fLogger)
                fLogger->LogError(0, kMsgNoRootForField, kSource, 229);
            return kMsgNoRoot;
        }
        return kMsgOk;
    } catch (...) {
        LogException(243);
        return kMsgException;
    }
}

// Works on the given parent and ignores the stack of open elements, so it can extend an element
// already ended.
int32_t QvkMessage::AddChildField(const ZRef<iXMLNode>& parent, const char* name, const char* text)
{
    try {
        if (!parent)
            return kMsgMissingElement;
        ZRef<iXMLNode> field = NewElement();
        if (!field)
            return kMsgNoMemory;
        field->SetName(name);
        if (text)
            field->SetText(text);
        parent->AddChild(field);
        return kMsgOk;
    } catch (...) {
        LogException(198);
        return kMsgException;
    }
}

int32_t QvkMessage::SetChildText(const ZRef<iXMLNode>& node, const char* name, const char* text)
{
    try {
        // Unlike AddChildField the lookup has no element to search: the same answer as for
        // an element without children.
        if (!node)
            return kMsgLeaf;
        ZRef<iXMLNode> child;
        // A missing child is not created; the result of the lookup goes back to the caller.
        const int32_t found = node->FindChild(name, child);
        if (found != kMsgOk)
            return found;
        child->SetText(text);
        return kMsgOk;
    } catch (...) {
        LogException(266);
        return kMsgException;
    }
}

// The whole text is parsed before the first node is added, so a parse error leaves the message as
// it was. A failure while appending keeps the nodes added before it. Null text is parsed as empty
// text.
int32_t QvkMessage::ParseFragment(const char* text)
{
    const size_t length = text ? std::char_traits<char>::length(text) : 0;
    std::vector<ZRef<iXMLNode>> nodes;
    const int32_t parsed = QvkXMLParser::ParseBuffer(fLogger.Get(), reinterpret_cast<const uint8_t*>(text ? text : ""),
                                                     static_cast<uint32_t>(length), nodes);
    if (parsed != kMsgOk)
        return parsed;
    for (const ZRef<iXMLNode>& node : nodes) {
        const int32_t appended = AppendParsedNode(node);
        if (appended != kMsgOk)
            return appended;
    }
    return kMsgOk;
}

int32_t QvkMessage::AppendParsedNode(const ZRef<iXMLNode>& node)
{
    try {
        if (fOpen.empty())
            return kMsgNothingOpen;
        ZRef<iXMLNode> parent = fOpen.back();
        if (!parent)
            return kMsgMissingElement;
        // The node becomes a child but is not opened, so later fields still go to the same parent.
        parent->AddChild(node);
        return kMsgOk;
    } catch (...) {
        LogException(471);
        return kMsgException;
    }
}

int32_t QvkMessage::GetRoot(ZRef<iXMLNode>& root)
{
    try {
        if (!fRoot)
            return kMsgNoRoot;
        // The position of a child walk is kept in the node, not by the caller. Rewinding lets
        // GetNextChild start at the first child, but also restarts a walk of the root already
        // under way.
        const int32_t rewound = fRoot->RewindChildren();
        if (rewound != kMsgOk)
            return rewound;
        root = fRoot;
        return kMsgOk;
    } catch (...) {
        LogException(496);
        return kMsgException;
    }
}

int32_t QvkMessage::GetNextChild(const ZRef<iXMLNode>& node, ZRef<iXMLNode>& child)
{
    try {
        if (!node)
            return kMsgMissingElement;
        // `child` may be the caller's own reference to `node`: hold the node meanwhile.
        ZRef<iXMLNode> parent = node;
        const int32_t next = parent->NextChild(child);
        if (next != kMsgOk)
            return next;
        // Rewound so that a walk of this child's own children starts at the first.
        child->RewindChildren();
        return kMsgOk;
    } catch (...) {
        LogException(521);
        return kMsgException;
    }
}

// Searches direct children only, ignoring letter case, and takes the first of several with the
// same name. It moves the node's own child position, so a GetNextChild loop over the same node
// must not call it midway: after a match on the third child, the loop would go on with the fourth.
int32_t QvkMessage::FindField(const ZRef<iXMLNode>& node, const char* name, iValue& value)
{
    try {
        if (!node)
            return kMsgNoRoot;
        ZRef<iXMLNode> parent = node;
        parent->RewindChildren();
        ZRef<iXMLNode> child;
        std::string childName;
        while (parent->NextChild(child) == kMsgOk) {
            child->GetName(childName);
            if (platform::iequals(childName, name ? name : "")) {
                std::string text;
                child->GetText(text);
                value.SetString(text);
                return kMsgOk;
            }
        }
        // A miss resets the value, so a result from an earlier lookup cannot be taken for this
        // one.
        value.Reset();
        return kMsgNoField;
    } catch (...) {
        LogException(562);
        return kMsgException;
    }
}

int32_t QvkMessage::GetField(const char* name, iValue& value)
{
    if (!fRoot)
        return kMsgNoRoot;
    return FindField(fRoot, name, value);
}

int32_t QvkMessage::GetFieldText(const char* name, std::string& text)
{
    try {
        StringValue value;
        if (!fRoot)
            return kMsgNoRoot;
        const int32_t found = FindField(fRoot, name, value);
        // Assigned on a miss as well, so the caller's earlier text is replaced; without a root it
        // stays untouched.
        text = value.Text();
        return found;
    } catch (...) {
        LogException(597);
        return kMsgException;
    }
}

// The open stack must go together with the root, or the next BeginElement would attach to the old
// tree instead of starting a new root. The logger, the HTTP flag and the receive limit stay.
int32_t QvkMessage::Clear()
{
    fRoot.Reset();
    fKind = kKindCleared;
    fOpen.clear();
    return kMsgOk;
}
