// The grammar-file scanner and parser: tokens and their values and lines, the grouping of
// operators, the order in which alternatives and attributes arrive, and error recovery.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VrxGrammarTestSupport.h"
#include "classifier/fenwar/Random.h"
#include "classifier/vrx/Deriver.h"
#include "classifier/vrx/GrammarParser.h"
#include "classifier/vrx/Scanner.h"
#include "classifier/vrx/VrxException.h"

using namespace vrx_test;
using Vrx::Token;

namespace {

struct Scanned {
    Token token;
    std::string value;
    int line;
};

std::vector<Scanned> scanAll(const std::string& text, int extraEndCalls = 0)
{
    MemoryFile input(text);
    Vrx::Scanner* scanner = nullptr;
    EXPECT_EQ(Vrx::Scanner::create(&scanner), 0);
    Vrx::Scanner::setInput(input.file, scanner);
    std::vector<Scanned> out;
    for (;;) {
        Vrx::TokenValue value{};
        Vrx::TokenLocation where;
        const auto token = static_cast<Token>(Vrx::Scanner::nextToken(&value, &where, scanner));
        if (token == Token::EndOfInput)
            break;
        std::string v;
        switch (token) {
        case Token::INTNUM:
        case Token::BOOLEANVAL: v = std::to_string(value.integer); break;
        case Token::DOUBLENUM: v = std::to_string(value.real); break;
        case Token::FLOATNUM: v = std::to_string(value.single); break;
        case Token::STRING:
        case Token::VARIABLE: v = value.text; std::free(value.text); break;
        default: break;
        }
        out.push_back({token, v, where.firstLine});
    }
    for (int i = 0; i < extraEndCalls; ++i) {
        Vrx::TokenValue value{};
        Vrx::TokenLocation where;
        EXPECT_EQ(Vrx::Scanner::nextToken(&value, &where, scanner), 0);
    }
    Vrx::Scanner::destroy(scanner);
    return out;
}

std::vector<Token> tokensOf(const std::string& text)
{
    std::vector<Token> r;
    for (const auto& s : scanAll(text))
        r.push_back(s.token);
    return r;
}

struct ParseRun {
    int code;
    Vrx::GrammarParseContext context;
    ~ParseRun() { delete context.result; }
};

void runParser(const std::string& text, ParseRun& run)
{
    MemoryFile input(text);
    Vrx::Scanner::create(&run.context.scanner);
    Vrx::Scanner::setInput(input.file, run.context.scanner);
    run.code = Vrx::runGrammarParser(&run.context);
    Vrx::Scanner::destroy(run.context.scanner);
    run.context.scanner = nullptr;
}

std::string failureOf(const std::string& text)
{
    try {
        parseText(text);
    } catch (const Vrx::VrxException& e) {
        return e.what();
    }
    return "(accepted)";
}

} // namespace

TEST(VrxScanner, TokenTable)
{
    struct Case {
        const char* text;
        std::vector<Token> tokens;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"x-1", {Token::VARIABLE, Token::INTNUM}, {"x", "-1"}},
        {"x - 1", {Token::VARIABLE, Token::SUBTRACT, Token::INTNUM}, {"x", "", "1"}},
        {"--5.5", {Token::SUBTRACT, Token::DOUBLENUM}, {"", "-5.500000"}},
        {"-->", {Token::SUBTRACT, Token::PRODASSIGN}, {"", ""}},
        {"....", {Token::LDOTS, Token::DOT}, {"", ""}},
        {".25", {Token::DOUBLENUM, Token::INTNUM}, {"0.200000", "5"}},
        {"1e5", {Token::INTNUM, Token::VARIABLE}, {"1", "e5"}},
        {"5.f", {Token::FLOATNUM}, {"5.000000"}},
        {"-.5", {Token::DOUBLENUM}, {"-0.500000"}},
        {"5f", {Token::INTNUM, Token::VARIABLE}, {"5", "f"}},
        {"|||", {Token::OR, Token::PIPE}, {"", ""}},
        {"@@@", {Token::ATAT, Token::ATSYM}, {"", ""}},
        {"!==", {Token::NOTEQUALS, Token::ASSIGN}, {"", ""}},
        {"iffy if True true", {Token::VARIABLE, Token::IF, Token::VARIABLE, Token::BOOLEANVAL}, {"iffy", "", "True", "1"}},
        {"'a' \"\" 9x", {Token::STRING, Token::STRING, Token::INTNUM, Token::VARIABLE}, {"a", "", "9", "x"}},
        {"a # c -> d", {Token::VARIABLE}, {"a"}},
    };
    for (const Case& c : cases) {
        const auto scanned = scanAll(c.text);
        ASSERT_EQ(scanned.size(), c.tokens.size()) << c.text;
        for (size_t i = 0; i < scanned.size(); ++i) {
            EXPECT_EQ(scanned[i].token, c.tokens[i]) << c.text << " #" << i;
            EXPECT_EQ(scanned[i].value, c.values[i]) << c.text << " #" << i;
        }
    }
}

TEST(VrxScanner, LinesStrayBytesAndEndOfInput)
{
    const auto scanned = scanAll("a\n\"two\nlines\" ? b # note\nc");
    ASSERT_EQ(scanned.size(), 4u);
    EXPECT_EQ(scanned[0].line, 1);
    EXPECT_EQ(scanned[1].value, "two\nlines");
    EXPECT_EQ(scanned[1].line, 3); // the closing quote's line
    EXPECT_EQ(scanned[2].line, 3);
    EXPECT_EQ(scanned[3].line, 4);
    EXPECT_TRUE(scanAll("", 3).empty());
    // An opening quote that cannot start a literal is skipped, and so is an unclosed one.
    EXPECT_EQ(tokensOf("'e' \"open"), (std::vector<Token>{Token::VARIABLE, Token::VARIABLE}));
}

TEST(VrxScanner, StrayBytesAreSkippedWithoutReachingStandardOutput)
{
    // Standard output belongs to the program that reads the grammar; a stray byte of the file
    // is dropped, not passed on there.
    testing::internal::CaptureStdout();
    const auto tokens = tokensOf(std::string("p -> x? \\ ` \x01 \xff 'e' \"open\0", 26));
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tokens, (std::vector<Token>{Token::VARIABLE, Token::PRODASSIGN, Token::VARIABLE, Token::VARIABLE,
                                          Token::VARIABLE}));
    EXPECT_EQ(written, "");
}

TEST(VrxScanner, TheTraceReportsEveryBufferEndAndNulTheMatchLooksAt)
{
    const std::string end = "--(end of buffer or a NUL)\n";
    struct Case {
        std::string text;
        std::string trace;
    };
    const Case cases[] = {
        // The empty buffer at the start, the end seen after the token, and the end again.
        {"a", end + end + "--accepting rule at line 38 (\"a\")\n" + end + "--EOF (start condition 0)\n"},
        // A NUL ends a token, then falls to the default rule by itself.
        {std::string("a\0b", 3), end + end + "--accepting rule at line 38 (\"a\")\n" + end +
                                      "--accepting default rule (\"\")\n" + end +
                                      "--accepting rule at line 38 (\"b\")\n" + end + "--EOF (start condition 0)\n"},
    };
    for (const Case& c : cases) {
        MemoryFile input(c.text);
        Vrx::Scanner* scanner = nullptr;
        ASSERT_EQ(Vrx::Scanner::create(&scanner), 0);
        Vrx::Scanner::setInput(input.file, scanner);
        Vrx::Scanner::setTrace(1, scanner);
        testing::internal::CaptureStderr();
        Vrx::TokenValue value{};
        Vrx::TokenLocation where;
        while (Vrx::Scanner::nextToken(&value, &where, scanner) != 0)
            std::free(value.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace) << c.text.size();
        Vrx::Scanner::destroy(scanner);
    }
}

TEST(VrxScanner, ANulInADoubleQuotedLiteralIsReportedAndEndsItsText)
{
    // The literal's text is taken as a C text: it ends at the NUL, and its last character before
    // the NUL goes with the closing quote.
    MemoryFile input(std::string("\"ab\0cd\" x", 10));
    Vrx::Scanner* scanner = nullptr;
    ASSERT_EQ(Vrx::Scanner::create(&scanner), 0);
    Vrx::Scanner::setInput(input.file, scanner);
    Vrx::Scanner::setTrace(1, scanner);
    testing::internal::CaptureStderr();
    Vrx::TokenValue value{};
    Vrx::TokenLocation where;
    ASSERT_EQ(static_cast<Token>(Vrx::Scanner::nextToken(&value, &where, scanner)), Token::STRING);
    const std::string traced = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(value.text, "a");
    std::free(value.text);
    // The empty buffer at the start and the NUL inside the literal.
    EXPECT_EQ(traced, "--(end of buffer or a NUL)\n--(end of buffer or a NUL)\n"
                      "--accepting rule at line 40 (\"\"ab\")\n");
    ASSERT_EQ(static_cast<Token>(Vrx::Scanner::nextToken(&value, &where, scanner)), Token::VARIABLE);
    EXPECT_STREQ(value.text, "x");
    std::free(value.text);
    Vrx::Scanner::destroy(scanner);
}

TEST(VrxScanner, TokenLongerThanTheBufferIsReadWhole)
{
    const std::string name(40000, 'q');
    const auto scanned = scanAll("a " + name + " \"" + std::string(20000, 'z') + "\"");
    ASSERT_EQ(scanned.size(), 3u);
    EXPECT_EQ(scanned[1].value, name);
    EXPECT_EQ(scanned[2].value.size(), 20000u);
}

TEST(VrxScanner, ReadErrorRaisesInsteadOfEndingTheProcess)
{
    FILE* writeOnly = std::fopen("/dev/null", "w");
    ASSERT_NE(writeOnly, nullptr);
    try {
        Vrx::Grammar::parse(writeOnly, nullptr, false);
        ADD_FAILURE() << "no exception";
    } catch (const Vrx::VrxException& e) {
        EXPECT_NE(std::string(e.what()).find("input in flex scanner failed"), std::string::npos);
    }
    std::fclose(writeOnly);
    EXPECT_THROW(Vrx::Grammar::parse(nullptr, nullptr, false), Vrx::VrxException);
}

TEST(VrxGrammarParser, OperatorGrouping)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a - b + c", "_sub(a, _add(b, c))"},
        {"a / b * c", "_div(a, _mul(b, c))"},
        {"!a == b", "_eq(_not(a), b)"},
        {"!a + b", "_not(_add(a, b))"},
        {"a > b < c", "_gt(a, _lt(b, c))"},
        {"x + a = b", "_add(x, _set(a, b))"},
        {"@x + 1", "_add(@x, 1)"},
        {"if (a) : if (b) : x else : y", "if(a, if(b, x, y), progn)"},
        {"f(1.5, \"s\", true, v[2])", "f(1.5, \"s\", true, _at(v, 2))"},
        {"[1:(n + 1):3]", "_rand(1, _add(n, 1), 3)"},
        {"[*]", "_rand"},
        {"{ a, (b) }", "progn(a, (b))"},
    };
    for (const auto& [expr, printed] : cases) {
        auto g = parseText("p -> " + expr);
        EXPECT_EQ(bodyText(*g, "p"), printed) << expr;
    }
    auto g = parseText("p -> x + a = b");
    const Vrx::RuleNode* set = g->getProduction("p")->ruleAt(0)->rightHandSide()->child(0)->child(1);
    EXPECT_EQ(set->child(0)->child(0)->kind(), Vrx::RuleNode::String);
    EXPECT_EQ(parseText("p -> 1.1f")->getProduction("p")->ruleAt(0)->rightHandSide()->value()->typeCode(), 1);
    EXPECT_EQ(bodyText(*parseText("p -> 1.1f"), "p"), "1.1");
    auto number = [](const std::string& text) {
        auto g = parseText("p -> " + text);
        return static_cast<const Vrx::NumberValue*>(g->getProduction("p")->ruleAt(0)->rightHandSide()->value())->getNumber();
    };
    EXPECT_EQ(number("1.1f"), 1.10000002384185791015625);
    EXPECT_EQ(number("1.1"), 1.1);
    EXPECT_EQ(number("7"), 7.0);
    EXPECT_EQ(number("-1"), -1.0);
}

TEST(VrxGrammarParser, OrderOfProductionsRulesAndAttributes)
{
    auto g = parseText("p -> a | b | c\nq -> x {w: 1, w: 2, wt: 2, if: c}\neager r -> a | b\n"
                       "fun f(a, b) { a, b }\ns(...) -> y");
    ASSERT_EQ(g->productionCount(), 5u);
    EXPECT_EQ(g->productionAt(0)->getName(), "s");
    EXPECT_EQ(g->productionAt(4)->getName(), "p");
    const Vrx::Production* p = g->getProduction("p");
    ASSERT_EQ(p->ruleCount(), 3u);
    EXPECT_EQ(bodyText(*g, "p", 0), "c");
    EXPECT_EQ(bodyText(*g, "p", 2), "a");
    EXPECT_EQ(g->getProduction("q")->ruleAt(0)->printed(), "x {if: @c, w: @1, wt: @2}");
    EXPECT_EQ(bodyText(*g, "r", 0), "@b");
    EXPECT_EQ(bodyText(*g, "r", 1), "@a");
    const Vrx::Production* f = g->getProduction("f");
    EXPECT_TRUE(f->isFunction());
    ASSERT_EQ(f->argumentCount(), 2u);
    EXPECT_EQ(f->argumentName(1), "b");
    EXPECT_EQ(bodyText(*g, "f"), "progn(a, b)");
    EXPECT_EQ(g->getProduction("s")->argumentCount(), 0u);
    EXPECT_FALSE(g->getProduction("p")->isFunction());
}

TEST(VrxGrammarParser, RecoveryAndFailures)
{
    {
        ParseRun run;
        runParser("p ->\n f(x", run);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.context.errorCount, 1);
        ASSERT_EQ(run.context.errorLines.size(), 1u);
        EXPECT_EQ(run.context.errorLines[0], 2);
        EXPECT_EQ(run.context.errorMessages[0], "Expected ')' to end production/function invocation");
        ASSERT_NE(run.context.result, nullptr);
        EXPECT_EQ(bodyText(*run.context.result, "p"), "f(x)");
    }
    {
        ParseRun run;
        runParser("p -> f(a + + b)", run);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.context.errorCount, 0);
        EXPECT_TRUE(run.context.errorMessages.empty());
    }
    for (const char* text : {"", "  # only a comment\n", "p -> a; q -> c", "p -> x-1", "p -> - x", "p -> [x]",
                             "p -> v[i][j]", "p -> a && b", "p -> a.b", "p -> @@x", "p -> f(x y)", "p -> x {1: 2}",
                             "p -> a & b", "p -> 3-4"}) {
        const std::string report = failureOf(text);
        EXPECT_NE(report, "(accepted)") << text;
        if (std::string(text) != "p -> f(x y)") {
            EXPECT_EQ(report, "Exception Contents\n------------------\n0: Syntax error.\n") << text;
        }
    }
    // Two error-rule errors in one exception, in order, each with its line.
    try {
        parseText("p(x -> y\nq ->\n\n [1:2");
        ADD_FAILURE() << "accepted";
    } catch (const Vrx::VrxException& e) {
        ASSERT_EQ(e.getLines(), (std::vector<int32_t>{1, 4}));
        EXPECT_EQ(e.getMessages()[0], "')' expected after a production's argument list.");
        EXPECT_EQ(e.getMessages()[1], "']' expected to close randomizer.\n");
    }
    {
        // The production is built from what was read before the missing bracket.
        ParseRun run;
        runParser("p(x -> y", run);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.context.errorCount, 1);
        ASSERT_NE(run.context.result, nullptr);
        const Vrx::Production* p = run.context.result->getProduction("p");
        ASSERT_EQ(p->argumentCount(), 1u);
        EXPECT_EQ(p->argumentName(0), "x");
        EXPECT_EQ(bodyText(*run.context.result, "p"), "y");
    }
    int status = 7;
    vrx_test::MemoryFile input("p -> a");
    std::unique_ptr<Vrx::Grammar> g(Vrx::Grammar::parse(input.file, &status, false));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::ftell(input.file), 6); // still open
}

TEST(VrxGrammarParser, TheErrorHookRecordsEveryTextButTheParsersGenericOne)
{
    Vrx::GrammarParseContext context;
    const struct {
        int line;
        const char* message;
        bool recorded;
    } reports[] = {
        {3, "syntax error", false}, {4, "Syntax error.", true}, {5, "", true},
        {6, "']' expected to close randomizer.\n", true}, {7, "syntax error ", true},
    };
    std::vector<int32_t> lines;
    std::vector<std::string> messages;
    for (const auto& r : reports) {
        context.errorLine = r.line;
        Vrx::reportParseError(&context, r.message);
        Vrx::reportParseError(nullptr, r.message);
        if (r.recorded) {
            lines.push_back(r.line);
            messages.push_back(r.message);
        }
    }
    EXPECT_EQ(context.errorLines, lines);
    EXPECT_EQ(context.errorMessages, messages);
    EXPECT_EQ(context.errorCount, 0); // counting is the parser's
    EXPECT_EQ(std::string(Vrx::VrxException(context.errorMessages, context.errorLines).what()),
              "Exception Contents\n------------------\n4: Syntax error.\n5: \n"
              "6: ']' expected to close randomizer.\n\n7: syntax error \n");
}

TEST(VrxGrammarParser, DeepNestingStopsWithStackOverflow)
{
    const std::string text = "p -> " + std::string(12000, '(') + "a" + std::string(12000, ')');
    ParseRun run;
    runParser(text, run);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.context.failure, "parser stack overflow");
    EXPECT_TRUE(run.context.errorMessages.empty());
    EXPECT_EQ(failureOf(text), "Exception Contents\n------------------\n0: Syntax error.\n");
    // A nesting that fits is parsed.
    const std::string fits = "p -> " + std::string(3000, '(') + "a" + std::string(3000, ')');
    EXPECT_NE(parseText(fits), nullptr);
}

TEST(VrxGrammarParser, TraceGoesToStandardErrorAndIsSwitchedOffAgain)
{
    testing::internal::CaptureStderr();
    {
        vrx_test::MemoryFile input("p -> a");
        std::unique_ptr<Vrx::Grammar>(Vrx::Grammar::parse(input.file, nullptr, true));
    }
    const std::string traced = testing::internal::GetCapturedStderr();
    EXPECT_NE(traced.find("Starting parse"), std::string::npos);
    EXPECT_NE(traced.find("--accepting rule at line"), std::string::npos);
    testing::internal::CaptureStderr();
    parseText("p -> a");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VrxGrammarParser, TraceLinesTakeTheParsersOwnForm)
{
    auto traceOf = [](const std::string& text) {
        ParseRun run;
        run.context.trace = 1;
        testing::internal::CaptureStderr();
        runParser(text, run);
        Vrx::setGrammarParseTrace(false);
        return testing::internal::GetCapturedStderr();
    };
    auto count = [](const std::string& text, const std::string& piece) {
        size_t n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    };
    const std::string accepted = traceOf("p -> a");
    EXPECT_EQ(accepted.rfind("Starting parse\nEntering state 0\n", 0), 0u) << accepted;
    EXPECT_NE(accepted.find("Reading a token: Next token is token VARIABLE ()\n"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("Next token is token VARIABLE ()\nShifting token VARIABLE, Entering state "), std::string::npos)
        << accepted;
    EXPECT_NE(accepted.find("Shifting token $end, Entering state "), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("Reading a token: Now at end of input.\n"), std::string::npos) << accepted;
    // A reduction names the rule and its symbols on one line; the stack after the pop follows,
    // then the state the reduction goes to.
    EXPECT_TRUE(std::regex_search(accepted, std::regex("Reducing stack by rule 42 \\(line [0-9]+\\), VARIABLE -> variable\n"
                                                        "Stack now 0( [0-9]+)*\nEntering state [0-9]+\n")))
        << accepted;
    EXPECT_TRUE(std::regex_search(accepted, std::regex("Reducing stack by rule 13 \\(line [0-9]+\\), -> production_modifiers\n"
                                                        "Stack now 0\nEntering state [0-9]+\n")))
        << accepted;
    EXPECT_EQ(count(accepted, "Stack now"), count(accepted, "Reducing stack"));
    for (const char* foreign : {"$$", "   $", "Cleanup", ": )", "\"end of file\"", "Reading a token\n"})
        EXPECT_EQ(accepted.find(foreign), std::string::npos) << foreign << "\n" << accepted;

    const std::string recovered = traceOf("p -> f(x y)");
    EXPECT_NE(recovered.find("Shifting error token, Entering state "), std::string::npos) << recovered;
    EXPECT_TRUE(std::regex_search(recovered, std::regex("Error: popping (token|nterm) [a-z_A-Z]+ \\(\\)\nStack now( [0-9]+)+\n")))
        << recovered;
    EXPECT_EQ(count(recovered, "Stack now"), count(recovered, "Reducing stack") + count(recovered, "Error: popping"));
    EXPECT_EQ(recovered.find("Cleanup"), std::string::npos) << recovered;
}

TEST(VrxGrammarParser, RandomTokenSoupParsesOrRaisesAndNeverBreaks)
{
    Fenwar::Random random(2024);
    Fenwar::Random::global().seed(2024);
    const char* pieces[] = {"p", "q", "->", "(", ")", "[", "]", ":", "|", "{", "}", ",", "1", "2.5", "x",
                            "@", "if", "else", "fun", "...", "+", "*", "=", "\"s\"", "wt", "eager", "\n"};
    const unsigned n = sizeof pieces / sizeof pieces[0];
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = round % 2 ? "p -> " : "";
        const unsigned length = 1 + random.nextInt(25);
        for (unsigned i = 0; i < length; ++i) {
            text += pieces[random.nextInt(n)];
            text += ' ';
        }
        try {
            auto g = parseText(text);
            ASSERT_NE(g, nullptr);
            EXPECT_GT(g->productionCount(), 0u);
            ++accepted;
            // Whatever was accepted derives into a program or raises; the scopes come back even.
            Vrx::Environment environment;
            std::unique_ptr<Vrx::Deriver> deriver;
            try {
                deriver = std::make_unique<Vrx::Deriver>(*g, environment);
            } catch (const Vrx::VrxException&) {
                EXPECT_EQ(environment.scopeDepth(), 0u);
                continue;
            }
            for (unsigned i = 0; i < g->productionCount(); ++i) {
                try {
                    std::unique_ptr<Vrx::Graph>(deriver->derive(g->productionAt(i)->getName()));
                } catch (const Vrx::VrxException&) {
                }
                EXPECT_EQ(environment.scopeDepth(), 0u) << text;
            }
        } catch (const Vrx::VrxException& e) {
            EXPECT_FALSE(e.getMessages().empty()) << text;
        }
    }
    EXPECT_GT(accepted, 0);
}
