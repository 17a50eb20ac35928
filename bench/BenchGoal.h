#pragma once
// One line per speed goal on standard output, "GOAL<TAB>measure<TAB>figure<TAB>goal<TAB>ok|MISS"
// (goal and verdict "-" for a figure shown beside the goals),
// gathered by scripts/bench.sh into the table of every goal. Numbers are written without the
// process locale (a Qt benchmark runs under the user's locale).
#include <charconv>
#include <cstdio>
#include <string>

namespace bench {

enum class Better { Lower, Higher };

inline std::string number(double value, int digits)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, result.ptr);
}

inline std::string shortNumber(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A figure of zero or below is no measurement (the benchmark was skipped) and misses.
inline void printGoal(const std::string& measure, double figure, Better better, double goal)
{
    const bool ok = figure > 0 && (better == Better::Lower ? figure <= goal : figure >= goal);
    std::printf("GOAL\t%s\t%s\t%s %s\t%s\n", measure.c_str(), number(figure, 3).c_str(),
                better == Better::Lower ? "<=" : ">=", shortNumber(goal).c_str(), ok ? "ok" : "MISS");
    std::fflush(stdout);
}

// A figure reported in the table beside the goals, with no goal of its own.
inline void printFigure(const std::string& measure, double figure)
{
    std::printf("GOAL\t%s\t%s\t-\t-\n", measure.c_str(), number(figure, 3).c_str());
    std::fflush(stdout);
}

} // namespace bench
