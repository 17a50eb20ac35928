/*
 * Throws each exception class through chains of catch clauses and checks which handler takes it,
 * then checks how messages are built from formats and appended pieces. The two helpers take a
 * callable instead of an exception, so that the throw happens inside their own try block. The
 * other tests build exceptions without throwing them and read the text back through what() or
 * message().
 */
#include <string>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Exception.h"

using namespace Fenwar;
using classifier_test::GermanLocale;

namespace {

// Which handlers of a chain of catch clauses take the thrown exception first.
template <class Thrown>
std::string firstHandler(Thrown&& make)
{
    // The clauses run from the most derived class to the least. C++ takes the first one that
    // matches, so with IOException placed ahead of EndOfDataStreamException the narrower handler
    // would never be reached.
    try {
        throw make();
    } catch (const EndOfDataStreamException&) {
        return "EndOfDataStream";
    } catch (const IOException&) {
        return "IO";
    } catch (const FatalException&) {
        return "Fatal";
    } catch (const UnexpectedException&) {
        return "Unexpected";
    } catch (const Exception&) {
        return "Exception";
    } catch (const std::exception&) {
        return "std";
    }
}

// Handler comes first among the template parameters, so a call can name it and leave Thrown to be
// deduced from the argument.
template <class Handler, class Thrown>
bool caughtBy(Thrown&& make)
{
    try {
        throw make();
    } catch (const Handler&) {
        return true;
    } catch (...) {
        // A class the handler doesn't match must end here. Otherwise it would leave the helper and
        // fail the test instead of giving false.
        return false;
    }
}

} // namespace

TEST(ExceptionTest, EachClassReachesItsOwnHandlerAndItsBasesOnly)
{
    // Appending in the throwing expression keeps the class.
    auto eod = [] { return EndOfDataStreamException() << "Found end of DataStream while trying to read object ID"; };
    // The lambda's return type is that of the whole << expression. If appending gave back a plain
    // Exception, the thrown object would be an Exception, and firstHandler would answer
    // "Exception" instead of "IO".
    auto io = [] { return IOException("x %d", 1) << " more"; };
    auto fatal = [] { return FatalException("bad parameter") << 3; };
    auto unexpected = [] { return UnexpectedException() << "no id " << 7; };

    EXPECT_EQ(firstHandler(eod), "EndOfDataStream");
    EXPECT_EQ(firstHandler(io), "IO");
    EXPECT_EQ(firstHandler(fatal), "Fatal");
    EXPECT_EQ(firstHandler(unexpected), "Unexpected");

    EXPECT_TRUE(caughtBy<IOException>(eod));
    EXPECT_TRUE(caughtBy<Exception>(eod));
    EXPECT_TRUE(caughtBy<std::exception>(eod));
    // The relation holds in one direction only: an end of data is an IOException, but an
    // IOException is not an end of data.
    EXPECT_FALSE(caughtBy<EndOfDataStreamException>(io));
    EXPECT_TRUE(caughtBy<Exception>(io));
    EXPECT_FALSE(caughtBy<IOException>(fatal));
    EXPECT_FALSE(caughtBy<EndOfDataStreamException>(fatal));
    EXPECT_TRUE(caughtBy<Exception>(fatal));
    EXPECT_FALSE(caughtBy<IOException>(unexpected));
    EXPECT_TRUE(caughtBy<Exception>(unexpected));
}

TEST(ExceptionTest, MessagesFromFormatsAndAppends)
{
    EXPECT_STREQ(IOException().what(), "");
    EXPECT_STREQ(IOException("Corrupted DataStream while restoring %s", "Options").what(),
                 "Corrupted DataStream while restoring Options");
    // Outside text is only ever an argument: its percent signs are not conversions.
    EXPECT_STREQ(IOException("%s", "100%s %d").what(), "100%s %d");

    UnexpectedException e;
    e << "count " << 42;
    EXPECT_EQ(e.message(), "count 42");
    IOException f("at %d", 5);
    f << " and " << std::string("more");
    EXPECT_EQ(f.message(), "at 5 and more");

    const IOException copy(f);
    EXPECT_STREQ(copy.what(), f.what());
}

TEST(ExceptionTest, FormattedMessagesAreCutAt16383Characters)
{
    const std::string longText(20000, 'x');
    const IOException e("%s", longText.c_str());
    // The input of 20000 characters is longer than the limit, so the text is cut silently, without
    // an error, and the next check shows that the start is what remains.
    EXPECT_EQ(e.message().size(), 16383u);
    EXPECT_EQ(e.message(), longText.substr(0, 16383));
    // The formatted text ends at its first zero, wherever the formatting wrote one.
    EXPECT_EQ(UnexpectedException("%s%c%s", "ab", 0, "cd").message(), "ab");
}

TEST(ExceptionTest, NumbersAreAppendedInTheClassicLocale)
{
    GermanLocale german;
    REQUIRE_GERMAN_LOCALE(german);
    UnexpectedException e;
    // The double appears with six significant digits, 0.1234567 becoming 0.123457. German
    // formatting would put a comma there and could group the integer as 1.234.567.
    e << "value " << 0.1234567 << " count " << 1234567;
    EXPECT_EQ(e.message(), "value 0.123457 count 1234567");
    EXPECT_STREQ(FatalException("%.2f", 1.5).what(), "1.50");
}
