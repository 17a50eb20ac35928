#pragma once
// A small reference-counted XML DOM: keeps text, comment and CDATA items in document order,
// matches names without regard to case, decodes character references, reports parse errors
// with a code, a line and a column, and writes tab-indented text. Texts are plain
// zero-terminated byte strings; texts handed to the caller come from malloc and are freed
// with free.
#include <cstddef>
#include <cstdint>

struct cXmlDomRecord;

// Outcome of cXmlDomNode::parseString: an error code (see cXmlDomNode::getErrorText) and,
// for a non-zero code, the 1-based line and column where parsing stopped.
struct cXmlDomResult {
    int32_t code = 0;
    int32_t line = 0;
    int32_t column = 0;
};

// A handle on one node record. A null handle is the empty node; every lookup that finds
// nothing gives an empty node. Copies share the record.
class cXmlDomNode {
public:
    enum ErrorCode : int32_t {
        eNoError = 0,
        eUnmatchedEndTagWarning = 1,
        eNoXmlTag = 2,
        eNoXmlData = 3,
        eMissingStartTagName = 4,
        eMissingEndTagName = 5,
        eUnmatchedEndTag = 6,
        eUnmatchedClearTagEnd = 7,
        eUnexpectedToken = 8,
        eNoElements = 9,
        eFileNotFound = 10,
        eFirstTagNotFound = 11,
        eUnknownEntity = 12,
        eCharCodeTooBig = 13,
        eCharConversion = 14,
        eCannotOpenForWriting = 15,
        eCannotWrite = 16,
        eBase64Length = 17,
        eBase64IllegalChar = 18,
        eBase64Truncated = 19,
        eBase64OutputTooSmall = 20,
    };

    cXmlDomNode() = default;
    cXmlDomNode(const cXmlDomNode& other);
    cXmlDomNode(cXmlDomNode&& other) noexcept;
    cXmlDomNode& operator=(const cXmlDomNode& other);
    cXmlDomNode& operator=(cXmlDomNode&& other) noexcept;
    ~cXmlDomNode();

    // Drops this handle's reference; the record goes with its last reference.
    void release();
    bool isEmpty() const { return record_ == nullptr; }

    // Parses `text`. Without errors the result is the single top item when the document holds
    // exactly one, otherwise the unnamed document node. With `firstTag` the result must have
    // that name, else its first child of that name is taken (code 11 when there is none).
    // Warnings (codes 1 and 2) still give the tree; errors give the empty node.
    static cXmlDomNode parseString(const char* text, const char* firstTag = nullptr,
                                   cXmlDomResult* result = nullptr);
    static const char* getErrorText(int32_t code);

    // Building. Names and values are copied.
    static cXmlDomNode createTopNode(const char* name, bool declaration = false);
    // Appends a child element (position -1), or inserts it before the first child that stands
    // at or after `position` in the document order of this node's items.
    cXmlDomNode addChild(const char* name, bool declaration = false, int32_t position = -1);
    void addAttribute(const char* name, const char* value);
    // Detaches this node from its parent and deletes its children, texts, clear items and
    // attributes now; handles on former children then see empty-content records.
    void deleteContent();

    // Reading; names are compared without regard to case.
    const char* getName() const;  // null for the unnamed document node
    bool isDeclaration() const;
    int32_t childCount() const;
    int32_t textCount() const;
    int32_t clearCount() const;
    int32_t attributeCount() const;
    // Children + texts + clear items + attributes.
    int32_t elementCount() const;
    cXmlDomNode getChildNode(int32_t index) const;
    // The next child named `name` at or after *position (from 0 when position is null);
    // *position is then set just past it and left alone when there is none.
    cXmlDomNode getChildNode(const char* name, int32_t* position = nullptr) const;
    // The n-th child named `name` counting from 0; a negative n gives the last one.
    cXmlDomNode getChildNode(const char* name, int32_t n) const;
    // The value of the next attribute named `name` at or after *position, which is then set
    // just past it; null when there is none or it has no value.
    const char* getAttribute(const char* name, int32_t* position = nullptr) const;
    const char* getText(int32_t index) const;
    // Raw content of the clear item (comment, CDATA, DOCTYPE, PRE) at `index`, or null.
    const char* getClear(int32_t index) const;

    // The whole subtree as a new malloc'd text (the caller frees it), indented with tabs when
    // `format` is non-zero, compact otherwise; null with length 0 for the empty node.
    char* toText(int format = 1, size_t* length = nullptr) const;

    bool operator==(const cXmlDomNode& other) const { return record_ == other.record_; }
    bool operator!=(const cXmlDomNode& other) const { return record_ != other.record_; }

private:
    explicit cXmlDomNode(cXmlDomRecord* record);  // takes over one reference
    cXmlDomRecord* record_ = nullptr;
};

// Holds the XML-escaped form of the last text given to it.
class cTextBuffer {
public:
    cTextBuffer() = default;
    cTextBuffer(const cTextBuffer&) = delete;
    cTextBuffer& operator=(const cTextBuffer&) = delete;
    ~cTextBuffer() { clear(); }

    // Escapes & < > " ' into the buffer and returns it; valid until the next set or clear.
    // A null text returns a constant empty text and leaves the buffer alone.
    const char* set(const char* text);
    void clear();
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};
