#pragma once
// Support for the image-quality tests: a log that keeps every message, and H&E-like strips.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Numbers.h"
#include "viewport/tests/iq/HeStrip.h"
#include "testing/TempEnv.h"

namespace iqtest {

// Keeps every message the engine or the front end writes.
struct LogCapture {
    std::vector<std::string> lines;

    static void hook(void* user, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        static_cast<LogCapture*>(user)->lines.push_back(platform::cVFormat(format, args));
        va_end(args);
    }

    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace iqtest
