#include "conference/tolvane/xml/OrlFraming.h"

#include <algorithm>
#include <cstdlib>

namespace orl {

int32_t OrlcParseLength(const std::string& head)
{
    const std::string text(head.c_str()); // up to a zero byte
    const auto at = text.find("Length=\"");
    if (at == std::string::npos || text.size() - (at + 8) < 7)
        return -1;
    const int32_t value = int32_t(std::strtol(text.substr(at + 8, 7).c_str(), nullptr, 10));
    return value == 0 ? -1 : value;
}

bool canStartMessage(std::string_view held)
{
    // The root's name and the white space that must follow it, before its first attribute.
    static constexpr std::string_view kStart = "<ORL_Message";
    const size_t n = std::min(held.size(), kStart.size());
    if (held.substr(0, n) != kStart.substr(0, n))
        return false;
    if (held.size() <= kStart.size())
        return true;
    const char next = held[kStart.size()];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

} // namespace orl
