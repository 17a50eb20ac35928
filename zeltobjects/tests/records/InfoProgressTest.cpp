/*
 * Checks how the title and progress records are read from XML text, how the progress record is
 * written, and how a pointer travels as hexadecimal text. The two records answer bad text
 * differently: the title record returns 0 and keeps its values, the progress record returns -1006
 * and keeps its values. The tests build their own records, so no state passes from one to the
 * next.
 */
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/records/cZeltInfo.h"
#include "zeltobjects/records/cZeltProgress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Passes the list through a whole record and collects the titles by their one-based index, which
// is why the loop runs from 1 up to and including the count.
std::vector<std::string> titlesOf(const char* list)
{
    cZeltInfo info;
    const std::string text = std::string("<ZeltInfo><Title>T</Title><ResultTitleList>") + list +
                             "</ResultTitleList></ZeltInfo>";
    info.fromXml(text.c_str());
    std::vector<std::string> titles;
    for (int i = 1; i <= info.getResultTitleCount(); ++i) {
        const char* title = nullptr;
        EXPECT_EQ(info.getResultTitle(i, &title), 1);
        titles.emplace_back(title);
    }
    return titles;
}

// A title counts once its closing bar is reached, and the first empty one ends the list: "a|b"
// yields just a, and "a||b|" stops at the gap before it gets to b.
TEST(TitleRecord, ResultTitleLists)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(titlesOf("a|b|"), (V{"a", "b"}));
    EXPECT_EQ(titlesOf("a|b"), (V{"a"}));
    EXPECT_EQ(titlesOf("|a|"), V{});
    EXPECT_EQ(titlesOf("a||b|"), (V{"a"}));
    EXPECT_EQ(titlesOf(""), V{});
}

TEST(TitleRecord, FlagTexts)
{
    // Among these texts only the zeros clear a flag. An element that is present but empty gives 1,
    // which for Incremental differs from leaving it out, where the default 0 stays.
    struct Case {
        const char* text;
        int flag;
    };
    for (const Case& c : {Case{"1", 1}, Case{"2", 1}, Case{"-1", 1}, Case{"", 1}, Case{"0", 0}, Case{"00", 0}}) {
        cZeltInfo info;
        const std::string text = std::string("<ZeltInfo><Incremental>") + c.text + "</Incremental><PreProcessImage>" +
                                 c.text + "</PreProcessImage></ZeltInfo>";
        info.fromXml(text.c_str());
        EXPECT_EQ(info.getIncremental(), c.flag) << c.text;
        EXPECT_EQ(info.getPreProcessImage(), c.flag) << c.text;
    }
}

TEST(TitleRecord, DefaultsAndSecondRead)
{
    // The root element's name does not matter to this reader, and elements left out keep their
    // defaults, such as version 20001 and PreProcessImage 1.
    cZeltInfo info;
    info.fromXml("<Whatever><Title>Counter</Title><Description>d</Description><ParameterCount>3</ParameterCount>"
                 "<MaskValue>12</MaskValue><incremental>1</incremental></Whatever>");
    EXPECT_STREQ(info.getTitle(), "Counter");
    EXPECT_EQ(info.getZeltVersion(), 20001);
    EXPECT_EQ(info.getPreProcessImage(), 1);
    EXPECT_EQ(info.getIncremental(), 0); // the element name's case counts
    EXPECT_EQ(info.getAlgoReportsProgress(), 0);
    EXPECT_EQ(info.getMultiChannelInterfaceSupported(), 0);
    EXPECT_EQ(info.getMaskValue(), 12);
    EXPECT_EQ(info.getParameterCount(), 3);

    // A second read leaves title, version and parameter count as they stood but takes the mask
    // value and PreProcessImage afresh: the mask goes from 12 to 7, while the count stays 3
    // although the text says 9.
    info.fromXml("<ZeltInfo><Title>Other</Title><ZeltVersion>5</ZeltVersion><ParameterCount>9</ParameterCount>"
                 "<MaskValue>7</MaskValue><PreProcessImage>0</PreProcessImage></ZeltInfo>");
    EXPECT_STREQ(info.getTitle(), "Counter");
    EXPECT_EQ(info.getZeltVersion(), 20001);
    EXPECT_EQ(info.getParameterCount(), 3);
    EXPECT_EQ(info.getMaskValue(), 7);
    EXPECT_EQ(info.getPreProcessImage(), 0);

    // Starts non-null, so the null check below proves that a refused call still writes its output.
    // Index 0 lies just under the first title.
    const char* title = reinterpret_cast<const char*>(1);
    EXPECT_EQ(info.getResultTitle(0, &title), 0);
    EXPECT_EQ(title, nullptr);
}

TEST(TitleRecord, TextThatIsNotXmlLeavesDefaults)
{
    cZeltInfo info;
    EXPECT_EQ(info.fromXml("<<garbage & stuff"), 0);
    EXPECT_STREQ(info.getTitle(), "");
    EXPECT_EQ(info.getMaskValue(), 255);
    EXPECT_EQ(info.fromXml(nullptr), 0);
}

TEST(TitleRecord, TruncatedTextLeavesTheRecordAsItWas)
{
    // The parser keeps the elements it read before the break; none of them may reach the record.
    const char* truncated = "<ZeltInfo><Title>Cut</Title><MaskValue>7</MaskValue><Incremental>1</Incremental><Zelt";
    cZeltInfo fresh;
    EXPECT_EQ(fresh.fromXml(truncated), 0);
    EXPECT_STREQ(fresh.getTitle(), "");
    EXPECT_EQ(fresh.getMaskValue(), 255);
    EXPECT_EQ(fresh.getIncremental(), 0);

    // The mask value is the telling check: a complete second text would replace 9 by 7, whereas
    // the title would stay in either case.
    cZeltInfo filled;
    filled.fromXml("<ZeltInfo><Title>Whole</Title><MaskValue>9</MaskValue></ZeltInfo>");
    EXPECT_EQ(filled.fromXml(truncated), 0);
    EXPECT_STREQ(filled.getTitle(), "Whole");
    EXPECT_EQ(filled.getMaskValue(), 9);
    EXPECT_EQ(filled.getIncremental(), 0);
}

TEST(ProgressRecord, FreshRecordIsWrittenExactly)
{
    // With no callback object set its element is left out, while an empty description is still
    // written. The whole string is compared, so the order of the elements counts too.
    cZeltProgress record;
    std::string text;
    EXPECT_EQ(record.toXml(text), 0);
    EXPECT_EQ(text, "<ZeltProgress><ProgressStatus>0</ProgressStatus><PercentComplete>0</PercentComplete>"
                    "<StatusDescription/></ZeltProgress>");
}

TEST(ProgressRecord, RoundTripWithA64BitObject)
{
    // The address is compared but never followed. It needs more than 32 bits, so a cut to 32 bits
    // on the way out or back would show.
    cZeltProgress record;
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(0x00007F12345678ABULL));
    record.setCallBackObject(object);
    record.setProgressStatus(-4002);
    record.setPercentComplete(40);
    record.setStatusDescription("  half <way> & more ");
    std::string text;
    record.toXml(text);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(text.rfind("<ZeltProgress><CallBackObject>00007F12345678AB</CallBackObject>", 0), 0u) << text;
    cZeltProgress copy;
    ASSERT_EQ(copy.fromXml(text.c_str()), 0);
    EXPECT_EQ(copy.getCallBackObject(), object);
    EXPECT_EQ(copy.getProgressStatus(), -4002);
    EXPECT_EQ(copy.getPercentComplete(), 40);
    // The outer blanks are lost on the way, while the inner ones and the markup characters
    // survive.
    EXPECT_STREQ(copy.getStatusDescription(), "half <way> & more");
}

TEST(ProgressRecord, ReaderRules)
{
    // The root's name matches in any case, the child names do not: progressstatus is passed over
    // and the status set beforehand stays 3.
    cZeltProgress record;
    record.setProgressStatus(3);
    EXPECT_EQ(record.fromXml("<zeltprogress><PercentComplete>55</PercentComplete><progressstatus>9</progressstatus>"
                             "</zeltprogress>"),
              0);
    EXPECT_EQ(record.getPercentComplete(), 55);
    EXPECT_EQ(record.getProgressStatus(), 3);
    EXPECT_EQ(record.fromXml(""), -1006);
    EXPECT_EQ(record.fromXml("<ZeltInfo/>"), -1006);
    EXPECT_EQ(record.getPercentComplete(), 55);
}

TEST(PointerText, SixteenDigitsReadBackExactly)
{
    EXPECT_EQ(zelt::pointerToText(nullptr), "0000000000000000");
    int local = 0;
    void* back = nullptr;
    ASSERT_TRUE(zelt::pointerFromText(zelt::pointerToText(&local), &back));
    EXPECT_EQ(back, &local);
    struct Case {
        const char* text;
        bool ok;
        uintptr_t value;
    };
    // A 0x prefix, blanks around the digits and fewer than sixteen digits are accepted; seventeen
    // digits, a foreign character or no digits at all are refused.
    const Case cases[] = {
        {"0x1A", true, 0x1A},   {"  ff ", true, 0xFF}, {"12345678", true, 0x12345678},
        {"", false, 0},         {"0x", false, 0},      {"12345678901234567", false, 0},
        {"12G", false, 0},      {"(nil)", false, 0},
    };
    for (const Case& c : cases) {
        // Preset to a marker, so that a refused text can be seen to leave the caller's pointer
        // alone.
        void* value = reinterpret_cast<void*>(uintptr_t{0xDEAD});
        EXPECT_EQ(zelt::pointerFromText(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(value), c.ok ? c.value : uintptr_t{0xDEAD}) << c.text;
    }
}

} // namespace
