/*
 * Exercises the class table alone and through its stored form: IDs, labels, colours, the default
 * class, and what happens on bad requests or damaged text. Stored forms are made with recorded and
 * read with restoreFrom, which drop and put back the XML identifier, so the texts here begin after
 * it. Each test builds its own tables. Refusals are checked twice, by the exception and by
 * comparing the table with a copy taken before the call.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/ClassInfo.h"

using namespace Tamsk;
using Fenwar::Color;
using classifier_test::AllocationWatch;
using classifier_test::recorded;
using classifier_test::restoreFrom;

namespace {

// The order is the ID vector, then a label and a colour token for each ID, then the default class.
// A blank inside a label is written as an entity because blanks separate the tokens.
const std::string kFresh =
    "\n<obj id=\"ClassInfo\"><v sz=\"2\">0 1</v>Background 0xff0000 Feature&nbsp;1 0x00ff00 0 \n</obj>";

// Catches UnexpectedException alone, so another exception type escapes and fails the test; a call
// that does not throw yields a text that matches no expected message.
std::string thrownMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Fenwar::UnexpectedException& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ClassInfoTest, AFreshTableAndItsStoredForm)
{
    const ClassInfo fresh;
    EXPECT_EQ(fresh.getClassIds(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(fresh.getLabel(0), "Background");
    EXPECT_EQ(fresh.getLabel(1), "Feature 1");
    EXPECT_EQ(fresh.getColor(0), Color(255, 0, 0));
    EXPECT_EQ(fresh.getColor(1), Color(0, 255, 0));
    EXPECT_EQ(fresh.getDefaultClass(), 0);
    ASSERT_EQ(recorded(fresh), kFresh);

    ClassInfo back;
    // The target starts with a class 9 that the stored text lacks, so equality afterwards shows
    // that a restore replaces the table and does not merge into it.
    back.clear();
    back.setClass("Other", 9, Color(1, 2, 3));
    restoreFrom(back, kFresh);
    EXPECT_TRUE(back == fresh);
    EXPECT_EQ(recorded(back), kFresh);
}

TEST(ClassInfoTest, AddClassTakesTheLowestFreeIdUpTo254)
{
    ClassInfo t;
    t.setClass("two", 2, Color());
    t.setClass("five", 5, Color());
    EXPECT_EQ(t.addClass("a"), 3);
    EXPECT_EQ(t.addClass("b"), 4);
    // By now 0 to 5 are taken, the gap at 3 and 4 having been filled first, so the next ID is 6
    // and the generated label carries it.
    EXPECT_EQ(t.addUnnamedClass(), 6);
    EXPECT_EQ(t.getLabel(6), "Feature 6");
    EXPECT_EQ(t.getColor(3), ClassInfo::paletteColor(3));

    ClassInfo full;
    full.clear();
    // ID 0 stays free here, yet the table counts as full: addClass hands out 1 to 254 only.
    for (int32_t id = 1; id <= 254; ++id)
        full.setClass("c", id, Color());
    const ClassInfo before = full;
    EXPECT_EQ(thrownMessage([&] { full.addClass("x"); }),
              "ClassInfo: Attempt to add a class but no room for more classes!");
    EXPECT_TRUE(full == before);

    ClassInfo edges;
    edges.clear();
    edges.setClass("zero", 0, Color());
    edges.setClass("top", 255, Color());
    EXPECT_EQ(edges.addClass("x"), 1);
}

TEST(ClassInfoTest, SetClassLookupsAndEquality)
{
    ClassInfo t;
    t.setClass("high", 1000, Color());
    t.setClass("minus", -1, Color());
    t.setClass("top", 255, Color());
    EXPECT_EQ(t.getClassIds(), (std::vector<int32_t>{-1, 0, 1, 255, 1000}));
    t.setClass("again", 1, Color(9, 9, 9));
    EXPECT_EQ(t.getLabel(1), "again");
    EXPECT_EQ(t.getDefaultClass(), 0);

    t.setDefaultClass(5);
    // clear() keeps the default class at 5 although no class has that ID; the first class set in
    // the empty table then becomes the default.
    t.clear();
    EXPECT_EQ(t.getDefaultClass(), 5);
    t.setClass("first", 7, Color());
    EXPECT_EQ(t.getDefaultClass(), 7);

    EXPECT_EQ(thrownMessage([&] { t.setLabel(8, "x"); }), "ClassInfo::setLabel() invoked for invalid ID");
    EXPECT_EQ(thrownMessage([&] { t.getClass(8); }), "ClassInfo::getClass() invoked with invalid ID");
    EXPECT_EQ(thrownMessage([&] { t.getLabel(8); }), "ClassInfo::getClass() invoked with invalid ID");
    EXPECT_EQ(thrownMessage([&] { t.getColor(8); }), "ClassInfo::getClass() invoked with invalid ID");

    ClassInfo a;
    ClassInfo b;
    EXPECT_TRUE(a == b);
    b.setDefaultClass(1);
    EXPECT_TRUE(a != b);
    b = a;
    b.setLabel(0, "background");
    EXPECT_TRUE(a != b);
    b = a;
    // This colour packs to the same value as the one it replaces, as the token test shows, but
    // equality also sees that an alpha was given.
    b.setClass("Background", 0, Color(255, 0, 0, 0, true));
    EXPECT_TRUE(a != b);
}

TEST(ClassInfoTest, APaletteClassWithoutAPaletteIndexIsRefused)
{
    // setClass takes any ID, but the palette has no colour before index 0: the request is
    // refused and the table stays as it was.
    ClassInfo t;
    const ClassInfo before = t;
    EXPECT_THROW(t.setPaletteClass("minus", -1), Fenwar::UnexpectedException);
    EXPECT_THROW(ClassInfo::paletteColor(-7), Fenwar::UnexpectedException);
    EXPECT_TRUE(t == before);
    EXPECT_EQ(ClassInfo::paletteColor(0), Color(255, 0, 0));
}

TEST(ClassInfoTest, ColourTokens)
{
    struct Case {
        Color colour;
        const char* token;
    };
    // Without alpha, or with alpha 0, six digits are written with leading zeros. Otherwise alpha
    // goes in front unpadded: 5 gives 0x5ff0000, not 0x05ff0000.
    const Case cases[] = {
        {Color(255, 0, 0), "0xff0000"},        {Color(0, 255, 0), "0x00ff00"},
        {Color(18, 52, 86), "0x123456"},       {Color(0, 0, 1), "0x000001"},
        {Color(255, 0, 0, 128, true), "0x80ff0000"}, {Color(255, 0, 0, 5, true), "0x5ff0000"},
        {Color(255, 0, 0, 0, true), "0xff0000"},     {Color(255, 255, 255, 255, true), "0xffffffff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorToHexString(c.colour.packed()), c.token);
        EXPECT_EQ(parseColorValue(c.token), c.colour.packed()) << c.token;
    }
    EXPECT_EQ(parseColorValue("0xffffffff"), 4294967295u);
    EXPECT_EQ(parseColorValue("255"), 255u);
    EXPECT_EQ(parseColorValue("0377"), 255u);
    // The prefix selects the base and parsing stops at the first character that does not fit: 0x1f
    // is 31, and 0377 above is octal, 3*64 + 7*8 + 7 = 255.
    EXPECT_EQ(parseColorValue(" 0X1fz"), 31u);
    EXPECT_EQ(parseColorValue(""), 0u);
    EXPECT_EQ(parseColorValue("red"), 0u);
}

TEST(ClassInfoTest, RestoreRules)
{
    // The alpha is written to the token but dropped on restore, so a table with alpha does not
    // survive a round trip unchanged.
    ClassInfo withAlpha;
    withAlpha.setClass("Background", 0, Color(255, 0, 0, 128, true));
    ClassInfo back;
    restoreFrom(back, recorded(withAlpha));
    EXPECT_EQ(back.getColor(0), Color(255, 0, 0));
    EXPECT_TRUE(back != withAlpha);

    ClassInfo none;
    none.clear();
    none.setDefaultClass(42);
    restoreFrom(back, recorded(none));
    EXPECT_EQ(back.getNumClasses(), 0);
    EXPECT_EQ(back.getDefaultClass(), 42);

    // With a repeated ID the later entry wins: 3 is first a, then b.
    restoreFrom(back, "<obj id=\"ClassInfo\"><v sz=\"2\">3 3</v>a 0x000001 b 0x000002 3</obj>");
    EXPECT_EQ(back.getClassIds(), std::vector<int32_t>{3});
    EXPECT_EQ(back.getLabel(3), "b");
    EXPECT_EQ(back.getColor(3), Color(0, 0, 2));

    // A default-class token that is no number leaves the first ID as the default.
    restoreFrom(back, "<obj id=\"ClassInfo\"><v sz=\"2\">4 2</v>a 0x1 b 0x2 x</obj>");
    // First means first in stored order, 4, not the lowest ID, 2.
    EXPECT_EQ(back.getDefaultClass(), 4);
}

TEST(ClassInfoTest, LabelsWithEverySpecialCharacterRoundTrip)
{
    ClassInfo t;
    // Ends in a literal entity text, which must come back as those six characters and not as a
    // blank.
    const std::string label = "a b\tc\r\nd&e\"f'g<h>i=j/k &nbsp;";
    t.setLabel(1, label);
    t.setClass("x y", 2, Color(1, 2, 3));
    ClassInfo back;
    restoreFrom(back, recorded(t));
    EXPECT_EQ(back.getLabel(1), label);
    EXPECT_TRUE(back == t);
}

TEST(ClassInfoTest, EmptyLabelsAreRefusedAtRecord)
{
    ClassInfo t;
    t.setLabel(1, "");
    try {
        recorded(t);
        ADD_FAILURE();
    } catch (const Fenwar::IOException& e) {
        EXPECT_STREQ(e.what(), "ClassInfo: class 1 has an empty label and cannot be stored");
    }
}

TEST(ClassInfoTest, DamagedStoredTablesLeaveTheTableAsItWas)
{
    const std::string bodies[] = {
        "<obj id=\"Options\">0 </obj>",
        "<obj id=\"ClassInfo\"><v sz=\"2000000000\">0 1</v>a 0x1 0</obj>",
        "<obj id=\"ClassInfo\"><v sz=\"-3\">0 1</v>a 0x1 0</obj>",
        "<obj id=\"ClassInfo\"><v sz=\"3\">0 1</v>a 0x1 b 0x2 0</obj>",
        "<obj id=\"ClassInfo\"><v sz=\"2\">0 1</v>a 0x1 b",
        "<obj id=\"ClassInfo\"><v sz=\"1\">0</v>a 0x1 0",
    };
    for (const std::string& body : bodies) {
        ClassInfo t;
        // Class 7 occurs in none of the bodies, so a restore that cleared or half filled the table
        // before failing would show.
        t.setClass("mine", 7, Color(7, 7, 7));
        const ClassInfo before = t;
        AllocationWatch watch;
        EXPECT_THROW(restoreFrom(t, body), Fenwar::IOException) << body;
        EXPECT_LT(watch.largest(), 4096u) << body;
        EXPECT_TRUE(t == before) << body;
    }
}
