#pragma once
// A plain log file: a day header before the first line of every new local day, then one
// line per print with the local time to the millisecond, each written and flushed at once.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>

class cLogFile {
public:
    struct LocalTime {
        int year = 0;
        int month = 0; // 1 to 12
        int day = 0;   // 1 to 31
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
    };
    using TimeSource = LocalTime (*)();

    // Longest line before its line break: time prefix, tag and message together.
    static constexpr int kMaxLine = 2108;

    // Opens (and empties) the file. When it cannot be opened every print does nothing.
    explicit cLogFile(const char* path);
    ~cLogFile();
    cLogFile(const cLogFile&) = delete;
    cLogFile& operator=(const cLogFile&) = delete;

    bool isOpen() const;
    // The open file's descriptor (-1 when not open), for a writer that may not use the stream
    // (a fatal-signal handler). Every print flushes, so the descriptor's offset is the end.
    int descriptor() const;
    void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vprint(const char* fmt, va_list args);

    // A non-zero tag is written as "<tag>> " after the time of every line.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The clock the lines are stamped with (the local time by default); tests set a fixed one.
    void setTimeSource(TimeSource source);
    static LocalTime localNow();

private:
    struct Body;
    std::unique_ptr<Body> body_;
    int tag_ = 0;
};
