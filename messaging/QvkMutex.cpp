#include "messaging/QvkMutex.h"

#include <cerrno>

QvkMutex::QvkMutex()
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    fValid = pthread_mutex_init(&fMutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
}

QvkMutex::~QvkMutex()
{
    if (fValid)
        pthread_mutex_destroy(&fMutex);
}

QvkMutex::LockResult QvkMutex::Lock()
{
    if (!fValid)
        return LockResult::Failed;
    const int rc = pthread_mutex_lock(&fMutex);
    if (rc == 0)
        return LockResult::Locked;
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&fMutex);
        return LockResult::Abandoned;
    }
    return LockResult::Failed;
}

int QvkMutex::Unlock()
{
    if (!fValid)
        return EINVAL;
    return pthread_mutex_unlock(&fMutex);
}
