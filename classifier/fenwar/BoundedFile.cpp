#include "classifier/fenwar/BoundedFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace Fenwar {
namespace {

// The longest single wait for a pipe's data: how soon a stop request is seen at the latest.
constexpr int64_t kStopCheckMs = 200;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

FileRead readBoundedFile(const std::string& path, uint64_t limit, std::string& text, const FileReadLimits& limits)
{
    using Clock = std::chrono::steady_clock;
    text.clear();
    // Not blocking: opening a pipe for reading would otherwise wait until someone writes to it.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return FileRead::CannotOpen;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return FileRead::CannotRead;
    if (S_ISDIR(status.st_mode))
        return FileRead::CannotRead;
    if (S_ISREG(status.st_mode) && uint64_t(status.st_size) > limit)
        return FileRead::TooLarge;
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + std::chrono::milliseconds(std::max(limits.longestReadMs, 0));
    Clock::time_point lastData = started;
    std::string read;
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got > 0) {
            if (uint64_t(got) > limit - read.size())
                return FileRead::TooLarge;
            read.append(block.data(), size_t(got));
            lastData = Clock::now();
            if (lastData >= deadline)
                return FileRead::TooSlow;
            continue;
        }
        if (got == 0)
            break;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return FileRead::CannotRead;
        // Nothing there yet (or a signal came): the stop request and both bounds are looked
        // at before every wait, and the wait itself is short, so that a request made while
        // it waits is seen soon whatever the signal handling.
        if (limits.stopRequested && limits.stopRequested())
            return FileRead::Stopped;
        const Clock::time_point now = Clock::now();
        const Clock::time_point silentUntil = lastData + std::chrono::milliseconds(std::max(limits.longestWaitMs, 0));
        if (now >= silentUntil)
            return FileRead::NoData;
        if (now >= deadline)
            return FileRead::TooSlow;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(silentUntil, deadline) - now);
        pollfd wait{file.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::clamp<int64_t>(left.count() + 1, 1, kStopCheckMs)));
        if (ready < 0 && errno != EINTR)
            return FileRead::CannotRead;
    }
    text = std::move(read);
    return FileRead::Done;
}

bool isSpecialFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ||
           S_ISSOCK(status.st_mode);
}

} // namespace Fenwar
