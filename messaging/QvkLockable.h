#pragma once
// QvkLockable: a re-entrant lock that an object mixes in to serialise its operations;
// QvkLockGuard holds it for one scope, so every way out of the scope unlocks.
#include <cstdint>
#include <mutex>

class QvkLockable {
public:
    // The spin count is a Windows tuning figure; the lock here spins as the C library does.
    explicit QvkLockable(uint32_t spinCount = 100) { (void)spinCount; }
    QvkLockable(const QvkLockable&) = delete;
    QvkLockable& operator=(const QvkLockable&) = delete;
    virtual ~QvkLockable() = default;

    void Lock() { fLock.lock(); }
    void Unlock() { fLock.unlock(); }

private:
    std::recursive_mutex fLock;
};

class QvkLockGuard {
public:
    explicit QvkLockGuard(QvkLockable& lockable) : fLockable(&lockable) { fLockable->Lock(); }
    explicit QvkLockGuard(QvkLockable* lockable) : fLockable(lockable) { fLockable->Lock(); }
    ~QvkLockGuard() { fLockable->Unlock(); }
    QvkLockGuard(const QvkLockGuard&) = delete;
    QvkLockGuard& operator=(const QvkLockGuard&) = delete;

private:
    QvkLockable* fLockable;
};
