#include "messaging/ZThread.h"

#include <unistd.h>
#include <sys/syscall.h>

namespace {
// The thread slot: each thread known to the library finds its ZThread here.
thread_local ZThread* tCurrentThread = nullptr;
// Static initialisation and termination are serialised by the loader; plain ints suffice.
int32_t sIncludeCount = 0;
int32_t sMainThreadsCreated = 0;
} // namespace

ZThread* ZThread::sMainThread = nullptr;

ZThread::~ZThread()
{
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
    if (sIncludeCount++ == 0)
        new MainThread__();
}

void ZThreadMainRelease()
{
    if (--sIncludeCount == 0 && ZThread::sMainThread)
        delete ZThread::sMainThread;
}

int32_t ZThreadIncludeCount()
{
    return sIncludeCount;
}
