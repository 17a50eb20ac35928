// The line queue, the writer thread and the rotation of the log files.
#include "messaging/QvkLogger.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/FormatString.h"
#include "messaging/QvkManageMutex.h"
#include "messaging/ZThread.h"

namespace {

void Put2(char* at, int value)
{
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string BaseOf(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

} // namespace

std::string QvkLogger::Stamp() const
{
    const QvkLogTime t = fClock ? fClock() : LocalTime();
    // "%0.2d/%0.2d/%0.2d %0.2d:%0.2d:%0.2d.%0.3d", written digit by digit: this runs on every
    // caller's thread.
    char stamp[64];
    Put2(stamp, t.month);
    stamp[2] = '/';
    Put2(stamp + 3, t.day);
    stamp[5] = '/';
    char* p = std::to_chars(stamp + 6, stamp + 20, t.year < 0 ? 0 : t.year).ptr;
    if (p - (stamp + 6) < 2) { // a year below 10 still gets two digits
        stamp[7] = stamp[6];
        stamp[6] = '0';
        p = stamp + 8;
    }
    *p++ = ' ';
    Put2(p, t.hour);
    p[2] = ':';
    Put2(p + 3, t.minute);
    p[5] = ':';
    Put2(p + 6, t.second);
    p[8] = '.';
    p[9] = static_cast<char>('0' + t.millisecond / 100 % 10);
    Put2(p + 10, t.millisecond % 100);
    p += 12;
    std::memcpy(p, "  (", 3);
    p += 3;
    p = std::to_chars(p, stamp + sizeof stamp - 2, fThreadId ? fThreadId() : static_cast<int32_t>(ZThread::CurrentThreadId())).ptr;
    *p++ = ')';
    *p++ = ' ';
    return std::string(stamp, static_cast<size_t>(p - stamp));
}

void QvkLogger::StartWriter()
{
    std::lock_guard start(fStartMutex);
    if (fWriterStarted.load() || fShutDown.load())
        return;
    try {
        fWriter = platform::Thread(&QvkLogger::QvkLogWriterThread, this);
        fWriterStarted.store(true);
    } catch (const std::system_error&) {
        // No writer: the lines are dropped (and counted) rather than queued for nobody.
    }
}

void QvkLogger::WriteLine(const char* text)
{
    std::string line = Stamp();
    line.append(text ? text : "");

    if (!fWriterStarted.load(std::memory_order_acquire))
        StartWriter();
    if (!fWriterStarted.load(std::memory_order_acquire) || fShutDown.load(std::memory_order_acquire)) {
        fDroppedLines.fetch_add(1);
        return;
    }

    // Never for ever: a writer that cannot make room in time must not stop the caller.
    fRoomEvent.wait(fWaitLimitMs.load(std::memory_order_relaxed));

    int status = 0;
    QvkManageMutex guard(&fMutex, &status, nullptr);
    fQueuedBytes += static_cast<int32_t>(line.size());
    fLineQueue.push_back(std::move(line));
    // A writer that is not idle has a pass coming that will reach this line; it is woken early
    // only when the queue has grown past its limit, so that the callers are held back in time.
    if (fWriterIdle || fQueuedBytes > fMaxQueueBytes.load(std::memory_order_relaxed)) {
        fWriterIdle = false;
        fDataEvent.set();
    }
}

int QvkLogger::QvkLogWriterThread(QvkLogger* logger)
{
    if (logger->fThreadStartHook)
        logger->fThreadStartHook(logger->fThreadStartHookContext, "System", "WriteLog");
    std::vector<platform::Event*> events{&logger->fDataEvent, &logger->fStopEvent};
    for (bool stop = false; !stop;) {
        const int which = platform::Event::waitAny(events);
        if (which < 0)
            return -1;
        stop = which == 1;
        // After a pass that wrote, more lines are likely: they gather for a moment and go in
        // the next pass. A flush, a full queue or the stop ends the wait early.
        while (logger->WriteQueue() && !stop)
            stop = platform::Event::waitAny(events, kGatherMs) == 1;
    }
    if (logger->fThreadEndHook)
        logger->fThreadEndHook(logger->fThreadEndHookContext, "System", "WriteLog");
    return 0;
}

bool QvkLogger::TakeLine(std::string& line, std::string& path, bool& echo, int32_t& maxFileBytes, int32_t& maxFiles,
                         std::string& folder, std::string& base, bool firstOfPass, bool& drained)
{
    int status = 0;
    QvkManageMutex guard(&fMutex, &status, nullptr);
    if (status == kGuardWaitFailed)
        return false;
    if (fLineQueue.empty()) {
        if (!fOverflow) {
            ++fEmptyFound;
            // A pass that finds nothing at all ends in the idle wait: the next line wakes it.
            if (firstOfPass)
                fWriterIdle = true;
            return false;
        }
        // The queue emptied without first falling under half the limit: callers may go on.
        fLineQueue.emplace_front(kRecoveryMarker);
        fQueuedBytes += static_cast<int32_t>(std::strlen(kRecoveryMarker));
        fOverflow = false;
        fRoomEvent.set();
    }
    folder = fFolder;
    base = BaseOf(fFileName);
    path = folder.empty() ? fFileName : folder + "/" + fFileName;
    echo = fConsoleEcho.load();
    maxFileBytes = fMaxFileBytes.load();
    maxFiles = fMaxFiles.load();

    const int32_t limit = fMaxQueueBytes.load();
    if (fQueuedBytes > limit && !fOverflow) {
        fRoomEvent.reset();
        fOverflow = true;
        fLineQueue.emplace_front(kOverflowMarker);
        fQueuedBytes += static_cast<int32_t>(std::strlen(kOverflowMarker));
    }
    if (fQueuedBytes < limit / 2 && fOverflow) {
        fLineQueue.emplace_front(kRecoveryMarker);
        fQueuedBytes += static_cast<int32_t>(std::strlen(kRecoveryMarker));
        fOverflow = false;
        fRoomEvent.set();
    }
    line = std::move(fLineQueue.front());
    fLineQueue.pop_front();
    fQueuedBytes -= static_cast<int32_t>(line.size());
    drained = fLineQueue.empty() && !fOverflow;
    return true;
}

namespace {
bool IsMarker(const std::string& line)
{
    return line == QvkLogger::kOverflowMarker || line == QvkLogger::kRecoveryMarker;
}
} // namespace

void QvkLogger::DropLine(const std::string& line, const std::string& path)
{
    std::printf("Unable to open %s\n", path.c_str());
    int status = 0;
    QvkManageMutex guard(&fMutex, &status, nullptr);
    // The line taken is lost; the others wait for the next line or flush, when the file may
    // open again.
    int64_t dropped = IsMarker(line) ? 0 : 1;
    if (fOverflow) {
        // Callers are held for room that no pass makes while the file stays shut: the oldest
        // lines give way until the queue is under half its limit, and the file is told so.
        const int32_t half = fMaxQueueBytes.load() / 2;
        while (!fLineQueue.empty() && fQueuedBytes >= half) {
            dropped += IsMarker(fLineQueue.front()) ? 0 : 1;
            fQueuedBytes -= static_cast<int32_t>(fLineQueue.front().size());
            fLineQueue.pop_front();
        }
        fLineQueue.emplace_front(kRecoveryMarker);
        fQueuedBytes += static_cast<int32_t>(std::strlen(kRecoveryMarker));
        fOverflow = false;
        fRoomEvent.set();
    }
    fDroppedLines.fetch_add(dropped);
    ++fUnwritablePasses;
    // No pass is coming: the next line written wakes the writer.
    fWriterIdle = true;
}

namespace {

// The file a pass appends to. It stays open from line to line, and the lines gather and go
// in one write, so that a run of lines costs one open and few writes instead of an open, a
// write and a close each. A write holds whole lines only, as each line's own write did, so
// that loggers appending to one file never cut each other's lines.
class LogFileAppender {
public:
    ~LogFileAppender() { Close(); }

    // Opens `path` for appending unless it is the file open already.
    bool Open(const std::string& path)
    {
        if (fFd >= 0 && path == fPath)
            return true;
        Close();
        fFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fFd < 0)
            return false;
        fPath = path;
        const off_t end = ::lseek(fFd, 0, SEEK_END);
        fSize = end < 0 ? 0 : static_cast<int64_t>(end);
        return true;
    }
    void Append(const std::string& line)
    {
        fPending.append(line);
        fSize += static_cast<int64_t>(line.size());
        if (fPending.size() >= kGatherBytes)
            Write();
    }
    // The file's size with the lines not yet written.
    int64_t Size() const { return fSize; }
    // Writes the lines gathered; the size is then the file's own, other writers' lines too.
    void Write()
    {
        for (size_t at = 0; at < fPending.size();) {
            const ssize_t n = ::write(fFd, fPending.data() + at, fPending.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // as a failed line write was: the lines are lost, the pass goes on
            at += static_cast<size_t>(n);
        }
        fPending.clear();
        const off_t end = ::lseek(fFd, 0, SEEK_CUR);
        if (end >= 0)
            fSize = static_cast<int64_t>(end);
    }
    void Close()
    {
        if (fFd < 0)
            return;
        Write();
        ::close(fFd);
        fFd = -1;
    }

private:
    static constexpr size_t kGatherBytes = 65536;
    int fFd = -1;
    std::string fPath;
    std::string fPending;
    int64_t fSize = 0;
};

} // namespace

bool QvkLogger::WriteQueue()
{
    std::string line, path, folder, base;
    bool echo = false;
    int32_t maxFileBytes = 0, maxFiles = 0;
    bool wrote = false;
    LogFileAppender file;
    for (;;) {
        bool drained = false;
        if (!TakeLine(line, path, echo, maxFileBytes, maxFiles, folder, base, !wrote, drained))
            break;
        wrote = true;
        if (!file.Open(path)) {
            DropLine(line, path);
            // The pass ends without finding the queue empty: a waiting Flush is woken only to
            // learn that the lines are not written.
            fFlushedEvent.set();
            return false;
        }
        line.append("\r\n");
        file.Append(line);
        if (file.Size() > maxFileBytes) {
            file.Close();
            Rotate(folder, base, maxFiles);
        } else if (drained) {
            // The next take finds the queue empty and releases a Flush: the lines are in the
            // file by then.
            file.Write();
        }
        if (echo) {
            const size_t paren = line.find('(');
            if (paren != std::string::npos) {
                line.resize(line.size() - 2);
                std::printf("%s\n", line.c_str() + paren);
            }
        }
    }
    file.Close();
    fFlushedEvent.set();
    return wrote;
}

void QvkLogger::Rotate(const std::string& folder, const std::string& base, int32_t maxFiles)
{
    auto current = [&] { return folder.empty() ? FormatString("%s.log", base.c_str())
                                               : FormatString("%s/%s.log", folder.c_str(), base.c_str()); };
    auto rotated = [&](int k) { return folder.empty() ? FormatString("%s%d.log", base.c_str(), k)
                                                      : FormatString("%s/%s%d.log", folder.c_str(), base.c_str(), k); };
    for (int32_t k = maxFiles - 1; k >= 1; --k) {
        const std::string target = rotated(k);
        const std::string source = k == 1 ? current() : rotated(k - 1);
        if (FileExists(target))
            std::remove(target.c_str());
        if (FileExists(source))
            std::rename(source.c_str(), target.c_str());
    }
}

int32_t QvkLogger::Flush()
{
    return Flush(fWaitLimitMs.load());
}

int32_t QvkLogger::Flush(uint32_t timeoutMs)
{
    if (!fWriterStarted.load() || fShutDown.load())
        return 0;
    // Only a pass that looks at the queue after this call began counts: one that found it
    // empty just before may still set the event late.
    uint64_t before = 0, unwritableBefore = 0;
    {
        int status = 0;
        QvkManageMutex guard(&fMutex, &status, nullptr);
        if (status == kGuardWaitFailed || status == kGuardNullHandle)
            return status;
        before = fEmptyFound;
        unwritableBefore = fUnwritablePasses;
    }
    fFlushedEvent.reset();
    fDataEvent.set();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            int status = 0;
            QvkManageMutex guard(&fMutex, &status, nullptr);
            if (fEmptyFound > before)
                return 0;
            // A pass met a file that cannot be opened: no pass will empty the queue now.
            if (fUnwritablePasses > unwritableBefore)
                return kWaitFailed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return kWaitTimeout;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (!fFlushedEvent.wait(static_cast<uint32_t>(std::max<int64_t>(left, 1))))
            return kWaitTimeout;
    }
}
