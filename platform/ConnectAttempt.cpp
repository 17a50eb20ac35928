/*
 * Runs one connect on its own thread and hands the socket back through fSocket, which the thread
 * writes before it sets fDone; takeSocket reads it only once fDone is set.
 */
#include "platform/ConnectAttempt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "platform/Socket.h"

namespace platform {

ConnectAttempt::ConnectAttempt(std::string host, uint16_t port, int32_t timeoutMs)
    : fCancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fCancelFd < 0) {
        // No thread will run, so fDone is set here; otherwise a wait would last until its timeout.
        fDone.set();
        return;
    }
    try {
        fThread = platform::Thread(&ConnectAttempt::run, this, std::move(host), port, timeoutMs);
    } catch (const std::system_error&) {
        fDone.set();
    }
}

ConnectAttempt::~ConnectAttempt()
{
    cancel();
    // The join comes before the closes because run uses both descriptors.
    if (fThread.joinable())
        fThread.join();
    if (fSocket >= 0)
        ::close(fSocket);
    if (fCancelFd >= 0)
        ::close(fCancelFd);
}

void ConnectAttempt::cancel()
{
    if (fCancelled.exchange(true) || fCancelFd < 0)
        return;
    const uint64_t one = 1;
    (void)!::write(fCancelFd, &one, sizeof one);
}

int ConnectAttempt::takeSocket()
{
    if (!done())
        return -1;
    const int fd = fSocket;
    // The caller owns the descriptor now, and the destructor no longer closes it.
    fSocket = -1;
    return fd;
}

void ConnectAttempt::run(std::string host, uint16_t port, int32_t timeoutMs)
{
    platform::Socket socket;
    if (socket.connect(host, port, timeoutMs, fCancelFd))
        fSocket = socket.release();
    else
        fUnresolved = socket.lastError() < 0;
    fDone.set();
}

} // namespace platform
