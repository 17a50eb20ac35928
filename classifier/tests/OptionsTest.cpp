/*
 * Tests a set of named options that keeps its values as text, converts them on reading, and writes
 * itself to and restores itself from a data stream. The getters are tried with awkward texts under
 * a German locale, since stored numbers must not depend on the locale. The storage tests compare
 * exact stored text, restore it into another set, and feed in damaged text. A failed restore must
 * leave the earlier entries in place.
 */
#include <string>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/Options.h"

using namespace Tamsk;
using classifier_test::AllocationWatch;
using classifier_test::GermanLocale;
using classifier_test::recorded;
using classifier_test::restoreFrom;

TEST(OptionsTest, GettersUnderAGermanLocale)
{
    GermanLocale german;
    REQUIRE_GERMAN_LOCALE(german);
    Options o;
    struct IntCase {
        const char* text;
        int32_t expected;
    };
    // Integers are read as decimal numbers with fraction and exponent, then cut towards zero:
    // "-3.9" gives -3 and "1e3" gives 1000. Trailing text is ignored, a text without a number
    // gives 0, and "1e20" is held at INT32_MAX. An empty value gives the default of 16. For "0x10"
    // the result is 0, as reading stops at the x.
    for (const IntCase& c : std::initializer_list<IntCase>{{"12", 12}, {"3.9", 3}, {"-3.9", -3}, {"1e3", 1000},
                                                           {"12abc", 12}, {"abc", 0}, {"", 16}, {"1e20", INT32_MAX},
                                                           {"0x10", 0}, {"inf", 0}}) {
        o.set("padding", std::string(c.text));
        EXPECT_EQ(o.getInt("padding", 16), c.expected) << c.text;
        EXPECT_EQ(o.getEnum("padding", 16), c.expected) << c.text;
    }
    EXPECT_EQ(o.getInt("absent", 16), 16);

    struct BoolCase {
        const char* text;
        bool expected;
    };
    // Only the exact text "true" counts as true. Other text, even "True" or "true " with a
    // trailing blank, is false, while an empty value falls back to the default, which is true
    // here.
    for (const BoolCase& c : std::initializer_list<BoolCase>{
             {"true", true}, {"false", false}, {"True", false}, {"1", false}, {"true ", false}, {"", true}}) {
        o.set("atr", std::string(c.text));
        EXPECT_EQ(o.getBool("atr", true), c.expected) << c.text;
    }
    EXPECT_TRUE(o.getBool("absent", true));

    struct DoubleCase {
        const char* text;
        double expected;
    };
    // The comma ends the number even under the German locale, so "1,5" reads as 1.0. Leading
    // blanks are skipped, a unit such as "mm" after the number is ignored, and an empty value
    // gives the default of 2.5.
    for (const DoubleCase& c : std::initializer_list<DoubleCase>{
             {"1.5mm", 1.5}, {"mm", 0.0}, {" -2.25", -2.25}, {"1,5", 1.0}, {"", 2.5},
             // Decimal numbers only: no hexadecimal, infinity or not-a-number.
             {"0x1p3", 0.0}, {"inf", 0.0}, {"nan", 0.0}, {"-infinity", 0.0}}) {
        o.set("pixel-size", std::string(c.text));
        EXPECT_EQ(o.getDouble("pixel-size", 2.5), c.expected) << c.text;
    }

    o.set("d", 0.1);
    EXPECT_EQ(o.find("d", ""), "0.100000");
    EXPECT_EQ(o.getDouble("d", 0), 0.1);
    o.set("d", 16.0);
    EXPECT_EQ(o.find("d", ""), "16.000000");
    // Doubles are stored with six digits after the point, so a value this small turns into zero
    // and cannot be read back.
    o.set("d", 0.0000001);
    EXPECT_EQ(o.find("d", ""), "0.000000");
    o.set("b", true);
    o.set("i", -42);
    o.set("s", "text");
    EXPECT_EQ(o.find("b", ""), "true");
    EXPECT_EQ(o.find("i", ""), "-42");
    EXPECT_EQ(o.find("s", ""), "text");
}

TEST(OptionsTest, ReferenceGettersKeepTheCallersValue)
{
    Options o;
    std::string text = "mine";
    int32_t n = 4;
    o.get("absent", text);
    o.get("absent", n);
    EXPECT_EQ(text, "mine");
    EXPECT_EQ(n, 4);
    o.set("k", "");
    o.get("k", text);
    // For a number an empty value counts as absent, so n stays 4, unlike the text form just above.
    o.get("k", n);
    EXPECT_EQ(text, "");  // the text form hands out the empty value itself
    EXPECT_EQ(n, 4);
    bool flag = true;
    double d = 1.5;
    o.set("flag", false);
    o.set("d", 2.0);
    o.get("flag", flag);
    o.get("d", d);
    EXPECT_FALSE(flag);
    EXPECT_EQ(d, 2.0);
}

TEST(OptionsTest, StoredFormRoundTripsEveryCharacter)
{
    Options o;
    o.set("padding", 16);
    o.set("grammar-file", "my grammar.vrx");
    // The entries come out in key order, grammar-file first although it was set second. The
    // leading 2 is the number of pairs, and the blank inside a value is written as &nbsp; because
    // plain blanks separate the words.
    EXPECT_EQ(recorded(o), "\n<obj id=\"Options\">2 grammar-file my&nbsp;grammar.vrx padding 16 \n</obj>");

    o.set("odd key", "a b\tc\nd&e/f=g<h>\"i\"");
    o.set("path", "/x/y=z&w");
    Options back;
    // Restoring replaces the contents and does not merge: this entry must be missing afterwards
    // for the comparison to hold.
    back.set("stale", "gone");
    restoreFrom(back, recorded(o));
    EXPECT_EQ(back.entries(), o.entries());

    EXPECT_EQ(recorded(Options()), "\n<obj id=\"Options\">0 \n</obj>");
    restoreFrom(back, recorded(Options()));
    EXPECT_TRUE(back.entries().empty());
}

TEST(OptionsTest, RestoreRulesForRepeatsAndSurplus)
{
    Options back;
    // Both pairs are read, and the later value wins for the repeated key, so the set ends up
    // smaller than the stored count.
    restoreFrom(back, "<obj id=\"Options\">2 a 1 a 2 </obj>");
    EXPECT_EQ(back.find("a", ""), "2");
    EXPECT_EQ(back.entries().size(), 1u);
    // The count decides how many pairs are taken. The surplus pair "b 2" before the end marker is
    // skipped without an error.
    restoreFrom(back, "<obj id=\"Options\">1 a 1 b 2 </obj>");
    EXPECT_EQ(back.entries().size(), 1u);
    EXPECT_EQ(back.find("a", ""), "1");
}

TEST(OptionsTest, EmptyKeysAndValuesAreRefusedAtRecord)
{
    Options o;
    o.set("padding", "");
    try {
        // An empty word would vanish between the separating blanks, so recording throws instead,
        // and the message names the key. An empty value is still legal in memory.
        recorded(o);
        ADD_FAILURE();
    } catch (const Fenwar::IOException& e) {
        EXPECT_STREQ(e.what(), "Options: the entry 'padding' has an empty value and cannot be stored");
    }
    Options k;
    k.set("", "value");
    EXPECT_THROW(recorded(k), Fenwar::IOException);
}

TEST(OptionsTest, DamagedStoredSetsLeaveTheSetAsItWas)
{
    struct Case {
        std::string body;
        std::string message;
        // Tells input that stops too early from input that is present but wrong. Both arrive as an
        // IOException, so the class has to be checked separately.
        bool endOfData;
    };
    // A set that ends inside its pairs, or before its count, fails as the read of its end
    // marker reports an input cut short.
    const Case cases[] = {
        {"<obj id=\"ClassInfo\">0 </obj>", "Corrupted DataStream while restoring Options", false},
        {"<obj id=\"Options\">2147483647 a b </obj>", "Corrupted DataStream while restoring Options", false},
        {"<obj id=\"Options\">2 a b </obj>", "Corrupted DataStream while restoring Options", false},
        {"<obj id=\"Options\">2 a b c", "Found end of DataStream while trying to read object ID", true},
        {"<obj id=\"Options\">2 a", "Found end of DataStream while trying to read object ID", true},
        {"<obj id=\"Options\">", "Found end of DataStream while trying to read object ID", true},
        {"<obj id=\"Options\">-1 </obj>", "Corrupted DataStream while restoring Options", false},
        {"<obj id=\"Options\">x </obj>", "Corrupted DataStream while restoring Options", false},
        {"<obj id=\"Options\"></obj>", "Corrupted DataStream while restoring Options", false},
        {"<obj id=\"Options\">1 a b ", "Found end of DataStream while trying to read object ID", true},
    };
    for (const Case& c : cases) {
        Options o;
        o.set("kept", 1);
        // Started after the set has its entry, so that the largest allocation seen belongs to the
        // restore and its error. A stored count of 2147483647 must not be used to reserve memory.
        AllocationWatch watch;
        try {
            restoreFrom(o, c.body);
            ADD_FAILURE() << c.body;
        } catch (const Fenwar::IOException& e) {
            EXPECT_EQ(e.what(), c.message) << c.body;
            // The handler also takes the derived class by reference, and the cast finds out which
            // of the two was really thrown.
            EXPECT_EQ(dynamic_cast<const Fenwar::EndOfDataStreamException*>(&e) != nullptr, c.endOfData) << c.body;
        }
        EXPECT_LT(watch.largest(), 4096u);
        // The restore must not change the set until the whole object has been read, so after a
        // failure the one entry from before is still there.
        EXPECT_EQ(o.entries().size(), 1u) << c.body;
        EXPECT_EQ(o.find("kept", ""), "1") << c.body;
    }
}
