/*
 * Cuts byte strings and stream input into pieces and reads numbers from the front of a text.
 * StringTokenizer walks its own copy of a text: hasMoreTokens, nextToken and rest first move
 * position past delimiters, and position becomes none once nothing is left, which ends the loop in
 * split. The two stream readers share one loop over the stream buffer and differ only in the test
 * that keeps a character.
 */
#include "classifier/fenwar/Text.h"

#include <string_view>

#include "platform/Numbers.h"

namespace Fenwar {
namespace {

bool isMember(const std::string& set, int c)
{
    return set.find(static_cast<char>(c)) != std::string::npos;
}

// Characters are taken one at a time from the stream buffer; the one that ends a read stays
// in the buffer for the next read.
template <class Keep>
std::string readBySet(std::istream& in, Keep keep)
{
    std::string result;
    std::streambuf* buffer = in.rdbuf();
    if (!buffer)
        return result;
    for (;;) {
        const int c = buffer->sgetc();
        if (c == std::char_traits<char>::eof()) {
            // Working on the buffer directly bypasses the stream's own state handling, so the end
            // has to be flagged by hand; failbit is not set, even when nothing was read.
            in.setstate(std::ios::eofbit);
            break;
        }
        if (!keep(c))
            break;
        result.push_back(static_cast<char>(c));
        buffer->sbumpc();
    }
    return result;
}

} // namespace

// An empty text makes last wrap to the largest size_t; skipDelimiters sets position to none for
// such a text before anything is compared with last.
StringTokenizer::StringTokenizer(const std::string& text, const std::string& delimiters)
    : text(text), last(text.size() - 1), delimiters(delimiters)
{
}

void StringTokenizer::skipDelimiters()
{
    if (position != none && position < text.size())
        position = text.find_first_not_of(delimiters, position);
    else
        position = none;
}

bool StringTokenizer::hasMoreTokens()
{
    skipDelimiters();
    return position != none && position <= last;
}

std::string StringTokenizer::nextToken()
{
    skipDelimiters();
    if (position == none || position > last)
        return {};
    const size_t start = position;
    const size_t end = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, start);
    // A token that reaches the end leaves position at text.size(), which the next skipDelimiters
    // turns into none. For "a,,b" cut at commas, position goes 0, 1, 3, 4 and the tokens are "a"
    // and "b".
    position = end == std::string::npos ? last + 1 : end;
    std::string token = text.substr(start, position - start);
    return trimTokens ? trimWhitespace(token) : token;
}

std::string StringTokenizer::rest()
{
    skipDelimiters();
    if (position == none || position > last)
        return {};
    std::string r = text.substr(position);
    position = none;
    return r;
}

std::vector<std::string> split(const std::string& text, const std::string& delimiters, int maxCount)
{
    std::vector<std::string> tokens;
    StringTokenizer tokenizer(text, delimiters);
    while (tokenizer.hasMoreTokens()) {
        // With maxCount 2, "a b c" cut at blanks gives "a" and "b c": the remainder keeps its
        // inner delimiters.
        if (maxCount > 0 && tokens.size() + 1 == static_cast<size_t>(maxCount)) {
            tokens.push_back(tokenizer.rest());
            break;
        }
        tokens.push_back(tokenizer.nextToken());
    }
    return tokens;
}

std::string strip(const std::string& text, const std::string& set)
{
    const size_t first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return {};
    const size_t lastKept = text.find_last_not_of(set);
    return text.substr(first, lastKept - first + 1);
}

std::string trimWhitespace(const std::string& text)
{
    return strip(text, " \n\r\t");
}

void replaceAll(std::string& text, const std::string& find, const std::string& replacement)
{
    // An empty find would match at every position, and a non-empty replacement would lengthen the
    // text at least as fast as from advances, so the loop would not end.
    if (text.empty() || find.empty())
        return;
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(find, from);
        if (at == std::string::npos)
            break;
        text.replace(at, find.size(), replacement);
        from = at + 1;
    }
}

std::string readUntil(std::istream& in, const std::string& set)
{
    return readBySet(in, [&](int c) { return !isMember(set, c); });
}

std::string readWhile(std::istream& in, const std::string& set)
{
    return readBySet(in, [&](int c) { return isMember(set, c); });
}

double decimalPrefixValue(const std::string& text)
{
    size_t i = 0;
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        // An exponent counts only with at least one digit: "2e3x" is read up to "2e3", while
        // "2e+x" leaves i at the "e" and yields 2.
        if (isDigit(e)) {
            while (isDigit(e))
                ++e;
            i = e;
        }
    }
    // The prefix is a plain decimal number now, so the C conversion reads exactly it.
    const double value = platform::cStrtod(std::string_view(text).substr(start, i - start));
    return negative ? -value : value;
}

bool endsWith(const std::string& text, const std::string& suffix, bool caseSensitive)
{
    // Besides answering for a short text, this keeps the size_t subtraction below from wrapping.
    // toUpper keeps the length, so the same offset fits both comparisons.
    if (text.size() < suffix.size())
        return false;
    if (caseSensitive)
        return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string upperText = toUpper(text);
    return upperText.compare(text.size() - suffix.size(), suffix.size(), toUpper(suffix)) == 0;
}

std::string toUpper(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

} // namespace Fenwar
