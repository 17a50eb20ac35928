#pragma once
// The byte string of the image library: a growable, zero-terminated 8-bit text with
// printf-style formatting, 1-based searches and wildcard matching. Bytes are not interpreted
// (no code page); a zero byte ends the text. Numbers are always formatted in the "C" locale.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The body of a cString: the text buffer, its allocated size and the text length.
// The buffer grows to 2 x length + 1 bytes when a needed length reaches the capacity and
// never shrinks.
class cStringData {
public:
    static constexpr int32_t kInitialCapacity = 64;

    cStringData();
    ~cStringData();
    cStringData(const cStringData&) = delete;
    cStringData& operator=(const cStringData&) = delete;

    const char* text() const { return data_; }
    char* text() { return data_; }
    int32_t capacity() const { return capacity_; }
    int32_t length() const { return length_; }

    // Sets the length to `length` and grows the buffer when it no longer fits, keeping the
    // old text (up to its terminator). The caller writes the new characters and terminator.
    void grow(int32_t length);
    // Replaces the text (null counts as empty); with n >= 0 copies at most n characters.
    void assign(const char* text, int32_t n = -1);
    void append(const char* text, int32_t n = -1);
    // n copies of c; a zero character gives the empty text.
    void fill(char c, int32_t n);
    // The text a followed by b.
    void assignConcat(const char* a, const char* b);
    // Cuts the text to n characters (n <= length).
    void truncate(int32_t n);

private:
    char* data_;
    int32_t capacity_;
    int32_t length_;
};

class cString {
public:
    cString();
    cString(const char* text); // NOLINT: implicit like a C text
    cString(char c, int count);
    cString(const cString& other);
    cString(cString&& other) noexcept;
    cString(const char* a, const char* b);
    virtual ~cString();

    cString& operator=(const cString& other);
    cString& operator=(cString&& other) noexcept;
    cString& operator=(const char* text);

    int length() const { return body_->length(); }
    bool isEmpty() const { return body_->length() == 0; }
    const char* c_str() const { return body_->text(); }
    std::string_view view() const { return {body_->text(), static_cast<size_t>(body_->length())}; }
    std::string str() const { return std::string(view()); }
    int capacity() const { return body_->capacity(); }
    cStringData& body() { return *body_; }
    const cStringData& body() const { return *body_; }

    void assign(const char* text);
    void assign(const cString& other);
    // At most n characters of text (fewer when the text is shorter).
    void assign(const char* text, int n);
    void append(const char* text);
    void append(const cString& other);
    void append(char c);

    static cString concat(const cString& a, const char* b);
    static cString concat(const char* a, const cString& b);

    // Cut this string to its first / last n characters (n < 0 counts as 0) and return a copy.
    cString left(int n);
    cString right(int n);
    // Lower-cases this string in place (ASCII letters) and returns a copy.
    cString toLower();
    // Removes every blank, tab, carriage return and line feed in place, wherever it stands,
    // and returns a copy.
    cString stripWhitespace();
    // Cleans this string for an ini or description line and returns a copy: every byte at or
    // below the blank read as signed (control characters, the blank and 128 to 255) becomes a
    // blank, then leading and trailing blanks, tabs and line breaks go.
    cString clean();

    // 1-based positions; 0 means "not found".
    int find(int position, char c) const;
    int findLast(int position, char c) const;
    int findLast(int position, const char* text) const;
    // The character at a 1-based position; negative positions count from the end.
    char charAt(int position) const;

    int replaceChar(char from, char to);
    int replace(const char* pattern, const char* replacement);
    // One pass: at each step the earliest occurrence of any pattern (lowest index on a tie).
    int replaceAll(const char* const* patterns, const char* const* replacements, int n);

    // printf-style formatting. A result that begins with "%+" is appended without those two
    // characters; any other result replaces the string. Returns the formatted length.
    int format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int vformat(const char* fmt, va_list args);
    // Fixed-buffer formatting (same as vformatText).
    static int vformat(char* buffer, size_t size, const char* fmt, va_list args);

    bool operator==(const cString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const cString& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator<(const cString& other) const;

    bool startsWithNoCase(const char* prefix) const;
    bool endsWithNoCase(const char* suffix) const;
    bool compareNoCase(const char* text) const;

    // Wildcard test: "!" negates, "|" separates alternatives, "~" negates an alternative,
    // "*", "?", "^", "$" and backslash escapes inside an alternative, which matches anywhere.
    bool matches(const char* pattern) const;

private:
    cStringData* body_;
};

cString operator+(const cString& a, const char* b);
cString operator+(const char* a, const cString& b);
cString operator+(const cString& a, const cString& b);

// Formats at most size - 1 characters into buffer, always terminating it (when size > 0).
// Returns the characters written: size - 1 when the text was cut.
int formatText(char* buffer, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int vformatText(char* buffer, size_t size, const char* fmt, va_list args);
