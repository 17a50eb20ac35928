#pragma once
// A path or other word handed to a tool through the shell (std::system, popen), quoted so that
// the shell passes it whole and as written: spaces, letters beyond ASCII, quotes and every
// character the shell would read are kept.
#include <string>
#include <string_view>

namespace fixture {

inline std::string shellQuoted(std::string_view word)
{
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace fixture
