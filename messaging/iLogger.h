#pragma once
// The logger interface of the messaging framework. Log calls take a detail level (written
// only when at most the logger's level), a message id of a string table used as the format,
// and the source file and line; the text of callers goes in as the argument of a "%s" entry.
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/QvkStringTable.h"
#include "messaging/ZRefCounted.h"

class iLogger : public ZRefCountedWithFinalization {
public:
    ~iLogger() override = default;

    virtual const char* GetFolder() = 0;
    virtual void SetFolder(const char* folder) = 0;
    virtual void SetMaxQueueBytes(int32_t bytes) = 0;
    virtual int32_t GetMaxQueueBytes() = 0;
    virtual void SetLevel(const int32_t& level) = 0;
    virtual int32_t GetLevel() = 0;
    virtual void SetConsoleEcho(bool on) = 0;
    virtual void SetRotation(const int32_t& maxFileBytes, const int32_t& maxFiles) = 0;

    virtual void Log(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...) = 0;
    virtual void Log(int32_t level, uint32_t id, const char* file, int32_t line, ...) = 0;
    virtual void LogWarning(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...) = 0;
    virtual void LogWarning(int32_t level, uint32_t id, const char* file, int32_t line, ...) = 0;
    virtual void LogError(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...) = 0;
    virtual void LogError(int32_t level, uint32_t id, const char* file, int32_t line, ...) = 0;

    virtual void WriteLine(const char* text) = 0;
    virtual int32_t Flush() = 0;

    virtual void TakeRecentErrors(std::vector<std::string>& errors) = 0;
    virtual void CopyRecentErrors(std::vector<std::string>& errors) = 0;
    virtual int32_t ReadErrorsAndWarnings(const int32_t& fileIndex, std::vector<std::string>& lines) = 0;
};
