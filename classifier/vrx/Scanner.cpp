/*
 * Turns a stream of bytes into grammar tokens. nextToken() hands over to scan(), which picks a
 * branch by the first character, measures the token with peek(), fills the value and ends in
 * finish(); blanks, newlines and comments go round the loop instead. peek() relies on have(),
 * which reads blocks into `held`, where `position` marks the start of the current token until its
 * match is complete. `line` has to be raised before finish() is called, because the location takes
 * it there.
 */
#include "classifier/vrx/Scanner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <charconv>
#include "classifier/vrx/VrxException.h"

namespace Vrx {

namespace {

// Plain ASCII ranges keep these tests independent of the locale and let them take the -1 that
// peek() gives at the end of the input, which belongs to no class.
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isIdentifierStart(int c) { return isLetter(c) || c == '_'; }
bool isIdentifierPart(int c) { return isIdentifierStart(c) || isDigit(c); }

// The characters that cannot stand inside a single-quoted literal.
bool refusedInQuote(int c) { return c == 0 || std::strchr("egilnoqstu{}", c) != nullptr; }

// malloc rather than new, because the receiver releases the text with free.
char* copyText(const char* begin, size_t length)
{
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (!text)
        throw VrxException(0, "out of dynamic memory in yy_create_buffer()");
    std::memcpy(text, begin, length);
    text[length] = '\0';
    return text;
}

struct Keyword {
    const char* text;
    int rule;
    Token token;
};
const Keyword keywords[] = {
    {"true", 2, Token::BOOLEANVAL}, {"false", 3, Token::BOOLEANVAL}, {"for", 5, Token::FOR},
    {"else", 6, Token::ELSE},       {"while", 7, Token::WHILE},      {"if", 8, Token::IF},
    {"fun", 9, Token::FUN},         {"eager", 10, Token::EAGER},
};

struct Operator {
    const char* text;
    int rule;
    Token token;
};
// Longer texts first, so that the longest match wins.
const Operator operators[] = {
    {"...", 4, Token::LDOTS},   {"->", 12, Token::PRODASSIGN}, {"||", 15, Token::OR},
    {"@@", 19, Token::ATAT},    {"<=", 31, Token::LESSEQ},     {">=", 32, Token::GREATEREQ},
    {"==", 44, Token::EQUALS},  {"!=", 46, Token::NOTEQUALS},  {":", 11, Token::COLON},
    {"*", 13, Token::MULTIPLY}, {"|", 14, Token::PIPE},        {"~", 16, Token::TILDA},
    {"^", 17, Token::CARAT},    {",", 18, Token::COMMA},       {"@", 20, Token::ATSYM},
    {"(", 21, Token::LPAREN},   {")", 22, Token::RPAREN},      {".", 23, Token::DOT},
    {"[", 24, Token::LBRACK},   {"]", 25, Token::RBRACK},      {"&", 26, Token::REF},
    {";", 27, Token::SEMI},     {"{", 28, Token::LCURLY},      {"}", 29, Token::RCURLY},
    {"<", 30, Token::LESS},     {">", 33, Token::GREATER},     {"+", 34, Token::ADD},
    {"-", 35, Token::SUBTRACT}, {"/", 36, Token::DIVIDE},      {"%", 37, Token::MOD},
    {"$", 43, Token::DOLLAR},   {"=", 45, Token::ASSIGN},      {"!", 47, Token::COMPLEMENT},
};

} // namespace

int Scanner::create(Scanner** out)
{
    if (!out) {
        errno = EINVAL;
        return 1;
    }
    try {
        *out = new Scanner();
    } catch (const std::bad_alloc&) {
        *out = nullptr;
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

// Changes the stream only: characters already held are still scanned first, unlike after
// restart(), which discards them.
void Scanner::setInput(FILE* stream, Scanner* scanner) { scanner->input = stream; }

void Scanner::setTrace(int flag, Scanner* scanner) { scanner->traceOn = flag != 0; }

int Scanner::destroy(Scanner* scanner)
{
    delete scanner;
    return 0;
}

// Clearing `atEnd` is what lets a scanner that has reached the end read again.
void Scanner::restart(FILE* stream, Scanner* scanner)
{
    scanner->held.clear();
    scanner->position = 0;
    scanner->input = stream;
    scanner->atEnd = false;
}

char* Scanner::unquote(const char* text)
{
    const size_t length = std::strlen(text);
    // For "ab" with its quotes the length is 4, so 2 characters are copied from index 1; a text of
    // one character or none gives an empty copy.
    return copyText(text + (length > 0 ? 1 : 0), length >= 2 ? length - 2 : 0);
}

bool Scanner::have(size_t offset)
{
    while (position + offset >= held.size()) {
        if (atEnd || !input)
            return false;
        // Keep only the unfinished token, so the storage grows with the longest token only.
        if (position > 0 && position >= Scanner::kBufferSize) {
            // `dropped` grows by what `position` loses, so their sum still names the same place in
            // the stream: 0 + 20000 before the shift, 20000 + 0 after it.
            held.erase(0, position);
            dropped += position;
            position = 0;
        }
        char block[kReadSize];
        size_t got = 0;
        for (;;) {
            // A flag left by an earlier read would make ferror() report a failure that did not
            // happen in this one.
            clearerr(input);
            got = std::fread(block, 1, sizeof block, input);
            if (got > 0 || !std::ferror(input))
                break;
            if (errno != EINTR)
                throw VrxException(line, "input in flex scanner failed");
        }
        // Once set, `atEnd` holds until restart(): the stream is not asked again, so later calls
        // of nextToken() keep giving 0.
        if (got == 0) {
            if (atEndOfInput(this))
                atEnd = true;
            return false;
        }
        try {
            held.append(block, got);
        } catch (const std::bad_alloc&) {
            throw VrxException(line, "fatal error - scanner input buffer overflow");
        }
    }
    return true;
}

int Scanner::peek(size_t offset)
{
    const size_t at = position + offset;
    // The match looks at the end of what is held, or at a NUL: reported once for each place
    // a match looks at, as the end of a buffer is.
    if (traceOn && (at >= held.size() || held[at] == '\0') && dropped + at != tracedAt) {
        tracedAt = dropped + at;
        std::fputs("--(end of buffer or a NUL)\n", stderr);
    }
    return have(offset) ? static_cast<unsigned char>(held[at]) : -1;
}

// Has to run before `position` moves, since the matched text is cut from there. The number printed
// after "at line" is the rule's, not a line of the input.
void Scanner::trace(int rule, size_t length)
{
    if (!traceOn)
        return;
    std::string text = held.substr(position, length);
    std::fprintf(stderr, "--accepting rule at line %ld (\"%s\")\n", static_cast<long>(rule), text.c_str());
}

// `length` covers the whole token, quotes and suffix included. The value is already filled by the
// caller; of the location only the first line is set, and a null location is allowed.
int Scanner::finish(int rule, size_t length, Token token, TokenLocation* location)
{
    // The longest match has looked at the character after the token.
    peek(length);
    trace(rule, length);
    position += length;
    if (location)
        location->firstLine = line;
    return static_cast<int>(token);
}

int Scanner::nextToken(TokenValue* value, TokenLocation* location, Scanner* scanner)
{
    // stdin stands in only on the first call and only if no stream was set; a null stream given
    // later through restart() reads as the end of the input.
    if (!scanner->initialised) {
        scanner->initialised = true;
        if (!scanner->input)
            scanner->input = stdin;
    }
    return scanner->scan(value, location);
}

// Expects scan() to have seen that a number starts at `position`. "12" gives an INTNUM, "12." and
// "12.5" a DOUBLENUM, "12.5f" a FLOATNUM; "12f" is the INTNUM 12 followed by the VARIABLE f, as
// the suffix counts only after a point.
int Scanner::number(TokenValue* value, TokenLocation* location)
{
    size_t n = 0;
    if (peek(0) == '-')
        n = 1;
    bool real = false;
    if (isDigit(peek(n))) {
        while (isDigit(peek(n)))
            ++n;
        if (peek(n) == '.') {
            real = true;
            ++n;
            while (isDigit(peek(n)))
                ++n;
        }
    } else {
        // A point and exactly one digit.
        n += 2;
        // "-.5" arrives here with n = 3. Of ".55" only ".5" is taken, and the last 5 becomes an
        // INTNUM of its own.
        real = true;
    }
    const std::string text = held.substr(position, n);
    if (!real) {
        value->integer = static_cast<int32_t>(std::atoi(text.c_str()));
        return finish(48, n, Token::INTNUM, location);
    }
    double number = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    if (peek(n) == 'f') {
        value->single = static_cast<float>(number);
        return finish(50, n + 1, Token::FLOATNUM, location);
    }
    value->real = number;
    return finish(49, n, Token::DOUBLENUM, location);
}

int Scanner::scan(TokenValue* value, TokenLocation* location)
{
    for (;;) {
        // Each match looks at its places afresh.
        tracedAt = std::string::npos;
        const int c = peek(0);
        if (c < 0) {
            if (traceOn)
                std::fputs("--EOF (start condition 0)\n", stderr);
            return static_cast<int>(Token::EndOfInput);
        }
        if (c == '#') {
            // The newline is left for its own branch below, which counts the line.
            size_t n = 1;
            while (peek(n) >= 0 && peek(n) != '\n')
                ++n;
            trace(1, n);
            position += n;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\b') {
            size_t n = 1;
            for (int d = peek(n); d == ' ' || d == '\t' || d == '\r' || d == '\b'; d = peek(n))
                ++n;
            trace(41, n);
            position += n;
            continue;
        }
        if (c == '\n') {
            peek(1);
            trace(42, 1);
            ++line;
            ++position;
            continue;
        }
        if (isIdentifierStart(c)) {
            size_t n = 1;
            while (isIdentifierPart(peek(n)))
                ++n;
            const std::string text = held.substr(position, n);
            // The whole identifier is compared, so "iffy" is a VARIABLE and not IF with a
            // remainder.
            for (const Keyword& k : keywords) {
                if (text == k.text) {
                    if (k.token == Token::BOOLEANVAL)
                        value->integer = text == "true" ? 1 : 0;
                    return finish(k.rule, n, k.token, location);
                }
            }
            value->text = copyText(text.data(), n);
            return finish(38, n, Token::VARIABLE, location);
        }
        // Tested before the operators, so a minus directly before a digit belongs to the number:
        // "3-1" gives 3 and -1, with no SUBTRACT between. "->" and "..." fail these tests and
        // reach the operator table.
        if (isDigit(c) || (c == '-' && isDigit(peek(1))) || (c == '-' && peek(1) == '.' && isDigit(peek(2)))
            || (c == '.' && isDigit(peek(1)) && !(peek(1) == '.')))
            return number(value, location);
        if (c == '\'') {
            const int inner = peek(1);
            // A refused character such as n sends the opening quote down to the end of the loop,
            // where it is skipped as a stray byte; the n then scans as a VARIABLE.
            if (inner >= 0 && !refusedInQuote(inner) && peek(2) == '\'') {
                if (inner == '\n')
                    ++line;
                value->text = unquote(held.substr(position, 3).c_str());
                return finish(39, 3, Token::STRING, location);
            }
        }
        // Without a closing quote the search runs to the end of the input; then the quote alone is
        // skipped and the text behind it is scanned as ordinary tokens.
        if (c == '"') {
            size_t n = 1;
            while (peek(n) >= 0 && peek(n) != '"')
                ++n;
            if (peek(n) == '"') {
                for (size_t i = 1; i < n; ++i)
                    if (held[position + i] == '\n')
                        ++line;
                // The literal's text as a C text, so a NUL in it ends it there.
                value->text = unquote(held.substr(position, n + 1).c_str());
                return finish(40, n + 1, Token::STRING, location);
            }
        }
        for (const Operator& op : operators) {
            const size_t length = std::strlen(op.text);
            bool match = true;
            for (size_t i = 0; i < length && match; ++i)
                match = peek(i) == static_cast<unsigned char>(op.text[i]);
            if (match)
                return finish(op.rule, length, op.token, location);
        }
        // Any other byte starts no token and is skipped. It is not echoed: standard output
        // belongs to the program that reads the grammar, and a stray byte of the file has no
        // place among what that program writes there.
        peek(1);
        if (traceOn) {
            const char text[2] = {static_cast<char>(c), '\0'};
            std::fprintf(stderr, "--accepting default rule (\"%s\")\n", text);
        }
        ++position;
    }
}

} // namespace Vrx
