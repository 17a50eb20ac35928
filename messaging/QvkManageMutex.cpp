/*
 * Holds a QvkMutex for a scope: the constructor waits for it and the destructor or an earlier
 * Release unlocks it. A non-null fHandle marks a lock still to be undone, so it is unlocked at
 * most once. Failures are reported through status and the optional logger, so a caller that
 * depends on the lock must check status.
 */
#include "messaging/QvkManageMutex.h"

#include <cstdio>

#include "messaging/QvkDebugOutput.h"
#include "messaging/ZThread.h"
#include "messaging/iLogger.h"
#include "platform/Numbers.h"

namespace {

void Trace(const char* format, const void* handle)
{
    // Tested first, so that locking costs no formatting while debug output is off.
    if (!QvkDebugOutputEnabled())
        return;
    char text[256];
    platform::cSnprintf(text, sizeof text, format, handle, static_cast<int>(ZThread::CurrentThreadId()));
    QvkOutputDebugString(text);
}

} // namespace

QvkManageMutex::QvkManageMutex(QvkMutex* handle, int* status, iLogger* logger) : fHandle(handle), fLogger(logger)
{
    int result = kGuardHeld;
    if (!fHandle) {
        result = kGuardNullHandle;
        if (fLogger)
            fLogger->Log(&QvkMessagingStrings(), 0, kQvkMsgText, "QvkManageMutex", 59, "NULL mutex value passed in");
    } else {
        switch (fHandle->Lock()) {
        case QvkMutex::LockResult::Locked:
            Trace("Got Mutex %p %d\n", fHandle);
            break;
        case QvkMutex::LockResult::Abandoned:
            // Unlike a failed wait, this keeps fHandle, so the destructor still unlocks it.
            result = kGuardAbandoned;
            break;
        case QvkMutex::LockResult::Failed:
            // Not held, so the destructor must not release it.
            result = kGuardWaitFailed;
            fHandle = nullptr;
            if (fLogger)
                fLogger->LogError(&QvkMessagingStrings(), 0, kQvkMsgText, "QvkManageMutex", 0, "Mutex wait failed");
            break;
        }
    }
    if (status)
        *status = result;
}

QvkManageMutex::~QvkManageMutex()
{
    Trace("Released Mutex (%p) %d\n", fHandle);
    // Null after a null argument, a failed wait or an earlier Release.
    if (!fHandle)
        QvkOutputDebugString("ERROR");
    Release();
}

void QvkManageMutex::Release()
{
    if (!fHandle)
        return;
    const int error = fHandle->Unlock();
    if (error != 0 && fLogger) {
        char text[1024];
        platform::cSnprintf(text, sizeof text,
                            "QvkManageMutex Release() - ReleaseMutex() failed mutex:%p.  GetLastError:%d",
                            static_cast<void*>(fHandle), error);
        fLogger->LogError(&QvkMessagingStrings(), 0, kQvkMsgText, "QvkManageMutex", 113, text);
    }
    // Cleared even when Unlock failed, so the destructor does not try again.
    fHandle = nullptr;
}
