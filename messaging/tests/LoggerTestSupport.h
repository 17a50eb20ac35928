#pragma once
// Shared pieces of the logger tests: a logger in the test's state folder with a fixed clock
// and thread id, and reading its files back as lines.
#include <string>
#include <vector>

#include "messaging/QvkLogger.h"
#include "messaging/ZRef.h"
#include "testing/TempEnv.h"

namespace logtest {

inline QvkLogTime FourthOfJuly()
{
    QvkLogTime t;
    t.year = 2026;
    t.month = 7;
    t.day = 4;
    t.hour = 9;
    t.minute = 5;
    t.second = 3;
    t.millisecond = 7;
    return t;
}

inline ZRef<QvkLogger> MakeLogger(const std::string& folder, const char* name = "x.log", int32_t level = 0)
{
    ZRef<QvkLogger> logger(new QvkLogger(name, level));
    logger->SetFolder(folder.c_str());
    logger->SetConsoleEcho(false);
    logger->SetClock(FourthOfJuly);
    logger->SetThreadIdSource([] { return 2216; });
    // The recent errors are the test program's, not the logger's: each test starts from none.
    std::vector<std::string> earlier;
    logger->TakeRecentErrors(earlier);
    return logger;
}

// The file's lines without their CR LF ends; `crlf` is false when a line lacks it.
inline std::vector<std::string> Lines(const std::string& path, bool* crlf = nullptr)
{
    std::vector<std::string> lines;
    const auto text = fixture::readFile(path);
    if (crlf)
        *crlf = true;
    if (!text)
        return lines;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        std::string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        else if (crlf)
            *crlf = false;
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

constexpr const char* kStamp = "07/04/2026 09:05:03.007  (2216) ";

} // namespace logtest
