#include "base/cLogFile.h"

#include "base/cString.h"

#include <ctime>

struct cLogFile::Body {
    std::FILE* file = nullptr;
    // Day of the month of the last line; several threads may print, so it is atomic.
    std::atomic<int> lastDay{0};
    std::atomic<TimeSource> now{&cLogFile::localNow};
};

cLogFile::cLogFile(const char* path) : body_(std::make_unique<Body>())
{
    if (path && *path)
        body_->file = std::fopen(path, "we");
}

cLogFile::~cLogFile()
{
    if (body_->file)
        std::fclose(body_->file);
}

bool cLogFile::isOpen() const
{
    return body_->file != nullptr;
}

int cLogFile::descriptor() const
{
    return body_->file ? fileno(body_->file) : -1;
}

void cLogFile::setTimeSource(TimeSource source)
{
    body_->now.store(source ? source : &cLogFile::localNow);
}

cLogFile::LocalTime cLogFile::localNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    struct tm local{};
    localtime_r(&seconds, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

void cLogFile::print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vprint(fmt, args);
    va_end(args);
}

void cLogFile::vprint(const char* fmt, va_list args)
{
    std::FILE* file = body_->file;
    if (!file)
        return;
    const LocalTime t = body_->now.load()();

    if (body_->lastDay.exchange(t.day) != t.day) {
        char header[32];
        const int n = formatText(header, sizeof header, "*** %02d/%02d/%04d\n", t.month, t.day, t.year);
        std::fwrite(header, 1, static_cast<size_t>(n), file);
    }

    char line[2112];
    int len = formatText(line, sizeof line, "%02d%02d%02d.%03d: ", t.hour, t.minute, t.second, t.millisecond);
    if (tag_ != 0)
        len += formatText(line + len, sizeof line - static_cast<size_t>(len), "%d> ", tag_);
    // The message fills the room left up to kMaxLine characters; a longer one is cut.
    if (len < kMaxLine)
        len += vformatText(line + len, static_cast<size_t>(kMaxLine + 1 - len), fmt, args);
    line[len++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(len), file);
    std::fflush(file);
}
