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

// The states left during a parse, in order, a byte each (a parse leaves one state per byte
// or so: they are kept in a plain array that grows by doubling).
class QvkXMLStateHistory {
public:
    QvkXMLStateHistory() = default;
    QvkXMLStateHistory(const QvkXMLStateHistory&) = delete;
    QvkXMLStateHistory& operator=(const QvkXMLStateHistory&) = delete;
    ~QvkXMLStateHistory() { delete[] fBegin; }

    [[gnu::always_inline]] void push_back(int32_t state)
    {
        if (fEnd == fLimit)
            Grow(0);
        *fEnd++ = static_cast<uint8_t>(state);
    }
    void reserve(size_t count)
    {
        if (count > capacity())
            Grow(count);
    }
    void clear() { fEnd = fBegin; }
    size_t size() const { return static_cast<size_t>(fEnd - fBegin); }
    size_t capacity() const { return static_cast<size_t>(fLimit - fBegin); }
    bool empty() const { return fEnd == fBegin; }
    int32_t operator[](size_t i) const { return fBegin[i]; }
    const uint8_t* begin() const { return fBegin; }
    const uint8_t* end() const { return fEnd; }

private:
    // Room for at least `count` (0: twice the present room).
    void Grow(size_t count);

    uint8_t* fBegin = nullptr;
    uint8_t* fEnd = nullptr;
    uint8_t* fLimit = nullptr;
};

struct QvkXMLParserState {
    int32_t state = xsInit;
    QvkXMLStateHistory history; // every state left since the parse began, while recording
    bool recording = true;

    [[gnu::always_inline]] void SetState(int32_t next)
    {
        if (recording)
            history.push_back(state);
        state = next;
    }
    // One line per state left, in order from the first, as far as one log entry holds them.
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
