#pragma once
// The framework's XML node. Children are held by counted references and have no link to
// their parent. Deep trees are written and freed without recursion.
#include <new>
#include <vector>

#include "messaging/QvkNodeBlocks.h"
#include "messaging/iXMLNode.h"


class QvkXMLNode : public iXMLNode {
public:
    explicit QvkXMLNode(const bool& leaf = true) : fLeaf(leaf) {}
    ~QvkXMLNode() override;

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
    void TakeText(std::string&& text) { fText = std::move(text); }
    void TakeName(std::string&& name) { fName = std::move(name); }
    void SwapName(std::string& name) { fName.swap(name); }
    // SetAttribute for texts the caller gives up.
    void AdoptAttribute(std::string&& name, std::string&& value);
    const std::string& Name() const { return fName; }
    const std::string& Text() const { return fText; }
    // The attributes in ascending byte order of their names.
    const auto& AttributeList() const { return fAttributes; }

private:
    int32_t FindFrom(size_t start, const char* name, ZRef<iXMLNode>& child);

    bool fLeaf;
    bool fDeclaration = false;
    bool fComment = false;
    std::string fName;
    std::string fText;
    using ChildList = std::vector<ZRef<iXMLNode>, QvkNodeBlockAllocator<ZRef<iXMLNode>>>;
    ChildList fChildren;
    size_t fNextChild = 0;
    size_t fFindCursor = 0;
    // Sorted by name, byte-wise: an ordered map without a node per attribute.
    using Attribute = std::pair<std::string, std::string>;
    std::vector<Attribute, QvkNodeBlockAllocator<Attribute>> fAttributes;
};
