#pragma once
// Text helpers of the classifier: a tokenizer over a set of delimiter characters, stripping,
// replacing, and reading an input stream by character set. Texts are byte strings; a character
// set is a string whose bytes are its members.
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace Fenwar {

class StringTokenizer {
public:
    StringTokenizer(const std::string& text, const std::string& delimiters);

    // When set, every token returned is trimmed of blanks, tabs and line breaks.
    void setTrimTokens(bool trim) { trimTokens = trim; }
    bool hasMoreTokens();
    // The next maximal run of non-delimiters; the empty text when none is left.
    std::string nextToken();
    // The text from the current position to the end (delimiters at the position skipped).
    std::string rest();

private:
    static constexpr size_t none = static_cast<size_t>(-1);
    void skipDelimiters();

    std::string text;
    size_t position = 0;
    size_t last;
    std::string delimiters;
    bool trimTokens = false;
};

// The same class under the name the training-file readers use.
using Tokenizer = StringTokenizer;

// Every token of the text. With a positive maximum count, the last element holds the rest of
// the text once maximum − 1 tokens have been taken.
std::vector<std::string> split(const std::string& text, const std::string& delimiters, int maxCount = -1);
// The text without the characters of the set at both ends.
std::string strip(const std::string& text, const std::string& set);
// strip with blank, line feed, carriage return and tab.
std::string trimWhitespace(const std::string& text);
// Replaces every occurrence of find (not empty) by replacement; the replacement is never
// searched again.
void replaceAll(std::string& text, const std::string& find, const std::string& replacement);
// Reads characters up to (not including) the first member of the set, which stays in the input.
std::string readUntil(std::istream& in, const std::string& set);
// Reads the characters that are members of the set; the first other one stays in the input.
std::string readWhile(std::istream& in, const std::string& set);

// The longest prefix of the text that is a decimal floating-point number (leading white space,
// sign, digits, point, exponent), read in the classic locale, as the C library's atof reads
// numbers ("1.5mm" is 1.5); 0 when there is none. Hexadecimal, "inf" and "nan" are no numbers.
double decimalPrefixValue(const std::string& text);

bool endsWith(const std::string& text, const std::string& suffix, bool caseSensitive);
// Letters a to z become A to Z; every other byte stays.
std::string toUpper(const std::string& text);

} // namespace Fenwar
