#include "base/cFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct cFile::Body {
    int fd = -1;
    cString path;
    bool open = false;
    int32_t lastError = 0;
};

cFile::cFile() : body_(std::make_unique<Body>()) {}

cFile::~cFile()
{
    close();
}

bool cFile::open(const char* path, bool readOnly)
{
    close();
    if (!path || !*path) {
        body_->lastError = ENOENT;
        return false;
    }
    int fd;
    do {
        fd = ::open(path, (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        body_->lastError = errno;
        return false;
    }
    // Only files: a folder opens on Linux but is no file to read.
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        body_->lastError = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    body_->fd = fd;
    body_->path.assign(path);
    body_->open = true;
    return true;
}

void cFile::close()
{
    if (body_->open) {
        ::close(body_->fd);
        body_->fd = -1;
        body_->open = false;
    }
    body_->path.assign("");
}

bool cFile::isOpen() const
{
    return body_->open;
}

double cFile::size() const
{
    if (!body_->open)
        return -1.0;
    struct stat st{};
    if (fstat(body_->fd, &st) != 0)
        return -1.0;
    return static_cast<double>(st.st_size);
}

int64_t cFile::read(void* buffer, size_t count)
{
    if (!body_->open)
        return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    // A single read may return less than asked (and at most about 2 GB); read until the
    // count or the end of the file.
    while (done < count) {
        const ssize_t n = ::read(body_->fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            body_->lastError = errno;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int32_t cFile::lastError() const
{
    return body_->lastError;
}

const cString& cFile::path() const
{
    return body_->path;
}

int cFile::descriptor() const
{
    return body_->open ? body_->fd : -1;
}
