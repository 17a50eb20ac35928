/*
 * Reads and writes the flat tag-and-text form of stored objects over streams that it borrows and
 * does not delete. open or openOutput must come first, and each drops the earlier attachment, so
 * one object either reads or writes at a time; reading or writing without the matching attachment
 * throws IOException. Reading rests on readUntil and readWhile, which leave the deciding character
 * in the input for the next step of readTag. Nesting is not tracked: callers match tags through
 * readClosingTag.
 */
#include "classifier/fenwar/XMLStream.h"

#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Text.h"

namespace Fenwar {
namespace {

// The escapes in the order escape applies them; unescape undoes "&amp;" last.
struct Entity {
    const char* character;
    const char* entity;
};
// "&" has to come first: were "<" replaced before it, the new "&lt;" would turn into "&amp;lt;".
constexpr Entity kEntities[] = {
    {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"},
    {" ", "&nbsp;"}, {"=", "&equals;"}, {"/", "&sol;"},
};

bool atEnd(std::istream& in)
{
    std::streambuf* buffer = in.rdbuf();
    if (!buffer || buffer->sgetc() == std::char_traits<char>::eof()) {
        in.setstate(std::ios::eofbit);
        return true;
    }
    return false;
}

} // namespace

std::string XMLTag::getAttribute(const std::string& key) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

void XMLTag::clear()
{
    name.clear();
    attributes.clear();
}

XMLStream::~XMLStream()
{
    close();
}

void XMLStream::open(std::istream& input)
{
    close();
    out = nullptr;
    in = &input;
    readHeader();
}

void XMLStream::openOutput(std::ostream& output)
{
    close();
    out = &output;
    lastWasText = false;
    output << "<?xml version=\"1.0\"?>";
}

void XMLStream::close()
{
    if (file.is_open())
        file.close();
    in = nullptr;
    out = nullptr;
    lastWasText = false;
}

// Only the name is compared. An input without any tag leaves the name empty and is refused by the
// same test.
void XMLStream::readHeader()
{
    XMLTag tag;
    readTag(tag);
    if (tag.name != "?xml")
        throw IOException("XML stream does not begin with XML identifier");
}

void XMLStream::writeTag(const XMLTag& tag)
{
    if (!out)
        throw IOException("Attempt to write tag to unopened XMLStream");
    std::string text = "<";
    if (tag.kind == XMLTag::Closing)
        text += '/';
    text += tag.name;
    for (const auto& [key, value] : tag.attributes) {
        text += ' ';
        text += key;
        text += "=\"";
        // Blanks and "/" in a value must go, since readTag splits attributes at blanks and ends
        // them at "/" or ">": "a/b c" is written as "a&sol;b&nbsp;c".
        text += escape(value);
        text += '"';
    }
    if (tag.kind == XMLTag::Empty)
        text += '/';
    text += '>';
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    lastWasText = false;
}

void XMLStream::writeText(const std::string& text)
{
    if (!out)
        throw IOException("Attempt to write text to unopened XMLStream");
    // readText stops at a blank, so two texts in a row need one between them to be read back as
    // two.
    if (lastWasText)
        out->put(' ');
    const std::string escaped = escape(text);
    out->write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
    lastWasText = true;
}

void XMLStream::readTag(XMLTag& tag)
{
    if (!in)
        throw IOException("Attempt to read tag from unopened XMLStream");
    tag.clear();
    int32_t kind = XMLTag::Start;
    readUntil(*in, "<");
    // Running out of input before any "<" is a normal end, not an error: the name stays empty,
    // which readClosingTag tests, and kind keeps the value it had before the call.
    if (atEnd(*in))
        return;
    readWhile(*in, "< \t\n\r");
    if (atEnd(*in))
        throw IOException("Bad XML stream format: Missing tag name");
    std::string name = readUntil(*in, "> \t\n\r");
    if (!name.empty() && name[0] == '/') {
        kind = XMLTag::Closing;
        name.erase(0, 1);
    }
    tag.name = name;
    const std::string attributeText = readUntil(*in, "/>");
    if (atEnd(*in))
        throw IOException("Bad XML stream format: Unmatched '<'");
    if (kind != XMLTag::Closing) {
        static const std::string kStripped = " \"\r\n\t";
        StringTokenizer tokens(attributeText, " \n\r\t");
        while (tokens.hasMoreTokens()) {
            const std::string token = tokens.nextToken();
            // The first "=" splits key from value; a token without one becomes a key with an empty
            // value. Quotes are stripped before unescape, so a "&quot;" at the edge of a value
            // survives.
            const size_t equals = token.find('=');
            if (equals == std::string::npos) {
                tag.attributes[strip(token, kStripped)] = std::string();
            } else {
                tag.attributes[strip(token.substr(0, equals), kStripped)] =
                    unescape(strip(token.substr(equals + 1), kStripped));
            }
        }
    }
    const int c = in->rdbuf()->sbumpc();
    if (c == '/') {
        kind = XMLTag::Empty;
        if (in->rdbuf()->sbumpc() != '>')
            throw IOException("Bad XML stream format: Couldn't find '>'");
    } else if (c != '>') {
        throw IOException("Bad XML stream format: Couldn't find '>'");
    }
    tag.kind = kind;
}

XMLTag XMLStream::readTag()
{
    XMLTag tag;
    readTag(tag);
    return tag;
}

// Skips blanks but not line breaks, which therefore become part of the text. With a tag next, or
// at the end of the input, the result is empty.
void XMLStream::readText(std::string& text)
{
    if (!in)
        throw IOException("Attempt to read text from unopened XMLStream");
    readWhile(*in, " ");
    text = unescape(readUntil(*in, " <"));
}

std::string XMLStream::readText()
{
    std::string text;
    readText(text);
    return text;
}

void XMLStream::readClosingTag(const std::string& name)
{
    XMLTag tag;
    readTag(tag);
    if (tag.name.empty())
        throw IOException("Reached end of DataStream while reading closing '%s' tag", name.c_str());
    if (tag.kind == XMLTag::Closing) {
        if (tag.name != name)
            throw IOException("DataStream read error: expected closing tag '%s', got '%s'", name.c_str(),
                              tag.name.c_str());
        return;
    }
    throw IOException("DataStream read error: couldn't find closing '%s' tag", name.c_str());
}

std::string XMLStream::escape(const std::string& text)
{
    std::string result(text);
    if (result.find_first_of("&<>\" =/") == std::string::npos)
        return result;
    for (const Entity& e : kEntities)
        replaceAll(result, e.character, e.entity);
    return result;
}

std::string XMLStream::unescape(const std::string& text)
{
    std::string result(text);
    if (result.find('&') == std::string::npos)
        return result;
    // Index 0, "&amp;", waits until after the loop: "&amp;lt;" must come back as "&lt;", and
    // undoing it first would go on to "<".
    for (size_t i = 1; i < std::size(kEntities); ++i)
        replaceAll(result, kEntities[i].entity, kEntities[i].character);
    replaceAll(result, "&amp;", "&");
    return result;
}

} // namespace Fenwar
