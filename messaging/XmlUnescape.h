#pragma once
// Decodes the five predefined XML entity references ("&lt;", "&gt;", "&quot;", "&apos;",
// "&amp;") of a message text, each exactly once: "&amp;lt;" gives "&lt;". Every other "&"
// sequence (numeric references, "&nbsp;", a cut-off reference) is kept as written. `text`
// may be the content of `out` itself.
#include <string>

void XmlUnescape(const char* text, std::string& out);
// The same for a text of known length (it may hold 0 bytes).
void XmlUnescape(std::string& inPlace);
// The same for `size` bytes at `text`, decoded where they stand; the decoded length is
// returned (never more than `size`).
size_t XmlUnescape(char* text, size_t size);
