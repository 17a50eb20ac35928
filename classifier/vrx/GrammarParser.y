/* The grammar of grammar files. Productions, alternatives and attribute entries are right
   recursive, so they reach their containers last-written first. */
%code requires {
#include <cstdint>
#include <string>
#include <vector>
#include "classifier/vrx/GrammarParser.h"
}

%code {
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The trace goes through traceWrite, which gives it the form of this system's parser trace:
// one line per reduction with its symbols, the stack printed after a reduction and after an
// error pop only, no locations, no clean-up lines.
namespace Vrx {
int traceWrite(FILE* stream, const char* format, ...);
}
#define YYFPRINTF ::Vrx::traceWrite
#define YYLOCATION_PRINT(File, Loc) ((void)0)

namespace {

using namespace Vrx;

int vrxgrammarlex(VRXGRAMMARSTYPE* value, VRXGRAMMARLTYPE* location, GrammarParseContext* context);
void vrxgrammarerror(VRXGRAMMARLTYPE* location, GrammarParseContext* context, const char* message);

RuleNode* call(const char* name, std::initializer_list<RuleNode*> arguments)
{
    auto* list = new RuleNode(RuleNode::ExpressionList);
    for (RuleNode* a : arguments)
        list->addChild(a);
    auto* node = new RuleNode(RuleNode::Invocation);
    node->setValue(new UnquotedStringValue(name));
    node->addChild(list);
    return node;
}

RuleNode* wrap(int kind, RuleNode* child)
{
    auto* node = new RuleNode(kind);
    node->addChild(child);
    return node;
}

// The name an Identifier node holds; the node is released.
std::string takeName(RuleNode* identifier)
{
    std::string name = identifier->name();
    delete identifier;
    return name;
}

void addArguments(Production* production, RuleNode* list)
{
    if (!list)
        return;
    for (unsigned i = 0; i < list->childCount(); ++i)
        production->addArgument(list->child(i)->name());
    delete list;
}

void report(GrammarParseContext* context, int line, const char* message)
{
    ++context->errorCount;
    context->errorLine = line;
    reportGrammarError(context, message);
}

} // namespace
}

%define api.pure full
%define api.prefix {vrxgrammar}
%define parse.trace
%locations
%param {Vrx::GrammarParseContext* context}

%union {
    int32_t integer;
    double real;
    float single;
    char* text;
    Vrx::Grammar* grammar;
    Vrx::Production* production;
    std::vector<std::string>* words;
    std::vector<Vrx::Rule*>* rules;
    Vrx::Rule* rule;
    Vrx::AttributeMap* map;
    Vrx::AttributeEntry* entry;
    Vrx::Value* value;
    Vrx::RuleNode* node;
}

%token LCURLY 258 RCURLY 259 PIPE 260 OR 261 AND 262 LPAREN 263 RPAREN 264 SEMI 265
%token EQUALS 266 DOLLAR 267 ASSIGN 268 COMMA 269 NEGATE 270 COLON 271 DOT 272 LBRACK 273
%token RBRACK 274 REF 275 TILDA 276 CARAT 277 ATSYM 278 ATAT 279 GREATER 280 GREATEREQ 281
%token LESS 282 LESSEQ 283 COMPLEMENT 284 ADD 285 SUBTRACT 286 DIVIDE 287 MULTIPLY 288
%token MOD 289 EAGER 290 FUN 291 IF 292 FOR 293 ELSE 294 WHILE 295 PRODASSIGN 296 LDOTS 297
%token <integer> BOOLEANVAL 298 INTNUM 299
%token <real> DOUBLENUM 300
%token <single> FLOATNUM 301
%token <text> STRING 302 VARIABLE 303
%token XOR 304 NOTEQUALS 305

%type <grammar> grammar production_list_nn
%type <production> production function_definition production_prototype production_arguments
%type <words> production_modifiers
%type <rules> rule_list_nn
%type <rule> rule
%type <map> map_spec map_spec_list map_spec_list_nn
%type <entry> map_element
%type <value> boolean_value int_num double_num float_num string
%type <node> code_body code_body_or_small expr_list expr_list_nn function_call
%type <node> parenthetical_argument_list variable_or_if number_value value variable
%type <node> variable_list variable_list_nn for_expr while_expr if_expr if_body else_body expr
%type <node> constant_expr root_randomizer bracketed_randomizer randomizer colon_randomizer_list
%type <node> rand_expr

%destructor { std::free($$); } <text>
%destructor { delete $$; } <grammar> <production> <words> <rule> <value> <node>
%destructor { for (Vrx::Rule* r : *$$) delete r; delete $$; } <rules>
%destructor { for (auto& e : *$$) delete e.second; delete $$; } <map>
%destructor { delete $$->node; delete $$; } <entry>

%left OR
%left XOR
%left AND
%left EQUALS
%left NOTEQUALS
%left GREATER
%left LESS
%left GREATEREQ
%left LESSEQ
%precedence COMPLEMENT
%left SUBTRACT
%left ADD
%left MOD
%left DIVIDE
%left MULTIPLY
%precedence TILDA CARAT DOLLAR ATSYM

%expect 43
%start program

%%

program: grammar { context->result = $1; }
    ;

grammar: production_list_nn { $$ = $1; }
    ;

production_list_nn: production { $$ = new Grammar(); $$->addProduction($1->getName(), $1); }
    | production production_list_nn { $$ = $2; $$->addProduction($1->getName(), $1); }
    ;

production: production_modifiers production_prototype PRODASSIGN rule_list_nn {
        $$ = $2;
        bool eager = false;
        for (const std::string& w : *$1)
            eager = eager || w == "eager";
        for (Rule* r : *$4) {
            if (eager)
                r->setRightHandSide(wrap(RuleNode::Eager, r->rightHandSide()));
            $$->addRule(r);
        }
        delete $1;
        delete $4;
    }
    | function_definition { $$ = $1; }
    ;

function_definition: FUN variable LPAREN variable_list RPAREN code_body_or_small {
        $$ = new Production();
        $$->setName(takeName($2));
        addArguments($$, $4);
        auto* r = new Rule();
        r->setRightHandSide($6);
        $$->setFunction(true);
        $$->addRule(r);
    }
    ;

code_body: LCURLY expr_list RCURLY {
        $$ = new RuleNode(RuleNode::Invocation);
        $$->setValue(new UnquotedStringValue("progn"));
        $$->addChild($2);
    }
    ;

code_body_or_small: COLON expr { $$ = $2; }
    | code_body { $$ = $1; }
    ;

production_prototype: variable { $$ = new Production(); $$->setName(takeName($1)); }
    | variable production_arguments { $$ = $2; $$->setName(takeName($1)); }
    ;

production_modifiers: %empty { $$ = new std::vector<std::string>(); }
    | EAGER production_modifiers { $$ = $2; $$->push_back("eager"); }
    ;

production_arguments: LPAREN variable_list RPAREN { $$ = new Production(); addArguments($$, $2); }
    | LPAREN variable_list error {
        report(context, @1.first_line, "')' expected after a production's argument list.");
        yyerrok;
        $$ = new Production();
        addArguments($$, $2);
    }
    ;

expr_list: %empty { $$ = new RuleNode(RuleNode::ExpressionList); }
    | expr_list_nn { $$ = $1; }
    ;

expr_list_nn: expr { $$ = wrap(RuleNode::ExpressionList, $1); }
    | expr_list_nn COMMA expr { $$ = $1; $$->addChild($3); }
    ;

function_call: variable parenthetical_argument_list {
        $$ = new RuleNode(RuleNode::Invocation);
        $$->setValue(new UnquotedStringValue(takeName($1)));
        $$->addChild($2);
    }
    ;

parenthetical_argument_list: LPAREN expr_list RPAREN { $$ = $2; }
    | LPAREN expr_list error {
        report(context, @1.first_line, "Expected ')' to end production/function invocation");
        yyerrok;
        $$ = $2;
    }
    ;

rule_list_nn: rule { $$ = new std::vector<Rule*>{$1}; }
    | rule PIPE rule_list_nn { $$ = $3; $$->push_back($1); }
    ;

rule: expr map_spec {
        $$ = new Rule();
        $$->setRightHandSide($1);
        $$->setAttributes(*$2);
        delete $2;
    }
    ;

map_spec: %empty { $$ = new AttributeMap(); }
    | LCURLY map_spec_list RCURLY { $$ = $2; }
    ;

map_spec_list: %empty { $$ = new AttributeMap(); }
    | map_spec_list_nn { $$ = $1; }
    ;

map_spec_list_nn: map_element { $$ = new AttributeMap(); (*$$)[$1->name] = $1->node; delete $1; }
    | map_element COMMA map_spec_list_nn {
        $$ = $3;
        RuleNode*& slot = (*$$)[$1->name];
        delete slot;
        slot = $1->node;
        delete $1;
    }
    ;

map_element: variable_or_if COLON expr {
        $$ = new AttributeEntry{takeName($1), wrap(RuleNode::Eager, $3)};
    }
    ;

variable_or_if: variable { $$ = $1; }
    | IF { $$ = new RuleNode(RuleNode::Identifier); $$->setValue(new UnquotedStringValue("if")); }
    ;

number_value: int_num { $$ = new RuleNode(RuleNode::Number); $$->setValue($1); }
    | double_num { $$ = new RuleNode(RuleNode::Number); $$->setValue($1); }
    | float_num { $$ = new RuleNode(RuleNode::Number); $$->setValue($1); }
    ;

value: number_value { $$ = $1; }
    | string { $$ = new RuleNode(RuleNode::String); $$->setValue($1); }
    | boolean_value { $$ = new RuleNode(RuleNode::Boolean); $$->setValue($1); }
    ;

variable: VARIABLE {
        $$ = new RuleNode(RuleNode::Identifier);
        $$->setValue(new UnquotedStringValue(std::string($1)));
        std::free($1);
    }
    ;

variable_list: %empty { $$ = new RuleNode(RuleNode::ExpressionList); }
    | LDOTS { $$ = nullptr; }
    | variable_list_nn { $$ = $1; }
    ;

variable_list_nn: variable { $$ = wrap(RuleNode::ExpressionList, $1); }
    | variable_list_nn COMMA variable { $$ = $1; $$->addChild($3); }
    ;

for_expr: FOR LPAREN expr SEMI expr SEMI expr RPAREN code_body_or_small { $$ = call("for", {$3, $5, $7, $9}); }
    ;

while_expr: WHILE LPAREN expr RPAREN code_body_or_small { $$ = call("while", {$3, $5}); }
    ;

if_expr: IF LPAREN expr RPAREN if_body { $$ = call("if", {$3, $5, call("progn", {})}); }
    | IF LPAREN expr RPAREN if_body ELSE else_body { $$ = call("if", {$3, $5, $7}); }
    ;

if_body: code_body_or_small { $$ = $1; }
    ;

else_body: code_body_or_small { $$ = $1; }
    ;

expr: code_body { $$ = $1; }
    | if_expr { $$ = $1; }
    | for_expr { $$ = $1; }
    | while_expr { $$ = $1; }
    | variable ASSIGN expr {
        auto* s = new RuleNode(RuleNode::String);
        s->setValue($1->value()->clone());
        delete $1;
        $$ = call("_set", {s, $3});
    }
    | expr XOR expr { $$ = call("_xor", {$1, $3}); }
    | expr OR expr { $$ = call("_or", {$1, $3}); }
    | expr AND expr { $$ = call("_and", {$1, $3}); }
    | expr EQUALS expr { $$ = call("_eq", {$1, $3}); }
    | expr NOTEQUALS expr { $$ = call("_ne", {$1, $3}); }
    | expr GREATER expr { $$ = call("_gt", {$1, $3}); }
    | expr LESS expr { $$ = call("_lt", {$1, $3}); }
    | expr GREATEREQ expr { $$ = call("_ge", {$1, $3}); }
    | expr LESSEQ expr { $$ = call("_le", {$1, $3}); }
    | expr SUBTRACT expr { $$ = call("_sub", {$1, $3}); }
    | expr ADD expr { $$ = call("_add", {$1, $3}); }
    | expr MOD expr { $$ = call("_mod", {$1, $3}); }
    | expr DIVIDE expr { $$ = call("_div", {$1, $3}); }
    | expr MULTIPLY expr { $$ = call("_mul", {$1, $3}); }
    | variable COLON expr {
        $$ = new RuleNode(RuleNode::Binding);
        $$->setValue(new UnquotedStringValue($1->name()));
        $$->addChild($3);
        delete $1;
    }
    | function_call { $$ = $1; }
    | variable LBRACK expr RBRACK { $$ = call("_at", {$1, $3}); }
    | LPAREN expr RPAREN { $$ = $2; $$->setParenthesized(true); }
    | COMPLEMENT expr { $$ = call("_not", {$2}); }
    | TILDA expr { $$ = call("_til", {$2}); }
    | CARAT expr { $$ = call("_car", {$2}); }
    | DOLLAR expr { $$ = call("_dol", {$2}); }
    | ATSYM expr { $$ = wrap(RuleNode::Eager, $2); }
    | value { $$ = $1; }
    | variable { $$ = $1; }
    | root_randomizer { $$ = $1; }
    ;

boolean_value: BOOLEANVAL { $$ = new BooleanValue($1 != 0); }
    ;
int_num: INTNUM { $$ = new NumberValue(static_cast<double>($1)); }
    ;
double_num: DOUBLENUM { $$ = new NumberValue($1); }
    ;
float_num: FLOATNUM { $$ = new NumberValue(static_cast<double>($1)); }
    ;
string: STRING { $$ = new StringValue(std::string($1)); std::free($1); }
    ;

constant_expr: number_value { $$ = $1; }
    | variable { $$ = $1; }
    ;

root_randomizer: bracketed_randomizer { $$ = $1; }
    ;

bracketed_randomizer: LBRACK randomizer RBRACK {
        $$ = new RuleNode(RuleNode::Invocation);
        $$->setValue(new UnquotedStringValue("_rand"));
        $$->addChild($2);
    }
    | LBRACK randomizer error {
        $$ = new RuleNode(RuleNode::Invocation);
        $$->setValue(new UnquotedStringValue("_rand"));
        $$->addChild($2);
        report(context, @1.first_line, "']' expected to close randomizer.\n");
        yyerrok;
    }
    ;

randomizer: colon_randomizer_list { $$ = $1; }
    | MULTIPLY { $$ = new RuleNode(RuleNode::ExpressionList); }
    ;

colon_randomizer_list: rand_expr COLON rand_expr {
        $$ = new RuleNode(RuleNode::ExpressionList);
        $$->addChild($1);
        $$->addChild($3);
    }
    | rand_expr COLON rand_expr COLON rand_expr {
        $$ = new RuleNode(RuleNode::ExpressionList);
        $$->addChild($1);
        $$->addChild($3);
        $$->addChild($5);
    }
    ;

rand_expr: constant_expr { $$ = $1; }
    | LPAREN expr RPAREN { $$ = $2; }
    ;

%%

namespace {

int vrxgrammarlex(VRXGRAMMARSTYPE* value, VRXGRAMMARLTYPE* location, GrammarParseContext* context)
{
    if (context->inputError)
        return 0;
    TokenValue token{};
    TokenLocation where;
    int code = 0;
    try {
        code = Scanner::nextToken(&token, &where, context->scanner);
    } catch (...) {
        // The parse ends here; the entry raises the error once the parser has let go of
        // everything it built.
        context->inputError = std::current_exception();
        return 0;
    }
    location->first_line = where.firstLine;
    location->first_column = 0;
    location->last_line = where.firstLine;
    location->last_column = 0;
    switch (static_cast<Token>(code)) {
    case Token::BOOLEANVAL:
    case Token::INTNUM:
        value->integer = token.integer;
        break;
    case Token::DOUBLENUM:
        value->real = token.real;
        break;
    case Token::FLOATNUM:
        value->single = token.single;
        break;
    case Token::STRING:
    case Token::VARIABLE:
        value->text = token.text;
        break;
    default:
        break;
    }
    return code;
}

void vrxgrammarerror(VRXGRAMMARLTYPE*, GrammarParseContext* context, const char* message)
{
    // The parser's own overflow text, in the words of this system.
    const char* text = std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow" : message;
    context->failure = text;
    grammarParseFailed(text);
}

} // namespace

namespace Vrx {

static_assert(static_cast<int>(Token::LCURLY) == LCURLY && static_cast<int>(Token::NOTEQUALS) == NOTEQUALS
              && static_cast<int>(Token::VARIABLE) == VARIABLE && static_cast<int>(Token::LDOTS) == LDOTS);

int& grammarParseTrace = vrxgrammardebug;

void setGrammarParseTrace(bool on) { grammarParseTrace = on ? 1 : 0; }

void grammarParseFailed(const char* message)
{
    // No context to record the message in: the caller sees the parser's result only.
    reportGrammarError(nullptr, message);
}

int grammarParse(GrammarParseContext* context) { return vrxgrammarparse(context); }

int runGrammarParser(GrammarParseContext* context)
{
    setGrammarParseTrace(context->trace != 0);
    return grammarParse(context);
}

namespace {

// Where traceWrite stands within the pieces the generated parser writes a line in.
struct TraceState {
    enum class Symbol { None, Shown, Shifted, RightHandSide, LeftHandSide, Popped, Hidden };
    Symbol symbol = Symbol::None;
    bool inStack = false;
    // A reduction was written: the next stack is written without the state it goes to, and the
    // line entering that state is held until then.
    bool reduced = false;
    bool popped = false;
    std::vector<int> stack;
    std::string entering;
};
thread_local TraceState traceState;

// Symbol names as this system's trace has them.
std::string traceName(const char* name)
{
    if (std::strcmp(name, "\"end of file\"") == 0)
        return "$end";
    if (std::strcmp(name, "\"invalid token\"") == 0)
        return "$undefined";
    return name;
}

void writeStack(FILE* stream, size_t count)
{
    std::fputs("Stack now", stream);
    for (size_t i = 0; i < count && i < traceState.stack.size(); ++i)
        std::fprintf(stream, " %d", traceState.stack[i]);
    std::fputs("\n", stream);
}

void endStack(FILE* stream)
{
    TraceState& t = traceState;
    t.inStack = false;
    if (t.reduced) {
        writeStack(stream, t.stack.empty() ? 0 : t.stack.size() - 1);
        std::fputs(t.entering.c_str(), stream);
        t.entering.clear();
        t.reduced = false;
    } else if (t.popped) {
        writeStack(stream, t.stack.size());
        t.popped = false;
    }
}

void beginSymbol(FILE* stream, const char* title)
{
    using Symbol = TraceState::Symbol;
    Symbol& symbol = traceState.symbol;
    if (std::strcmp(title, "Shifting") == 0) {
        symbol = Symbol::Shifted;
    } else if (std::strcmp(title, "-> $$ =") == 0) {
        symbol = Symbol::LeftHandSide;
    } else if (std::strncmp(title, "Cleanup:", 8) == 0) {
        symbol = Symbol::Hidden;
    } else {
        symbol = std::strcmp(title, "Error: popping") == 0 ? Symbol::Popped : Symbol::Shown;
        std::fprintf(stream, "%s ", title);
    }
}

void nameSymbol(FILE* stream, const char* kind, const char* rawName)
{
    using Symbol = TraceState::Symbol;
    const std::string name = traceName(rawName);
    switch (traceState.symbol) {
    case Symbol::Shown:
    case Symbol::Popped:
        std::fprintf(stream, "%s %s (", kind, name.c_str());
        break;
    case Symbol::Shifted:
        if (name == "error")
            std::fputs("Shifting error token, ", stream);
        else
            std::fprintf(stream, "Shifting token %s, ", name.c_str());
        break;
    case Symbol::RightHandSide:
        std::fprintf(stream, "%s ", name.c_str());
        break;
    case Symbol::LeftHandSide:
        std::fprintf(stream, "-> %s\n", name.c_str());
        break;
    default:
        break;
    }
}

void endSymbol(FILE* stream)
{
    using Symbol = TraceState::Symbol;
    TraceState& t = traceState;
    if (t.symbol == Symbol::Shown || t.symbol == Symbol::Popped)
        std::fputs(")\n", stream);
    if (t.symbol == Symbol::LeftHandSide)
        t.reduced = true;
    if (t.symbol == Symbol::Popped)
        t.popped = true;
    t.symbol = Symbol::None;
}

} // namespace

int traceWrite(FILE* stream, const char* format, ...)
{
    using Symbol = TraceState::Symbol;
    TraceState& t = traceState;
    va_list args;
    va_start(args, format);
    if (std::strcmp(format, "Starting parse\n") == 0) {
        t = TraceState();
        std::fputs(format, stream);
    } else if (std::strcmp(format, "%s ") == 0) {
        beginSymbol(stream, va_arg(args, const char*));
    } else if (std::strcmp(format, "%s %s (") == 0) {
        const char* kind = va_arg(args, const char*);
        nameSymbol(stream, kind, va_arg(args, const char*));
    } else if (t.symbol != Symbol::None && (std::strcmp(format, ": ") == 0 || std::strcmp(format, ")") == 0)) {
        // The location and value parts of a symbol: this trace writes neither.
    } else if (std::strcmp(format, "   $%d = ") == 0) {
        t.symbol = Symbol::RightHandSide;
    } else if (std::strcmp(format, "\n") == 0) {
        if (t.symbol != Symbol::None)
            endSymbol(stream);
        else if (t.inStack)
            endStack(stream);
        else
            std::fputs(format, stream);
    } else if (std::strcmp(format, "Reducing stack by rule %d (line %d):\n") == 0) {
        const int rule = va_arg(args, int);
        const int line = va_arg(args, int);
        std::fprintf(stream, "Reducing stack by rule %d (line %u), ", rule, static_cast<unsigned>(line));
    } else if (std::strcmp(format, "Reading a token\n") == 0) {
        std::fputs("Reading a token: ", stream);
    } else if (std::strcmp(format, "Entering state %d\n") == 0) {
        const int state = va_arg(args, int);
        char line[48];
        std::snprintf(line, sizeof line, "Entering state %d\n", state);
        if (t.reduced)
            t.entering = line;
        else
            std::fputs(line, stream);
    } else if (std::strcmp(format, "Stack now") == 0) {
        t.inStack = true;
        t.stack.clear();
    } else if (t.inStack && std::strcmp(format, " %d") == 0) {
        t.stack.push_back(va_arg(args, int));
    } else {
        std::vfprintf(stream, format, args);
    }
    va_end(args);
    return 0;
}

void reportGrammarError(GrammarParseContext* context, const char* message)
{
    if (std::strcmp(message, "syntax error") == 0 || !context)
        return;
    context->errorLines.push_back(context->errorLine);
    context->errorMessages.push_back(message);
}

} // namespace Vrx
