#pragma once
// A scoped guard over a semaphore of count 1 used as a lock. With an owner variable (the id
// of the holding thread, 0 when free, shared by all guards of that semaphore) the thread
// that holds it may build inner guards, which neither wait nor release.
#include <atomic>
#include <string>

#include "messaging/QvkGuardStatus.h"
#include "messaging/QvkSemaphore.h"

class iLogger;

class QvkManageSemaphore {
public:
    QvkManageSemaphore(QvkSemaphore* handle, std::atomic<int>* owner, int* status, const char* file,
                       const int& line, iLogger* logger);
    // No owner variable and no re-entry.
    QvkManageSemaphore(QvkSemaphore* handle, int* status, iLogger* logger);
    ~QvkManageSemaphore();
    QvkManageSemaphore(const QvkManageSemaphore&) = delete;
    QvkManageSemaphore& operator=(const QvkManageSemaphore&) = delete;

    // Gives back the count at most once.
    void Release();

private:
    int Wait(std::atomic<int>* owner);
    void Obtained(std::atomic<int>* owner);

    QvkSemaphore* fHandle;
    std::atomic<int>* fOwner = nullptr;
    bool fReentered = false;
    bool fReleased = false;
    iLogger* fLogger;
    std::string fFile;
    int fLine = 0;
};
