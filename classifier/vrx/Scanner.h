#pragma once
// The scanner of grammar files: splits the text of a `.vrx` file into the tokens of the grammar
// parser, with their values and the line on which each token ends. One scanner per parse; it
// keeps no global state. Errors of the input (a failed read, no memory for a long token) are
// raised as VrxException instead of ending the process. Bytes that start no token are skipped;
// only the scanner's trace, on standard error, shows them.
#include <cstdint>
#include <cstdio>
#include <string>

namespace Vrx {

enum class Token : int {
    EndOfInput = 0,
    LCURLY = 258, RCURLY, PIPE, OR, AND, LPAREN, RPAREN, SEMI, EQUALS, DOLLAR, ASSIGN, COMMA,
    NEGATE, COLON, DOT, LBRACK, RBRACK, REF, TILDA, CARAT, ATSYM, ATAT, GREATER, GREATEREQ,
    LESS, LESSEQ, COMPLEMENT, ADD, SUBTRACT, DIVIDE, MULTIPLY, MOD, EAGER, FUN, IF, FOR, ELSE,
    WHILE, PRODASSIGN, LDOTS, BOOLEANVAL, INTNUM, DOUBLENUM, FLOATNUM, STRING, VARIABLE, XOR,
    NOTEQUALS,
};
static_assert(static_cast<int>(Token::NOTEQUALS) == 305);

// The value that comes with a token: BOOLEANVAL and INTNUM fill integer, DOUBLENUM real,
// FLOATNUM single; STRING and VARIABLE a text from malloc that the receiver frees.
union TokenValue {
    int32_t integer;
    double real;
    float single;
    char* text;
};
static_assert(sizeof(TokenValue) == 8);

struct TokenLocation {
    int32_t firstLine = 0;
    int32_t firstColumn = 0;
    int32_t lastLine = 0;
    int32_t lastColumn = 0;
};

class Scanner {
public:
    // 0 and a new scanner in *out; 1 with errno EINVAL (no out) or ENOMEM.
    static int create(Scanner** out);
    static void setInput(FILE* stream, Scanner* scanner);
    static void setTrace(int flag, Scanner* scanner);
    // The next token's code (0 at the end of input, again on every later call); the value and
    // the first line of the location are filled.
    static int nextToken(TokenValue* value, TokenLocation* location, Scanner* scanner);
    static int destroy(Scanner* scanner);
    // Re-reads from the stream's current position; the line number stays.
    static void restart(FILE* stream, Scanner* scanner);
    // One grammar file is one input: no further input to switch to.
    static int atEndOfInput(Scanner*) { return 1; }
    // A malloc copy of the text without its first and last characters.
    static char* unquote(const char* text);

    static constexpr size_t kBufferSize = 16384;
    static constexpr size_t kReadSize = 8192;

private:
    Scanner() = default;

    int scan(TokenValue* value, TokenLocation* location);
    // Makes sure the character at position + offset is held, reading more when needed; false
    // at the end of the input.
    bool have(size_t offset);
    // The character at position + offset, -1 at the end of the input.
    int peek(size_t offset);
    void trace(int rule, size_t length);
    int finish(int rule, size_t length, Token token, TokenLocation* location);
    int number(TokenValue* value, TokenLocation* location);

    FILE* input = nullptr;
    std::string held;
    size_t position = 0;
    size_t dropped = 0;                   // characters read and given up before `held`
    size_t tracedAt = std::string::npos;  // where the current match last reported a buffer end
    bool atEnd = false;
    bool initialised = false;
    bool traceOn = false;
    int32_t line = 1;
};

} // namespace Vrx
