#pragma once
// A re-entrant mutex that notices an owner thread that ended while holding it: the next
// locker is told so and owns the mutex (the mutex is made consistent again).
#include <pthread.h>

class QvkMutex {
public:
    enum class LockResult { Locked, Abandoned, Failed };

    QvkMutex();
    ~QvkMutex();
    QvkMutex(const QvkMutex&) = delete;
    QvkMutex& operator=(const QvkMutex&) = delete;

    bool IsValid() const { return fValid; }
    LockResult Lock();
    // 0, or the error number when the calling thread does not hold the mutex.
    int Unlock();

private:
    pthread_mutex_t fMutex;
    bool fValid = false;
};
