/*
 * Builds an exception's entries from a format or from two parallel lists, and composes its text
 * anew each time it is asked for. Both constructors leave lines and messages equally long, so one
 * index serves both. The text is kept in report, and a pointer from what holds only until the next
 * call of what or message.
 */
#include "classifier/vrx/VrxException.h"

#include <algorithm>
#include <cstdarg>

#include "platform/Numbers.h"

namespace Vrx {

VrxException::VrxException(int32_t line, const char* fmt, ...)
{
    char buffer[16384];
    va_list args;
    va_start(args, fmt);
    const int n = platform::cVSnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    // A negative result gives an empty message, and a text too long for the buffer is cut: 20,000
    // becomes 16,383.
    const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buffer - 1);
    lines.push_back(line);
    messages.emplace_back(buffer, length);
}

VrxException::VrxException(const std::vector<std::string>& messages, const std::vector<int32_t>& lines)
    : lines(lines), messages(messages)
{
    // Entries come in pairs; a longer list keeps only what has a partner.
    const size_t n = std::min(this->lines.size(), this->messages.size());
    this->lines.resize(n);
    this->messages.resize(n);
}

VrxException::~VrxException() = default;

const char* VrxException::what() const noexcept
{
    std::string text = "Exception Contents\n------------------\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += std::to_string(lines[i]);
        text += ": ";
        text += messages[i];
        text += '\n';
    }
    report.swap(text);
    return report.c_str();
}

const std::string& VrxException::message() const noexcept
{
    what();
    return report;
}

} // namespace Vrx
