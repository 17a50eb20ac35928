#include "base/cXmlDomNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// Kinds in a record's order list (entry = index * 4 + kind).
constexpr int32_t kOrderChild = 0;
constexpr int32_t kOrderText = 2;
constexpr int32_t kOrderClear = 3;

// Server replies and side files are outside input: nesting deeper than this ends the parse
// as an error instead of exhausting the stack.
constexpr int kMaxDepth = 256;

struct ClearTag {
    const char* opening;
    const char* closing;
};
// Tried in this order, case-sensitively.
constexpr ClearTag kClearTags[] = {
    {"<![CDATA[", "]]>"},
    {"<!DOCTYPE", ">"},
    {"<!--", "-->"},
    {"<PRE>", "</PRE>"},
};
constexpr const char* kDoctypeSubsetClosing = "]>";
constexpr int kCommentTag = 2;

const char* const kErrorTexts[] = {
    "No error",
    "Warning: Unmatched end tag",
    "Warning: No XML tag found",
    "Error: No XML data",
    "Error: Missing start tag name",
    "Error: Missing end tag name",
    "Error: Unmatched end tag",
    "Error: Unmatched clear tag end",
    "Error: Unexpected token found",
    "Error: No elements found",
    "Error: File not found",
    "Error: First Tag not found",
    "Error: Unknown character entity",
    "Error: Character code above 255 is forbidden in MultiByte char mode.",
    "Error: unable to convert between WideChar and MultiByte chars",
    "Error: unable to open file for writing",
    "Error: cannot write into file",
    "Warning: Base64-string length is not a multiple of 4",
    "Error: Base64-string contains an illegal character",
    "Warning: Base64-string is truncated",
    "Error: Base64 decode output buffer is too small",
};

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool equalsNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b)
        if (asciiLower(static_cast<unsigned char>(*a)) != asciiLower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool startsWithNoCase(const unsigned char* text, size_t length, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(text[i]) != asciiLower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Bytes of the character that starts at `p`, by its UTF-8 lead byte, never past a terminator.
size_t charLength(const unsigned char* p)
{
    unsigned char lead = *p;
    size_t n = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4;
    for (size_t i = 1; i < n; ++i)
        if (p[i] == 0)
            return i;
    return n;
}

// XML escaping of a zero-terminated text; every other character is copied whole.
void appendEscaped(std::string& out, const char* text)
{
    if (!text)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        switch (*p) {
        case '&': out += "&amp;"; ++p; continue;
        case '<': out += "&lt;"; ++p; continue;
        case '>': out += "&gt;"; ++p; continue;
        case '"': out += "&quot;"; ++p; continue;
        case '\'': out += "&apos;"; ++p; continue;
        default: break;
        }
        size_t n = charLength(p);
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
}

} // namespace

struct cXmlDomRecord {
    struct Clear {
        std::string content;
        const char* opening;
        const char* closing;
    };
    struct Attribute {
        std::string name;
        std::string value;
        bool hasValue;
    };

    std::string name;
    bool hasName = false;
    bool declaration = false;
    cXmlDomRecord* parent = nullptr;         // not counted
    std::vector<cXmlDomRecord*> children;    // each holds one reference
    std::vector<std::string> texts;
    std::vector<Clear> clears;
    std::vector<Attribute> attributes;
    std::vector<int32_t> order;
    int32_t references = 1;

    const char* namePtr() const { return hasName ? name.c_str() : nullptr; }

    static void addRef(cXmlDomRecord* record) { ++record->references; }

    static void release(cXmlDomRecord* record)
    {
        if (--record->references > 0)
            return;
        if (record->parent)
            record->detachFromParent();
        record->dropChildren(false);
        delete record;
    }

    static cXmlDomRecord* create(const char* name, bool declaration)
    {
        auto* record = new cXmlDomRecord;
        if (name) {
            record->name = name;
            record->hasName = true;
        }
        record->declaration = declaration;
        return record;
    }

    // Removes this record from its parent's children and order list, closing the gaps.
    // The parent's reference is not dropped here.
    void detachFromParent()
    {
        cXmlDomRecord* p = parent;
        parent = nullptr;
        auto it = std::find(p->children.begin(), p->children.end(), this);
        if (it == p->children.end())
            return;
        auto index = static_cast<int32_t>(it - p->children.begin());
        p->children.erase(it);
        auto& order = p->order;
        for (size_t i = 0; i < order.size();) {
            int32_t kind = order[i] & 3;
            int32_t at = order[i] >> 2;
            if (kind == kOrderChild && at == index) {
                order.erase(order.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            if (kind == kOrderChild && at > index)
                order[i] = (at - 1) * 4 + kind;
            ++i;
        }
    }

    // Unlinks and releases every child; with `deep` the children's content goes too, so that
    // records still held by other handles are left empty.
    void dropChildren(bool deep)
    {
        std::vector<cXmlDomRecord*> taken;
        taken.swap(children);
        for (cXmlDomRecord* child : taken) {
            child->parent = nullptr;
            if (deep)
                child->clearContent();
            release(child);
        }
    }

    void clearContent()
    {
        dropChildren(true);
        texts.clear();
        clears.clear();
        attributes.clear();
        order.clear();
    }

    cXmlDomRecord* appendChild(const char* childName, bool childDeclaration)
    {
        cXmlDomRecord* child = create(childName, childDeclaration);
        child->parent = this;
        order.push_back(static_cast<int32_t>(children.size()) * 4 + kOrderChild);
        children.push_back(child);
        return child;
    }

    void appendText(std::string text)
    {
        order.push_back(static_cast<int32_t>(texts.size()) * 4 + kOrderText);
        texts.push_back(std::move(text));
    }

    void appendClear(std::string content, const char* opening, const char* closing)
    {
        order.push_back(static_cast<int32_t>(clears.size()) * 4 + kOrderClear);
        clears.push_back({std::move(content), opening, closing});
    }

    void addAttribute(std::string attrName, const char* value)
    {
        attributes.push_back({std::move(attrName), value ? std::string(value) : std::string(),
                              value != nullptr});
    }

    void trim()
    {
        children.shrink_to_fit();
        texts.shrink_to_fit();
        clears.shrink_to_fit();
        attributes.shrink_to_fit();
        order.shrink_to_fit();
    }
};

namespace {

// Tab-indented writer. Level -1 is the compact form; -2 writes an element's single text inline.
class DomWriter {
public:
    explicit DomWriter(std::string& out) : out_(out) {}

    void write(const cXmlDomRecord* r, int level)
    {
        bool oneLine = level >= 0 && !r->declaration && r->order.size() == 1
                       && (r->order[0] & 3) == kOrderText;
        int content = oneLine ? -2 : level;
        bool hasContent = !r->order.empty();
        if (r->hasName) {
            tabs(level);
            out_ += '<';
            if (r->declaration)
                out_ += '?';
            out_ += r->name;
            out_ += ' ';
            for (const auto& a : r->attributes) {
                out_ += a.name;
                if (a.hasValue) {
                    out_ += "=\"";
                    appendEscaped(out_, a.value.c_str());
                    out_ += '"';
                }
                out_ += ' ';
            }
            if (r->declaration) {
                out_.back() = '?';
                out_ += '>';
                if (level != -1)
                    out_ += '\n';
            } else if (hasContent) {
                out_.back() = '>';
                if (content >= 0)
                    out_ += '\n';
            } else {
                out_.pop_back();
            }
        }
        for (int32_t entry : r->order) {
            size_t index = static_cast<size_t>(entry >> 2);
            switch (entry & 3) {
            case kOrderText:
                if (content < 0) {
                    appendEscaped(out_, r->texts[index].c_str());
                } else {
                    tabs(content + 1);
                    appendEscaped(out_, r->texts[index].c_str());
                    out_ += '\n';
                }
                break;
            case kOrderClear: {
                const auto& c = r->clears[index];
                tabs(content + 1);
                out_ += c.opening;
                out_ += c.content;
                out_ += c.closing;
                if (content != -1)
                    out_ += '\n';
                break;
            }
            default: {
                int childLevel = content;
                if (r->hasName && !r->declaration && content >= 0)
                    childLevel = content + 1;
                write(r->children[index], childLevel);
                break;
            }
            }
        }
        if (r->hasName && !r->declaration) {
            if (!hasContent) {
                out_ += "/>";
            } else {
                tabs(content);
                out_ += "</";
                out_ += r->name;
                out_ += '>';
            }
            if (content != -1)
                out_ += '\n';
        }
    }

private:
    void tabs(int n)
    {
        if (n > 0)
            out_.append(static_cast<size_t>(n), '\t');
    }

    std::string& out_;
};

enum class Tok { End, Clear, Quoted, ShortClose, EndTagStart, DeclStart, StartTag, Equals, Close, Text };

struct Token {
    Tok kind = Tok::End;
    size_t start = 0;
    size_t length = 0;
    int clearTag = -1;
};

// One parse of one text. Works on the caller's text with offsets; copies names, texts and
// values only.
class DomParser {
public:
    explicit DomParser(const char* text) : text_(reinterpret_cast<const unsigned char*>(text)) {}

    int32_t code() const { return code_; }

    cXmlDomRecord* run()
    {
        cXmlDomRecord* document = cXmlDomRecord::create(nullptr, false);
        parseContent(document, 0);
        // A name left pending matched no open element.
        if (code_ < 3 && pending_)
            setCode(cXmlDomNode::eUnmatchedEndTag);
        if (document->children.empty()) {
            code_ = cXmlDomNode::eNoXmlTag;
            errorPos_ = lastEnd_;
        }
        return document;
    }

    void position(int32_t& line, int32_t& column) const
    {
        line = 1;
        column = 1;
        size_t i = 0;
        while (i < errorPos_ && text_[i]) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
                ++i;
            } else {
                ++column;
                i += charLength(text_ + i);
            }
        }
    }

private:
    void setCode(int32_t code)
    {
        code_ = code;
        errorPos_ = lastEnd_;
    }

    Token next()
    {
        while (isBlank(text_[pos_]))
            ++pos_;
        Token t;
        t.start = pos_;
        const unsigned char* p = text_ + pos_;
        t.kind = scan(p, t);
        pos_ = t.start + t.length;
        lastEnd_ = pos_;
        return t;
    }

    Tok scan(const unsigned char* p, Token& t)
    {
        if (*p == 0)
            return Tok::End;
        for (int i = 0; i < static_cast<int>(std::size(kClearTags)); ++i) {
            size_t n = std::strlen(kClearTags[i].opening);
            if (std::strncmp(reinterpret_cast<const char*>(p), kClearTags[i].opening, n) == 0) {
                t.length = n;
                t.clearTag = i;
                return Tok::Clear;
            }
        }
        if (*p == '"' || *p == '\'') {
            const unsigned char* q = p + 1;
            while (*q && *q != '<' && *q != *p)
                q += charLength(q);
            if (*q == *p) {
                t.length = static_cast<size_t>(q + 1 - p);
                return Tok::Quoted;
            }
        } else if (p[0] == '/' && p[1] == '>') {
            t.length = 2;
            return Tok::ShortClose;
        } else if (p[0] == '<') {
            t.length = (p[1] == '/' || p[1] == '?') ? 2 : 1;
            return p[1] == '/' ? Tok::EndTagStart : p[1] == '?' ? Tok::DeclStart : Tok::StartTag;
        } else if (*p == '=') {
            t.length = 1;
            return Tok::Equals;
        } else if (*p == '>') {
            t.length = 1;
            return Tok::Close;
        }
        const unsigned char* q = p;
        while (*q && !isBlank(*q) && *q != '<' && *q != '=' && *q != '>' && !(q[0] == '/' && q[1] == '>'))
            q += charLength(q);
        t.length = static_cast<size_t>(q - p);
        return Tok::Text;
    }

    std::string tokenText(const Token& t) const
    {
        return std::string(reinterpret_cast<const char*>(text_ + t.start), t.length);
    }

    // Decodes entities and character references of text_[start, end).
    bool decode(size_t start, size_t end, std::string& out)
    {
        static const struct {
            const char* entity;
            char value;
        } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        out.clear();
        size_t i = start;
        while (i < end) {
            if (text_[i] != '&') {
                size_t n = std::min(charLength(text_ + i), end - i);
                out.append(reinterpret_cast<const char*>(text_ + i), n);
                i += n;
                continue;
            }
            if (i + 1 < end && text_[i + 1] == '#') {
                size_t j = i + 2;
                unsigned base = 10;
                if (j < end && (text_[j] == 'x' || text_[j] == 'X')) {
                    base = 16;
                    ++j;
                }
                unsigned long value = 0;
                for (; j < end; ++j) {
                    unsigned char c = text_[j];
                    unsigned digit;
                    if (c >= '0' && c <= '9')
                        digit = c - '0';
                    else if (base == 16 && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')
                        digit = asciiLower(c) - 'a' + 10;
                    else
                        break;
                    value = std::min(value * base + digit, 0x10000UL);  // saturate: only < 256 is kept
                }
                if (j >= end || text_[j] != ';') {
                    setCode(cXmlDomNode::eUnknownEntity);
                    return false;
                }
                if (value >= 256) {
                    setCode(cXmlDomNode::eCharCodeTooBig);
                    return false;
                }
                out += static_cast<char>(value);
                i = j + 1;
                continue;
            }
            bool known = false;
            for (const auto& e : kEntities) {
                if (startsWithNoCase(text_ + i, end - i, e.entity)) {
                    out += e.value;
                    i += std::strlen(e.entity);
                    known = true;
                    break;
                }
            }
            if (!known) {
                setCode(cXmlDomNode::eUnknownEntity);
                return false;
            }
        }
        // Texts are zero-terminated: a decoded zero byte ends them.
        out.resize(std::strlen(out.c_str()));
        return true;
    }

    bool addPendingText(cXmlDomRecord* r, size_t start, size_t end)
    {
        while (start < end && isBlank(text_[start]))
            ++start;
        while (end > start && isBlank(text_[end - 1]))
            --end;
        if (start == end)
            return true;
        std::string decoded;
        if (!decode(start, end, decoded))
            return false;
        size_t n = r->order.size();
        if (n >= 2 && (r->order[n - 1] & 3) == kOrderClear && (r->order[n - 2] & 3) == kOrderText
            && r->clears.back().opening == kClearTags[kCommentTag].opening) {
            // A comment between two pieces of text is dropped and the pieces are joined.
            r->clears.pop_back();
            r->order.pop_back();
            r->texts[static_cast<size_t>(r->order.back() >> 2)] += decoded;
            return true;
        }
        r->appendText(std::move(decoded));
        return true;
    }

    // Whether the end-tag name at text_[start, start + length) closes `r`.
    bool closes(const cXmlDomRecord* r, size_t start, size_t length) const
    {
        if (!r->hasName)
            return false;
        size_t n = r->name.size();
        if (length < n || !startsWithNoCase(text_ + start, length, r->name.c_str()))
            return false;
        unsigned char after = text_[start + n];
        return isBlank(after) || after == '/' || after == '<' || after == '=' || after == '>';
    }

    bool isTopLevel(const cXmlDomRecord* r) const { return r->parent == nullptr; }

    // Content of `r` after its start tag (or of the document). False on an error (code >= 3).
    bool parseContent(cXmlDomRecord* r, size_t textStart)
    {
        for (;;) {
            Token t = next();
            switch (t.kind) {
            case Tok::StartTag:
            case Tok::DeclStart: {
                if (!addPendingText(r, textStart, t.start))
                    return false;
                Token name = next();
                // A name the writer would turn into another construct ("<" "!--" reads as a
                // comment once the blank between them is gone, "/x" as an end tag) is no name.
                if (name.kind != Tok::Text || std::strchr("!?/", text_[name.start]) != nullptr ||
                    std::memchr(text_ + name.start, '/', name.length) != nullptr) {
                    setCode(cXmlDomNode::eMissingStartTagName);
                    return false;
                }
                if (depth_ >= kMaxDepth) {
                    setCode(cXmlDomNode::eUnexpectedToken);
                    return false;
                }
                bool declaration = t.kind == Tok::DeclStart;
                std::string childName = tokenText(name);
                if (declaration && !childName.empty() && childName.back() == '?' && childName.size() > 1)
                    childName.pop_back();
                cXmlDomRecord* child = r->appendChild(childName.c_str(), declaration);
                ++depth_;
                bool ok = parseStartTag(child);
                --depth_;
                if (!ok)
                    return false;
                // A quote in a name starts a quoted token when the written tag is read again.
                if (std::memchr(text_ + name.start, '"', name.length) ||
                    std::memchr(text_ + name.start, '\'', name.length)) {
                    setCode(cXmlDomNode::eMissingStartTagName);
                    return false;
                }
                if (pending_) {
                    // A descendant met an end tag that was not its own.
                    if (closes(r, pendingStart_, pendingLength_))
                        pending_ = false;
                    r->trim();
                    return true;
                }
                textStart = pos_;
                break;
            }
            case Tok::EndTagStart: {
                if (!addPendingText(r, textStart, t.start))
                    return false;
                Token name = next();
                if (name.kind != Tok::Text || next().kind != Tok::Close) {
                    setCode(cXmlDomNode::eMissingEndTagName);
                    return false;
                }
                if (!closes(r, name.start, name.length)) {
                    setCode(cXmlDomNode::eUnmatchedEndTagWarning);
                    pending_ = true;
                    pendingStart_ = name.start;
                    pendingLength_ = name.length;
                }
                r->trim();
                return true;
            }
            case Tok::Clear: {
                if (!addPendingText(r, textStart, t.start))
                    return false;
                if (!addClear(r, t.clearTag))
                    return false;
                textStart = pos_;
                break;
            }
            case Tok::End:
                if (!isTopLevel(r) && !r->declaration)
                    setCode(cXmlDomNode::eUnmatchedEndTagWarning);
                if (!addPendingText(r, textStart, t.start))
                    return false;
                r->trim();
                return true;
            default:
                break;  // part of the text
            }
        }
    }

    bool addClear(cXmlDomRecord* r, int tag)
    {
        const char* body = reinterpret_cast<const char*>(text_ + pos_);
        const char* closing = kClearTags[tag].closing;
        const char* found = nullptr;
        if (tag == 1) {
            const char* stop = std::strpbrk(body, "<>");
            if (stop && *stop == '<') {
                closing = kDoctypeSubsetClosing;
                found = std::strstr(stop, closing);
            } else {
                found = stop;
            }
        } else {
            found = std::strstr(body, closing);
        }
        if (!found) {
            setCode(cXmlDomNode::eUnmatchedClearTagEnd);
            return false;
        }
        r->appendClear(std::string(body, static_cast<size_t>(found - body)), kClearTags[tag].opening, closing);
        pos_ = static_cast<size_t>(reinterpret_cast<const unsigned char*>(found) - text_) + std::strlen(closing);
        lastEnd_ = pos_;
        return true;
    }

    // Attributes of a start tag, then the element's content.
    bool parseStartTag(cXmlDomRecord* r)
    {
        bool nestedDeclaration = r->declaration && r->parent && r->parent->hasName;
        std::string attrName;
        bool haveName = false;
        // A name followed by another name, ">" or "/>" is an attribute without a value, in a
        // declaration as in any other start tag.
        auto flushName = [&] {
            if (haveName)
                r->addAttribute(std::move(attrName), nullptr);
            haveName = false;
        };
        for (;;) {
            Token t = next();
            switch (t.kind) {
            case Tok::Text: {
                flushName();
                attrName = tokenText(t);
                if (r->declaration && !attrName.empty() && attrName.back() == '?')
                    attrName.pop_back();
                // "b/" before the tag's end would be written as "b/>", an empty element.
                if (attrName.find('/') != std::string::npos) {
                    setCode(cXmlDomNode::eUnexpectedToken);
                    return false;
                }
                haveName = !attrName.empty();
                break;
            }
            case Tok::Equals: {
                if (!haveName) {
                    setCode(cXmlDomNode::eUnexpectedToken);
                    return false;
                }
                Token v = next();
                size_t start = v.start;
                size_t end = v.start + v.length;
                if (v.kind == Tok::Quoted) {
                    ++start;
                    --end;
                } else if (v.kind == Tok::Text) {
                    if (r->declaration && text_[end - 1] == '?')
                        --end;
                } else {
                    setCode(cXmlDomNode::eUnexpectedToken);
                    return false;
                }
                std::string value;
                if (!decode(start, end, value))
                    return false;
                r->addAttribute(std::move(attrName), value.c_str());
                haveName = false;
                break;
            }
            case Tok::Close:
                flushName();
                if (nestedDeclaration) {
                    r->trim();
                    return true;
                }
                return parseContent(r, pos_);
            case Tok::ShortClose:
                flushName();
                r->trim();
                return true;
            case Tok::End:
                flushName();
                if (!r->declaration)
                    setCode(cXmlDomNode::eUnmatchedEndTagWarning);
                r->trim();
                return true;
            default:
                setCode(cXmlDomNode::eUnexpectedToken);
                return false;
            }
        }
    }

    const unsigned char* text_;
    size_t pos_ = 0;
    size_t lastEnd_ = 0;
    size_t errorPos_ = 0;
    int32_t code_ = 0;
    int depth_ = 0;
    bool pending_ = false;
    size_t pendingStart_ = 0;
    size_t pendingLength_ = 0;
};

} // namespace

cXmlDomNode::cXmlDomNode(cXmlDomRecord* record) : record_(record) {}

cXmlDomNode::cXmlDomNode(const cXmlDomNode& other) : record_(other.record_)
{
    if (record_)
        cXmlDomRecord::addRef(record_);
}

cXmlDomNode::cXmlDomNode(cXmlDomNode&& other) noexcept : record_(other.record_)
{
    other.record_ = nullptr;
}

cXmlDomNode& cXmlDomNode::operator=(const cXmlDomNode& other)
{
    if (record_ == other.record_)
        return *this;
    release();
    record_ = other.record_;
    if (record_)
        cXmlDomRecord::addRef(record_);
    return *this;
}

cXmlDomNode& cXmlDomNode::operator=(cXmlDomNode&& other) noexcept
{
    if (this != &other) {
        release();
        record_ = other.record_;
        other.record_ = nullptr;
    }
    return *this;
}

cXmlDomNode::~cXmlDomNode() { release(); }

void cXmlDomNode::release()
{
    if (!record_)
        return;
    cXmlDomRecord* r = record_;
    record_ = nullptr;
    cXmlDomRecord::release(r);
}

const char* cXmlDomNode::getErrorText(int32_t code)
{
    if (code < 0 || code >= static_cast<int32_t>(std::size(kErrorTexts)))
        return "Unknown";
    return kErrorTexts[code];
}

cXmlDomNode cXmlDomNode::parseString(const char* text, const char* firstTag, cXmlDomResult* result)
{
    cXmlDomResult outcome;
    if (!text) {
        outcome.code = eNoElements;
        if (result)
            *result = outcome;
        return cXmlDomNode();
    }
    DomParser parser(text);
    cXmlDomNode node(parser.run());
    outcome.code = parser.code();
    if (outcome.code != eNoError)
        parser.position(outcome.line, outcome.column);

    cXmlDomRecord* document = node.record_;
    if (document->order.size() == 1 && document->attributes.empty() && document->children.size() == 1)
        node = node.getChildNode(0);  // the single top item stands for the document

    if (outcome.code <= eNoXmlTag && firstTag && !equalsNoCase(node.getName(), firstTag)) {
        node = node.getChildNode(firstTag);
        if (node.isEmpty()) {
            outcome.code = eFirstTagNotFound;
            outcome.line = 0;
            outcome.column = 0;
        }
    }
    if (outcome.code > eNoXmlTag)
        node.release();
    if (result)
        *result = outcome;
    return node;
}

cXmlDomNode cXmlDomNode::createTopNode(const char* name, bool declaration)
{
    return cXmlDomNode(cXmlDomRecord::create(name, declaration));
}

cXmlDomNode cXmlDomNode::addChild(const char* name, bool declaration, int32_t position)
{
    if (!record_)
        return cXmlDomNode();
    cXmlDomRecord* r = record_;
    auto& order = r->order;
    if (position < 0 || static_cast<size_t>(position) >= order.size()) {
        cXmlDomRecord* child = r->appendChild(name, declaration);
        cXmlDomRecord::addRef(child);
        return cXmlDomNode(child);
    }
    // Insert before the first child at or after `position` in document order.
    int32_t index = 0;
    for (int32_t i = 0; i < position; ++i)
        if ((order[static_cast<size_t>(i)] & 3) == kOrderChild)
            ++index;
    for (int32_t& entry : order)
        if ((entry & 3) == kOrderChild && (entry >> 2) >= index)
            entry += 4;
    cXmlDomRecord* child = cXmlDomRecord::create(name, declaration);
    child->parent = r;
    r->children.insert(r->children.begin() + index, child);
    order.insert(order.begin() + position, index * 4 + kOrderChild);
    cXmlDomRecord::addRef(child);
    return cXmlDomNode(child);
}

void cXmlDomNode::addAttribute(const char* name, const char* value)
{
    if (!record_ || !name)
        return;
    record_->addAttribute(name, value);
}

void cXmlDomNode::deleteContent()
{
    if (!record_)
        return;
    cXmlDomRecord* r = record_;
    if (r->parent) {
        r->detachFromParent();
        cXmlDomRecord::release(r);  // the parent's reference; this handle still holds one
    }
    r->clearContent();
}

const char* cXmlDomNode::getName() const { return record_ ? record_->namePtr() : nullptr; }

bool cXmlDomNode::isDeclaration() const { return record_ && record_->declaration; }

int32_t cXmlDomNode::childCount() const
{
    return record_ ? static_cast<int32_t>(record_->children.size()) : 0;
}

int32_t cXmlDomNode::textCount() const { return record_ ? static_cast<int32_t>(record_->texts.size()) : 0; }

int32_t cXmlDomNode::clearCount() const { return record_ ? static_cast<int32_t>(record_->clears.size()) : 0; }

int32_t cXmlDomNode::attributeCount() const
{
    return record_ ? static_cast<int32_t>(record_->attributes.size()) : 0;
}

int32_t cXmlDomNode::elementCount() const
{
    if (!record_)
        return 0;
    return static_cast<int32_t>(record_->children.size() + record_->texts.size() + record_->clears.size()
                                + record_->attributes.size());
}

cXmlDomNode cXmlDomNode::getChildNode(int32_t index) const
{
    if (!record_ || index < 0 || static_cast<size_t>(index) >= record_->children.size())
        return cXmlDomNode();
    cXmlDomRecord* child = record_->children[static_cast<size_t>(index)];
    cXmlDomRecord::addRef(child);
    return cXmlDomNode(child);
}

cXmlDomNode cXmlDomNode::getChildNode(const char* name, int32_t* position) const
{
    if (!record_ || !name)
        return cXmlDomNode();
    const auto& children = record_->children;
    size_t start = position && *position > 0 ? static_cast<size_t>(*position) : 0;
    for (size_t i = start; i < children.size(); ++i) {
        if (equalsNoCase(children[i]->namePtr(), name)) {
            if (position)
                *position = static_cast<int32_t>(i + 1);
            cXmlDomRecord::addRef(children[i]);
            return cXmlDomNode(children[i]);
        }
    }
    return cXmlDomNode();
}

cXmlDomNode cXmlDomNode::getChildNode(const char* name, int32_t n) const
{
    if (!record_ || !name)
        return cXmlDomNode();
    cXmlDomRecord* found = nullptr;
    int32_t seen = 0;
    for (cXmlDomRecord* child : record_->children) {
        if (!equalsNoCase(child->namePtr(), name))
            continue;
        found = child;
        if (n >= 0 && seen++ == n)
            break;
    }
    if (!found || (n >= 0 && seen <= n))
        return cXmlDomNode();
    cXmlDomRecord::addRef(found);
    return cXmlDomNode(found);
}

const char* cXmlDomNode::getAttribute(const char* name, int32_t* position) const
{
    if (!record_ || !name)
        return nullptr;
    const auto& attributes = record_->attributes;
    size_t start = position && *position > 0 ? static_cast<size_t>(*position) : 0;
    for (size_t i = start; i < attributes.size(); ++i) {
        if (equalsNoCase(attributes[i].name.c_str(), name)) {
            if (position)
                *position = static_cast<int32_t>(i + 1);
            return attributes[i].hasValue ? attributes[i].value.c_str() : nullptr;
        }
    }
    return nullptr;
}

const char* cXmlDomNode::getText(int32_t index) const
{
    if (!record_ || index < 0 || static_cast<size_t>(index) >= record_->texts.size())
        return nullptr;
    return record_->texts[static_cast<size_t>(index)].c_str();
}

const char* cXmlDomNode::getClear(int32_t index) const
{
    if (!record_ || index < 0 || static_cast<size_t>(index) >= record_->clears.size())
        return nullptr;
    return record_->clears[static_cast<size_t>(index)].content.c_str();
}

char* cXmlDomNode::toText(int format, size_t* length) const
{
    if (length)
        *length = 0;
    if (!record_)
        return nullptr;
    std::string text;
    DomWriter(text).write(record_, format ? 0 : -1);
    auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer)
        throw std::bad_alloc();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    if (length)
        *length = text.size();
    return buffer;
}

const char* cTextBuffer::set(const char* text)
{
    if (!text)
        return "";
    std::string escaped;
    appendEscaped(escaped, text);
    size_t needed = escaped.size() + 1;
    if (size_ < needed) {
        char* grown = static_cast<char*>(std::realloc(data_, needed));
        if (!grown)
            throw std::bad_alloc();
        data_ = grown;
        size_ = needed;
    }
    std::memcpy(data_, escaped.c_str(), needed);
    return data_;
}

void cTextBuffer::clear()
{
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}
