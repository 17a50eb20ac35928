#pragma once
// A scoped guard over a QvkMutex: waits without a time limit in its constructor, writes the
// outcome into the caller's status variable and releases in its destructor.
#include "messaging/QvkGuardStatus.h"
#include "messaging/QvkMutex.h"

class iLogger;

class QvkManageMutex {
public:
    QvkManageMutex(QvkMutex* handle, int* status, iLogger* logger);
    ~QvkManageMutex();
    QvkManageMutex(const QvkManageMutex&) = delete;
    QvkManageMutex& operator=(const QvkManageMutex&) = delete;

    // Releases the mutex at most once.
    void Release();

private:
    QvkMutex* fHandle;
    iLogger* fLogger;
};
