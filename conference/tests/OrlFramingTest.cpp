// The wire's framing rule: the length field of a head, and whether first bytes can begin a
// message, as a request's read uses them after a dropped text.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "conference/tolvane/xml/OrlFraming.h"

namespace {

TEST(OrlFraming, FirstBytesThatCannotBeginAMessageAreToldApartAsTheyCome)
{
    ORL_XMLBuilder b;
    ASSERT_EQ(b.Create("List Conferences Response", 0, 7), 0);
    ASSERT_EQ(b.SetLength(), 0);
    std::string message;
    ASSERT_EQ(b.GetText(message), 0);
    // Every beginning of a built message can go on to be one, byte by byte.
    for (size_t n = 0; n <= orl::kHeaderSize; ++n)
        EXPECT_TRUE(orl::canStartMessage(message.substr(0, n))) << n;
    EXPECT_EQ(orl::OrlcParseLength(message.substr(0, orl::kHeaderSize)), int32_t(message.size()));

    // Other white space after the name; then what follows a frame whose Length was too short
    // (the rest of its document), and bytes that are no start tag of the root.
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        bool canStart;
    } cases[] = {
        {"<ORL_Message\tLength="sv, true},
        {"</ORL_Message>"sv, false},
        {"e>"sv, false},
        {">"sv, false},
        {"<To Id=\"7\"/></ORL_Message>"sv, false},
        {"<ORL_MessageX Length=\"0000100\""sv, false},
        {" <ORL_Message Length=\"0000100\""sv, false},
        {"\0<ORL_Message"sv, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orl::canStartMessage(c.bytes), c.canStart) << c.bytes;
}

} // namespace
