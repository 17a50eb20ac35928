#pragma once
// The queued file logger. Callers stamp their line (local date and time, thread id) and
// queue it; one writer thread per logger appends the queued lines to the log file, which it
// keeps open for a pass, and rotates the numbered files by size. A file that cannot be opened
// costs the line taken; the others wait for the next pass. Callers do no file work; they
// are held back only while more than the queue limit is waiting, until the writer has
// brought it under half. A writer that has just written lets the next lines gather for a
// moment (kGatherMs) before its next pass, so a busy caller does not wake it for each line.
// The recent error texts are the module's (the executable or shared library this code is
// linked into): every logger made in it appends to one list and reads that list.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/QvkMutex.h"
#include "messaging/iLogger.h"
#include "platform/Event.h"
#include "platform/Thread.h"

// Broken-down local time of a log stamp.
struct QvkLogTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Called by the writer thread when it starts and when it ends, with the context and the
// texts "System" and "WriteLog".
using QvkThreadHook = void (*)(void* context, const char* area, const char* name);

class QvkLogger : public iLogger {
public:
    static constexpr const char* kOverflowMarker =
        "---------------------------- max logger queue size ----------------------------";
    static constexpr const char* kRecoveryMarker =
        "---------------------------- logger queue cleared ----------------------------";
    // What Flush returns when its time-out runs out (the Windows wait result).
    static constexpr int32_t kWaitTimeout = 258;
    // What Flush returns when a pass found the log file unopenable (the Windows failed wait).
    static constexpr int32_t kWaitFailed = -1;
    static constexpr int32_t kMaxErrorEntries = 1000;
    static constexpr uint32_t kGatherMs = 20;

    QvkLogger(const char* fileName, const int32_t& level);
    ~QvkLogger() override;

    const char* GetFolder() override;
    void SetFolder(const char* folder) override;
    void SetMaxQueueBytes(int32_t bytes) override;
    int32_t GetMaxQueueBytes() override;
    void SetLevel(const int32_t& level) override;
    int32_t GetLevel() override;
    void SetConsoleEcho(bool on) override;
    void SetRotation(const int32_t& maxFileBytes, const int32_t& maxFiles) override;

    void Log(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...) override;
    void Log(int32_t level, uint32_t id, const char* file, int32_t line, ...) override;
    void LogWarning(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...) override;
    void LogWarning(int32_t level, uint32_t id, const char* file, int32_t line, ...) override;
    void LogError(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...) override;
    void LogError(int32_t level, uint32_t id, const char* file, int32_t line, ...) override;

    void WriteLine(const char* text) override;
    // Waits until a pass of the writer has found the queue empty, at most the wait limit: 0,
    // kWaitTimeout at the limit, or kWaitFailed once a pass found the log file unopenable.
    int32_t Flush() override;
    int32_t Flush(uint32_t timeoutMs);

    void TakeRecentErrors(std::vector<std::string>& errors) override;
    void CopyRecentErrors(std::vector<std::string>& errors) override;
    int32_t ReadErrorsAndWarnings(const int32_t& fileIndex, std::vector<std::string>& lines) override;

    const char* GetFileName() const { return fFileName.c_str(); }

    // Ends the writer after a last pass over the queue and waits for it. The destructor does
    // this too; a logger kept in a static object is shut down by its owner before main
    // returns or the module is unloaded. Lines written afterwards are dropped and counted.
    void Shutdown();

    void SetThreadHooks(QvkThreadHook start, void* startContext, QvkThreadHook end, void* endContext);
    // Stamping sources, for tests: the local time and the calling thread's id.
    void SetClock(std::function<QvkLogTime()> clock);
    void SetThreadIdSource(std::function<int32_t()> threadId);
    // The longest a caller waits for room in the queue and Flush() for the writer (ms).
    void SetWaitLimit(uint32_t ms) { fWaitLimitMs.store(ms); }
    // Lines given up because the log file could not be opened, or written after Shutdown.
    int64_t DroppedLines() const { return fDroppedLines.load(); }

    static QvkLogTime LocalTime();

private:
    // Loggers of one module may run on several threads, so the shared list has a lock of its
    // own; each logger's mutex guards only that logger.
    struct ModuleErrors {
        QvkMutex mutex;
        std::deque<std::string> list;
    };
    static ModuleErrors& TheModuleErrors();

    void LogV(char kind, QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line,
              va_list args);
    std::string Stamp() const;
    void StartWriter();
    static int QvkLogWriterThread(QvkLogger* logger);
    // One pass over the queue; whether it wrote a line.
    bool WriteQueue();
    // `drained`: no line is left behind this one, so the next take will find the queue empty.
    bool TakeLine(std::string& line, std::string& path, bool& echo, int32_t& maxFileBytes, int32_t& maxFiles,
                  std::string& folder, std::string& base, bool firstOfPass, bool& drained);
    // The file could not be opened: `line` is lost, the lines behind it stay queued.
    void DropLine(const std::string& line, const std::string& path);
    static void Rotate(const std::string& folder, const std::string& base, int32_t maxFiles);

    QvkMutex fMutex;
    platform::Event fDataEvent{false, false};
    platform::Event fStopEvent{false, false};
    platform::Event fFlushedEvent{false, false};
    platform::Event fRoomEvent{true, true};
    const std::string fFileName;
    std::string fFolder;
    std::atomic<bool> fConsoleEcho{true};
    std::atomic<int32_t> fLevel;
    std::atomic<int32_t> fMaxFileBytes{2097152};
    std::atomic<int32_t> fMaxFiles{10};
    std::atomic<int32_t> fMaxQueueBytes{512000};
    int32_t fQueuedBytes = 0;
    std::atomic<bool> fWriterStarted{false};
    QvkThreadHook fThreadStartHook = nullptr;
    void* fThreadStartHookContext = nullptr;
    QvkThreadHook fThreadEndHook = nullptr;
    void* fThreadEndHookContext = nullptr;
    std::deque<std::string> fLineQueue;

    std::mutex fStartMutex;
    platform::Thread fWriter;
    std::atomic<bool> fShutDown{false};
    bool fOverflow = false; // the writer's own state
    uint64_t fEmptyFound = 0; // passes that found the queue empty (under fMutex)
    uint64_t fUnwritablePasses = 0; // passes ended by a file that cannot be opened (under fMutex)
    bool fWriterIdle = true;  // the writer waits for a line to be signalled (under fMutex)
    std::atomic<uint32_t> fWaitLimitMs{30000};
    std::atomic<int64_t> fDroppedLines{0};
    std::function<QvkLogTime()> fClock;
    std::function<int32_t()> fThreadId;
};
