#pragma once
// File, path, file-name, date and disk-space helpers of the conference module's library.
// Status codes: 1 success, 2 no memory, 53 not enough disk space, 89 failed.
#include <cstdint>
#include <string>
#include <vector>

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

inline constexpr int32_t kHelperOk = 1;
inline constexpr int32_t kHelperNoMemory = 2;
inline constexpr int32_t kHelperDiskFull = 53;
inline constexpr int32_t kHelperFailed = 89;

// A calendar date and time (UTC where the helpers form one themselves).
struct CalendarDate {
    int32_t year = 0, month = 0, day = 0;
    int32_t hour = 0, minute = 0, second = 0;
};

bool copyFile(const char* source, const char* target, bool overwrite, std::string& errorText);
bool deleteFile(const char* path, bool clearReadOnly);
int32_t fullPath(const char* path, std::string& result);
bool isValidFileNameChar(char c);
void replaceInvalidFileNameChars(std::string& text, char replacement);
void removeInvalidFileNameChars(std::string& text);
std::string fileExtension(const char* path);
void removeExtension(std::string& text);
// Appends the names matching a folder/wildcard pattern, "." and ".." included.
void listFiles(const char* pattern, std::vector<std::string>& names);
int32_t readLines(const char* path, std::vector<std::string>& lines);
bool deleteMatchingFiles(const char* folder, const char* pattern);
bool deleteFilesOlderThan(const char* folder, const char* pattern, int32_t maxDays);
int32_t yearAndDay(const CalendarDate& date, int32_t& year, int32_t& dayOfYear);
int32_t daysBetween(const CalendarDate& a, const CalendarDate& b, int32_t& days);
int32_t checkDiskSpace(const char* folder, int64_t dataSize, int32_t kind, int32_t quality, uint64_t& freeBytes,
                       uint64_t& totalFreeBytes, uint64_t& requiredBytes);
// The divisor checkDiskSpace applies for a kind and quality (1 where it would be 0 or below).
float diskSpaceFactor(int32_t kind, int32_t quality);

#pragma GCC visibility pop
