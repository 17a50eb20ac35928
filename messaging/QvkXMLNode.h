#pragma once
// The framework's XML node. Children are held by counted references and have no link to
// their parent. Deep trees are written and freed without recursion. A parsed node's texts are
// views into its document's store (see QvkXMLTextStore.h).
#include <new>
#include <string_view>
#include <vector>

#include "messaging/QvkNodeBlocks.h"
#include "messaging/QvkXMLTextStore.h"
#include "messaging/iXMLNode.h"


class QvkXMLNode : public iXMLNode {
public:
    explicit QvkXMLNode(const bool& leaf = true) : fLeaf(leaf) {}
    ~QvkXMLNode() override;
    // A copy holds the store of the parts it shares with the original.
    QvkXMLNode(const QvkXMLNode& other);
    QvkXMLNode& operator=(const QvkXMLNode& other);

    bool IsContainer() override { return !fLeaf; }
    bool IsLeaf() override { return fLeaf; }
    bool IsDeclaration() override { return fDeclaration; }
    bool IsComment() override { return fComment; }
    int32_t GetName(std::string& name) override;
    int32_t GetValue(iValue& value) override;
    int32_t GetText(std::string& text) override;
    int32_t GetComment(std::string& body) override;
    int32_t GetDeclaration(std::string& body) override;
    int32_t ToText(std::string& out) override;
    int32_t GetAttributeValue(const char* name, iValue& value) override;
    int32_t GetAttribute(const char* name, std::string& value) override;
    int32_t GetAttributes(std::map<std::string, std::string>& attributes) override;
    int32_t FindChild(const char* name, ZRef<iXMLNode>& child) override;
    int32_t FindNextChild(const char* name, ZRef<iXMLNode>& child) override;
    int32_t RewindChildren() override;
    int32_t NextChild(ZRef<iXMLNode>& child) override { return GetNextChild(child); }
    int32_t GetNextChild(ZRef<iXMLNode>& child) override;
    int32_t SetName(const char* name) override;
    int32_t SetNameAndValue(const char* name, const ZRef<iValue>& value) override;
    int32_t SetNameAndValue(const char* name, const iValue& value) override;
    int32_t SetNameAndText(const char* name, const char* text) override;
    int32_t SetComment(const char* body) override;
    int32_t SetDeclaration(const char* body) override;
    int32_t AddChild(const ZRef<iXMLNode>& child) override;
    int32_t InsertFirstChild(const ZRef<iXMLNode>& child) override;
    int32_t SetValue(const iValue& value) override;
    int32_t SetText(const char* text) override;
    int32_t SetAttribute(const char* name, const char* value) override;
    int32_t ClearAttributes() override;
    int32_t RemoveAllChildren() override;
    int32_t RemoveChild(const ZRef<iXMLNode>& child) override;
    int32_t AsText(std::string& out) override { return ToText(out); }

    // Nodes come and go by the hundred for every message: freed nodes are kept for reuse on
    // the thread that freed them (up to a bound) instead of going back to the heap each time.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, size_t size);

    // AddChild for a reference the caller gives up.
    void AdoptChild(ZRef<iXMLNode>&& child)
    {
        if (fChildren.empty())
            fChildren.reserve(4);
        fChildren.push_back(std::move(child));
        fLeaf = false;
    }

    // Moves a text in without copying it (the parser's texts can be large).
    void TakeText(std::string&& text) { fText.Take(std::move(text)); }
    void TakeName(std::string&& name) { fName.Take(std::move(name)); }
    void SwapName(std::string& name) { fName.Swap(name); }
    // SetAttribute for texts the caller gives up.
    void AdoptAttribute(std::string&& name, std::string&& value);
    // Makes the name the node's own string first, when it was a view into the store; like
    // the other calls it is not for two threads on one node at once.
    const std::string& Name() const { return fName.Owned(); }
    std::string_view NameView() const { return fName.View(); }
    std::string_view TextView() const { return fText.View(); }

    // For the parser: a new leaf that takes over one counted holder of `store` (which the
    // caller counted); null without memory.
    static QvkXMLNode* NewParsed(QvkXMLTextStore* store) noexcept;
    // For the parser: views into the node's store.
    void SetNameView(const char* data, size_t size) { fName.SetView(data, size); }
    void SetTextView(const char* data, size_t size) { fText.SetView(data, size); }
    void AddAttributeView(const char* name, size_t nameSize, const char* value, size_t valueSize);
    // The text as it stands (a view into the store or the node's own string).
    std::string_view Text() const { return fText.View(); }
    // The attributes in ascending byte order of their names (`name`, `value`, each with View()).
    const auto& AttributeList() const { return fAttributes; }

private:
    void FreeChildren();
    int32_t FindFrom(size_t start, const char* name, ZRef<iXMLNode>& child);

    bool fLeaf;
    bool fDeclaration = false;
    bool fComment = false;
    QvkXMLTextStore* fStore = nullptr; // one counted holder, or none
    mutable QvkXMLText fName;
    QvkXMLText fText;
    using ChildList = std::vector<ZRef<iXMLNode>, QvkNodeBlockAllocator<ZRef<iXMLNode>>>;
    ChildList fChildren;
    size_t fNextChild = 0;
    size_t fFindCursor = 0;
    // Sorted by name, byte-wise: an ordered map without a node per attribute.
    struct Attribute {
        QvkXMLText name, value;
    };
    using AttributeVector = std::vector<Attribute, QvkNodeBlockAllocator<Attribute>>;
    AttributeVector::iterator Place(std::string_view name);
    AttributeVector fAttributes;
};
