/*
 * Checks the stream that stores objects as tagged text, from whole nested objects down to single
 * numbers, in both directions. Two small Serializable types, one holding the other, serve as the
 * round-trip example; the remaining tests drive a DataStream directly. Input reaches it through
 * restoreFrom, Reader or thrown, which put the XML identifier in front of the body. Much of the
 * checking concerns imperfect input: which mistakes throw, which leave the target value alone, and
 * where the stream stands afterwards.
 */
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Exception.h"

using namespace Fenwar;
using classifier_test::AllocationWatch;
using classifier_test::GermanLocale;
using classifier_test::kHeader;
using classifier_test::recorded;
using classifier_test::restoreFrom;

namespace {

// The object of the example: A holds 7, an object B with the vector 1, 2, and 9.
struct B : Serializable {
    std::vector<int32_t> values{1, 2};
    void record(DataStream& s) const override
    {
        s.beginObject("B");
        s.writeIntVector(values);
        s.endObject();
    }
    void restore(DataStream& s) override
    {
        // beginRestore insists on this identifier, and endRestore moves past anything left unread
        // up to the matching end marker, so the outer object continues at the right place.
        s.beginRestore("B");
        s.readIntVector(values);
        s.endRestore();
    }
};

struct A : Serializable {
    int32_t first = 7;
    B inner;
    int32_t last = 9;
    void record(DataStream& s) const override
    {
        s.beginObject("A");
        s << first;
        inner.record(s);
        s << last;
        s.endObject();
    }
    // The values carry no names in the text, so this must read in exactly the order that record
    // writes.
    void restore(DataStream& s) override
    {
        s.beginRestore("A");
        s >> first;
        inner.restore(s);
        s >> last;
        s.endRestore();
    }
};

// Each value is followed by a blank. Each marker starts a new line, indented by one blank and tab
// per enclosing object, so those of B get one such pair and those of A none.
const std::string kExample = "\n<obj id=\"A\">7 \n \t<obj id=\"B\"><v sz=\"2\">1 2</v>\n \t</obj>9 \n</obj>";

struct Reader {
    explicit Reader(const std::string& body) : in(kHeader + body), stream(in) {}
    // Must stay declared before stream: members are initialised in declaration order, and stream
    // is built on this one.
    std::istringstream in;
    DataStream stream;
};

// The class and message of what the call throws on a stream over the body (over the whole
// input, without the identifier tag put in front, when the body starts with "!").
std::string thrown(const std::string& body, const std::function<void(DataStream&)>& call)
{
    // The first handler that fits decides the prefix, so the end-of-data class has to be tried
    // before IOException, and std::exception last.
    try {
        // A body of just "!" therefore stands for completely empty input, and any other body
        // starting with it for input whose identifier is missing.
        const bool whole = !body.empty() && body[0] == '!';
        std::istringstream in(whole ? body.substr(1) : kHeader + body);
        DataStream stream(in);
        call(stream);
    } catch (const EndOfDataStreamException& e) {
        return std::string("EndOfDataStream: ") + e.what();
    } catch (const IOException& e) {
        return std::string("IO: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}

} // namespace

TEST(DataStreamTest, TheExampleIsWrittenByteForByteAndReadBack)
{
    const A a;
    ASSERT_EQ(recorded(a), kExample);

    // Every field starts out different from the stored one, and the vector longer, so a restore
    // that skipped a field or failed to shrink the vector would be noticed.
    A back;
    back.first = 0;
    back.last = 0;
    back.inner.values = {5, 5, 5, 5};
    restoreFrom(back, kExample);
    EXPECT_EQ(back.first, 7);
    EXPECT_EQ(back.inner.values, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(back.last, 9);
}

TEST(DataStreamTest, NestingIndentsMarkersWithBlankTabs)
{
    std::ostringstream out;
    DataStream s;
    s.openOutput(out);
    s.beginObject("x");
    s.beginObject("y");
    s.beginObject("z");
    s.endObject();
    s.endObject();
    s.endObject();
    EXPECT_EQ(out.str(), kHeader + "\n<obj id=\"x\">\n \t<obj id=\"y\">\n \t \t<obj id=\"z\">\n \t \t</obj>\n \t</obj>\n</obj>");
    EXPECT_EQ(s.openObjectCount(), 0u);
}

TEST(DataStreamTest, ErrorsOfTheObjectLayer)
{
    using Call = std::function<void(DataStream&)>;
    const Call begin = [](DataStream& s) { s.beginRestore("ClassInfo"); };
    const Call end = [](DataStream& s) { s.endRestore(); };
    // The target vector is thrown away, as these cases look only at the error.
    const Call vector = [](DataStream& s) {
        std::vector<int32_t> v;
        s.readIntVector(v);
    };
    const Call closingV = [](DataStream& s) { s.readClosingTag("v"); };
    struct Case {
        std::string body;
        Call call;
        std::string expected;
    };
    // Running out of input while looking for a marker gives the end-of-data exception; inside a
    // vector it is a plain IOException. A self-closing obj tag is treated as an end marker, and
    // loose values such as 1 2 3 are passed over in the search for a marker.
    const Case cases[] = {
        {"", begin, "EndOfDataStream: Found end of DataStream while trying to read object ID"},
        {"1 2 3", end, "EndOfDataStream: Found end of DataStream while trying to read object ID"},
        {"</obj>", begin, "IO: Found DataStream object end marker when expecting start marker"},
        {"<obj id=\"ClassInfo\"/>", begin, "IO: Found DataStream object end marker when expecting start marker"},
        {"<v sz=\"1\">", begin, "IO: DataStream found spurious XML tag 'v', while reading object ID"},
        {"<v sz=\"1\">", end, "IO: DataStream found spurious XML tag 'v', while reading object ID"},
        {"<obj id=\"A\">", end, "IO: Found DataStream object start marker when expecting end marker"},
        {"<obj id=\"Options\">", begin, "IO: Corrupted DataStream while restoring ClassInfo"},
        {"<w sz=\"1\">1</w>", vector, "IO: Corrupted DataStream while reading vector value"},
        {"", vector, "IO: Corrupted DataStream while reading vector value"},
        {"<v sz=\"1\">1", vector, "IO: Reached end of DataStream while reading closing 'v' tag"},
        {"<v sz=\"1\">1</obj>", vector, "IO: DataStream read error: expected closing tag 'v', got 'obj'"},
        {"<v sz=\"1\">1<v>", vector, "IO: DataStream read error: couldn't find closing 'v' tag"},
        {"</obj>", closingV, "IO: DataStream read error: expected closing tag 'v', got 'obj'"},
        {"<v sz=\"1\">1<", vector, "IO: Bad XML stream format: Missing tag name"},
        {"<obj id=\"A\"", begin, "IO: Bad XML stream format: Unmatched '<'"},
        {"<obj id=\"A\"/ >", begin, "IO: Bad XML stream format: Couldn't find '>'"},
        {"!<obj id=\"A\">", begin, "IO: XML stream does not begin with XML identifier"},
        {"!", begin, "IO: XML stream does not begin with XML identifier"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrown(c.body, c.call), c.expected) << c.body;

    std::ostringstream out;
    DataStream s;
    s.openOutput(out);
    // The unmatched call has to fail before it writes, or the output would hold a stray end
    // marker.
    const size_t before = out.str().size();
    EXPECT_THROW(s.endObject(), IOException);
    EXPECT_EQ(out.str().size(), before);
    try {
        s.endObject();
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Call to DataStream::endObject() without matching beginObject()");
    }

    // A stream opened for input alone refuses to write, and the failed beginObject must not leave
    // an object counted as open.
    Reader inputOnly("");
    try {
        inputOnly.stream.beginObject("A");
        ADD_FAILURE();
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Attempt to write text to unopened XMLStream");
    }
    EXPECT_EQ(inputOnly.stream.openObjectCount(), 0u);
}

TEST(DataStreamTest, PeekKeepsTheMarkerForTheNextRead)
{
    Reader r("<obj id=\"First\"><obj id=\"Second\">");
    EXPECT_EQ(r.stream.peekObjectId(), "First");
    EXPECT_EQ(r.stream.peekObjectId(), "First");
    EXPECT_EQ(r.stream.readObjectId(), "First");
    EXPECT_EQ(r.stream.peekObjectId(), "Second");
    // beginRestore takes the marker that was peeked, not the one after it; with both used up, the
    // next read meets the end of the data.
    r.stream.beginRestore("Second");
    EXPECT_THROW(r.stream.readObjectId(), EndOfDataStreamException);
}

TEST(DataStreamTest, VectorCountsAgainstTheTokensPresent)
{
    struct Case {
        std::string body;
        std::vector<int32_t> before;
        std::vector<int32_t> after;
    };
    // The count in the tag sets the final size, and elements without a usable token keep what the
    // resized vector holds: 0 if new, or the earlier value, as 9 in the second case. Surplus
    // tokens are dropped, a missing count means 0, and 12abc reads as 12 while abc changes
    // nothing.
    const Case cases[] = {
        {"<v sz=\"3\">1 2</v>", {}, {1, 2, 0}},
        {"<v sz=\"3\">1 2</v>", {7, 8, 9, 10}, {1, 2, 9}},
        {"<v sz=\"1\">1 2</v>", {}, {1}},
        {"<v>1 2</v>", {4}, {}},
        {"<v sz=\"0\"></v>", {4}, {}},
        {"<v sz=\"2\">12abc abc</v>", {0, 5}, {12, 5}},
    };
    for (const Case& c : cases) {
        // The marker appended here proves that the read ended just behind the closing tag, however
        // count and tokens disagreed.
        Reader r(c.body + "<obj id=\"next\">");
        std::vector<int32_t> v = c.before;
        r.stream.readIntVector(v);
        EXPECT_EQ(v, c.after) << c.body;
        EXPECT_EQ(r.stream.readObjectId(), "next") << c.body;
    }

    std::ostringstream out;
    DataStream s;
    s.openOutput(out);
    s.writeIntVector({});
    s.writeDoubleVector({0.5, 2.0, 1234567.0, 0.123456789, -1e-7});
    EXPECT_EQ(out.str(), kHeader + "<v sz=\"0\"></v><v sz=\"5\">0.5 2 1.23457e+06 0.123457 -1e-07</v>");
}

TEST(DataStreamTest, HostileCountsFailAtOnceWithoutAllocatingForThem)
{
    // The third count does not fit in 64 bits. A count slightly too high is still accepted, as 3
    // for two tokens in the test above; what is refused is one that the remaining bytes could not
    // hold.
    const std::string bodies[] = {
        "<v sz=\"2000000000\">1 2</v>",
        "<v sz=\"-1\">1 2</v>",
        "<v sz=\"99999999999999999999\">1</v>",
        "<v sz=\"40\">1 2</v>",  // more elements than the 7 bytes left could hold
    };
    for (const std::string& body : bodies) {
        std::vector<double> v{3.0};
        // Made before the call, so the allocations of the string and stream inside thrown count as
        // well. Room for 2000000000 doubles would be 16 GB, far above the limit checked below.
        AllocationWatch watch;
        EXPECT_EQ(thrown(body, [&](DataStream& s) { s.readDoubleVector(v); }),
                  "IO: Corrupted DataStream while reading vector value")
            << body;
        EXPECT_LT(watch.largest(), 4096u) << body;
        EXPECT_EQ(v, std::vector<double>{3.0}) << body;
    }
}

TEST(DataStreamTest, NumbersInTheClassicLocaleWithSixDigits)
{
    // Has to outlive both the writing and the reading: a stream that followed the global locale
    // would write 0,5 and misread 0.5.
    GermanLocale german;
    REQUIRE_GERMAN_LOCALE(german);
    std::ostringstream out;
    DataStream s;
    s.openOutput(out);
    s << 0.5 << 2.0 << 1234567.0 << 0.123456789 << -12 << 2.5f << 4294967295u << true;
    const std::string body = "0.5 2 1.23457e+06 0.123457 -12 2.5 4294967295 1";
    ASSERT_EQ(out.str(), kHeader + body);

    Reader r(body + " 12abc abc 1e999");
    double a = 0, b = 0, c = 0, d = 0;
    int32_t e = 0;
    float f = 0;
    uint32_t g = 0;
    bool h = false;
    r.stream >> a >> b >> c >> d >> e >> f >> g >> h;
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(b, 2.0);
    // Six significant digits were written, 1.23457e+06, so the 7 at the end of 1234567 is lost.
    EXPECT_EQ(c, 1234570.0);
    EXPECT_EQ(d, 0.123457);
    EXPECT_EQ(e, -12);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(g, 4294967295u);
    EXPECT_TRUE(h);
    int32_t i = 5, j = 5;
    double k = 5;
    r.stream >> i >> j >> k;
    EXPECT_EQ(i, 12);
    EXPECT_EQ(j, 5);  // no number: unchanged
    EXPECT_EQ(k, 5);  // out of range: unchanged
    r.stream >> i;    // end of input
    EXPECT_EQ(i, 12);
}

TEST(DataStreamTest, ARestoreSkipsWhatItDoesNotRead)
{
    A back;
    // The inner restore must skip the extra tokens, or last would be read from them and not from
    // the 2; the outer one skips 3 and 4.
    restoreFrom(back, "<obj id=\"A\">1<obj id=\"B\"><v sz=\"1\">4</v>extra tokens</obj>2 3 4</obj>");
    EXPECT_EQ(back.first, 1);
    EXPECT_EQ(back.inner.values, std::vector<int32_t>{4});
    EXPECT_EQ(back.last, 2);
    // A value where the end marker follows is left unchanged.
    back.last = 99;
    restoreFrom(back, "<obj id=\"A\">1<obj id=\"B\"><v sz=\"0\"></v></obj></obj>");
    // The attempt to read last must also leave the end marker in place, since endRestore still
    // needs it.
    EXPECT_EQ(back.last, 99);
}
