#pragma once
// The exceptions of the classifier library. Every error inside the library is thrown as one of
// these; handlers catch by category (an unreadable stored solution is an IOException, any
// failure while applying a solution is an Exception).
#include <concepts>
#include <cstdarg>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "classifier/fenwar/ClassicFormat.h"

namespace Fenwar {

class Exception : public std::exception {
public:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    const char* what() const noexcept override;
    virtual const std::string& message() const noexcept;

    // Replaces the message with the printf-style formatting of the arguments (C locale, cut
    // at 16,383 characters). The format is always a literal of the throwing code; outside
    // text goes in as a %s argument.
    void format(const char* fmt, va_list args);

    // Appends text as it is; used by operator<<.
    void appendText(std::string_view text) { messageText.append(text); }
    // Appends a value in the classic locale's default stream formatting.
    template <class T>
    void appendValue(const T& value);

    static constexpr size_t kMaxFormattedLength = 16383;

private:
    std::string messageText;
};

class IOException : public Exception {
public:
    IOException() = default;
    explicit IOException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class EndOfDataStreamException : public IOException {
public:
    EndOfDataStreamException() = default;
};

class FatalException : public Exception {
public:
    explicit FatalException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class UnexpectedException : public Exception {
public:
    UnexpectedException() = default;
    explicit UnexpectedException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Appends a value and hands back the exception with its own class, so that
// `throw EndOfDataStreamException() << "..." << n;` reaches that class's handlers.
template <class E, class T>
    requires std::derived_from<std::remove_cvref_t<E>, Exception>
E&& operator<<(E&& e, const T& value)
{
    e.appendValue(value);
    return std::forward<E>(e);
}

template <class T>
void Exception::appendValue(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        appendText(std::string_view(value));
    else
        messageText += classicStreamText(value);
}

} // namespace Fenwar
