// The class list text of the filter and the reading of stored solution texts: direct,
// enclosed, of another kind, absent, empty and garbage; no failure throws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PreProcessorTestSupport.h"
#include "plugins/preprocessor/CClassList.h"
#include "plugins/preprocessor/ReadStoredSolution.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

namespace {

// The count field is the expected return of GetCount, which can be an error code instead of a
// number, as in the last row. The loops below therefore run on items.size() and not on count.
struct ListCase {
    const char* text;
    int count;
    std::vector<std::string> items;
};

TEST(PreProcessorClassList, ItemsOfTheListText)
{
    // A bar closes an item, so text after the last bar is not counted: "A|B" holds one item, A. A
    // leading bar adds no item, while two bars in a row inside the list enclose an empty one,
    // which keeps its index: in "A||B|" B is item 2.
    const std::vector<ListCase> cases = {
        {"A|B|C|", 3, {"A", "B", "C"}}, {"A|B", 1, {"A"}},       {"|A|B|", 2, {"A", "B"}},
        {"A||B|", 3, {"A", "", "B"}},   {"|", 0, {}},             {"A", 0, {}},
        {"", ZELT_E_NO_CLASSIFIER, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.text);
        CClassList list;
        list.SetName("CD Filter");
        list.SetText(c.text);
        EXPECT_EQ(list.GetCount(), c.count);
        for (size_t i = 0; i < c.items.size(); ++i) {
            std::string item = "unchanged";
            ASSERT_EQ(list.GetItem(static_cast<int>(i), item), 0) << i;
            EXPECT_EQ(item, c.items[i]);
        }
        // The first index past the end must be refused without touching the output string. For
        // "A|B" that is index 1, so the unclosed B cannot be fetched either.
        std::string past = "unchanged";
        EXPECT_EQ(list.GetItem(static_cast<int>(c.items.size()), past), ZELT_E_NO_CLASSIFIER);
        EXPECT_EQ(past, "unchanged");
    }
    // Before a text is set, GetText gives null, so callers must check it before using it as a
    // string.
    CClassList empty;
    EXPECT_EQ(empty.GetText(), nullptr);

    // Without a name nothing is handed out, though the items are counted.
    CClassList unnamed;
    unnamed.SetText("A|B|C|");
    std::string item = "unchanged";
    EXPECT_EQ(unnamed.GetCount(), 3);
    EXPECT_EQ(unnamed.GetItem(0, item), ZELT_E_NO_CLASSIFIER);
    EXPECT_EQ(item, "unchanged");
}

TEST(PreProcessorClassList, LoadsTheLabelsOfASolutionInIdOrder)
{
    CClassList list;
    list.SetName("Tissue");
    ASSERT_EQ(list.LoadFromSolution(pptest::spectralSolution().c_str()), 0);
    // The last label is closed by a bar too; without it Stroma would not count as an item.
    EXPECT_STREQ(list.GetText(), "Background|Tumor|Stroma|");
    // The failing loads come after a good one so that there is a text to lose; both must leave it
    // as it was.
    EXPECT_EQ(list.LoadFromSolution("garbage"), ZELT_E_NO_CLASSIFIER);
    EXPECT_EQ(list.LoadFromSolution(nullptr), ZELT_E_NO_CLASSIFIER);
    EXPECT_STREQ(list.GetText(), "Background|Tumor|Stroma|");
}

// The text of a solution with other objects put around it or in front of it.
std::string withHeaderAndBody(const std::string& before, const std::string& after)
{
    const std::string& text = pptest::spectralSolution();
    const size_t body = text.find("<obj id=\"PelornSolution\">");
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_NE(body, std::string::npos);
    return text.substr(0, body) + before + text.substr(body) + after;
}

// The message field is a fragment searched for anywhere in the reported text, not the whole of it.
struct ReadCase {
    const char* name;
    std::string text;
    int code;
    const char* message;
};

TEST(PreProcessorStoredSolution, TableOfTexts)
{
    const std::string& direct = pptest::spectralSolution();
    const std::string header = direct.substr(0, direct.find("<obj id=\"PelornSolution\">"));
    const std::string body = direct.substr(header.size());
    // Enclosing objects are searched through, and PelornSolutions counts as one despite its
    // similar name. A closed MySolution in front ends the search with an error, although a valid
    // solution follows it. A readable stream without a usable solution gives ZELT_E_NO_CLASSIFIER,
    // an unreadable or cut one ZELT_E_BAD_RECORD.
    const std::vector<ReadCase> cases = {
        {"direct", direct, 0, ""},
        {"wrapped", withHeaderAndBody("<obj id=\"Wrapper\">\n", "\n</obj>"), 0, ""},
        {"skips PelornSolutions", withHeaderAndBody("<obj id=\"PelornSolutions\">\n", "\n</obj>"), 0, ""},
        {"other kind first", header + "<obj id=\"MySolution\">\n</obj>\n" + body, ZELT_E_NO_CLASSIFIER,
         "Found unknown Solution tag: MySolution"},
        {"identifier only", header, ZELT_E_NO_CLASSIFIER,
         "Solution String does not contain a valid Sorvik Pro solution object"},
        {"empty", "", ZELT_E_BAD_RECORD, "XML stream does not begin with XML identifier"},
        {"garbage", "\x01\x02 not a solution <<>>", ZELT_E_BAD_RECORD, "XML identifier"},
        {"truncated", direct.substr(0, direct.size() / 2), ZELT_E_BAD_RECORD, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Tamsk::Solution> solution;
        std::string message;
        // Starts as something other than 0, so a call that throws before assigning is not taken
        // for a success.
        int code = 1;
        EXPECT_NO_THROW(code = ReadStoredSolution(c.text, solution, message));
        EXPECT_EQ(code, c.code) << message;
        EXPECT_EQ(solution != nullptr, c.code == 0);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (solution) {
            EXPECT_EQ(solution->classInfo.getNumClasses(), 3);
        }
    }
}

} // namespace

namespace {

// A text that cannot be read leaves the solution the caller already holds in place.
TEST(PreProcessorStoredSolution, AFailedReadLeavesTheCallersSolution)
{
    const std::string& good = pptest::spectralSolution();
    const std::string header = good.substr(0, good.find("<obj id=\"PelornSolution\">"));
    for (const std::string& bad : {std::string(), std::string("garbage"), header,
                                   header + "<obj id=\"MySolution\">\n</obj>\n", good.substr(0, good.size() / 2)}) {
        std::unique_ptr<Tamsk::Solution> solution;
        std::string message;
        ASSERT_EQ(ReadStoredSolution(good, solution, message), 0) << message;
        // The address shows that the caller's object was not swapped for another; the class count
        // below shows that it is still usable.
        const Tamsk::Solution* held = solution.get();
        EXPECT_NE(ReadStoredSolution(bad, solution, message), 0);
        EXPECT_EQ(solution.get(), held);
        ASSERT_NE(solution, nullptr);
        EXPECT_EQ(solution->classInfo.getNumClasses(), 3);
    }
}

} // namespace
