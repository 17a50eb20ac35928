/*
 * Covers a logger's set-up, settings and end. Settings reach the writer through atomics, the
 * folder under fMutex; TakeLine reads them afresh for each line, so a change applies from the next
 * line taken. Thread hooks, clock and thread id source are read without a lock, so set them before
 * the first line is logged.
 */
#include "messaging/QvkLogger.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

#include "messaging/QvkManageMutex.h"
#include "messaging/ZThread.h"

QvkLogger::QvkLogger(const char* fileName, const int32_t& level)
    : fFileName(fileName ? fileName : ""), fLevel(level)
{
    // Made before the first logger is done, the list outlives every logger kept in a static.
    TheModuleErrors();
    if (!fMutex.IsValid())
        std::printf("Unable to create mutex - QvkLogger\n");
}

QvkLogger::~QvkLogger()
{
    Shutdown();
}

void QvkLogger::Shutdown()
{
    // StartWriter takes the same mutex and tests fShutDown under it, so no writer can start once
    // the flag is set. A second caller waits here until the join is over.
    std::lock_guard start(fStartMutex);
    if (fShutDown.exchange(true))
        return;
    fStopEvent.set();
    // The writer's last pass may take longer than any fixed pause: wait for it to end.
    if (fWriter.joinable())
        fWriter.join();
}

const char* QvkLogger::GetFolder()
{
    int status = 0;
    QvkManageMutex guard(&fMutex, &status, nullptr);
    // The lock ends on return, so the pointer holds only until the next SetFolder.
    return fFolder.c_str();
}

void QvkLogger::SetFolder(const char* folder)
{
    int status = 0;
    QvkManageMutex guard(&fMutex, &status, nullptr);
    fFolder = folder ? folder : "";
}

void QvkLogger::SetMaxQueueBytes(int32_t bytes)
{
    fMaxQueueBytes.store(bytes);
}

int32_t QvkLogger::GetMaxQueueBytes()
{
    return fMaxQueueBytes.load();
}

void QvkLogger::SetLevel(const int32_t& level)
{
    fLevel.store(level);
}

int32_t QvkLogger::GetLevel()
{
    return fLevel.load(std::memory_order_relaxed);
}

void QvkLogger::SetConsoleEcho(bool on)
{
    fConsoleEcho.store(on);
}

void QvkLogger::SetRotation(const int32_t& maxFileBytes, const int32_t& maxFiles)
{
    // The count includes the current file: with 10, Rotate moves files up to number 9. With 1 or
    // less it moves nothing and the file keeps growing.
    fMaxFileBytes.store(maxFileBytes);
    fMaxFiles.store(maxFiles);
}

void QvkLogger::SetThreadHooks(QvkThreadHook start, void* startContext, QvkThreadHook end, void* endContext)
{
    std::lock_guard lock(fStartMutex);
    fThreadStartHook = start;
    fThreadStartHookContext = startContext;
    fThreadEndHook = end;
    fThreadEndHookContext = endContext;
}

void QvkLogger::SetClock(std::function<QvkLogTime()> clock)
{
    fClock = std::move(clock);
}

void QvkLogger::SetThreadIdSource(std::function<int32_t()> threadId)
{
    fThreadId = std::move(threadId);
}

QvkLogTime QvkLogger::LocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    QvkLogTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    // Whole milliseconds, cut and not rounded: 987654321 ns gives 987.
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}
