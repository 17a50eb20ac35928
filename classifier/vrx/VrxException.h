#pragma once
// The one exception of the feature-program language: an ordered list of (line, message)
// entries, so that one exception can report every error of a grammar text. Its text is
//   Exception Contents
//   ------------------
//   <line>: <message>        (one line per entry)
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/fenwar/Exception.h"

namespace Vrx {

class VrxException : public Fenwar::Exception {
public:
    // One entry; the format is a literal of the raising code, outside text goes in as %s.
    VrxException(int32_t line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    VrxException(const std::vector<std::string>& messages, const std::vector<int32_t>& lines);
    VrxException(const VrxException&) = default;
    ~VrxException() override;

    const char* what() const noexcept override;
    const std::string& message() const noexcept override;

    const std::vector<int32_t>& getLines() const { return lines; }
    const std::vector<std::string>& getMessages() const { return messages; }

private:
    std::vector<int32_t> lines;
    std::vector<std::string> messages;
    mutable std::string report;
};

} // namespace Vrx
