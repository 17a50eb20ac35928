// Building the element tree of a message, and reading fields and subtrees back.
#include <gtest/gtest.h>

#include "MessageTestSupport.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/StringValue.h"

using namespace msgtest;

namespace {

// Builds messages element by element, then reads fields and subtrees back, checking result codes
// along with the text ToText gives. BeginElement and EndElement move an open position in the tree,
// and ParseFragment adds its nodes there. Lookups by name, GetRoot and the child cursor read the
// tree, which the FieldLookup tests mostly get by parsing a reply. Order matters: a field is
// refused before a root exists, and the cursor carries over from one call to the next.
class MessageBuild : public MessageTest {};

TEST_F(MessageBuild, BeginElementSetsKindByRootNameInAnyCase)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"Request", kKindRequest}, {"rEQUEST", kKindRequest}, {"RESPONSE", kKindResponse}, {"Other", 5}};
    // Kind 5 is neither request nor response, so a row that still shows 5 proves that another root
    // name leaves the kind alone.
    for (const auto& [name, kind] : cases) {
        auto m = NewMessage(5);
        EXPECT_EQ(m->BeginElement(name), kMsgOk);
        EXPECT_EQ(m->GetKind(), kind) << name;
    }
    EXPECT_EQ(NewMessage(kKindResponse)->GetKind(), kKindResponse);
}

TEST_F(MessageBuild, EndElementTable)
{
    auto m = NewMessage();
    EXPECT_EQ(m->EndElement("Request"), kMsgNothingOpen);
    m->BeginElement("Request");
    m->BeginElement("Inner");
    // Two elements are open here. A wrong name is reported but still closes the innermost one:
    // inner closes Inner, request closes Request, and the third call finds nothing open.
    EXPECT_EQ(m->EndElement("inner"), kMsgNameMismatch) << "compared case-sensitively";
    EXPECT_EQ(m->EndElement("request"), kMsgNameMismatch) << "closed all the same";
    EXPECT_EQ(m->EndElement("Request"), kMsgNothingOpen);
    m->BeginElement("");
    EXPECT_EQ(m->EndElement(""), kMsgOk);
}

TEST_F(MessageBuild, AddFieldWithoutRootIsRefusedAndLogged)
{
    auto m = NewMessage();
    EXPECT_EQ(m->AddField("A", "1", false), kMsgNoRoot);
    EXPECT_TRUE(Logged("E Unknown message (QvkMessage - 229)"));
    EXPECT_EQ(Text(*m), "<Request></Request>");
}

TEST_F(MessageBuild, FieldsGoUnderTheRootAfterItWasClosedAndBeginStartsANewTree)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    m->AddField("A", "1", false);
    m->EndElement("Request");
    // Nothing is open any more, yet the field lands under the closed root, and a null value is
    // written as an empty element.
    EXPECT_EQ(m->AddField("B", nullptr, false), kMsgOk);
    EXPECT_EQ(Text(*m), "<Request><A>1</A><B></B></Request>");
    // With nothing open, BeginElement replaces the Request tree instead of nesting into it, so A
    // and B are gone from the text.
    m->BeginElement("Response");
    m->AddField("C", "3", false);
    EXPECT_EQ(Text(*m), "<Response><C>3</C></Response>");
}

TEST_F(MessageBuild, ChildFieldsAndChildText)
{
    auto m = NewMessage();
    EXPECT_EQ(m->AddChildField(ZRef<iXMLNode>(), "X", "1"), kMsgMissingElement);
    m->BeginElement("Request");
    ZRef<iXMLNode> root;
    m->AddField("Stat", "0", false);
    m->GetRoot(root);
    EXPECT_EQ(m->AddChildField(root, "Extra", "e"), kMsgOk);
    EXPECT_EQ(m->SetChildText(root, "stat", "7"), kMsgOk) << "the lookup ignores case";
    EXPECT_EQ(m->SetChildText(root, "Missing", "7"), kMsgNoSuchChild);
    ZRef<iXMLNode> leaf(new QvkXMLNode(true));
    EXPECT_EQ(m->SetChildText(leaf, "A", "7"), kMsgLeaf);
    EXPECT_EQ(Text(*m), "<Request><Stat>7</Stat><Extra>e</Extra></Request>");
}

class FieldLookup : public MessageTest {
protected:
    ZRef<QvkMessage> Reply(const char* text)
    {
        auto m = NewMessage(kKindReceiving);
        EXPECT_EQ(m->ParseText(text, int32_t(strlen(text))), kMsgOk);
        return m;
    }
};

TEST_F(FieldLookup, GetFieldIgnoresCaseAndSearchesOnlyDirectChildren)
{
    auto m = Reply("<Response><MessageType>GetState</MessageType><Group><Deep>x</Deep></Group>"
                   "<Twice>first</Twice><Twice>second</Twice></Response>");
    StringValue value;
    EXPECT_EQ(m->GetField("MESSAGETYPE", value), kMsgOk);
    EXPECT_EQ(value.Text(), "GetState");
    EXPECT_FALSE(value.IsEmpty());
    EXPECT_EQ(m->GetField("Deep", value), kMsgNoField);
    EXPECT_TRUE(value.IsEmpty()) << "a miss resets the value";
    EXPECT_EQ(value.Text(), "");
    std::string text = "old";
    EXPECT_EQ(m->GetFieldText("Twice", text), kMsgOk);
    EXPECT_EQ(text, "first");
    EXPECT_EQ(m->GetFieldText("None", text), kMsgNoField);
    EXPECT_EQ(text, "");

    auto empty = NewMessage();
    // Without a root the caller's text stays as it was, unlike a miss in an existing tree, which
    // empties it.
    text = "kept";
    EXPECT_EQ(empty->GetFieldText("A", text), kMsgNoRoot);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(empty->GetField("A", value), kMsgNoRoot);
}

TEST_F(FieldLookup, CursorWalksAndFindFieldMovesIt)
{
    auto m = Reply("<Response><A>1</A><B>2</B><C>3</C></Response>");
    ZRef<iXMLNode> root, child;
    ASSERT_EQ(m->GetRoot(root), kMsgOk);
    StringValue value;
    // The match on B moves the cursor past it, so a walk begun after FindField goes on at C and
    // does not return to A.
    ASSERT_EQ(m->FindField(root, "b", value), kMsgOk);
    ASSERT_EQ(m->GetNextChild(root, child), kMsgOk);
    std::string name;
    child->GetName(name);
    EXPECT_EQ(name, "C") << "the cursor stands behind the match";
    EXPECT_EQ(m->GetNextChild(root, child), kMsgNoMoreChildren);
    // The finished walk did not clear child: it still refers to a leaf, as a null reference would
    // give kMsgMissingElement.
    EXPECT_EQ(m->GetNextChild(child, child), kMsgLeaf);
    EXPECT_EQ(m->GetNextChild(ZRef<iXMLNode>(), child), kMsgMissingElement);
    EXPECT_EQ(m->FindField(ZRef<iXMLNode>(), "A", value), kMsgNoRoot);

    auto bare = Reply("<Response></Response>");
    ZRef<iXMLNode> none;
    // A root without children is reported as a leaf and the output reference stays empty, so the
    // code must be checked before the node is used.
    EXPECT_EQ(bare->GetRoot(none), kMsgLeaf);
    EXPECT_FALSE(none);
}

TEST_F(FieldLookup, WholeTreeWalk)
{
    auto m = Reply("<Response><ErrorQueue><Line>one</Line><Line>two</Line></ErrorQueue><Stat>1</Stat></Response>");
    ZRef<iXMLNode> root, child, grandchild;
    ASSERT_EQ(m->GetRoot(root), kMsgOk);
    std::string seen, text;
    // Parent and child keep separate positions, so walking the lines of ErrorQueue does not
    // disturb the walk over the root. Stat is a leaf, whose code also ends the inner loop, which
    // gives Stat().
    while (m->GetNextChild(root, child) == kMsgOk) {
        child->GetName(text);
        seen += text + "(";
        while (m->GetNextChild(child, grandchild) == kMsgOk) {
            grandchild->GetText(text);
            seen += text + ";";
        }
        seen += ")";
    }
    EXPECT_EQ(seen, "ErrorQueue(one;two;)Stat()");
}

TEST_F(FieldLookup, FragmentsNeedAnOpenElement)
{
    auto m = NewMessage();
    EXPECT_EQ(m->ParseFragment("<A>1</A>"), kMsgNothingOpen);
    EXPECT_EQ(m->ParseFragment(""), kMsgOk);
    m->BeginElement("Request");
    m->BeginElement("Group");
    EXPECT_EQ(m->ParseFragment("<A>1</A><B>2</B>"), kMsgOk);
    // The end tag does not match, and nothing of this fragment stays: the final text holds A once,
    // and C still goes into Group.
    EXPECT_EQ(m->ParseFragment("<A>1</B>"), kMsgMalformed);
    m->AddField("C", "3", false);
    EXPECT_EQ(m->EndElement("Group"), kMsgOk) << "the open element stayed the same";
    m->EndElement("Request");
    EXPECT_EQ(Text(*m), "<Request><Group><A>1</A><B>2</B><C>3</C></Group></Request>");
}

TEST_F(FieldLookup, KindAndClear)
{
    auto m = NewMessage();
    m->SetKind(5);
    EXPECT_EQ(m->GetKind(), 5);
    EXPECT_EQ(m->Clear(), kMsgOk);
    EXPECT_EQ(m->Clear(), kMsgOk);
    EXPECT_EQ(m->GetKind(), kKindCleared);
    ZRef<iXMLNode> root;
    EXPECT_EQ(m->GetRoot(root), kMsgNoRoot);
}

} // namespace
