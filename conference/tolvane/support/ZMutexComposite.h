#pragma once
// Several locks taken as one, always in ascending address order so that two composites
// over the same locks never wait for each other crosswise. A member that fails releases the
// members taken before it.
#include <vector>

#include "conference/tolvane/support/ZMutex.h"

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

class ZMutexComposite : public ZMutexBase {
public:
    ZMutexComposite() = default;
    void Add(ZMutexBase& lock);
    int32_t Acquire(int64_t limitMicroseconds) override;
    int32_t Acquire() override;
    void Release() override;
    bool IsLocked() override;
    const std::vector<ZMutexBase*>& Members() const { return fMembers; }

private:
    std::vector<ZMutexBase*> fMembers; // not owned
};

#pragma GCC visibility pop
