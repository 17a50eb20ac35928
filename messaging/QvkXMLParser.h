#pragma once
// The framework's small non-validating XML parser: a state machine over the characters of a
// source that builds one node tree per top-level item (elements, declarations, comments,
// CDATA sections). Document type declarations are refused; numeric references are kept as
// written; only the first run of character data of an element is kept. Nesting depth costs
// heap, not stack.
#include <string>
#include <vector>

#include "messaging/QvkCharacterSource.h"
#include "messaging/QvkNodeBlocks.h"
#include "messaging/iXMLNode.h"

enum QvkXMLState : int32_t {
    xsInit, xsQuestionMark, xsExclamation, xsOpenBracket, xsCloseBracket, xsEqualSign, xsQuote,
    xsStartAttr, xsStartCloseTag, xsCheckingForComment, xsComment, xsKeyStarted, xsCheckingForValue,
    xsAttrValue, xsAttrEqual, xsClosingKey, xsCheckingForCDATA, xsCheckingForCDATA2, xsCheckingForCDATA3,
    xsCheckingForCDATA4, xsCheckingForCDATA5, xsCheckingForCDATA6, xsCheckingEndCDATA, xsCheckingEndCDATA2,
    xsCDATA,
};

struct QvkXMLParserState {
    int32_t state = xsInit;
    std::vector<int32_t, QvkNodeBlockAllocator<int32_t>> history; // every state left since the parse began

    void SetState(int32_t next)
    {
        history.push_back(state);
        state = next;
    }
    // One line per state left, in order.
    void DescribeHistory(std::string& out) const;
};

class QvkXMLParser {
public:
    // 1: read to the end (or a 0 byte), also with elements still open; 2: no memory for a
    // node; 24: syntax error; 89: the source cannot be read, or the parse failed otherwise.
    // Top-level nodes are appended to `nodes`, on failure too.
    static int32_t Parse(iLogger* logger, QvkCharacterSource& source, std::vector<ZRef<iXMLNode>>& nodes);
    static int32_t ParseBuffer(iLogger* logger, const uint8_t* data, uint32_t length,
                               std::vector<ZRef<iXMLNode>>& nodes);
};
