#include "classifier/tamsk/ChannelInfo.h"

#include <gmock/gmock.h>

#include "TamskTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

namespace classifier_test {
namespace {

using Tamsk::ChannelInfo;
using ::testing::ElementsAre;

class ChannelInfoTest : public TamskTest {};

TEST_P(ChannelInfoTest, FreshRecordStoresTheOneBandDefaults)
{
    const ChannelInfo fresh;
    const std::string text = recorded(fresh);
    EXPECT_THAT(text, ::testing::HasSubstr("ChannelInfo"));
    // The fourteen tokens, whatever the markup around them.
    ChannelInfo back;
    back.setDefaults(3);
    restoreFrom(back, text);
    EXPECT_EQ(back, fresh);
    EXPECT_EQ(fresh.grayscale, 1);
    EXPECT_EQ(fresh.bandCount, 1u);
    EXPECT_THAT(fresh.getChannels(), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(fresh.getContrast(), ElementsAre(0.01, 0.99, 0.01, 0.99, 0.01, 0.99, 0.01, 0.99));
}

TEST_P(ChannelInfoTest, RecordWritesTheFourteenTokensInOrder)
{
    ChannelInfo three;
    three.setDefaults(3);
    std::string text = recorded(three);
    for (char& c : text)
        if (c == '\n' || c == '\t')
            c = ' ';
    EXPECT_THAT(text, ::testing::HasSubstr("0 3 0 0.01 0.99 1 0.01 0.99 2 0.01 0.99 0 0.01 0.99"));
    const std::string fresh = recorded(ChannelInfo());
    EXPECT_THAT(fresh, ::testing::HasSubstr("1 1 0 0.01 0.99 0 0.01 0.99 0 0.01 0.99 0 0.01 0.99"));
}

TEST_P(ChannelInfoTest, DefaultsByBandCount)
{
    struct Case {
        int32_t n;
        std::vector<int32_t> bands;
        int32_t grayscale;
    };
    const Case cases[] = {{1, {0, 0, 0, 0}, 1}, {2, {0, 1, 1, 0}, 0}, {3, {0, 1, 2, 0}, 0},
                          {0, {2, 1, 0, 2}, 0}, {5, {2, 1, 0, 2}, 0}, {-1, {2, 1, 0, 2}, 0}};
    for (const Case& c : cases) {
        ChannelInfo info;
        info.setContrast({0, 1, 0, 1, 0, 1, 0, 1});
        info.setDefaults(c.n);
        EXPECT_EQ(info.getChannels(), c.bands) << c.n;
        EXPECT_EQ(info.grayscale, c.grayscale) << c.n;
        EXPECT_EQ(info.bandCount, static_cast<uint32_t>(c.n)) << c.n;
        EXPECT_THAT(info.getContrast(), ElementsAre(0.01, 0.99, 0.01, 0.99, 0.01, 0.99, 0.01, 0.99));
        EXPECT_EQ(info.channels.size(), 4u);
    }
}

TEST_P(ChannelInfoTest, SetChannelsTakesAtMostFourAndKeepsTheRest)
{
    ChannelInfo info;
    info.setChannels({7, 8, 9, 10});
    info.setChannels({1, 2});
    EXPECT_THAT(info.getChannels(), ElementsAre(1, 2, 9, 10));
    info.setChannels({3, 4, 5, 6, 11, 12});
    EXPECT_THAT(info.getChannels(), ElementsAre(3, 4, 5, 6));
    info.setChannels({});
    EXPECT_THAT(info.getChannels(), ElementsAre(3, 4, 5, 6));
    EXPECT_EQ(info.channels.size(), 4u);

    info.setContrast({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9});
    EXPECT_THAT(info.getContrast(), ElementsAre(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8));
}

TEST_P(ChannelInfoTest, StoredLimitsKeepSixDigits)
{
    ChannelInfo info;
    info.setContrast({0.123456789, 1234567, 0, 1, 0, 1, 0, 1});
    const std::string text = recorded(info);
    EXPECT_THAT(text, ::testing::HasSubstr("0.123457"));
    EXPECT_THAT(text, ::testing::HasSubstr("1.23457e+06"));
    ChannelInfo back;
    restoreFrom(back, text);
    EXPECT_DOUBLE_EQ(back.channels[0].low, 0.123457);
    EXPECT_DOUBLE_EQ(back.channels[0].high, 1234570);
}

TEST_P(ChannelInfoTest, RestoreOfAnotherObjectFailsBeforeReadingTokens)
{
    ChannelInfo info;
    info.setDefaults(3);
    const std::string message = thrownMessage<Fenwar::IOException>(
        [&] { restoreFrom(info, "<obj id=\"ClassInfo\">1 1 0 0 0 0 0 0 0 0 0 0 0 0</obj>"); });
    EXPECT_EQ(message, "Corrupted DataStream while restoring ChannelInfo");
    EXPECT_EQ(info.bandCount, 3u);
    EXPECT_THAT(info.getChannels(), ElementsAre(0, 1, 2, 0));

    // A stream that ends half way leaves the record as it was.
    EXPECT_THROW(restoreFrom(info, "<obj id=\"ChannelInfo\">0 7 4 0.5 0.6"), Fenwar::Exception);
    EXPECT_EQ(info.bandCount, 3u);
    EXPECT_THAT(info.getChannels(), ElementsAre(0, 1, 2, 0));
}

TAMSK_LOCALE_TESTS(ChannelInfoTest);

} // namespace
} // namespace classifier_test
