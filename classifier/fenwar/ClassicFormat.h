#pragma once
// Values written as a default output stream writes them, in the classic locale (no grouping,
// the point as decimal separator, six significant digits), whatever locale the process runs in.
#include <locale>
#include <sstream>
#include <string>

namespace Fenwar {

template <class T>
std::string classicStreamText(const T& value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return std::move(out).str();
}

} // namespace Fenwar
