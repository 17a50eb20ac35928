/*
 * Takes a semaphore in the constructor, reports the outcome through the caller's status variable
 * and gives the count back through Release, called directly or by the destructor. With an owner
 * variable, Wait probes first and blocks only if the semaphore is busy and the caller is not its
 * recorded holder. A null handle, the released flag or the re-entry flag turns Release into a
 * no-op.
 */
#include "messaging/QvkManageSemaphore.h"

#include <cerrno>

#include "messaging/FormatString.h"
#include "messaging/ZThread.h"
#include "messaging/iLogger.h"
#include "platform/Numbers.h"

namespace {

int CurrentId()
{
    return static_cast<int>(ZThread::CurrentThreadId());
}

void Report(iLogger* logger, int line, const std::string& text)
{
    if (logger)
        logger->LogError(&QvkMessagingStrings(), 0, kQvkMsgText, "QvkManageSemaphore", line, text.c_str());
}

} // namespace

QvkManageSemaphore::QvkManageSemaphore(QvkSemaphore* handle, std::atomic<int>* owner, int* status,
                                       const char* file, const int& line, iLogger* logger)
    : fHandle(handle), fLogger(logger), fFile(file ? file : ""), fLine(line)
{
    const int result = fHandle ? Wait(owner) : kGuardNullHandle;
    if (status)
        *status = result;
}

QvkManageSemaphore::QvkManageSemaphore(QvkSemaphore* handle, int* status, iLogger* logger)
    : fHandle(handle), fLogger(logger)
{
    int result = kGuardNullHandle;
    if (fHandle) {
        switch (fHandle->Wait()) {
        case QvkSemaphore::WaitResult::Signalled: result = kGuardHeld; break;
        case QvkSemaphore::WaitResult::Timeout: result = kGuardTimeout; break;
        case QvkSemaphore::WaitResult::Failed:
            // Nothing was taken, so nothing may be given back.
            result = kGuardWaitFailed;
            fHandle = nullptr;
            Report(fLogger, 0, "QvkManageSemaphore wait failed");
            break;
        }
    }
    if (status)
        *status = result;
}

void QvkManageSemaphore::Obtained(std::atomic<int>* owner)
{
    if (owner) {
        // Reached once the count is taken, so the id stored is that of the present holder.
        owner->store(CurrentId());
        fOwner = owner;
    }
}

int QvkManageSemaphore::Wait(std::atomic<int>* owner)
{
    // A zero wait settles the free case at once. A time-out here only says that the count is
    // taken, and the owner check has to come before the unlimited wait.
    const auto probe = fHandle->Wait(0);
    if (probe == QvkSemaphore::WaitResult::Signalled) {
        Obtained(owner);
        return kGuardHeld;
    }
    if (probe == QvkSemaphore::WaitResult::Timeout) {
        // If thread 7 holds the count, the owner reads 7 and its inner guard stops here; the
        // unlimited wait below would block the thread on itself.
        if (owner && owner->load() == CurrentId()) {
            fReentered = true;
            return kGuardHeld;
        }
        switch (fHandle->Wait()) {
        case QvkSemaphore::WaitResult::Signalled: Obtained(owner); return kGuardHeld;
        case QvkSemaphore::WaitResult::Timeout: return kGuardTimeout;
        case QvkSemaphore::WaitResult::Failed: break;
        }
    }
    // The wait failed: the guard holds nothing and must not release a count it never took.
    Report(fLogger, 0, FormatString("Semaphore: %p wait failed (%s - %d)", static_cast<void*>(fHandle),
                                    FileNameOfPath(fFile.c_str()).c_str(), fLine));
    // Cleared after the report, which prints the pointer.
    fHandle = nullptr;
    return kGuardWaitFailed;
}

QvkManageSemaphore::~QvkManageSemaphore()
{
    if (fReentered)
        return;
    // The id is cleared while the count is still held; after the release the next holder may
    // already have stored its own id, which this would wipe out.
    if (fOwner)
        fOwner->store(0);
    Release();
}

void QvkManageSemaphore::Release()
{
    if (!fHandle || fReleased || fReentered)
        return;
    if (!fHandle->Release(1) && fLogger) {
        // Read first, because the formatting calls below may change errno.
        const int error = errno;
        const std::string file = FileNameOfPath(fFile.c_str());
        char text[1024];
        if (fOwner) {
            platform::cSnprintf(text, sizeof text,
                                "QvkManageSemaphore Release() failed %p - Thread:%d (%s - %d) GetLastError: %X",
                                static_cast<void*>(fHandle), fOwner->load(), file.c_str(), fLine, error);
            Report(fLogger, 299, text);
        } else {
            platform::cSnprintf(text, sizeof text,
                                "QvkManageSemaphore Release() failed %p - Thread:unknown (%s - %d) GetLastError: %X",
                                static_cast<void*>(fHandle), file.c_str(), fLine, error);
            Report(fLogger, 304, text);
        }
    }
    fHandle = nullptr;
    fReleased = true;
}
