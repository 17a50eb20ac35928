#pragma once
// The grammar-file parser's plumbing: the state of one parse, shared by the parse entry, the
// parser and its error hook.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "classifier/vrx/Grammar.h"
#include "classifier/vrx/Scanner.h"

namespace Vrx {

struct GrammarParseContext {
    // Set when the parser completes its start rule.
    Grammar* result = nullptr;
    int trace = 0;
    // Errors reported by the parser's error rules.
    int32_t errorCount = 0;
    int32_t errorLine = 0;
    Scanner* scanner = nullptr;
    std::vector<int32_t> errorLines;
    std::vector<std::string> errorMessages;
    // The parser's own last failure text ("parser stack overflow"), which is not recorded.
    std::string failure;
    // An error of the input raised while scanning; the parse ends and the entry raises it.
    std::exception_ptr inputError;
};
using ParseContext = GrammarParseContext;

// An attribute entry of a rule while the parser builds it.
struct AttributeEntry {
    std::string name;
    RuleNode* node = nullptr;
};

// 0 when the whole text was accepted, 1 after a syntax error no error rule caught, 2 when the
// parser's stacks would need more than 10,000 entries.
int runGrammarParser(GrammarParseContext* context);
int grammarParse(GrammarParseContext* context);
// The process-wide trace switch of the parser (1 on, 0 off); every parse sets it on entry and
// it keeps its value afterwards.
extern int& grammarParseTrace;
void setGrammarParseTrace(bool on);
// The parser's own error hook ("syntax error", "parser stack overflow"); it has no context and
// records nothing.
void grammarParseFailed(const char* message);
// Records the context's errorLine and the message; "syntax error" and a null context record
// nothing.
void reportGrammarError(GrammarParseContext* context, const char* message);
inline void reportParseError(GrammarParseContext* context, const char* message) { reportGrammarError(context, message); }

} // namespace Vrx
