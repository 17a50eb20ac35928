#pragma once
// Condition variable over the library's mutexes. A wait that timed out and one that was
// signalled look the same to the caller, who re-examines its condition.
#include <mutex>

#include "conference/tolvane/support/ZMutex.h"

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

class ZCondVar {
public:
    explicit ZCondVar(const char* name = nullptr) : fSem(0, name), fName(name) {}
    int32_t Wait(ZMutex& mutex, int64_t limitMicroseconds = kZNoLimit);
    int32_t Wait(ZLightMutex& mutex, int64_t limitMicroseconds = kZNoLimit);
    void Signal();
    void Broadcast();

private:
    void Enter();
    void LeaveAfterFailedWait();
    std::mutex fLock;
    ZSem fSem;
    int32_t fWaiting = 0;
    const char* fName;
};

#pragma GCC visibility pop
