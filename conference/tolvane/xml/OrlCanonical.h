#pragma once
// A one-pass check that an 8-bit text is one XML element written exactly as the conference
// writer writes a parsed element (see OrlXmlWriter.h): ASCII only, no declaration, comment,
// CDATA or white space that a parse drops, attributes in double quotes after single blanks,
// elements without content in the short form, and only the entities the writer writes. Such a
// text reads back to the same bytes, so a message can carry it as it is, and a reader can hand
// out its parts without building a DOM for them. A text that fails the check is not therefore
// malformed: it takes the DOM's way, which decides.
#include <cstddef>
#include <string_view>

namespace orl {

struct CanonicalSpan {
    size_t begin = std::string_view::npos; // of the element's start tag
    size_t end = std::string_view::npos;   // just after its end tag
    bool found() const { return begin != std::string_view::npos; }
};

// True when `text` is such an element. With `data`, the span of the root's first child element
// named "Data" (tags included), when it has one.
bool isCanonicalElement(std::string_view text, CanonicalSpan* data = nullptr);

} // namespace orl
