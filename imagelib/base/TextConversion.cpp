#include "base/TextConversion.h"

#include "platform/Text.h"

#include <cstdlib>
#include <cstring>

namespace {

char* newText(const std::string& text)
{
    char* out = static_cast<char*>(std::calloc(text.size() + 1, 1));
    if (out)
        std::memcpy(out, text.data(), text.size());
    return out;
}

} // namespace

char* toUtf8(const char* latin1)
{
    return newText(platform::latin1ToUtf8(latin1 ? latin1 : ""));
}

char* fromUtf8(const char* utf8)
{
    return newText(platform::utf8ToLatin1Prefix(utf8 ? utf8 : ""));
}

cString toUtf8Text(const char* latin1)
{
    return cString(platform::latin1ToUtf8(latin1 ? latin1 : "").c_str());
}

cString fromUtf8Text(const char* utf8)
{
    return cString(platform::utf8ToLatin1Prefix(utf8 ? utf8 : "").c_str());
}
