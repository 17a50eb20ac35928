/*
 * Builds XML node trees by hand and checks searching, editing, writing out and reference counts. A
 * node keeps a cursor over its children: rewinding sets it to the start and a fetch moves it on.
 * Adding a child gives the parent a reference of its own, which removal gives back. Results arrive
 * through out parameters beside a status code, so some tests preset the parameter to see what a
 * failed call leaves in it.
 */
#include <gtest/gtest.h>

#include "messaging/IntegerValue.h"
#include "messaging/QvkResult.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/StringValue.h"

namespace {

ZRef<iXMLNode> Node(const char* name, const char* text = "")
{
    ZRef<iXMLNode> node(new QvkXMLNode(true));
    node->SetNameAndText(name, text);
    return node;
}

TEST(XMLNodeTest, ANewNodeIsALeafToEverySearch)
{
    auto node = Node("a");
    ZRef<iXMLNode> child;
    EXPECT_EQ(node->FindChild("b", child), kQvkIsLeaf);
    EXPECT_EQ(node->FindNextChild("b", child), kQvkIsLeaf);
    EXPECT_EQ(node->RewindChildren(), kQvkIsLeaf);
    EXPECT_EQ(node->GetNextChild(child), kQvkIsLeaf);

    auto b = Node("b");
    node->AddChild(b);
    EXPECT_TRUE(node->IsContainer());
    ASSERT_EQ(node->RewindChildren(), kQvkOk);
    ASSERT_EQ(node->GetNextChild(child), kQvkOk);
    EXPECT_EQ(child.Get(), b.Get());
    EXPECT_EQ(node->GetNextChild(child), kQvkNoMoreChildren);
    EXPECT_EQ(node->GetNextChild(child), kQvkNoMoreChildren);

    // Emptying a container does not turn it back into a leaf: searches now answer "not found" or
    // "no more children" instead of kQvkIsLeaf.
    node->RemoveAllChildren();
    EXPECT_EQ(node->FindChild("b", child), kQvkNotFound);
    node->RewindChildren();
    EXPECT_EQ(node->GetNextChild(child), kQvkNoMoreChildren);
    EXPECT_EQ(b->GetRefCount(), 2); // `b` and `child`
}

TEST(XMLNodeTest, ChildrenAreFoundWithoutCaseAttributesWithCase)
{
    auto node = Node("a");
    auto first = Node("Field"), second = Node("FIELD"), other = Node("Other");
    node->AddChild(first);
    node->AddChild(other);
    node->AddChild(second);
    ZRef<iXMLNode> found;
    ASSERT_EQ(node->FindChild("field", found), kQvkOk);
    EXPECT_EQ(found.Get(), first.Get());
    // The search goes on behind the last match, so it passes over `other` and reaches `second`.
    // The failed search after it leaves `found` as it was.
    ASSERT_EQ(node->FindNextChild("field", found), kQvkOk);
    EXPECT_EQ(found.Get(), second.Get());
    EXPECT_EQ(node->FindNextChild("field", found), kQvkNotFound);
    EXPECT_EQ(found.Get(), second.Get());

    node->SetAttribute("type", "text");
    node->SetAttribute("type", "binary");
    std::string value = "untouched";
    EXPECT_EQ(node->GetAttribute("Type", value), kQvkNotFound);
    EXPECT_EQ(value, "untouched");
    ASSERT_EQ(node->GetAttribute("type", value), kQvkOk);
    EXPECT_EQ(value, "binary");
    // Entries already in the map win over the node's: `type` stays "kept" although the node holds
    // "binary", while the missing `a` is added.
    std::map<std::string, std::string> map{{"type", "kept"}};
    node->SetAttribute("a", "1");
    node->GetAttributes(map);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "1"}, {"type", "kept"}}));
    IntegerValue number;
    node->SetAttribute("n", "42");
    ASSERT_EQ(node->GetAttributeValue("n", number), kQvkOk);
    EXPECT_EQ(number.ToInteger(), 42);
}

TEST(XMLNodeTest, ToTextAppendsTagsAndTextsUnescapedAndInFull)
{
    auto a = Node("A", "x");
    auto b = Node("B", "y<&>");
    a->AddChild(b);
    // The text comes before the children, and C goes in front of B, hence x, C, B in the output.
    a->InsertFirstChild(Node("C"));
    a->SetAttribute("not", "written");
    std::string out = "before:";
    a->ToText(out);
    EXPECT_EQ(out, "before:<A>x<C></C><B>y<&></B></A>");

    const std::string longText(10000, 't');
    auto leaf = Node("L", longText.c_str());
    std::string whole;
    leaf->AsText(whole);
    EXPECT_EQ(whole, "<L>" + longText + "</L>");
}

TEST(XMLNodeTest, KindsRemovalAndValues)
{
    auto node = Node("a", "text");
    std::string body = "kept";
    EXPECT_EQ(node->GetComment(body), kQvkFailed);
    EXPECT_EQ(body, "kept");
    node->SetDeclaration("xml version='1.0'");
    node->SetComment(" note ");
    EXPECT_TRUE(node->IsComment());
    EXPECT_FALSE(node->IsDeclaration());
    ASSERT_EQ(node->GetComment(body), kQvkOk);
    EXPECT_EQ(body, " note ");

    auto parent = Node("p");
    auto child = Node("same");
    parent->AddChild(child);
    // Removal goes by identity, not by name: another node called "same" is not the child.
    EXPECT_EQ(parent->RemoveChild(Node("same")), kQvkNotFound);
    EXPECT_EQ(parent->RemoveChild(nullptr), kQvkNotFound);
    EXPECT_EQ(parent->RemoveChild(child), kQvkOk);
    EXPECT_EQ(child->GetRefCount(), 1);

    EXPECT_EQ(parent->SetText(nullptr), kQvkOk);
    std::string text = "x";
    parent->GetText(text);
    EXPECT_TRUE(text.empty());
    IntegerValue seven(7);
    parent->SetNameAndValue("n", seven);
    StringValue read;
    parent->GetValue(read);
    EXPECT_EQ(read.ToString(), "7");
}

TEST(XMLNodeTest, AHundredThousandLevelsAreWrittenAndFreedWithoutRecursion)
{
    ZRef<iXMLNode> root = Node("r");
    iXMLNode* at = root.Get();
    for (int i = 0; i < 100000; ++i) {
        auto next = Node("n");
        // The parent's reference keeps the new node alive once `next` goes out of scope, so the
        // bare pointer `at` stays valid.
        at->AddChild(next);
        at = next.Get();
    }
    std::string out;
    root->ToText(out);
    // "<r></r>" has 7 characters and so has each "<n></n>", which makes 700007 in all.
    EXPECT_EQ(out.size(), 7u + 100000u * 7u);
    root.Reset();
}

} // namespace
