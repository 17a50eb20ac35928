#pragma once
// The thread object of the framework and the main-thread object. Every source file that
// includes this header holds a static guard; the guards count, and the first creates and
// the last destroys the one MainThread__ object, on the thread that runs static
// initialisation (the thread that loads the library).
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <stdexcept>

class ZThread {
public:
    // Thrown where a caller asked for it when a lock was destroyed under a waiting thread.
    class Disposed : public std::runtime_error {
    public:
        Disposed() : std::runtime_error("ZThread::Disposed") {}
        ~Disposed() override;
    };

    // Spawns the thread and holds it at a start gate: Run does not begin before Start, so
    // the derived object is complete when its body runs. The thread id is known on return.
    // Throws std::bad_alloc when no thread can be made.
    explicit ZThread(const char* name);
    ZThread(const ZThread&) = delete;
    ZThread& operator=(const ZThread&) = delete;
    virtual void Run() = 0;
    // A spawned thread is joined here at the latest (one never started ends without running
    // its body). A derived class whose body uses its members calls Join in its own
    // destructor, since by the time this one runs those members are gone.
    virtual ~ZThread();

    // Opens the start gate; later calls do nothing.
    void Start();
    // Waits until the body has ended (its exceptions are reported, never passed on). The
    // owner of a spawned thread calls it; nothing for the main-thread object or twice.
    void Join();

    // Wall clock (UTC, microseconds since 1601) and the process's processor time (kernel
    // plus user, microseconds); both 0 when the process times cannot be read.
    static void ProcessTimes(int64_t& wallMicroseconds, int64_t& processorMicroseconds);

    // Microseconds on the monotonic clock, which neither wraps nor follows changes of the
    // wall clock, so deadlines measured on it hold.
    static int64_t TickMicroseconds();
    // Sleeps d microseconds in whole milliseconds, in chunks of at most 2^30 microseconds (999
    // sleeps 0); nothing for d <= 0.
    static void SleepMicroseconds(int64_t d);

    // The ZThread that the library knows for the calling thread, or null.
    static ZThread* Current();
    // The operating-system id of the calling thread (what log lines show).
    static uint32_t CurrentThreadId();

    uint32_t fThreadId = 0;
    bool fStarted = false;
    const char* fName = nullptr;
    pthread_t fHandle{};

    static ZThread* sMainThread;

protected:
    // The main-thread form: no thread is spawned.
    ZThread() = default;

    // Stores `thread` in the calling thread's slot.
    static void SetCurrent(ZThread* thread);

private:
    struct Spawned;
    static void* StartRoutine(void* argument);
    void RunReported();

    std::unique_ptr<Spawned> fSpawned;
};

class MainThread__ : public ZThread {
public:
    MainThread__();
    void Run() override {}

    // How many main-thread objects this process has made; one for the whole life of the
    // library.
    static int32_t CreatedCount();
};

void ZThreadMainInit();
void ZThreadMainRelease();
// Number of static guards constructed and not yet destroyed.
int32_t ZThreadIncludeCount();

namespace {
struct ZThreadMainGuard {
    ZThreadMainGuard() { ZThreadMainInit(); }
    ~ZThreadMainGuard() { ZThreadMainRelease(); }
    ZThreadMainGuard(const ZThreadMainGuard&) = delete;
    ZThreadMainGuard& operator=(const ZThreadMainGuard&) = delete;
};
[[maybe_unused]] const ZThreadMainGuard sZThreadMainGuard;
} // namespace
