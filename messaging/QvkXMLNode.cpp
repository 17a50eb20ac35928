#include "messaging/QvkXMLNode.h"

#include <algorithm>
#include <string_view>
#include <typeinfo>

#include "messaging/QvkResult.h"
#include "platform/Text.h"

namespace {

// A thread's freed node blocks, linked through their first bytes.
struct FreeBlocks {
    void* head = nullptr;
    size_t count = 0;
    ~FreeBlocks()
    {
        while (head) {
            void* next = *static_cast<void**>(head);
            ::operator delete(head);
            head = next;
        }
    }
};
thread_local FreeBlocks tFreeNodes;
constexpr size_t kMaxFreeNodes = 4096;

} // namespace

void* QvkXMLNode::operator new(size_t size)
{
    if (size == sizeof(QvkXMLNode) && tFreeNodes.head) {
        void* block = tFreeNodes.head;
        tFreeNodes.head = *static_cast<void**>(block);
        --tFreeNodes.count;
        return block;
    }
    return ::operator new(size);
}

void* QvkXMLNode::operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void QvkXMLNode::operator delete(void* block, size_t size)
{
    if (size == sizeof(QvkXMLNode) && tFreeNodes.count < kMaxFreeNodes) {
        *static_cast<void**>(block) = tFreeNodes.head;
        tFreeNodes.head = block;
        ++tFreeNodes.count;
        return;
    }
    ::operator delete(block);
}

QvkXMLNode::~QvkXMLNode()
{
    if (fChildren.empty())
        return;
    // Children whose last holder this tree is hand their own children to this loop before
    // they go, so a deep tree is freed without one destructor call per level on the stack.
    ChildList pending = std::move(fChildren);
    while (!pending.empty()) {
        ZRef<iXMLNode> node = std::move(pending.back());
        pending.pop_back();
        // Acquire: a holder that let go on another thread is done with the node.
        if (!node || node->fRefCount.load(std::memory_order_acquire) != 1)
            continue;
        const iXMLNode& held = *node;
        if (typeid(held) != typeid(QvkXMLNode))
            continue;
        auto* qvk = static_cast<QvkXMLNode*>(node.Detach());
        for (auto& child : qvk->fChildren)
            pending.push_back(std::move(child));
        qvk->fChildren.clear();
        // This tree was its only holder and no one can take a new reference without one:
        // it ends here without the interlocked decrement.
        delete qvk;
    }
}

int32_t QvkXMLNode::GetName(std::string& name)
{
    name = fName;
    return kQvkOk;
}

int32_t QvkXMLNode::GetValue(iValue& value)
{
    value.SetString(fText);
    return kQvkOk;
}

int32_t QvkXMLNode::GetText(std::string& text)
{
    text = fText;
    return kQvkOk;
}

int32_t QvkXMLNode::GetComment(std::string& body)
{
    if (!fComment)
        return kQvkFailed;
    body = fName;
    return kQvkOk;
}

int32_t QvkXMLNode::GetDeclaration(std::string& body)
{
    if (!fDeclaration)
        return kQvkFailed;
    body = fName;
    return kQvkOk;
}

int32_t QvkXMLNode::ToText(std::string& out)
{
    // The open elements of the walk, outermost first, each stepped with its own cursor; the
    // children among them are held for the walk (the caller holds the node itself).
    struct Open {
        iXMLNode* node;
        ZRef<iXMLNode> hold;
    };
    std::vector<Open> open;
    std::string name, text;
    auto enter = [&](iXMLNode* node, ZRef<iXMLNode> hold) {
        node->GetName(name);
        node->GetText(text);
        out += '<';
        out += name;
        out += '>';
        out += text;
        node->RewindChildren();
        open.push_back({node, std::move(hold)});
    };
    enter(this, nullptr);
    while (!open.empty()) {
        ZRef<iXMLNode> child;
        if (open.back().node->NextChild(child) != kQvkOk) {
            open.back().node->GetName(name);
            out += "</";
            out += name;
            out += '>';
            open.pop_back();
            continue;
        }
        if (child->IsLeaf()) {
            child->GetName(name);
            child->GetText(text);
            out += '<';
            out += name;
            out += '>';
            out += text;
            out += "</";
            out += name;
            out += '>';
        } else {
            iXMLNode* raw = child.Get();
            enter(raw, std::move(child));
        }
    }
    return kQvkOk;
}

int32_t QvkXMLNode::GetAttributeValue(const char* name, iValue& value)
{
    std::string text;
    const int32_t result = GetAttribute(name, text);
    if (result == kQvkOk)
        value.SetString(text);
    return result;
}

namespace {

template <class Attributes>
auto LowerBound(Attributes& attributes, std::string_view name)
{
    return std::lower_bound(attributes.begin(), attributes.end(), name,
                            [](const auto& entry, std::string_view key) { return std::string_view(entry.first) < key; });
}

} // namespace

int32_t QvkXMLNode::GetAttribute(const char* name, std::string& value)
{
    const std::string_view key = name ? name : "";
    const auto it = LowerBound(fAttributes, key);
    if (it == fAttributes.end() || it->first != key)
        return kQvkNotFound;
    value = it->second;
    return kQvkOk;
}

int32_t QvkXMLNode::GetAttributes(std::map<std::string, std::string>& attributes)
{
    for (const auto& entry : fAttributes)
        attributes.insert(entry);
    return kQvkOk;
}

int32_t QvkXMLNode::FindFrom(size_t start, const char* name, ZRef<iXMLNode>& child)
{
    std::string childName;
    for (size_t i = start; i < fChildren.size(); ++i) {
        if (!fChildren[i])
            continue;
        fChildren[i]->GetName(childName);
        if (platform::iequals(childName, name ? name : "")) {
            child = fChildren[i];
            child->RewindChildren();
            fFindCursor = i;
            return kQvkOk;
        }
    }
    return kQvkNotFound;
}

int32_t QvkXMLNode::FindChild(const char* name, ZRef<iXMLNode>& child)
{
    if (fLeaf)
        return kQvkIsLeaf;
    return FindFrom(0, name, child);
}

int32_t QvkXMLNode::FindNextChild(const char* name, ZRef<iXMLNode>& child)
{
    if (fLeaf)
        return kQvkIsLeaf;
    if (fFindCursor < fChildren.size())
        ++fFindCursor;
    return FindFrom(fFindCursor, name, child);
}

int32_t QvkXMLNode::RewindChildren()
{
    if (fLeaf)
        return kQvkIsLeaf;
    fNextChild = 0;
    fFindCursor = 0;
    return kQvkOk;
}

int32_t QvkXMLNode::GetNextChild(ZRef<iXMLNode>& child)
{
    if (fLeaf)
        return kQvkIsLeaf;
    if (fNextChild >= fChildren.size())
        return kQvkNoMoreChildren;
    child = fChildren[fNextChild];
    if (!child)
        return kQvkEmptyEntry;
    child->RewindChildren();
    ++fNextChild;
    return kQvkOk;
}

int32_t QvkXMLNode::SetName(const char* name)
{
    fName = name ? name : "";
    return kQvkOk;
}

int32_t QvkXMLNode::SetNameAndValue(const char* name, const ZRef<iValue>& value)
{
    fName = name ? name : "";
    fText = value ? value->ToString() : std::string();
    return kQvkOk;
}

int32_t QvkXMLNode::SetNameAndValue(const char* name, const iValue& value)
{
    fName = name ? name : "";
    fText = value.ToString();
    return kQvkOk;
}

int32_t QvkXMLNode::SetNameAndText(const char* name, const char* text)
{
    fName = name ? name : "";
    fText = text ? text : "";
    return kQvkOk;
}

int32_t QvkXMLNode::SetComment(const char* body)
{
    fName = body ? body : "";
    fLeaf = true;
    fComment = true;
    fDeclaration = false;
    return kQvkOk;
}

int32_t QvkXMLNode::SetDeclaration(const char* body)
{
    fName = body ? body : "";
    fLeaf = true;
    fDeclaration = true;
    fComment = false;
    return kQvkOk;
}

int32_t QvkXMLNode::AddChild(const ZRef<iXMLNode>& child)
{
    if (fChildren.empty())
        fChildren.reserve(4);
    fChildren.push_back(child);
    fLeaf = false;
    return kQvkOk;
}

int32_t QvkXMLNode::InsertFirstChild(const ZRef<iXMLNode>& child)
{
    fChildren.insert(fChildren.begin(), child);
    fLeaf = false;
    return kQvkOk;
}

int32_t QvkXMLNode::SetValue(const iValue& value)
{
    fText = value.ToString();
    return kQvkOk;
}

int32_t QvkXMLNode::SetText(const char* text)
{
    fText = text ? text : "";
    return kQvkOk;
}

int32_t QvkXMLNode::SetAttribute(const char* name, const char* value)
{
    const std::string_view key = name ? name : "";
    const auto it = LowerBound(fAttributes, key);
    if (it != fAttributes.end() && it->first == key)
        it->second = value ? value : "";
    else
        fAttributes.emplace(it, std::string(key), value ? value : "");
    return kQvkOk;
}

void QvkXMLNode::AdoptAttribute(std::string&& name, std::string&& value)
{
    // Attributes mostly come in order: the new one goes last without a search.
    if (fAttributes.empty() || fAttributes.back().first < name) {
        if (fAttributes.empty())
            fAttributes.reserve(4);
        fAttributes.emplace_back(std::move(name), std::move(value));
        return;
    }
    const auto it = LowerBound(fAttributes, name);
    if (it != fAttributes.end() && it->first == name) {
        it->second = std::move(value);
        return;
    }
    if (fAttributes.empty())
        fAttributes.reserve(4);
    fAttributes.emplace(LowerBound(fAttributes, name), std::move(name), std::move(value));
}

int32_t QvkXMLNode::ClearAttributes()
{
    fAttributes.clear();
    return kQvkOk;
}

int32_t QvkXMLNode::RemoveAllChildren()
{
    fChildren.clear();
    return kQvkOk;
}

int32_t QvkXMLNode::RemoveChild(const ZRef<iXMLNode>& child)
{
    const auto it = std::find_if(fChildren.begin(), fChildren.end(),
                                 [&](const ZRef<iXMLNode>& entry) { return child && entry.Get() == child.Get(); });
    if (it == fChildren.end())
        return kQvkNotFound;
    fChildren.erase(it);
    return kQvkOk;
}
