#pragma once
// The thread object of the framework and the main-thread object. Every source file that
// includes this header holds a static guard; the guards count, and the first creates and
// the last destroys the one MainThread__ object, on the thread that runs static
// initialisation (the thread that loads the library).
#include <cstdint>
#include <pthread.h>

class ZThread {
public:
    ZThread() = default;
    ZThread(const ZThread&) = delete;
    ZThread& operator=(const ZThread&) = delete;
    virtual void Run() = 0;
    virtual ~ZThread();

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
    // Stores `thread` in the calling thread's slot.
    static void SetCurrent(ZThread* thread);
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
