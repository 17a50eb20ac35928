#pragma once
// Files read whole into memory (a grammar, a stored solution) are read with a bound on their
// size that the caller names, whatever the path is: a device that never ends (/dev/zero) or a
// pipe that is written without end is read no further than one byte past the bound, a pipe
// that nobody writes to reads as empty, and one whose writer stops sending, or sends so slowly
// that it would never end, is given up after a while instead of waited on for ever. A wait for
// a pipe's data also ends as soon as the caller's stop request says so.
#include <cstdint>
#include <functional>
#include <string>

namespace Fenwar {

enum class FileRead {
    Done,       // `text` holds the whole file
    CannotOpen, // no such file, or no permission
    TooLarge,   // more than the bound
    CannotRead, // a read failed
    NoData,     // a pipe or device gave nothing for the longest wait
    Stopped,    // the stop request ended the wait for a pipe's or a device's data
    TooSlow,    // a pipe or device had not ended by the longest read
};

// How long a read waits for more bytes of a pipe or a device.
constexpr int kLongestFileWaitMs = 30000;
// How long a pipe or a device may take in all, however it trickles: a stored solution or a
// grammar that another program writes arrives in well under a second.
constexpr int kLongestFileReadMs = 60000;

struct FileReadLimits {
    int longestWaitMs = kLongestFileWaitMs;
    int longestReadMs = kLongestFileReadMs;
    // Asked while the read waits for data (at least every few tenths of a second, and at once
    // after a signal); true ends the read with Stopped. None: the read is not stopped.
    std::function<bool()> stopRequested;
};

// Reads the file at `path` into `text` (left empty unless Done) when it holds at most `limit`
// bytes.
FileRead readBoundedFile(const std::string& path, uint64_t limit, std::string& text,
                         const FileReadLimits& limits = {});

// Whether `path` names a pipe, a device or a socket: no image format can be read from one,
// since image readers seek, and opening a pipe twice waits for a second writer.
bool isSpecialFile(const std::string& path);

} // namespace Fenwar
