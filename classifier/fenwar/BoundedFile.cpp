#include "classifier/fenwar/BoundedFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Fenwar {
namespace {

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

FileRead readBoundedFile(const std::string& path, uint64_t limit, std::string& text)
{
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
    std::string read;
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got > 0) {
            if (uint64_t(got) > limit - read.size())
                return FileRead::TooLarge;
            read.append(block.data(), size_t(got));
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return FileRead::CannotRead;
        pollfd wait{file.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, kLongestFileWaitMs);
        if (ready == 0)
            return FileRead::NoData;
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
