#pragma once
// Masking of the secrets in XML text that is logged or shown: the value of every `password`
// attribute, the `Value` attribute and the text of every `Password` element, and the text of
// every `Authtok` element become "****". The text is read as markup (tags, quoted attribute
// values, comments, CDATA sections), so a secret-like run inside another value or inside plain
// text is left alone, and a value holding such a run cannot hide the secret after it. Text
// around the markup (a log line's prefix) and text that is not well formed (cut off, several
// roots) are taken as they come; what is left open at the end is masked to the end.
#include <string>
#include <string_view>

namespace platform {

// Works on 8-bit text whose markup characters are ASCII: UTF-8 and single-byte code pages.
std::string maskXmlSecrets(std::string_view text);

} // namespace platform
