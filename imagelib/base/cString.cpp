#include "base/cString.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int32_t textLength(const char* text)
{
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    return n > static_cast<size_t>(INT32_MAX / 2 - 1) ? INT32_MAX / 2 - 1 : static_cast<int32_t>(n);
}

// Length of text, but at most n characters (n < 0: no limit).
int32_t boundedLength(const char* text, int32_t n)
{
    if (!text)
        return 0;
    if (n < 0)
        return textLength(text);
    const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
    return zero ? static_cast<int32_t>(static_cast<const char*>(zero) - text) : n;
}

// The run-time library's tolower in the "C" locale: ASCII letters only, whatever locale
// the process runs in.
inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool equalNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (lowerAscii(static_cast<unsigned char>(a[i])) != lowerAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// cStringData

cStringData::cStringData()
    : data_(new char[kInitialCapacity]), capacity_(kInitialCapacity), length_(0)
{
    data_[0] = '\0';
}

cStringData::~cStringData()
{
    delete[] data_;
}

void cStringData::grow(int32_t length)
{
    length_ = length;
    if (length_ < capacity_)
        return;
    const int64_t wanted = 2 * static_cast<int64_t>(length_) + 1;
    const int32_t newCapacity = wanted > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wanted);
    char* fresh = new char[static_cast<size_t>(newCapacity)];
    const size_t old = std::strlen(data_);
    std::memcpy(fresh, data_, old + 1);
    delete[] data_;
    data_ = fresh;
    capacity_ = newCapacity;
}

void cStringData::assign(const char* text, int32_t n)
{
    const int32_t len = boundedLength(text, n);
    if (text && text >= data_ && text < data_ + capacity_) {
        // Assigning a part of our own text: move it to the front first.
        std::memmove(data_, text, static_cast<size_t>(len));
        data_[len] = '\0';
        length_ = len;
        return;
    }
    data_[0] = '\0';
    grow(len);
    if (len > 0)
        std::memcpy(data_, text, static_cast<size_t>(len));
    data_[len] = '\0';
}

void cStringData::append(const char* text, int32_t n)
{
    const int32_t add = boundedLength(text, n);
    if (add == 0)
        return;
    const int32_t old = length_;
    if (text >= data_ && text < data_ + capacity_) {
        // Appending (a part of) our own text: copy it before the buffer may move.
        const std::string copy(text, static_cast<size_t>(add));
        grow(old + add);
        std::memcpy(data_ + old, copy.data(), copy.size());
    } else {
        grow(old + add);
        std::memcpy(data_ + old, text, static_cast<size_t>(add));
    }
    data_[old + add] = '\0';
}

void cStringData::fill(char c, int32_t n)
{
    data_[0] = '\0';
    if (c == '\0' || n <= 0) {
        length_ = 0;
        return;
    }
    grow(n);
    std::memset(data_, c, static_cast<size_t>(n));
    data_[n] = '\0';
}

void cStringData::assignConcat(const char* a, const char* b)
{
    const std::string joined = std::string(a ? a : "") + (b ? b : "");
    assign(joined.c_str());
}

void cStringData::truncate(int32_t n)
{
    if (n < 0)
        n = 0;
    if (n >= length_)
        return;
    data_[n] = '\0';
    length_ = n;
}

// ---------------------------------------------------------------------------------------
// cString: construction and assignment

cString::cString() : body_(new cStringData) {}

cString::cString(const char* text) : body_(new cStringData)
{
    body_->assign(text);
}

cString::cString(char c, int count) : body_(new cStringData)
{
    body_->fill(c, count);
}

cString::cString(const cString& other) : body_(new cStringData)
{
    body_->assign(other.c_str());
}

cString::cString(cString&& other) noexcept : body_(other.body_)
{
    // The moved-from string keeps a valid, empty body.
    other.body_ = new cStringData;
}

cString::cString(const char* a, const char* b) : body_(new cStringData)
{
    body_->assignConcat(a, b);
}

cString::~cString()
{
    delete body_;
}

cString& cString::operator=(const cString& other)
{
    if (this != &other)
        body_->assign(other.c_str());
    return *this;
}

cString& cString::operator=(cString&& other) noexcept
{
    if (this != &other)
        std::swap(body_, other.body_);
    return *this;
}

cString& cString::operator=(const char* text)
{
    body_->assign(text);
    return *this;
}

void cString::assign(const char* text)
{
    body_->assign(text);
}

void cString::assign(const cString& other)
{
    if (this != &other)
        body_->assign(other.c_str());
}

void cString::assign(const char* text, int n)
{
    body_->assign(text, n < 0 ? 0 : n);
}

void cString::append(const char* text)
{
    body_->append(text);
}

void cString::append(const cString& other)
{
    body_->append(other.c_str());
}

void cString::append(char c)
{
    const char text[2] = {c, '\0'};
    body_->append(text);
}

cString cString::concat(const cString& a, const char* b)
{
    return cString(a.c_str(), b);
}

cString cString::concat(const char* a, const cString& b)
{
    return cString(a, b.c_str());
}

cString operator+(const cString& a, const char* b)
{
    return cString::concat(a, b);
}

cString operator+(const char* a, const cString& b)
{
    return cString::concat(a, b);
}

cString operator+(const cString& a, const cString& b)
{
    return cString(a.c_str(), b.c_str());
}

// ---------------------------------------------------------------------------------------
// Cutting and case

cString cString::left(int n)
{
    body_->truncate(n < 0 ? 0 : n);
    return *this;
}

cString cString::right(int n)
{
    if (n < 0)
        n = 0;
    const int len = length();
    if (n < len) {
        char* text = body_->text();
        std::memmove(text, text + (len - n), static_cast<size_t>(n) + 1);
        body_->truncate(n);
    }
    return *this;
}

cString cString::clean()
{
    std::string text = str();
    for (char& c : text)
        if (static_cast<signed char>(c) <= 32)
            c = ' ';
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    assign(first == std::string::npos ? "" : text.substr(first, last - first + 1).c_str());
    return *this;
}

cString cString::toLower()
{
    char* text = body_->text();
    for (int i = 0; i < length(); ++i)
        text[i] = static_cast<char>(lowerAscii(static_cast<unsigned char>(text[i])));
    return *this;
}

cString cString::stripWhitespace()
{
    char* text = body_->text();
    int32_t write = 0;
    for (int i = 0; i < length(); ++i) {
        const char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            text[write++] = c;
    }
    body_->truncate(write);
    return *this;
}

// ---------------------------------------------------------------------------------------
// Searching

int cString::find(int position, char c) const
{
    const int len = length();
    if (c == '\0' || position > len)
        return 0;
    const int start = position <= 0 ? 0 : position - 1;
    const void* hit = std::memchr(c_str() + start, c, static_cast<size_t>(len - start));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - c_str()) + 1 : 0;
}

int cString::findLast(int position, char c) const
{
    const int len = length();
    if (c == '\0' || position > len)
        return 0;
    const char* text = c_str();
    for (int i = (position <= 0 ? len : position) - 1; i >= 0; --i) {
        if (text[i] == c)
            return i + 1;
    }
    return 0;
}

int cString::findLast(int position, const char* pattern) const
{
    const int len = length();
    const int plen = textLength(pattern);
    if (plen == 0 || plen > len || position > len)
        return 0;
    int start = (position <= 0 ? len : position) - 1;
    start = std::min(start, len - plen); // the last place where the text fits
    const char* text = c_str();
    for (int i = start; i >= 0; --i) {
        if (std::memcmp(text + i, pattern, static_cast<size_t>(plen)) == 0)
            return i + 1;
    }
    return 0;
}

char cString::charAt(int position) const
{
    const int len = length();
    if (position > len || position == 0)
        return '\0';
    if (position < 0) {
        position += len + 1;
        if (position < 1)
            return '\0';
    }
    return c_str()[position - 1];
}

// ---------------------------------------------------------------------------------------
// Replacing

int cString::replaceChar(char from, char to)
{
    if (from == '\0')
        return 0;
    char* text = body_->text();
    int count = 0;
    const int len = length();
    for (int i = 0; i < len; ++i) {
        if (text[i] == from) {
            text[i] = to;
            ++count;
        }
    }
    // Replacing by a zero byte ends the text there.
    if (to == '\0' && count > 0)
        body_->truncate(static_cast<int32_t>(std::strlen(text)));
    return count;
}

int cString::replace(const char* pattern, const char* replacement)
{
    const char* patterns[1] = {pattern};
    const char* replacements[1] = {replacement};
    return replaceAll(patterns, replacements, 1);
}

int cString::replaceAll(const char* const* patterns, const char* const* replacements, int n)
{
    if (!patterns || n <= 0)
        return 0;
    const int len = length();
    std::vector<int> plen(static_cast<size_t>(n));
    bool any = false;
    for (int k = 0; k < n; ++k) {
        plen[k] = textLength(patterns[k]);
        if (plen[k] > 0 && plen[k] <= len)
            any = true;
    }
    if (!any)
        return 0;

    const char* text = c_str();
    std::string out;
    out.reserve(static_cast<size_t>(len));
    int count = 0;
    int i = 0;
    while (i < len) {
        int hit = -1;
        for (int k = 0; k < n; ++k) {
            if (plen[k] > 0 && plen[k] <= len - i && std::memcmp(text + i, patterns[k], static_cast<size_t>(plen[k])) == 0) {
                hit = k;
                break;
            }
        }
        if (hit < 0) {
            out.push_back(text[i++]);
            continue;
        }
        const char* with = replacements ? replacements[hit] : nullptr;
        if (with)
            out.append(with);
        i += plen[hit];
        ++count;
    }
    if (count > 0)
        body_->assign(out.c_str());
    return count;
}

// ---------------------------------------------------------------------------------------
// Formatting

int vformatText(char* buffer, size_t size, const char* fmt, va_list args)
{
    if (!buffer || size == 0)
        return 0;
    if (!fmt) {
        buffer[0] = '\0';
        return 0;
    }
    const int n = platform::cVSnprintf(buffer, size, fmt, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t room = size - 1;
    const size_t written = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    return written > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(written);
}

int formatText(char* buffer, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vformatText(buffer, size, fmt, args);
    va_end(args);
    return n;
}

int cString::vformat(char* buffer, size_t size, const char* fmt, va_list args)
{
    return vformatText(buffer, size, fmt, args);
}

int cString::vformat(const char* fmt, va_list args)
{
    if (!fmt) {
        body_->assign("");
        return 0;
    }
    // A 2048-byte scratch buffer first; a longer text is formatted again into a buffer that
    // holds it (there is no upper bound).
    size_t size = 2048;
    std::vector<char> scratch(size);
    va_list again;
    va_copy(again, args);
    int n = platform::cVSnprintf(scratch.data(), size, fmt, args);
    if (n >= 0 && static_cast<size_t>(n) >= size - 1) {
        while (size - 1 <= static_cast<size_t>(n))
            size *= 2;
        scratch.assign(size, '\0');
        n = platform::cVSnprintf(scratch.data(), size, fmt, again);
    }
    va_end(again);
    if (n < 0)
        return -1; // an encoding error: the string is left as it was
    const char* text = scratch.data();
    if (text[0] == '%' && text[1] == '+')
        body_->append(text + 2);
    else
        body_->assign(text);
    return n;
}

int cString::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vformat(fmt, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------------------
// Comparison

bool cString::operator==(const cString& other) const
{
    return length() == other.length() && std::memcmp(c_str(), other.c_str(), static_cast<size_t>(length())) == 0;
}

bool cString::operator==(const char* text) const
{
    return std::strcmp(c_str(), text ? text : "") == 0;
}

bool cString::operator<(const cString& other) const
{
    // strcmp compares bytes as unsigned characters.
    return std::strcmp(c_str(), other.c_str()) < 0;
}

bool cString::startsWithNoCase(const char* prefix) const
{
    const int n = textLength(prefix);
    return n <= length() && equalNoCase(c_str(), prefix ? prefix : "", static_cast<size_t>(n));
}

bool cString::endsWithNoCase(const char* suffix) const
{
    const int n = textLength(suffix);
    return n <= length() && equalNoCase(c_str() + (length() - n), suffix ? suffix : "", static_cast<size_t>(n));
}

bool cString::compareNoCase(const char* text) const
{
    const int n = textLength(text);
    return n == length() && equalNoCase(c_str(), text ? text : "", static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------------------
// Wildcard matching

namespace {

enum class Kind : unsigned char { Literal, Any, Star, LineStart, LineEnd };

struct Element {
    Kind kind;
    char c;
};

struct Alternative {
    bool negated = false;
    std::vector<Element> elements;
};

inline bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Matches one alternative anywhere in a text.
class AlternativeMatcher {
public:
    AlternativeMatcher(const std::vector<Element>& elements, const char* text, int len)
        : el_(elements), m_(static_cast<int>(elements.size())), text_(text), len_(len)
    {
    }

    bool run()
    {
        int start = 0;
        for (;;) {
            int i = start;
            int k = 0;
            bool restart = false;
            while (k < m_ && !restart) {
                const Element& e = el_[static_cast<size_t>(k)];
                switch (e.kind) {
                case Kind::Literal:
                    if (i < len_ && text_[i] == e.c) {
                        ++i;
                        ++k;
                    } else {
                        // Line this element up with the next occurrence of its character.
                        const int j = nextChar(i, e.c);
                        if (j < 0)
                            return false;
                        start += j - i;
                        restart = true;
                    }
                    break;
                case Kind::Any:
                    if (i >= len_)
                        return false;
                    ++i;
                    ++k;
                    break;
                case Kind::LineStart:
                    if (!atLineStart(i))
                        return false;
                    ++k;
                    break;
                case Kind::LineEnd: {
                    const int after = consumeLineEnd(i);
                    if (after >= 0) {
                        i = after;
                        ++k;
                    } else {
                        start += nextLineEnd(i) - i;
                        restart = true;
                    }
                    break;
                }
                case Kind::Star:
                    return anchored(k, i);
                }
            }
            if (!restart)
                return true;
        }
    }

private:
    int nextChar(int from, char c) const
    {
        for (int j = from; j < len_; ++j) {
            if (text_[j] == c)
                return j;
        }
        return -1;
    }

    int nextLineEnd(int from) const
    {
        int j = from;
        while (j < len_ && !isLineBreak(text_[j]))
            ++j;
        return j;
    }

    bool atLineStart(int i) const
    {
        return i == 0 || isLineBreak(text_[i - 1]);
    }

    // Position after a line end at i, or -1 when there is none.
    int consumeLineEnd(int i) const
    {
        if (i >= len_)
            return i;
        if (text_[i] == '\n')
            return i + 1;
        if (text_[i] == '\r')
            return (i + 1 < len_ && text_[i + 1] == '\n') ? i + 2 : i + 1;
        return -1;
    }

    // Elements k.. must match at exactly position p; the text after them is not examined.
    bool anchored(int k, int p)
    {
        while (k < m_) {
            const Element& e = el_[static_cast<size_t>(k)];
            switch (e.kind) {
            case Kind::Literal:
                if (p >= len_ || text_[p] != e.c)
                    return false;
                ++p;
                ++k;
                break;
            case Kind::Any:
                if (p >= len_)
                    return false;
                ++p;
                ++k;
                break;
            case Kind::LineStart:
                if (!atLineStart(p))
                    return false;
                ++k;
                break;
            case Kind::LineEnd: {
                const int after = consumeLineEnd(p);
                if (after < 0)
                    return false;
                p = after;
                ++k;
                break;
            }
            case Kind::Star: {
                while (k < m_ && el_[static_cast<size_t>(k)].kind == Kind::Star)
                    ++k;
                if (k == m_)
                    return true;
                // Shortest run first; remember failed (element, position) pairs so that
                // patterns with many stars stay linear in the text length.
                for (int q = p; q <= len_; ++q) {
                    if (failed(k, q))
                        continue;
                    if (anchored(k, q))
                        return true;
                    markFailed(k, q);
                }
                return false;
            }
            }
        }
        return true;
    }

    bool failed(int k, int q) const
    {
        return !failed_.empty() && failed_[index(k, q)];
    }

    void markFailed(int k, int q)
    {
        if (failed_.empty())
            failed_.assign(static_cast<size_t>(m_ + 1) * static_cast<size_t>(len_ + 1), false);
        failed_[index(k, q)] = true;
    }

    size_t index(int k, int q) const
    {
        return static_cast<size_t>(k) * static_cast<size_t>(len_ + 1) + static_cast<size_t>(q);
    }

    const std::vector<Element>& el_;
    int m_;
    const char* text_;
    int len_;
    std::vector<bool> failed_;
};

std::vector<Alternative> parsePattern(const char* p)
{
    std::vector<Alternative> alternatives;
    alternatives.emplace_back();
    bool atStart = true;
    while (*p) {
        Alternative& alt = alternatives.back();
        const char c = *p++;
        if (atStart && c == '~') {
            alt.negated = true;
            atStart = false;
            continue;
        }
        atStart = false;
        switch (c) {
        case '|':
            alternatives.emplace_back();
            atStart = true;
            break;
        case '*':
            alt.elements.push_back({Kind::Star, 0});
            break;
        case '?':
            alt.elements.push_back({Kind::Any, 0});
            break;
        case '^':
            alt.elements.push_back({Kind::LineStart, 0});
            break;
        case '$':
            alt.elements.push_back({Kind::LineEnd, 0});
            break;
        case '\\': {
            if (*p == '\0') {
                alt.elements.push_back({Kind::Literal, '\\'});
                break;
            }
            char e = *p++;
            if (e == 't')
                e = '\t';
            else if (e == 'r')
                e = '\r';
            else if (e == 'n')
                e = '\n';
            alt.elements.push_back({Kind::Literal, e});
            break;
        }
        default:
            alt.elements.push_back({Kind::Literal, c});
            break;
        }
    }
    return alternatives;
}

} // namespace

bool cString::matches(const char* pattern) const
{
    if (!pattern)
        return false;
    bool negateAll = false;
    if (*pattern == '!') {
        negateAll = true;
        ++pattern;
    }
    bool result = false;
    if (*pattern) {
        for (const Alternative& alt : parsePattern(pattern)) {
            AlternativeMatcher matcher(alt.elements, c_str(), length());
            if (matcher.run() != alt.negated) {
                result = true;
                break;
            }
        }
    }
    return result != negateAll;
}
