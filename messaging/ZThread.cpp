/*
 * Wraps a POSIX thread in an object and keeps one such object for the main thread. The constructor
 * creates the system thread at once, but that thread waits at a gate until Start opens it or Join
 * cancels it; only an opened gate leads to the body, during which Current returns the object.
 * ZThreadMainInit and ZThreadMainRelease count their calls to create and delete the main thread's
 * object. Clock, sleep and thread id helpers complete it.
 */
#include "messaging/ZThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "platform/Thread.h"

namespace {
// The thread slot: each thread known to the library finds its ZThread here.
thread_local ZThread* tCurrentThread = nullptr;
// Static initialisation and termination are serialised by the loader; plain ints suffice.
int32_t sIncludeCount = 0;
int32_t sMainThreadsCreated = 0;

// Seconds from 1601-01-01 to 1970-01-01, the offset of file times from Unix time.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// One whole line on the standard error stream, "text, file:line", in a single write so
// lines of several threads do not interleave.
void ReportLine(const char* text, int line)
{
    const char* file = __FILE__;
    if (const char* slash = std::strrchr(file, '/'))
        file = slash + 1;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s, %s:%d\n", text, file, line);
    std::fputs(buffer, stderr);
    std::fflush(stderr);
}
} // namespace

// The start gate of a spawned thread; guarded by its mutex.
struct ZThread::Spawned {
    std::mutex mutex;
    std::condition_variable changed;
    bool idKnown = false;
    bool open = false;
    bool cancelled = false;
    bool joined = false;
};

ZThread* ZThread::sMainThread = nullptr;

ZThread::Disposed::~Disposed() = default;

ZThread::ZThread(const char* name) : fName(name), fSpawned(std::make_unique<Spawned>())
{
    // The gate must exist before this call, because the new thread uses it at once.
    if (platform::CreateThread(&fHandle, nullptr, &ZThread::StartRoutine, this) != 0)
        throw std::bad_alloc();
    std::unique_lock lock(fSpawned->mutex);
    // Waiting for the id makes fThreadId valid when the constructor returns; the predicate covers
    // a thread that was quicker than this wait.
    fSpawned->changed.wait(lock, [this] { return fSpawned->idKnown; });
}

void* ZThread::StartRoutine(void* argument)
{
    auto* self = static_cast<ZThread*>(argument);
    Spawned& gate = *self->fSpawned;
    bool run = false;
    {
        std::unique_lock lock(gate.mutex);
        self->fThreadId = CurrentThreadId();
        gate.idKnown = true;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&gate] { return gate.open || gate.cancelled; });
        // Start and Join do not set both flags, so `open` alone decides. The lock ends with this
        // block; held during the body, it would make a second Start wait for the body to end.
        run = gate.open;
    }
    if (run) {
        SetCurrent(self);
        self->RunReported();
        SetCurrent(nullptr);
    }
    return nullptr;
}

void ZThread::RunReported()
{
    // Nothing leaves a thread body: an escaping exception would end the whole process.
    try {
        Run();
    } catch (const std::exception& e) {
        char text[900];
        // 900 bytes leave room for the file and line in the 1024 of ReportLine; a longer message
        // is cut.
        std::snprintf(text, sizeof text, "Uncaught exception: %s", e.what());
        ReportLine(text, __LINE__);
    } catch (...) {
        ReportLine("Uncaught exception, unknown type", __LINE__);
    }
}

void ZThread::Start()
{
    if (!fSpawned)
        return;
    std::lock_guard lock(fSpawned->mutex);
    // A second Start, or one after Join has cancelled the gate, changes nothing.
    if (fSpawned->open || fSpawned->cancelled)
        return;
    fSpawned->open = true;
    fStarted = true;
    fSpawned->changed.notify_all();
}

void ZThread::Join()
{
    // POSIX leaves a second join of the same thread undefined, and a thread cannot wait for its
    // own end.
    if (!fSpawned || fSpawned->joined || pthread_equal(fHandle, pthread_self()))
        return;
    {
        // A thread that was never started leaves its gate without running the body.
        std::lock_guard lock(fSpawned->mutex);
        if (!fSpawned->open) {
            fSpawned->cancelled = true;
            fSpawned->changed.notify_all();
        }
    }
    // Called without the lock, since the thread needs the mutex to leave its gate.
    pthread_join(fHandle, nullptr);
    fSpawned->joined = true;
}

void ZThread::ProcessTimes(int64_t& wallMicroseconds, int64_t& processorMicroseconds)
{
    wallMicroseconds = 0;
    processorMicroseconds = 0;
    timespec now{};
    rusage usage{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    wallMicroseconds = (int64_t(now.tv_sec) + kFileTimeEpochSeconds) * 1000000 + now.tv_nsec / 1000;
    auto micros = [](const timeval& t) { return int64_t(t.tv_sec) * 1000000 + t.tv_usec; };
    processorMicroseconds = micros(usage.ru_utime) + micros(usage.ru_stime);
}

int64_t ZThread::TickMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void ZThread::SleepMicroseconds(int64_t d)
{
    while (d > 0) {
        const int64_t chunk = std::min<int64_t>(d, int64_t(1) << 30);
        d -= chunk;
        // Whole milliseconds only: 2500 sleeps 2 ms, and less than 1000 asks for a zero sleep. The
        // largest chunk, 2^30 microseconds, gives 1073741 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(chunk / 1000));
    }
}

ZThread::~ZThread()
{
    // The derived part is already destroyed here, so a derived class whose body uses its own
    // members must call Join in its own destructor.
    Join();
    if (this == sMainThread) {
        sMainThread = nullptr;
        tCurrentThread = nullptr;
    }
}

ZThread* ZThread::Current()
{
    return tCurrentThread;
}

uint32_t ZThread::CurrentThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

void ZThread::SetCurrent(ZThread* thread)
{
    tCurrentThread = thread;
}

MainThread__::MainThread__()
{
    fHandle = pthread_self();
    fThreadId = CurrentThreadId();
    SetCurrent(this);
    sMainThread = this;
    fStarted = true;
    fName = "ZThread::sMainThread";
    ++sMainThreadsCreated;
}

int32_t MainThread__::CreatedCount()
{
    return sMainThreadsCreated;
}

void ZThreadMainInit()
{
    // Further calls only count. The constructor stores the new object in sMainThread, which is how
    // the release finds it.
    if (sIncludeCount++ == 0)
        new MainThread__();
}

void ZThreadMainRelease()
{
    // The destructor sets sMainThread back to null, so an init after the last release creates a
    // fresh object and CreatedCount goes from 1 to 2.
    if (--sIncludeCount == 0 && ZThread::sMainThread)
        delete ZThread::sMainThread;
}

int32_t ZThreadIncludeCount()
{
    return sIncludeCount;
}
