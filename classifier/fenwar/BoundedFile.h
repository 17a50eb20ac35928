#pragma once
// Files read whole into memory (a grammar, a stored solution) are read with a bound on their
// size that the caller names, whatever the path is: a device that never ends (/dev/zero) or a
// pipe that is written without end is read no further than one byte past the bound, a pipe
// that nobody writes to reads as empty, and one whose writer stops sending is given up after a
// while instead of waited on for ever.
#include <cstdint>
#include <string>

namespace Fenwar {

enum class FileRead {
    Done,       // `text` holds the whole file
    CannotOpen, // no such file, or no permission
    TooLarge,   // more than the bound
    CannotRead, // a read failed
    NoData,     // a pipe or device gave nothing for kLongestFileWaitMs
};

// How long a read waits for more bytes of a pipe or a device.
constexpr int kLongestFileWaitMs = 30000;

// Reads the file at `path` into `text` (left empty unless Done) when it holds at most `limit`
// bytes.
FileRead readBoundedFile(const std::string& path, uint64_t limit, std::string& text);

// Whether `path` names a pipe, a device or a socket: no image format can be read from one,
// since image readers seek, and opening a pipe twice waits for a second writer.
bool isSpecialFile(const std::string& path);

} // namespace Fenwar
