#pragma once
// The XML element class of the image library: one element with its name, text, up to 20
// attributes and owned child elements. Parses a restricted XML text (no mixed content, no
// single-quoted values, no CDATA or DOCTYPE), writes compact or indented text, and builds a
// tree from INI text. Names, texts and values are held decoded; the five predefined entities
// are the only references that are coded.
#include "base/cString.h"

#include <cstdarg>
#include <memory>
#include <utility>
#include <vector>

class cXmlNode {
public:
    static constexpr int kMaxAttributes = 20;

    cXmlNode();
    ~cXmlNode();
    cXmlNode(const cXmlNode&) = delete;
    cXmlNode& operator=(const cXmlNode&) = delete;

    // A new node into which `text` is parsed; it holds whatever was parsed.
    static std::unique_ptr<cXmlNode> create(const char* text);

    // Deletes children and attributes and empties name and text.
    void clear();

    void setName(const char* name);
    const char* getName() const { return name_.c_str(); }
    void setText(const char* text);
    const char* getText() const { return text_.c_str(); }
    // Sets the text with cString::format rules (a result starting "%+" is appended).
    void formatText(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void setIntText(int value);

    // Replaces the value of an existing name (case-sensitive) or appends a new pair; a new
    // name beyond the 20th is dropped.
    void setAttribute(const char* name, const char* value);
    void setAttributeInt(const char* name, int value);
    const char* getAttribute(const char* name) const;
    void removeAttribute(const char* name);
    int getAttributeCount() const { return static_cast<int>(attributes_.size()); }
    const char* getAttributeName(int index) const;
    const char* getAttributeValue(int index) const;
    // The attribute `name`, else the text of the first child `name`, else null.
    const char* getChildText(const char* name) const;
    // The same text, or `fallback` when there is none.
    const char* getChildText(const char* name, const char* fallback) const;
    // The text read as a decimal integer (leading blanks, sign, digits; 0 without digits) or a
    // number in the C locale, else `fallback`.
    int getChildInt(const char* name, int fallback) const;
    float getChildFloat(const char* name, float fallback) const;
    // Writes the element as text (toString with the same indent and header flag) to `path`;
    // false when the file cannot be opened or not every byte was written.
    bool writeFile(const char* path, int indent, bool header) const;

    // A new empty child at position p + 1 (p = -1 appends); null when p + 1 is out of range.
    cXmlNode* insertChild(int p);
    cXmlNode* addChild(const char* name);
    cXmlNode* addChild(const char* name, const char* text);
    // Appends a copy of `other`'s whole tree, made by writing it and parsing the text.
    cXmlNode* addChild(const cXmlNode& other);
    cXmlNode* addChildInt(const char* name, int value);
    cXmlNode* addChildFormat(const char* name, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // A new child named `newName` right after the first child named `existingName`, or null.
    cXmlNode* insertChildAfter(const char* newName, const char* existingName);

    cXmlNode* getChild(const char* name) const;
    // The n-th child named `name`, counting from 0.
    cXmlNode* getChild(const char* name, int n) const;
    cXmlNode* getChildAt(int position) const;
    int getChildCount(const char* name) const;
    int getChildCount() const { return static_cast<int>(children_.size()); }
    bool hasChildren() const { return !children_.empty(); }
    // No children and an empty text (attributes do not count).
    bool isEmpty() const { return children_.empty() && text_.isEmpty(); }
    void removeChild(const cXmlNode* child);
    void removeChildAt(int position);

    // Clears the node and parses `text`; on success *end (when given) points just after the
    // element. On failure the node keeps what was parsed up to the error.
    bool parse(const char* text, const char** end = nullptr);
    // Clears the node and builds one child per [section] with one child per key=value line.
    bool parseIni(const char* text);

    // Appends the tree's text; indent < 0 is the compact one-line form.
    void toString(cString& out, int indent, bool header) const;
    // The tree's text in a new malloc'd buffer that the caller frees with free().
    char* toString(int indent, bool header) const;
    // The compact form without header, as passed between objects.
    char* toString() const { return toString(-1, false); }

private:
    bool parseElement(const char* text, const char** end, int depth);
    cXmlNode* appendChild(std::unique_ptr<cXmlNode> child);
    cXmlNode* insertChildAt(size_t index, std::unique_ptr<cXmlNode> child);

    cString name_;
    cString text_;
    std::vector<std::pair<cString, cString>> attributes_;
    std::vector<std::unique_ptr<cXmlNode>> children_;
};
