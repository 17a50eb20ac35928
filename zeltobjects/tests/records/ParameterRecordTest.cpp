/*
 * Checks the parameter record: which values its types accept, what it reports on a refusal, when
 * it announces a change, and how it is read from and written to XML. Most tests use a parameter
 * wired to callbacks that collect messages, error codes and change counts, then compare the
 * collected reports with the return values. A refused call answers with a negative code, and a
 * change callback can itself refuse a value. One test also takes the axis and result records
 * through a locale with a decimal comma.
 */
#include "base/cXmlNode.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltAxis.h"
#include "zeltobjects/records/cZeltResult.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace {

// Collects what the callbacks receive. Its address is the user pointer given to them, so it must
// outlive the calls made on the parameter.
struct Reports {
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<int> errorCodes;
    int changes = 0;
};

// Checks severity and log level on each call, so any test with a wired parameter also fails if a
// message arrives with other values.
void onMessage(void* user, int severity, int logLevel, const char* text)
{
    EXPECT_EQ(severity, 2);
    EXPECT_EQ(logLevel, 0);
    static_cast<Reports*>(user)->messages.emplace_back(text);
}
// Stores the code and the text in step, so the same index in both vectors belongs to one report.
void onError(void* user, int code, const char* text)
{
    static_cast<Reports*>(user)->errorCodes.push_back(code);
    static_cast<Reports*>(user)->errors.emplace_back(text);
}
// Returning 0 accepts the new value; another answer makes the setter fail, as refuseChange shows.
int onChange(void* user, cZeltParameter*)
{
    ++static_cast<Reports*>(user)->changes;
    return 0;
}

// The parameter holds the address of the reports member beside it, so an object of this type must
// stay where it was built and not be copied or moved. Dependents are switched on because changes
// are not announced without them.
struct Wired {
    Wired(int type, const char* name = "P")
    {
        parameter.setName(name);
        parameter.setType(type);
        parameter.setMessageCallback(&reports, &onMessage);
        parameter.setErrorCallback(&reports, &onError);
        parameter.setChangeCallback(&onChange, &reports);
        parameter.setHasDependents(1);
    }
    cZeltParameter parameter;
    Reports reports;
};

TEST(ParameterRecord, NewParameterDefaults)
{
    // A minimum that was never set is an error, yet the output is still written: min goes from 5
    // to -1. The step, in contrast, has a usable default of 1.
    cZeltParameter p;
    EXPECT_EQ(p.getType(), eInteger);
    int32_t step = 0;
    EXPECT_EQ(p.getStep(&step), 0);
    EXPECT_EQ(step, 1);
    int32_t min = 5;
    EXPECT_EQ(p.getMin(&min), -1013);
    EXPECT_EQ(min, -1);
    EXPECT_EQ(p.getVisible(), 1);
    EXPECT_EQ(p.getReadOnly(), 0);
}

// Counts the call and refuses it. The setter hands this code back to its caller unchanged.
int refuseChange(void* user, cZeltParameter*)
{
    ++static_cast<Reports*>(user)->changes;
    return -5001;
}

// A value its dependents refuse is answered with their code and not kept: the record reads
// the value they last accepted.
TEST(ParameterRecord, AValueTheDependentsRefuseIsNotKept)
{
    struct Case {
        int type;
        std::function<int(cZeltParameter&)> set;
        std::function<std::string(cZeltParameter&)> read;
    };
    const Case cases[] = {
        {eInteger, [](cZeltParameter& p) { return p.setValue(int32_t{7}); },
         [](cZeltParameter& p) { int32_t v = 0; p.getValue(&v); return std::to_string(v); }},
        {eDouble, [](cZeltParameter& p) { return p.setValue(2.5); },
         [](cZeltParameter& p) { double v = 0; p.getValue(&v); return std::to_string(v); }},
        {eString, [](cZeltParameter& p) { return p.setValue("new"); },
         [](cZeltParameter& p) { std::string v; p.valueToString(v); return v; }},
    };
    for (const Case& c : cases) {
        Wired w(c.type);
        // Read from the parameter rather than written down, so the test does not depend on the
        // starting value of each type.
        const std::string before = c.read(w.parameter);
        w.parameter.setChangeCallback(&refuseChange, &w.reports);
        EXPECT_EQ(c.set(w.parameter), -5001) << c.type;
        // A count of 1 shows that putting the old value back is not announced as a further change.
        EXPECT_EQ(w.reports.changes, 1) << c.type;
        EXPECT_EQ(c.read(w.parameter), before) << c.type;
        // Accepted, the value stays.
        w.parameter.setChangeCallback(&onChange, &w.reports);
        EXPECT_EQ(c.set(w.parameter), 0) << c.type;
        EXPECT_NE(c.read(w.parameter), before) << c.type;
    }
}

// Which setters each type accepts, and what a refusal reports.
TEST(ParameterRecord, TypeTableOfSetters)
{
    // States for each type which of the three setters succeeds. The values tried are 2, 2.5 and
    // "x", each of which differs from the starting value, so an accepted one is also announced.
    struct Case {
        int type;
        bool intOk, doubleOk, textOk;
    };
    const Case cases[] = {
        {eInteger, true, false, false},  {eDouble, false, true, false}, {eString, false, false, true},
        {eBool, true, false, false},     {eList, true, false, false},   {eMultiSelList, false, false, true},
        {eDynamicList, false, false, false /* "x" is not in its list */},
    };
    for (const Case& c : cases) {
        Wired w(c.type);
        EXPECT_EQ(w.parameter.setValue(int32_t{2}), c.intOk ? 0 : -1013) << c.type;
        EXPECT_EQ(w.parameter.setValue(2.5), c.doubleOk ? 0 : -1013) << c.type;
        EXPECT_EQ(w.parameter.setValue("x"), c.textOk ? 0 : -1013) << c.type;
        // A text missing from a dynamic list is reported twice, once by the lookup and once by the
        // setter, hence the extra one. For eDynamicList that makes 3 + 1 = 4 messages, for
        // eInteger 2.
        const int refusals = !c.intOk + !c.doubleOk + !c.textOk + (c.type == eDynamicList ? 1 : 0);
        EXPECT_EQ(static_cast<int>(w.reports.messages.size()), refusals) << c.type;
        // Each refusal reaches both callbacks with the same text and in the same order.
        EXPECT_EQ(w.reports.messages, w.reports.errors) << c.type;
        for (int code : w.reports.errorCodes)
            EXPECT_EQ(code, -1013);
        const int accepted = c.intOk + c.doubleOk + c.textOk;
        EXPECT_EQ(w.reports.changes, accepted) << c.type;
    }
    Wired w(eString);
    w.parameter.setValue(int32_t{1});
    ASSERT_FALSE(w.reports.messages.empty());
    EXPECT_EQ(w.reports.messages[0], "Set value called with invalid type");
}

TEST(ParameterRecord, BoolStoresOneAndAnnouncesOnlyChanges)
{
    // Any non-zero number is stored as 1. The count follows the stored value: 7 moves it from 0 to
    // 1 and announces, a further 1 changes nothing, 0 announces again. Without dependents the last
    // call is silent although the value changes.
    Wired w(eBool);
    EXPECT_EQ(w.parameter.setValue(int32_t{7}), 0);
    int32_t value = 0;
    w.parameter.getValue(&value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(w.reports.changes, 1);
    w.parameter.setValue(int32_t{1});
    EXPECT_EQ(w.reports.changes, 1);
    w.parameter.setValue(int32_t{0});
    EXPECT_EQ(w.reports.changes, 2);
    w.parameter.setValueFromText("false");
    EXPECT_EQ(w.reports.changes, 3); // a text always announces
    w.parameter.setHasDependents(0);
    w.parameter.setValue(int32_t{1});
    EXPECT_EQ(w.reports.changes, 3);
}

TEST(ParameterRecord, DynamicListMatchesWithoutCaseAndKeepsTheText)
{
    // The list entry is matched without regard to case, but the value kept is the caller's
    // spelling, "red" and not "Red".
    Wired w(eDynamicList, "Colour");
    w.parameter.addString("Red");
    EXPECT_EQ(w.parameter.setValue("red"), 0);
    // A null buffer asks for the length, which excludes the terminating zero: 3 for "red". The
    // buffer below therefore has 3 + 1 characters.
    char* none = nullptr;
    EXPECT_EQ(w.parameter.getValue(&none), 3);
    std::string buffer(4, '\0');
    char* out = buffer.data();
    EXPECT_EQ(w.parameter.getValue(&out), 0);
    EXPECT_STREQ(buffer.c_str(), "red");
    EXPECT_EQ(w.parameter.setValue("Blue"), -1013);
    ASSERT_EQ(w.reports.messages.size(), 2u);
    EXPECT_EQ(w.reports.messages[0], "Cannot find list item string. string = Blue. parameter name = Colour");
    EXPECT_EQ(w.reports.messages[1], "Parameter value Blue not found. Cannot set parameter Colour");
}

TEST(ParameterRecord, ListIndexAndMessages)
{
    // The percent sign in the name checks that it comes out of a report unchanged and is not taken
    // for a format directive.
    Wired w(eList, "100% sure");
    w.parameter.addString("a");
    w.parameter.addString("a");
    // Equal captions may stand in a list twice; the search ignores case and answers with the
    // first, index 0.
    EXPECT_EQ(w.parameter.getStringIndex("A"), 0);
    // For this type the value is a number that is not compared with the length of the list: 5 is
    // accepted with two captions present. The bounds are applied when a caption is fetched.
    EXPECT_EQ(w.parameter.setValue(int32_t{5}), 0);
    const char* text = nullptr;
    EXPECT_EQ(w.parameter.getString(5, &text), -1013);
    EXPECT_EQ(w.parameter.getString(-1, &text), -1013);
    EXPECT_EQ(w.reports.messages.back(), "Index out of bounds. parameter name = 100% sure");
    EXPECT_EQ(w.reports.errors.back(), w.reports.messages.back());

    // On a type without a list the count itself carries the error code, so a caller has to look
    // for a negative number before using it as a length.
    Wired integer(eInteger);
    EXPECT_EQ(integer.parameter.getStringCount(), -1013);
    EXPECT_EQ(integer.reports.messages.back(), "getStringCount called on non list type parameter. name = P");
}

TEST(ParameterRecord, ReportsAreCutAndNeedAMessageCallback)
{
    // The long name pushes the report over its limit, and it is cut to 8191 characters for both
    // callbacks alike.
    Wired w(eInteger, std::string(9000, 'n').c_str());
    double value = 0;
    w.parameter.getValue(&value);
    ASSERT_EQ(w.reports.messages.size(), 1u);
    EXPECT_EQ(w.reports.messages[0].size(), 8191u);
    EXPECT_EQ(w.reports.errors[0], w.reports.messages[0]);

    // With just an error callback set nothing is reported, because the error report depends on a
    // message callback being there. The return code and the -1.0 written to the output do not
    // depend on either.
    cZeltParameter silent;
    Reports reports;
    silent.setErrorCallback(&reports, &onError);
    EXPECT_EQ(silent.getValue(&value), -1013);
    EXPECT_EQ(value, -1.0);
    EXPECT_TRUE(reports.errors.empty());
}

// The marker for a missing element keeps it apart from one that is present but empty, as
// StringList is in the test below.
std::string childText(const cXmlNode& node, const char* name)
{
    const cXmlNode* child = node.getChild(name);
    return child ? child->getText() : "<absent>";
}

TEST(ParameterRecord, ImageZoomRecordTexts)
{
    cZeltParameter zoom;
    zoom.setName("Image Zoom");
    zoom.setRequired(1);
    // The type comes before the numbers because a new parameter is an integer and refuses a double
    // value.
    zoom.setType(eDouble);
    zoom.setValue(0.5);
    zoom.setMin(0.0);
    zoom.setMax(1.0);
    zoom.setStep(0.01);
    cXmlNode node;
    zoom.toXml(node);
    EXPECT_EQ(childText(node, "Type"), "1");
    EXPECT_EQ(childText(node, "Value"), "0.500000");
    EXPECT_EQ(childText(node, "StringList"), "");
    EXPECT_EQ(childText(node, "Min"), "0.000000");
    EXPECT_EQ(childText(node, "Max"), "1.000000");
    EXPECT_EQ(childText(node, "Step"), "0.010000");
    EXPECT_EQ(childText(node, "Required"), "True");
    EXPECT_EQ(childText(node, "HasDependents"), "False");
    EXPECT_EQ(childText(node, "Visible"), "True");
    EXPECT_EQ(childText(node, "ReadOnly"), "False");
    // Pins the size of the whole element set, so an element added to the record or dropped from it
    // fails here.
    EXPECT_EQ(node.getChildCount(), 12);
}

TEST(ParameterRecord, ReaderRules)
{
    // A new record takes name and type from the text. The list ends at its first empty caption, so
    // b is not read. Flags compare with "true" in any case: TRUE sets one, while yes counts as
    // false.
    cZeltParameter fresh;
    cXmlNode node;
    ASSERT_TRUE(node.parse("<ZeltParameter><Name>L</Name><Description>d</Description><Type>4</Type>"
                           "<Value>2</Value><StringList>a||b|</StringList><Required>TRUE</Required>"
                           "<HasDependents>yes</HasDependents><Visible>false</Visible></ZeltParameter>"));
    fresh.fromXml(node);
    EXPECT_STREQ(fresh.getName(), "L");
    EXPECT_EQ(fresh.getType(), eList);
    EXPECT_EQ(fresh.strings(), std::vector<std::string>{"a"});
    EXPECT_EQ(fresh.getRequired(), 1);
    EXPECT_EQ(fresh.getHasDependents(), 0);
    EXPECT_EQ(fresh.getVisible(), 0);
    EXPECT_EQ(fresh.getReadOnly(), 0);

    // An existing parameter is never renamed or retyped; a missing Min keeps the old one.
    cZeltParameter named;
    named.setName("Keep");
    named.setType(eInteger);
    named.setMin(int32_t{3});
    // The text offers type 1, which is eDouble, but the record stays an integer and reads 42 as
    // one. Max is present and becomes 9.
    ASSERT_TRUE(node.parse("<ZeltParameter><Name>Other</Name><Type>1</Type><Value>42</Value><Max>9</Max></ZeltParameter>"));
    named.fromXml(node);
    EXPECT_STREQ(named.getName(), "Keep");
    EXPECT_EQ(named.getType(), eInteger);
    int32_t value = 0;
    named.getValue(&value);
    EXPECT_EQ(value, 42);
    named.getMin(&value);
    EXPECT_EQ(value, 3);
    named.getMax(&value);
    EXPECT_EQ(value, 9);
}

// The plug-in reads the host's answer to a parameter request from its text.
TEST(ParameterRecord, ReadsFromItsText)
{
    // Type 1 makes the new record a double before its value is read, so 0.25 arrives whole.
    cZeltParameter p;
    EXPECT_EQ(p.fromXmlText("<ZeltParameter><Name>Zoom</Name><Description>z</Description><Type>1</Type>"
                            "<Value>0.25</Value><StringList/><Min>0</Min><Max/><Step/><Required>True</Required>"
                            "<HasDependents>False</HasDependents></ZeltParameter>"),
              0);
    EXPECT_STREQ(p.getName(), "Zoom");
    double value = 0.0;
    ASSERT_EQ(p.getValue(&value), 0);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(p.getRequired(), 1);

    // A text that does not parse changes nothing.
    for (const char* broken : {"<ZeltParameter><Value>0.5</Value>", "", static_cast<const char*>(nullptr)}) {
        // The first text has a readable value of 0.5 but no closing root element. Seeing 0.25
        // afterwards shows that nothing from the incomplete text was applied.
        EXPECT_EQ(p.fromXmlText(broken), -1006);
        ASSERT_EQ(p.getValue(&value), 0);
        EXPECT_EQ(value, 0.25);
        EXPECT_EQ(p.getRequired(), 1);
    }
}

TEST(ParameterRecord, RoundTripIntoANewParameter)
{
    cZeltParameter p;
    p.setName("Colours");
    p.setDescription("pick <one> & more");
    p.setType(eMultiSelList);
    p.addString("red");
    // The bar separates captions in the written list and is not escaped, so this one caption comes
    // back as two, "gr" and "een".
    p.addString("gr|een");
    // A multiple selection keeps its value as plain text and does not compare it with the
    // captions: green is not among them, and the text still returns unchanged.
    p.setValue("red;green");
    p.setHasDependents(1);
    p.setReadOnly(1);
    std::string text;
    p.toXmlString(text);
    cXmlNode node;
    ASSERT_TRUE(node.parse(text.c_str()));
    cZeltParameter q;
    q.fromXml(node);
    EXPECT_STREQ(q.getDescription(), "pick <one> & more");
    EXPECT_EQ(q.strings(), (std::vector<std::string>{"red", "gr", "een"}));
    EXPECT_EQ(q.getHasDependents(), 1);
    EXPECT_EQ(q.getReadOnly(), 1);
    std::string again;
    q.valueToString(again);
    EXPECT_EQ(again, "red;green");
}

// The records' numbers do not follow the process locale (Qt sets it from the environment).
TEST(RecordsUnderCommaLocale, NumbersKeepTheFullStop)
{
    // Copied into a string because the pointer setlocale returns may refer to storage that a later
    // call overwrites.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Systems spell the locale name differently, so both forms are tried. If neither is installed
    // the locale has not changed and the test is skipped.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    cZeltParameter zoom;
    zoom.setName("Image Zoom");
    zoom.setType(eDouble);
    // A conversion that followed this locale would write 1234,500000, and on reading would stop at
    // the full stop and lose the .5.
    zoom.setValue(1234.5);
    std::string text;
    zoom.toXmlString(text);
    cXmlNode node;
    ASSERT_TRUE(node.parse(text.c_str()));
    cZeltParameter back;
    back.fromXml(node);
    double value = 0;
    back.getValue(&value);

    cZeltAxis axis(0);
    axis.setType(Zelt_Axis_Double);
    axis.setMax(255.5);
    std::string axisText;
    axis.toXml(axisText);
    cZeltAxis axisBack(0);
    axisBack.initFromXml(axisText.c_str());

    cZeltResult result;
    result.setResultType(eREGION);
    result.addVertex(-3, 4);
    std::string resultText;
    result.toXml(resultText);
    cZeltResult resultBack;
    const int read = resultBack.fromXml(resultText.c_str());
    // The locale is put back before the results are checked, so a failing check below does not
    // leave the comma locale to later tests.
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_NE(text.find("<Value>1234.500000</Value>"), std::string::npos) << text;
    EXPECT_EQ(value, 1234.5);
    EXPECT_NE(axisText.find("<Max>255.500000</Max>"), std::string::npos) << axisText;
    EXPECT_EQ(axisBack.getMax(), 255.5);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(resultBack.getVertexCount(), 1);
}

} // namespace

namespace {

// Removes captions one after another, so each index refers to the list as the earlier removals
// left it. Removal leaves the value text alone, even where it names a removed caption, and
// announces no change.
std::vector<std::string> captionsAfterRemoving(std::vector<unsigned> indices)
{
    Wired w(eMultiSelList);
    for (const char* c : {"A", "B", "C"})
        w.parameter.addString(c);
    w.parameter.setValue("A|B|C|");
    const int changes = w.reports.changes;
    for (unsigned i : indices)
        EXPECT_EQ(w.parameter.removeString(i), 0) << i;
    EXPECT_EQ(w.reports.changes, changes);
    std::string value;
    w.parameter.valueToString(value);
    EXPECT_EQ(value, "A|B|C|");
    return w.parameter.strings();
}

} // namespace

TEST(ParameterRecord, RemoveStringKeepsTheOrderOfTheRest)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(captionsAfterRemoving({0}), (V{"B", "C"}));
    EXPECT_EQ(captionsAfterRemoving({2}), (V{"A", "B"}));
    EXPECT_EQ(captionsAfterRemoving({2, 1, 0}), V{});

    // Removing upwards shifts the rest down: after index 0 the list is B, C, so index 1 removes C,
    // and index 2 then lies past the end.
    Wired upwards(eDynamicList);
    for (const char* c : {"A", "B", "C"})
        upwards.parameter.addString(c);
    EXPECT_EQ(upwards.parameter.removeString(0), 0);
    EXPECT_EQ(upwards.parameter.removeString(1), 0);
    EXPECT_EQ(upwards.parameter.removeString(2), -1013);
    // An index past the end is refused by its return code alone, without a report; removal on a
    // type that has no list, as below, does send one.
    EXPECT_TRUE(upwards.reports.messages.empty());

    Wired empty(eMultiSelList);
    EXPECT_EQ(empty.parameter.removeString(0), -1013);
    EXPECT_TRUE(empty.reports.messages.empty());

    Wired number(eDouble);
    EXPECT_EQ(number.parameter.removeString(0), -1013);
    EXPECT_EQ(number.reports.messages.back(), "removeString called when type is not list");
}
