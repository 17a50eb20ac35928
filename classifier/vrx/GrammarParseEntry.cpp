#include <memory>

#include "classifier/vrx/Grammar.h"
#include "classifier/vrx/GrammarParser.h"
#include "classifier/vrx/VrxException.h"

namespace Vrx {

Grammar* Grammar::parse(FILE* input, int* status, bool trace)
{
    // The scanner would fall back to standard input, which is never a grammar file here.
    if (!input)
        throw VrxException(0, "No grammar input to parse.");
    GrammarParseContext context;
    context.trace = trace ? 1 : 0;
    if (Scanner::create(&context.scanner) != 0)
        throw VrxException(0, "out of dynamic memory in yy_create_buffer()");
    std::unique_ptr<Scanner, int (*)(Scanner*)> scanner(context.scanner, &Scanner::destroy);
    Scanner::setInput(input, context.scanner);
    Scanner::setTrace(context.trace, context.scanner);

    const int code = runGrammarParser(&context);
    // A grammar stored before a failure is not handed out, so it is freed here.
    std::unique_ptr<Grammar> result(context.result);
    if (context.inputError)
        std::rethrow_exception(context.inputError);
    if (context.errorCount > 0)
        throw VrxException(context.errorMessages, context.errorLines);
    if (code != 0)
        throw VrxException(0, "Syntax error.");
    if (status)
        *status = 0;
    return result.release();
}

} // namespace Vrx
