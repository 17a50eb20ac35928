/*
 * Reads the header of a P6 image and then single pixel rows through one file descriptor. readPPM
 * takes at most the first 256 bytes, scans width, height and maximum value out of them in that
 * order, and compares the resulting pixel size with the file length before it stores the geometry.
 * readPPMRow depends on that state: it turns a row index into a byte position from the stored
 * width and data offset. Both report failure through fail, which formats the text and yields
 * false.
 */
#include "local/cPPMFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The magic, any comments and the three numbers must all fit in here; a longer comment makes the
// scan run out, and the file is refused.
constexpr int kHeaderBytes = 256;

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Header tokens: separators and "#" comments (to the end of the line) between them.
class HeaderScanner {
public:
    HeaderScanner(const char* text, int length) : text_(text), length_(length) {}

    // The next decimal number; false when the header ends before one or none is there.
    bool number(long long& value)
    {
        for (;;) {
            while (at_ < length_ && isSeparator(text_[at_]))
                ++at_;
            if (at_ < length_ && text_[at_] == '#') {
                while (at_ < length_ && text_[at_] != '\n')
                    ++at_;
                continue;
            }
            break;
        }
        const int start = at_;
        bool negative = false;
        if (at_ < length_ && (text_[at_] == '-' || text_[at_] == '+'))
            negative = text_[at_++] == '-';
        long long v = 0;
        while (at_ < length_ && text_[at_] >= '0' && text_[at_] <= '9') {
            // Further digits are consumed but no longer added, so v stays below 10^13 and cannot
            // overflow. A width of twenty nines comes out as thirteen nines and fails the range
            // check.
            if (v < 1000000000000LL)
                v = v * 10 + (text_[at_] - '0');
            ++at_;
        }
        if (at_ == start || (at_ == start + 1 && (text_[start] == '-' || text_[start] == '+')))
            return false;
        value = negative ? -v : v;
        return true;
    }
    int position() const { return at_; }

private:
    const char* text_;
    int length_;
    int at_ = 2; // after the magic
};

} // namespace

cPPMFile::~cPPMFile()
{
    close();
}

void cPPMFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool cPPMFile::fail(const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    message_ = text;
    return false;
}

bool cPPMFile::readPPM(const char* path)
{
    close();
    // The unused bool makes fail run first, as the argument, so errno is formatted into the
    // message before close can change it.
    auto failClosed = [this](bool) {
        close();
        return false;
    };
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return fail("PPM: file open failed, errno=%d", errno);
    char header[kHeaderBytes];
    int got = 0;
    errno = 0;
    while (got < kHeaderBytes) {
        const ssize_t n = ::read(fd_, header + got, static_cast<size_t>(kHeaderBytes - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<int>(n);
    }
    if (got < 11)
        return failClosed(fail("PPM: header read failed, errno=%d", errno));
    if (header[0] != 'P' || header[1] != '6')
        return failClosed(fail("PPM: not a PPM file"));

    HeaderScanner scan(header, got);
    long long w = 0, h = 0, maxValue = 0;
    if (!scan.number(w))
        return failClosed(fail("PPM: invalid header (1)"));
    // Keeps the bytes of a row, width x 3, within an int: 715827882 x 3 = 2147483646.
    if (w <= 0 || w > 0x7fffffff / 3)
        return failClosed(fail("PPM: invalid image width: %d", static_cast<int>(w)));
    if (!scan.number(h))
        return failClosed(fail("PPM: invalid header (2)"));
    if (h <= 0 || h > 0x7fffffff)
        return failClosed(fail("PPM: invalid image height: %d", static_cast<int>(h)));
    if (!scan.number(maxValue))
        return failClosed(fail("PPM: invalid header (2)"));
    if (maxValue <= 0 || maxValue >= 256)
        return failClosed(fail("PPM: invalid max color value: %d", static_cast<int>(maxValue)));
    // The pixels start right after the one whitespace byte that ends the maximum value.
    if (scan.position() >= got)
        return failClosed(fail("PPM: invalid header (3)"));
    // For "P6 2 2 255" and a line feed the scan stops at 10, so the pixels start at 11.
    const int64_t offset = scan.position() + 1;

    struct stat st {};
    if (fstat(fd_, &st) != 0)
        return failClosed(fail("PPM: header read failed, errno=%d", errno));
    fileSize_ = static_cast<float>(st.st_size);
    const double pixelBytes = static_cast<double>(w) * 3.0 * static_cast<double>(h);
    // Trailing bytes are accepted, missing ones are not: 2 x 2 pixels from offset 11 need at least
    // 23 bytes.
    if (static_cast<double>(offset) + pixelBytes > static_cast<double>(st.st_size))
        return failClosed(fail("PPM: file length invalid: %.0f (%ld x %ld = %.0lf)", static_cast<double>(st.st_size),
                               static_cast<long>(w), static_cast<long>(h), pixelBytes));
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    maxValue_ = static_cast<int>(maxValue);
    dataOffset_ = offset;
    return true;
}

bool cPPMFile::readPPMRow(uint8_t* buffer, int row)
{
    if (fd_ < 0)
        return fail("PPM: no file open");
    if (row < 0 || row >= height_)
        return fail("PPM: invalid row: %ld (height=%ld)", static_cast<long>(row), static_cast<long>(height_));
    const size_t wanted = static_cast<size_t>(width_) * 3;
    // Row 2 of an image 100 pixels wide with its data at 15 starts at 15 + 2 x 300 = 615. pread
    // takes this absolute position, so rows can be asked for in any order.
    const off_t at = static_cast<off_t>(dataOffset_ + static_cast<int64_t>(row) * static_cast<int64_t>(wanted));
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(fd_, buffer + got, wanted - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < wanted)
        return fail("PPM: read error, row=%d, bytes=%d (<%ld), errno=%d", row, static_cast<int>(got),
                    static_cast<long>(wanted), errno);
    return true;
}
