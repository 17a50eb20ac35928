/*
 * Builds, searches, writes and frees trees of XML nodes. Names, texts and attributes are strings
 * of the node or views into the text store it holds, so it gives up its store only when it ends or
 * is assigned over. Finds and walks step through the children by two indexes kept in the node,
 * which means that reading a tree changes it. A lookup or insert of an attribute by name goes
 * through Place, which relies on the list being sorted. Node memory is reused through a list of
 * freed blocks for each thread.
 */
#include "messaging/QvkXMLNode.h"

#include <algorithm>
#include <string_view>
#include <typeinfo>
#include <utility>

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
    // A derived class may need more bytes than a kept block has, so only requests of exactly this
    // size use the list.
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

// Takes no count on the store: the parser adds the holder once it has the node, so a null return
// leaves nothing to undo. The size needs no test, as only a plain QvkXMLNode is made here.
QvkXMLNode* QvkXMLNode::NewParsed(QvkXMLTextStore* store) noexcept
{
    void* block = tFreeNodes.head;
    if (block) {
        tFreeNodes.head = *static_cast<void**>(block);
        --tFreeNodes.count;
    } else {
        block = ::operator new(sizeof(QvkXMLNode), std::nothrow);
        if (!block)
            return nullptr;
    }
    auto* node = ::new (block) QvkXMLNode(true);
    node->fStore = store;
    return node;
}

void QvkXMLNode::operator delete(void* block, size_t size)
{
    // The destructor has run, so the block's first bytes are free to carry the link. The block
    // joins the list of the thread that deletes it, whichever thread made it.
    if (size == sizeof(QvkXMLNode) && tFreeNodes.count < kMaxFreeNodes) {
        *static_cast<void**>(block) = tFreeNodes.head;
        tFreeNodes.head = block;
        ++tFreeNodes.count;
        return;
    }
    ::operator delete(block);
}

// Copies one level only: the children are the same nodes under further references, so a change
// inside a child shows through both parents. Both cursors are copied too.
QvkXMLNode::QvkXMLNode(const QvkXMLNode& other)
    : iXMLNode(other), fLeaf(other.fLeaf), fDeclaration(other.fDeclaration), fComment(other.fComment),
      fStore(other.fStore), fName(other.fName), fText(other.fText), fChildren(other.fChildren),
      fNextChild(other.fNextChild), fFindCursor(other.fFindCursor), fAttributes(other.fAttributes)
{
    if (fStore)
        fStore->Retain();
}

QvkXMLNode& QvkXMLNode::operator=(const QvkXMLNode& other)
{
    if (this == &other)
        return *this;
    QvkXMLTextStore* store = other.fStore;
    if (store)
        store->Retain();
    // The base class is not assigned, so this node keeps its own reference count; only the content
    // and the cursors are copied over.
    fLeaf = other.fLeaf;
    fDeclaration = other.fDeclaration;
    fComment = other.fComment;
    fName = other.fName;
    fText = other.fText;
    fChildren = other.fChildren;
    fNextChild = other.fNextChild;
    fFindCursor = other.fFindCursor;
    fAttributes = other.fAttributes;
    // The parts this node had are gone: the store they were in may end now.
    if (fStore)
        fStore->Release();
    fStore = store;
    return *this;
}

QvkXMLNode::~QvkXMLNode()
{
    if (!fChildren.empty())
        FreeChildren();
    // The views go with the node: its store may end now.
    if (fStore)
        fStore->Release();
}

void QvkXMLNode::FreeChildren()
{
    // Children whose last holder this tree is hand their own children to this loop before
    // they go, so a deep tree is freed without one destructor call per level on the stack.
    // The store holders of the nodes freed here are given back in one step per store.
    std::vector<QvkXMLNode*, QvkNodeBlockAllocator<QvkXMLNode*>> pending;
    // The store of the nodes ended last, and how many of its holders are still to be given back.
    // Three nodes in a row from one store count up to 3 and cost a single Release(3).
    QvkXMLTextStore* store = nullptr;
    int32_t storeHolders = 0;
    // Ends a node this tree alone holds, whose children are taken already.
    auto end = [&](QvkXMLNode* node) {
        // Emptying fStore keeps the destructor below from releasing the same holder a second time.
        if (QvkXMLTextStore* held = std::exchange(node->fStore, nullptr)) {
            if (held != store) {
                if (store)
                    store->Release(storeHolders);
                store = held;
                storeHolders = 0;
            }
            ++storeHolders;
        }
        // No one can take a new reference without one: it ends here without the
        // interlocked decrement.
        node->QvkXMLNode::~QvkXMLNode();
        // The type test in take has shown this to be exactly a QvkXMLNode, so the size is right
        // and the block can be reused.
        QvkXMLNode::operator delete(node, sizeof(QvkXMLNode));
    };
    // Takes the children of a list: leaves end at once, the others wait in `pending`.
    auto take = [&](ChildList& children) {
        for (auto& child : children) {
            // Detach leaves the entry null and its reference with this code, which must end the
            // node or hand the reference on.
            iXMLNode* node = child.Detach();
            if (!node)
                continue;
            // Acquire: a holder that let go on another thread is done with the node.
            if (node->fRefCount.load(std::memory_order_acquire) != 1 || typeid(*node) != typeid(QvkXMLNode)) {
                ZRef<iXMLNode>::Adopt(node).Reset(); // held elsewhere too, or not ours to take apart
                continue;
            }
            auto* qvk = static_cast<QvkXMLNode*>(node);
            if (qvk->fChildren.empty())
                end(qvk);
            else
                pending.push_back(qvk);
        }
        children.clear();
    };
    // For a chain A > B > C freed from A, B has a child and waits; C then ends as a leaf while B's
    // list is taken, and B ends last. A is not ended here, as its destructor is already running.
    take(fChildren);
    while (!pending.empty()) {
        QvkXMLNode* node = pending.back();
        pending.pop_back();
        // This comes before end, so that the node's destructor finds no children and does not
        // enter this method again.
        take(node->fChildren);
        end(node);
    }
    if (store)
        store->Release(storeHolders);
}

int32_t QvkXMLNode::GetName(std::string& name)
{
    const std::string_view view = fName.View();
    name.assign(view.data(), view.size());
    return kQvkOk;
}

int32_t QvkXMLNode::GetValue(iValue& value)
{
    value.SetString(std::string(fText.View()));
    return kQvkOk;
}

int32_t QvkXMLNode::GetText(std::string& text)
{
    const std::string_view view = fText.View();
    text.assign(view.data(), view.size());
    return kQvkOk;
}

int32_t QvkXMLNode::GetComment(std::string& body)
{
    if (!fComment)
        return kQvkFailed;
    body = fName.View();
    return kQvkOk;
}

int32_t QvkXMLNode::GetDeclaration(std::string& body)
{
    if (!fDeclaration)
        return kQvkFailed;
    body = fName.View();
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
        // The walk uses the nodes' own cursors, so a NextChild loop that a caller has running on
        // this tree loses its place.
        node->RewindChildren();
        open.push_back({node, std::move(hold)});
    };
    enter(this, nullptr);
    while (!open.empty()) {
        ZRef<iXMLNode> child;
        if (open.back().node->NextChild(child) != kQvkOk) {
            // Read again, because children written since then have overwritten name.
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
            // Fetched first, since the order in which arguments are evaluated is not fixed and
            // child is empty once it has been moved from.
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

// Byte-wise a < b, for the short names of attributes without a library call.
inline bool Before(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, as string_view does in Place's binary search; with signed chars a
        // byte such as 0xC3 would sort before 'a' here and after it there.
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

} // namespace

// Gives the attribute of that name or, without one, the spot where it would keep the list sorted,
// so callers must compare the name themselves. With a and c held, b gives c's place, c gives c
// itself and d gives the end.
QvkXMLNode::AttributeVector::iterator QvkXMLNode::Place(std::string_view name)
{
    // Attributes mostly come in order: a new last one is placed without a search.
    if (fAttributes.empty() || Before(fAttributes.back().name.View(), name))
        return fAttributes.end();
    return std::lower_bound(fAttributes.begin(), fAttributes.end(), name,
                            [](const Attribute& entry, std::string_view key) { return entry.name.View() < key; });
}

int32_t QvkXMLNode::GetAttribute(const char* name, std::string& value)
{
    const std::string_view key = name ? name : "";
    const auto it = Place(key);
    if (it == fAttributes.end() || it->name.View() != key)
        return kQvkNotFound;
    value = it->value.View();
    return kQvkOk;
}

int32_t QvkXMLNode::GetAttributes(std::map<std::string, std::string>& attributes)
{
    // The caller's map is not cleared, and emplace leaves a key that it already holds with its old
    // value.
    for (const auto& entry : fAttributes)
        attributes.emplace(entry.name.View(), entry.value.View());
    return kQvkOk;
}

// Searches from start and, on a match, leaves fFindCursor on it for FindNextChild. A miss leaves
// both child and the cursor as they were.
int32_t QvkXMLNode::FindFrom(size_t start, const char* name, ZRef<iXMLNode>& child)
{
    const std::string_view key = name ? name : "";
    std::string childName;
    for (size_t i = start; i < fChildren.size(); ++i) {
        iXMLNode* entry = fChildren[i].Get();
        if (!entry)
            continue;
        bool same;
        // An exact QvkXMLNode is compared through its view without copying the name; other
        // classes, derived ones too, may override GetName and are asked through it.
        if (typeid(*entry) == typeid(QvkXMLNode)) {
            same = platform::iequals(static_cast<QvkXMLNode*>(entry)->fName.View(), key);
        } else {
            entry->GetName(childName);
            same = platform::iequals(childName, key);
        }
        if (same) {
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
    // Steps past the last match. With children a, b, a, FindChild("a") stops at index 0, the next
    // call starts at 1 and finds 2, and one more starts at 3 and finds nothing.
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
    fName.Assign(name ? name : "");
    return kQvkOk;
}

int32_t QvkXMLNode::SetNameAndValue(const char* name, const ZRef<iValue>& value)
{
    fName.Assign(name ? name : "");
    fText.Take(value ? value->ToString() : std::string());
    return kQvkOk;
}

int32_t QvkXMLNode::SetNameAndValue(const char* name, const iValue& value)
{
    fName.Assign(name ? name : "");
    fText.Take(value.ToString());
    return kQvkOk;
}

int32_t QvkXMLNode::SetNameAndText(const char* name, const char* text)
{
    fName.Assign(name ? name : "");
    fText.Assign(text ? text : "");
    return kQvkOk;
}

// A comment is a leaf whose body is kept as its name, which is where GetComment reads it. The two
// marks exclude each other, so a former declaration stops answering GetDeclaration.
int32_t QvkXMLNode::SetComment(const char* body)
{
    fName.Assign(body ? body : "");
    fLeaf = true;
    fComment = true;
    fDeclaration = false;
    return kQvkOk;
}

int32_t QvkXMLNode::SetDeclaration(const char* body)
{
    fName.Assign(body ? body : "");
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
    fText.Take(value.ToString());
    return kQvkOk;
}

int32_t QvkXMLNode::SetText(const char* text)
{
    fText.Assign(text ? text : "");
    return kQvkOk;
}

int32_t QvkXMLNode::SetAttribute(const char* name, const char* value)
{
    const std::string_view key = name ? name : "";
    const std::string_view text = value ? value : "";
    const auto it = Place(key);
    if (it != fAttributes.end() && it->name.View() == key) {
        it->value.Assign(text);
        return kQvkOk;
    }
    Attribute entry;
    entry.name.Assign(key);
    entry.value.Assign(text);
    fAttributes.insert(it, std::move(entry));
    return kQvkOk;
}

void QvkXMLNode::AdoptAttribute(std::string&& name, std::string&& value)
{
    const auto it = Place(name);
    if (it != fAttributes.end() && it->name.View() == name) {
        it->value.Take(std::move(value));
        return;
    }
    if (fAttributes.empty())
        fAttributes.reserve(4);
    Attribute entry;
    entry.name.Take(std::move(name));
    entry.value.Take(std::move(value));
    // Searched again, because reserve may have moved the list and made the first iterator invalid.
    // The key is now the entry's own text, since name has given its text up.
    fAttributes.insert(Place(entry.name.View()), std::move(entry));
}

// The bytes must lie in this node's store, since only views of them are kept. When a name comes
// twice in a tag the later value wins: a="1" a="2" leaves one entry with the value 2.
void QvkXMLNode::AddAttributeView(const char* name, size_t nameSize, const char* value, size_t valueSize)
{
    const std::string_view key(name, nameSize);
    const auto it = Place(key);
    if (it == fAttributes.end()) {
        if (fAttributes.empty())
            fAttributes.reserve(4);
        Attribute& entry = fAttributes.emplace_back();
        entry.name.SetView(name, nameSize);
        entry.value.SetView(value, valueSize);
        return;
    }
    if (it->name.View() == key) {
        // The store holds the earlier value too: a view cannot leave an own string behind.
        QvkXMLText replacement;
        replacement.SetView(value, valueSize);
        it->value = std::move(replacement);
        return;
    }
    Attribute entry;
    entry.name.SetView(name, nameSize);
    entry.value.SetView(value, valueSize);
    fAttributes.insert(it, std::move(entry));
}

int32_t QvkXMLNode::ClearAttributes()
{
    fAttributes.clear();
    return kQvkOk;
}

int32_t QvkXMLNode::RemoveAllChildren()
{
    // fLeaf is not touched: a container emptied here stays one, and GetNextChild then returns
    // kQvkNoMoreChildren, not kQvkIsLeaf.
    fChildren.clear();
    return kQvkOk;
}

int32_t QvkXMLNode::RemoveChild(const ZRef<iXMLNode>& child)
{
    // Matches by identity, not by name, and only the first such entry goes. A null child matches
    // nothing, although AddChild can have put null entries in the list.
    const auto it = std::find_if(fChildren.begin(), fChildren.end(),
                                 [&](const ZRef<iXMLNode>& entry) { return child && entry.Get() == child.Get(); });
    if (it == fChildren.end())
        return kQvkNotFound;
    fChildren.erase(it);
    return kQvkOk;
}
