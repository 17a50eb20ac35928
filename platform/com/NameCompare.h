#pragma once
// Member, event, ProgID and CLSID names compare without regard to ASCII letter case (the
// names of automation and of the registry are ASCII); independent of the process locale.
#include <cstddef>
#include <string_view>

namespace com::detail {

constexpr char lowerAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

constexpr int compareNoCase(std::string_view a, std::string_view b) noexcept {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
    return compareNoCase(a, b) == 0;
}

} // namespace com::detail
