#include "conference/tolvane/support/ZMutexComposite.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

int64_t ZTickMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void ZSleepMicroseconds(int64_t d)
{
    while (d > 0) {
        const int64_t chunk = std::min<int64_t>(d, int64_t(1) << 30);
        d -= chunk;
        std::this_thread::sleep_for(std::chrono::milliseconds(chunk / 1000));
    }
}

void ZMutexComposite::Add(ZMutexBase& lock)
{
    const auto at = std::lower_bound(fMembers.begin(), fMembers.end(), &lock, std::less<ZMutexBase*>());
    fMembers.insert(at, &lock);
}

int32_t ZMutexComposite::Acquire(int64_t limit)
{
    int64_t remaining = limit;
    for (size_t i = 0; i < fMembers.size(); ++i) {
        const int64_t start = ZTickMicroseconds();
        const int32_t r = fMembers[i]->Acquire(remaining);
        if (remaining != kZNoLimit)
            remaining -= ZTickMicroseconds() - start;
        if (r != kZAcquired) {
            for (size_t j = 0; j < i; ++j)
                fMembers[j]->Release();
            return r;
        }
    }
    return kZAcquired;
}

int32_t ZMutexComposite::Acquire()
{
    for (size_t i = 0; i < fMembers.size(); ++i) {
        if (const int32_t r = fMembers[i]->Acquire(); r != kZAcquired) {
            for (size_t j = 0; j < i; ++j)
                fMembers[j]->Release();
            return r;
        }
    }
    return kZAcquired;
}

void ZMutexComposite::Release()
{
    for (ZMutexBase* m : fMembers)
        m->Release();
}

bool ZMutexComposite::IsLocked()
{
    return !fMembers.empty() && fMembers.back()->IsLocked();
}
