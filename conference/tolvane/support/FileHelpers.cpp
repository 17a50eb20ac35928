/*
 * Wraps file system calls and calendar arithmetic so that callers get a bool or a status code
 * where the standard library calls report errors. Copying, deletion, path and disk space helpers
 * go to the system directly. Listing and both bulk deletions share one folder scan, which matches
 * names only and never descends. Date helpers turn a date into a running day count and subtract,
 * and the age-based deletion uses them on file times. No state is kept between calls.
 */
#include "conference/tolvane/support/FileHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fnmatch.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "conference/tolvane/support/DebugHelpers.h"

namespace fs = std::filesystem;

namespace {

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool isLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days since 1 January of year 1 (proleptic Gregorian), counting the day itself.
int64_t dayNumber(const CalendarDate& d)
{
    // Whole years before this one come first, with their leap days. For 1 March 2024, y is 2023
    // and the sum is 738395 + 505 - 20 + 5 = 738885; January and February add 60 and the day 1,
    // giving 738946.
    const int64_t y = d.year - 1;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    // The month must be 1 to 12, which callers check, because it drives the index into kMonthDays.
    for (int m = 1; m < d.month; ++m)
        days += kMonthDays[m - 1] + (m == 2 && isLeap(d.year) ? 1 : 0);
    return days + d.day;
}

// Entries of `folder` whose names match `pattern`, in directory order.
std::vector<std::string> matchingNames(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    // An unopenable folder gives an empty list, just like a folder without matches. Without flags,
    // fnmatch lets "*" match leading dots, so "." and ".." can be in the result and deleting
    // callers skip them.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir))
        if (fnmatch(pattern.c_str(), e->d_name, 0) == 0)
            names.emplace_back(e->d_name);
    closedir(dir);
    return names;
}

CalendarDate utcDate(time_t t)
{
    tm parts{};
    gmtime_r(&t, &parts);
    // tm counts years from 1900 and months from 0.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

} // namespace

bool copyFile(const char* source, const char* target, bool overwrite, std::string& errorText)
{
    std::error_code ec;
    // Without overwrite, an existing target is an error and stays as it is.
    const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    if (fs::copy_file(source, target, options, ec) && !ec)
        return true;
    errorText = ec ? systemErrorText(uint32_t(ec.value())) : lastErrorText();
    return false;
}

bool deleteFile(const char* path, bool clearReadOnly)
{
    struct stat st{};
    if (clearReadOnly) {
        // With clearReadOnly a missing file fails here, before the search below that would count
        // it as success.
        if (stat(path, &st) != 0)
            return false;
        if (!(st.st_mode & S_IWUSR) && chmod(path, st.st_mode | S_IWUSR) != 0)
            return false;
    }
    // The search only tells whether there is anything to delete; the path itself is what goes,
    // so a pattern that matches several files deletes none of them.
    const fs::path p(path);
    if (matchingNames(p.parent_path().string(), p.filename().string()).empty())
        return true;
    return ::unlink(path) == 0;
}

int32_t fullPath(const char* path, std::string& result)
{
    if (!path || !*path)
        return kHelperFailed;
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    // PATH_MAX includes the terminator, hence >=. The length is tested before "." and ".." are
    // folded away.
    if (ec || full.string().size() >= PATH_MAX)
        return kHelperFailed;
    // Folding is purely textual, so links are not resolved: "/a/b/../c" becomes "/a/c". On failure
    // `result` is left untouched.
    result = full.lexically_normal().string();
    return kHelperOk;
}

bool isValidFileNameChar(char ch)
{
    // Plain char may be signed; the cast brings bytes from 128 up into the range tested below.
    // Each byte of a multi-byte UTF-8 character is refused, so replacing puts in one replacement
    // per byte.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 128)
        return false;
    switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return false;
    default:
        return true;
    }
}

void replaceInvalidFileNameChars(std::string& text, char replacement)
{
    for (char& c : text)
        if (!isValidFileNameChar(c))
            c = replacement;
}

void removeInvalidFileNameChars(std::string& text)
{
    std::erase_if(text, [](char c) { return !isValidFileNameChar(c); });
}

std::string fileExtension(const char* path)
{
    const std::string text(path ? path : "");
    // The last dot decides: "a.tar.gz" gives "gz", and a text without a dot gives an empty string.
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

void removeExtension(std::string& text)
{
    const auto dot = text.rfind('.');
    if (dot != std::string::npos)
        text.erase(dot);
}

void listFiles(const char* pattern, std::vector<std::string>& names)
{
    const fs::path p(pattern);
    for (auto& name : matchingNames(p.parent_path().string(), p.filename().string()))
        names.push_back(std::move(name));
}

int32_t readLines(const char* path, std::vector<std::string>& lines)
{
    // A folder opens for reading here but has no lines: it is a file that cannot be opened.
    struct stat st{};
    // `lines` is appended to, not cleared, so a failure leaves what the caller had.
    if (!path || stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return kHelperFailed;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kHelperFailed;
    std::string line;
    while (std::getline(in, line)) {
        // getline sets eof only when it ran out of data before a line end. "a\r\n\r\nb" therefore
        // yields just "a": the blank line is dropped and "b" is unterminated.
        if (in.eof())
            break; // a last line without a line end is not taken
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return kHelperOk;
}

bool deleteMatchingFiles(const char* folder, const char* pattern)
{
    const auto names = matchingNames(folder, pattern);
    // False means that nothing matched; the results of the single unlink calls do not enter the
    // return value.
    if (names.empty())
        return false;
    for (const auto& name : names)
        if (name != "." && name != "..")
            ::unlink((fs::path(folder) / name).c_str());
    return true;
}

bool deleteFilesOlderThan(const char* folder, const char* pattern, int32_t maxDays)
{
    const CalendarDate today = utcDate(time(nullptr));
    const auto names = matchingNames(folder, pattern);
    if (names.empty())
        return false;
    // Candidates are collected first, so a file whose time cannot be read ends the call before
    // anything is deleted.
    std::vector<fs::path> old;
    for (const auto& name : names) {
        if (name == "." || name == "..")
            continue;
        const fs::path p = fs::path(folder) / name;
        struct stat st{};
        int32_t age = 0;
        if (stat(p.c_str(), &st) != 0 || daysBetween(utcDate(st.st_mtime), today, age) != kHelperOk)
            return false;
        // Age counts calendar days in UTC, not spans of 24 hours: a file written at 23:59 is one
        // day old two minutes later. A file exactly maxDays old stays.
        if (age > maxDays)
            old.push_back(p);
    }
    for (const auto& p : old)
        ::unlink(p.c_str());
    return true;
}

int32_t yearAndDay(const CalendarDate& date, int32_t& year, int32_t& dayOfYear)
{
    year = date.year;
    dayOfYear = 0;
    if (date.month < 1 || date.month > 12)
        return kHelperFailed;
    // Both day numbers count the day itself, hence the + 1: 1 March 2024 gives 738946 - 738886 + 1
    // = 61.
    dayOfYear = int32_t(dayNumber(date) - dayNumber({date.year, 1, 1}) + 1);
    return kHelperOk;
}

int32_t daysBetween(const CalendarDate& a, const CalendarDate& b, int32_t& days)
{
    // The check keeps dayNumber inside its month table; `days` is not written on failure.
    if (a.month < 1 || a.month > 12 || b.month < 1 || b.month > 12)
        return kHelperFailed;
    const int64_t d = dayNumber(a) - dayNumber(b);
    // The distance has no sign, so the order of the dates does not matter, and times of day are
    // ignored.
    days = int32_t(d < 0 ? -d : d);
    return kHelperOk;
}

float diskSpaceFactor(int32_t kind, int32_t quality)
{
    float factor = 1.0f;
    switch (kind) {
    case 1: factor = 2.5f; break;
    // A higher quality lowers the divisor and so raises the space required: quality 70 gives 80 *
    // 0.125 = 10, quality 110 gives 5.
    case 2: case 4: case 8: factor = float(150 - quality) * 0.125f; break;
    case 3: case 5: case 12: factor = float(190 - quality) * 0.125f; break;
    case 7: factor = 1.5f; break;
    case 10: factor = float(150 - quality) / 6.0f; break;
    default: break;
    }
    // A quality past the table's range would divide by zero or give a negative size.
    return factor > 0.0f ? factor : 1.0f;
}

int32_t checkDiskSpace(const char* folder, int64_t dataSize, int32_t kind, int32_t quality, uint64_t& freeBytes,
                       uint64_t& totalFreeBytes, uint64_t& requiredBytes)
{
    freeBytes = totalFreeBytes = requiredBytes = 0;
    std::string path(folder ? folder : "");
    // The trailing slash makes statvfs fail on a plain file; an empty or null folder becomes the
    // root.
    if (path.empty() || path.back() != '/')
        path += '/';
    struct statvfs st{};
    if (statvfs(path.c_str(), &st) != 0)
        return kHelperFailed;
    // f_bavail is what unprivileged processes may use, f_bfree includes reserved blocks; both
    // count in units of f_frsize.
    freeBytes = uint64_t(st.f_bavail) * st.f_frsize;
    totalFreeBytes = uint64_t(st.f_bfree) * st.f_frsize;
    // For example, 1000000 bytes of kind 1 need 1000000 / 2.5 = 400000. Exactly that much free
    // space is enough.
    requiredBytes = uint64_t(int64_t(double(dataSize) / double(diskSpaceFactor(kind, quality))));
    return freeBytes < requiredBytes ? kHelperDiskFull : kHelperOk;
}
