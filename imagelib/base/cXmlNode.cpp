/*
 * Turns XML or INI text into a tree of elements and writes such a tree back as text. A node owns
 * its children, so a child pointer handed out stays good only while that child remains in its
 * parent. parse() clears the node and hands over to parseElement, which scans forward through one
 * element and calls itself for each child, getting back through childEnd the place to go on from.
 * The parsers decode names, values and texts and toString encodes them again, so the tree itself
 * holds plain characters. Both parsers and the methods that add children go through insertChildAt.
 */
#include "base/cXmlNode.h"

#include "platform/Numbers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Entity coding: decoding maps kEntities to kCharacters, encoding the other way, each in one
// left-to-right replaceAll pass.
const char* const kEntities[] = {"&lt;", "&gt;", "&apos;", "&amp;", "&quot;"};
// Parallel to kEntities: index i of one table belongs to index i of the other. The single pass
// matters when encoding: "a<b" becomes "a&lt;b", while one pass per pair would go on to turn the
// new '&' into "&amp;".
const char* const kCharacters[] = {"<", ">", "'", "&", "\""};
constexpr int kEntityCount = 5;

// Replies and side files are outside input: deeper nesting fails instead of exhausting the stack.
constexpr int kMaxDepth = 256;

constexpr size_t kFirstChildSlots = 10;

const char* const kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Zero is excluded so that loops over blanks stop at the end of the text. The unsigned cast keeps
// UTF-8 bytes of 128 and above from counting as blanks where char is signed.
bool isSpace(char c) { return c != 0 && static_cast<unsigned char>(c) <= 32; }

cString decoded(const char* text, size_t length)
{
    cString s;
    s.assign(text, static_cast<int>(length));
    s.replaceAll(kEntities, kCharacters, kEntityCount);
    return s;
}

void appendEncoded(cString& out, const cString& text)
{
    cString s(text);
    s.replaceAll(kCharacters, kEntities, kEntityCount);
    out.append(s);
}

// Skips whitespace and comments ("<!--" to just after the next "-->"; an unterminated comment
// runs to the end of the text).
const char* skip(const char* p)
{
    // Blanks and comments may alternate, hence the loop. The search for "-->" starts after the
    // four opening characters, so "<!-->" does not close itself. At the terminator neither test
    // matches and p is returned pointing at the zero.
    for (;;) {
        while (isSpace(*p))
            ++p;
        if (std::strncmp(p, "<!--", 4) != 0)
            return p;
        const char* close = std::strstr(p + 4, "-->");
        p = close ? close + 3 : p + std::strlen(p);
    }
}

} // namespace

cXmlNode::cXmlNode() = default;

cXmlNode::~cXmlNode() = default;

std::unique_ptr<cXmlNode> cXmlNode::create(const char* text)
{
    auto node = std::make_unique<cXmlNode>();
    node->parse(text);
    return node;
}

void cXmlNode::clear()
{
    // Destroys the whole subtree, so child pointers obtained earlier are invalid afterwards.
    children_.clear();  // keeps the slots
    attributes_.clear();
    name_.assign("");
    text_.assign("");
}

void cXmlNode::setName(const char* name) { name_.assign(name); }

void cXmlNode::setText(const char* text) { text_.assign(text); }

void cXmlNode::formatText(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    text_.vformat(fmt, args);
    va_end(args);
}

void cXmlNode::setIntText(int value) { text_.format("%d", value); }

void cXmlNode::setAttribute(const char* name, const char* value)
{
    for (auto& attribute : attributes_) {
        if (attribute.first == name) {
            attribute.second.assign(value);
            return;
        }
    }
    // Checked after the search, so an existing name can still be given a new value when all 20
    // places are taken.
    if (attributes_.size() >= kMaxAttributes)
        return;
    // Room for all 20 pairs is made with the first one, so later additions never move the pairs
    // already stored.
    if (attributes_.capacity() == 0)
        attributes_.reserve(kMaxAttributes);
    attributes_.emplace_back(cString(name), cString(value));
}

void cXmlNode::setAttributeInt(const char* name, int value)
{
    cString text;
    text.format("%d", value);
    setAttribute(name, text.c_str());
}

const char* cXmlNode::getAttribute(const char* name) const
{
    for (const auto& attribute : attributes_)
        if (attribute.first == name)
            return attribute.second.c_str();
    // Null means the attribute is absent; one with an empty value gives "" instead.
    return nullptr;
}

void cXmlNode::removeAttribute(const char* name)
{
    for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
        if (it->first == name) {
            // Later attributes move down by one, so an index loop that removes must not advance
            // after a removal.
            attributes_.erase(it);
            return;
        }
    }
}

const char* cXmlNode::getAttributeName(int index) const
{
    if (index < 0 || index >= getAttributeCount())
        return nullptr;
    return attributes_[static_cast<size_t>(index)].first.c_str();
}

const char* cXmlNode::getAttributeValue(int index) const
{
    if (index < 0 || index >= getAttributeCount())
        return nullptr;
    return attributes_[static_cast<size_t>(index)].second.c_str();
}

const char* cXmlNode::getChildText(const char* name) const
{
    // An attribute hides a child of the same name even when its value is empty.
    if (const char* value = getAttribute(name))
        return value;
    if (const cXmlNode* child = getChild(name))
        return child->getText();
    return nullptr;
}

const char* cXmlNode::getChildText(const char* name, const char* fallback) const
{
    const char* text = getChildText(name);
    return text ? text : fallback;
}

int cXmlNode::getChildInt(const char* name, int fallback) const
{
    const char* text = getChildText(name);
    // The fallback stands for absence only: an attribute or child that is there but empty is still
    // converted.
    return text ? platform::cAtoi(text) : fallback;
}

float cXmlNode::getChildFloat(const char* name, float fallback) const
{
    const char* text = getChildText(name);
    return text ? static_cast<float>(platform::cAtof(text)) : fallback;
}

bool cXmlNode::writeFile(const char* path, int indent, bool header) const
{
    if (!path)
        return false;
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    cString text;
    toString(text, indent, header);
    const size_t length = std::strlen(text.c_str());
    const bool written = std::fwrite(text.c_str(), 1, length, file) == length;
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

cXmlNode* cXmlNode::insertChildAt(size_t index, std::unique_ptr<cXmlNode> child)
{
    // The slot array starts at 10 and doubles.
    if (children_.size() == children_.capacity())
        children_.reserve(children_.capacity() == 0 ? kFirstChildSlots : 2 * children_.capacity());
    // Taken before the move empties `child`. The pointer survives growth of the slot array, since
    // only the owning pointers move and not the nodes.
    cXmlNode* raw = child.get();
    children_.insert(children_.begin() + static_cast<ptrdiff_t>(index), std::move(child));
    return raw;
}

cXmlNode* cXmlNode::appendChild(std::unique_ptr<cXmlNode> child)
{
    return insertChildAt(children_.size(), std::move(child));
}

cXmlNode* cXmlNode::insertChild(int p)
{
    if (p == -1)
        return appendChild(std::make_unique<cXmlNode>());
    // Widened before adding, so the largest int does not overflow. With three children, p = 0
    // inserts at index 1, p = 2 at the end, and p = 3 gives null. Index 0 is reached only through
    // p = -1 on a node without children.
    long long at = static_cast<long long>(p) + 1;
    if (at < 0 || at > static_cast<long long>(children_.size()))
        return nullptr;
    return insertChildAt(static_cast<size_t>(at), std::make_unique<cXmlNode>());
}

cXmlNode* cXmlNode::addChild(const char* name)
{
    cXmlNode* child = appendChild(std::make_unique<cXmlNode>());
    child->setName(name);
    return child;
}

cXmlNode* cXmlNode::addChild(const char* name, const char* text)
{
    cXmlNode* child = addChild(name);
    child->setText(text);
    return child;
}

cXmlNode* cXmlNode::addChild(const cXmlNode& other)
{
    // Written before the child is appended, so copying an ancestor does not copy the new child.
    cString text;
    other.toString(text, -1, false);
    cXmlNode* child = appendChild(std::make_unique<cXmlNode>());
    child->parse(text.c_str());
    return child;
}

cXmlNode* cXmlNode::addChildInt(const char* name, int value)
{
    cXmlNode* child = addChild(name);
    child->setIntText(value);
    return child;
}

cXmlNode* cXmlNode::addChildFormat(const char* name, const char* fmt, ...)
{
    cXmlNode* child = addChild(name);
    va_list args;
    va_start(args, fmt);
    child->text_.vformat(fmt, args);
    va_end(args);
    return child;
}

cXmlNode* cXmlNode::insertChildAfter(const char* newName, const char* existingName)
{
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->name_ == existingName) {
            cXmlNode* child = insertChildAt(i + 1, std::make_unique<cXmlNode>());
            child->setName(newName);
            return child;
        }
    }
    return nullptr;
}

cXmlNode* cXmlNode::getChild(const char* name) const { return getChild(name, 0); }

cXmlNode* cXmlNode::getChild(const char* name, int n) const
{
    if (n < 0)
        return nullptr;
    // n counts down on name matches only, because && skips the decrement for other children. For n
    // = 1 the first match leaves 0 and the second is returned.
    for (const auto& child : children_)
        if (child->name_ == name && n-- == 0)
            return child.get();
    return nullptr;
}

cXmlNode* cXmlNode::getChildAt(int position) const
{
    if (position < 0 || position >= getChildCount())
        return nullptr;
    return children_[static_cast<size_t>(position)].get();
}

int cXmlNode::getChildCount(const char* name) const
{
    int count = 0;
    for (const auto& child : children_)
        if (child->name_ == name)
            ++count;
    return count;
}

void cXmlNode::removeChild(const cXmlNode* child)
{
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == child) {
            // Deletes the child with its subtree, so the caller's pointer dangles from here on. A
            // pointer that is not a direct child changes nothing.
            children_.erase(it);
            return;
        }
    }
}

void cXmlNode::removeChildAt(int position)
{
    if (position < 0 || position >= getChildCount())
        return;
    children_.erase(children_.begin() + position);
}

bool cXmlNode::parse(const char* text, const char** end)
{
    // Runs before `text` is read, so `text` must not point into this node's own strings. A null
    // text leaves an empty node, counts as success and does not touch *end.
    clear();
    if (!text)
        return true;
    return parseElement(text, end, 0);
}

bool cXmlNode::parseElement(const char* text, const char** end, int depth)
{
    clear();
    const char* p = text;
    // A prolog is recognised at the very first byte only.
    if (p[0] == '<' && p[1] == '?') {
        // Children are parsed by this function too, so a "<?...?>" directly before a child element
        // is passed over in the same way.
        const char* close = std::strstr(p + 2, "?>");
        if (!close)
            return false;
        p = close + 2;
    }
    p = skip(p);
    if (*p != '<')
        return false;
    p = skip(p + 1);

    // A name that would be written as a prolog or a declaration ("<?", "<!") is no name.
    if (*p == '?' || *p == '!')
        return false;
    const char* nameEnd = p;
    while (*nameEnd && !isSpace(*nameEnd) && *nameEnd != '/' && *nameEnd != '>')
        ++nameEnd;
    if (nameEnd == p)
        return false;
    name_ = decoded(p, static_cast<size_t>(nameEnd - p));
    p = nameEnd;

    // Attributes up to the end of the start tag.
    for (;;) {
        p = skip(p);
        if (p[0] == '/' && p[1] == '>') {
            if (end)
                *end = p + 2;
            return true;
        }
        if (p[0] == '/')
            return false;
        if (p[0] == '>')
            break;
        const char* attrEnd = p;
        while (*attrEnd && *attrEnd != '=' && !isSpace(*attrEnd))
            ++attrEnd;
        cString attrName = decoded(p, static_cast<size_t>(attrEnd - p));
        p = skip(attrEnd);
        // A start tag cut off by the end of the text also ends here: the name is empty and no '='
        // follows.
        if (*p != '=')
            return false;
        p = skip(p + 1);
        if (*p != '"')
            return false;
        const char* value = p + 1;
        const char* close = std::strchr(value, '"');
        const char* valueEnd = close ? close : value + std::strlen(value);
        // A repeated name keeps its last value, and names beyond the limit are dropped without
        // failing the parse. An unterminated value is stored up to the end of the text before the
        // failure is returned.
        setAttribute(attrName.c_str(), decoded(value, static_cast<size_t>(valueEnd - value)).c_str());
        if (!close)
            return false;
        p = close + 1;
    }

    // Text: only what stands before the first child.
    p = skip(p + 1);
    if (*p != '<' && *p != 0) {
        const char* textStart = p;
        const char* textEnd;
        // Quoted text keeps its outer blanks and may contain '<'. Unquoted text runs to the next
        // '<' and loses its trailing blanks; the leading ones were already skipped.
        if (*p == '"') {
            const char* close = std::strchr(p + 1, '"');
            if (!close)
                return false;
            textStart = p + 1;
            textEnd = close;
            p = close + 1;
        } else {
            const char* lt = std::strchr(p, '<');
            p = lt ? lt : p + std::strlen(p);
            textEnd = p;
            while (textEnd > textStart && isSpace(textEnd[-1]))
                --textEnd;
        }
        text_ = decoded(textStart, static_cast<size_t>(textEnd - textStart));
    }

    // Children up to the end tag.
    for (;;) {
        p = skip(p);
        if (p[0] == '<' && p[1] == '/') {
            p = skip(p + 2);
            const char* endName = p;
            while (*p && !isSpace(*p) && *p != '>')
                ++p;
            // Both sides are decoded, so an end tag matches however its characters were coded.
            if (!(decoded(endName, static_cast<size_t>(p - endName)) == name_))
                return false;
            p = skip(p);
            if (*p != '>')
                return false;
            if (end)
                *end = p + 1;
            return true;
        }
        // Text after a child, a comment or a quoted text ends up here: in "<a>x<!--c-->y</a>" the
        // text is "x" and the 'y' fails the parse.
        if (*p != '<')
            return false;
        // The root has depth 0, so 256 nested levels are accepted; an element at depth 255 fails
        // when it meets a child.
        if (depth + 1 >= kMaxDepth)
            return false;
        // Attached before it is parsed, so that a child that fails stays in the tree with what it
        // had read.
        cXmlNode* child = appendChild(std::make_unique<cXmlNode>());
        const char* childEnd = nullptr;
        if (!child->parseElement(p, &childEnd, depth + 1))
            return false;
        p = childEnd;
    }
}

bool cXmlNode::parseIni(const char* text)
{
    clear();
    if (!text)
        return true;
    cXmlNode* section = nullptr;
    const char* p = text;
    while (*p) {
        while (*p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            break;
        const char* lineEnd = p + std::strcspn(p, "\r\n");
        size_t length = static_cast<size_t>(lineEnd - p);
        const void* equals = std::memchr(p, '=', length);
        // Tested before the '=' case, so "[a=b]" is a section. Whatever follows the ']' on the
        // line is ignored.
        if (*p == '[') {
            const void* close = std::memchr(p, ']', length);
            if (!close)
                return false;
            const char* nameEnd = static_cast<const char*>(close);
            section = appendChild(std::make_unique<cXmlNode>());
            section->name_ = decoded(p + 1, static_cast<size_t>(nameEnd - p - 1));
        } else if (equals) {
            // A key needs a section before it. Lines with neither '[' in front nor an '=' are
            // passed over.
            if (!section)
                return false;
            const char* eq = static_cast<const char*>(equals);
            cXmlNode* key = section->appendChild(std::make_unique<cXmlNode>());
            // The first '=' splits the line and nothing is trimmed: "k = a=b" gives the name "k "
            // and the text " a=b".
            key->name_ = decoded(p, static_cast<size_t>(eq - p));
            key->text_ = decoded(eq + 1, static_cast<size_t>(lineEnd - eq - 1));
        }
        p = lineEnd;
    }
    return true;
}

void cXmlNode::toString(cString& out, int indent, bool header) const
{
    const bool compact = indent < 0;
    if (header) {
        out.append(kHeader);
        if (!compact)
            out.append("\n");
    }
    if (indent > 0)
        out.append(cString(' ', indent));
    out.append("<");
    appendEncoded(out, name_);
    for (const auto& attribute : attributes_) {
        out.append(" ");
        appendEncoded(out, attribute.first);
        out.append("=\"");
        appendEncoded(out, attribute.second);
        out.append("\"");
    }
    // Attributes do not count here, so an element with nothing else is written in the short "/>"
    // form.
    if (isEmpty()) {
        out.append("/>");
    } else {
        out.append(">");
        if (!text_.isEmpty()) {
            // Text gets its own line only when children follow; otherwise the added blanks would
            // stand inside a plain "<a>t</a>". With indent 0, text "t" and an empty child b, the
            // lines are "<a>", "  t", "  <b/>" and "</a>".
            if (!compact && hasChildren()) {
                out.append("\n");
                out.append(cString(' ', indent + 2));
            }
            appendEncoded(out, text_);
        }
        if (hasChildren()) {
            if (!compact)
                out.append("\n");
            // A negative indent is passed on unchanged, which keeps the whole subtree compact. The
            // header is written at most once, by the outermost call.
            for (const auto& child : children_)
                child->toString(out, compact ? indent : indent + 2, false);
            if (indent > 0)
                out.append(cString(' ', indent));
        }
        out.append("</");
        appendEncoded(out, name_);
        out.append(">");
    }
    if (!compact)
        out.append("\n");
}

char* cXmlNode::toString(int indent, bool header) const
{
    cString text;
    toString(text, indent, header);
    size_t n = static_cast<size_t>(text.length());
    auto* buffer = static_cast<char*>(std::malloc(n + 1));
    if (!buffer)
        throw std::bad_alloc();
    // The extra byte copies the terminating zero.
    std::memcpy(buffer, text.c_str(), n + 1);
    return buffer;
}
