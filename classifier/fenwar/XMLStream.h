#pragma once
// The tag-and-token layer of the stored-object text in which solutions are kept. It looks like
// XML but is not: a flat run of tags and blank-separated text tokens with the format's own
// escapes (&nbsp; for a blank, &equals;, &sol;), and a first tag named "?xml".
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "classifier/fenwar/ClassicFormat.h"

namespace Fenwar {

class XMLTag {
public:
    enum Kind : int32_t { Start = 0, Closing = 1, Empty = 2 };

    std::string name;
    int32_t kind = Start;
    std::map<std::string, std::string> attributes;

    // Stores the value's default stream text under the key, replacing any earlier value.
    template <class T>
    void setAttribute(const std::string& key, const T& value)
    {
        if constexpr (std::is_convertible_v<const T&, std::string>)
            attributes[key] = std::string(value);
        else
            attributes[key] = classicStreamText(value);
    }
    // The value under the key, or the empty text.
    std::string getAttribute(const std::string& key) const;
    // Empties name and attributes; the kind stays.
    void clear();
    std::string getName() const { return name; }
    void setName(const std::string& n) { name = n; }
};

class XMLStream {
public:
    XMLStream() = default;
    virtual ~XMLStream();
    XMLStream(const XMLStream&) = delete;
    XMLStream& operator=(const XMLStream&) = delete;

    // Attaches the input and checks that its first tag is the identifier tag.
    void open(std::istream& input);
    // Attaches an output and writes the identifier tag, so that open accepts the result.
    void openOutput(std::ostream& output);
    void close();
    void readHeader();

    void writeTag(const XMLTag& tag);
    void writeText(const std::string& text);
    void readTag(XMLTag& tag);
    XMLTag readTag();
    void readText(std::string& text);
    std::string readText();
    // The next tag must be a closing tag of this name.
    void readClosingTag(const std::string& name);

    static std::string escape(const std::string& text);
    static std::string unescape(const std::string& text);

protected:
    std::istream* input() const { return in; }

private:
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    std::fstream file;
    bool lastWasText = false;
};

} // namespace Fenwar
