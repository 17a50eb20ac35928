/*
 * Gathers the memory figures of the machine and the process in bytes. readMemoryStatus fetches two
 * /proc texts and the address-space limit; parseMemoryStatus works on those inputs alone, picking
 * out lines with fieldBytes. A field that is absent or unreadable comes back empty and is counted
 * as 0.
 */
#include "client/MemoryStatus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The value of a "Name:   1234 kB" line, in bytes.
std::optional<uint64_t> fieldBytes(std::string_view text, std::string_view name)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        // After a last line without a newline this is one past the size, which ends the loop
        // before another substr.
        at = end + 1;
        // The name must start the line and be followed at once by a colon, so "Cached" does not
        // match "SwapCached:". The length test keeps the colon's index in range.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
            continue;
        size_t digits = line.find_first_of("0123456789", name.size() + 1);
        if (digits == std::string_view::npos)
            return std::nullopt;
        uint64_t value = 0;
        auto [rest, error] = std::from_chars(line.data() + digits, line.data() + line.size(), value);
        if (error != std::errc())
            return std::nullopt;
        std::string_view unit = line.substr(static_cast<size_t>(rest - line.data()));
        const bool kilobytes = unit.find("kB") != std::string_view::npos;
        if (kilobytes && value > UINT64_MAX / 1024)
            return std::nullopt;
        // "MemTotal: 2048 kB" gives 2097152; a number without the unit is taken as bytes.
        return kilobytes ? value * 1024 : value;
    }
    return std::nullopt;
}

// The files of /proc are a few kilobytes; more than this is not read.
constexpr size_t kMaxStatusBytes = 64 * 1024;

// Read in blocks: the status is read at every open and every cache check, and a stream read it
// a character at a time.
std::string readText(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char block[4096];
    while (text.size() < kMaxStatusBytes) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Clipped so that the text never exceeds the limit. A read error other than an
        // interruption ends the loop and keeps what was read so far.
        text.append(block, std::min(static_cast<size_t>(got), kMaxStatusBytes - text.size()));
    }
    ::close(fd);
    return text;
}

} // namespace

cMemoryStatus parseMemoryStatus(std::string_view meminfo, std::string_view selfStatus, uint64_t addressSpace)
{
    cMemoryStatus status;
    status.totalPhysical = fieldBytes(meminfo, "MemTotal").value_or(0);
    // Tests presence, not value: a reported 0 kB stays 0 and does not lead to the sum.
    if (auto available = fieldBytes(meminfo, "MemAvailable")) {
        status.availablePhysical = *available;
    } else {
        status.availablePhysical = fieldBytes(meminfo, "MemFree").value_or(0) +
                                   fieldBytes(meminfo, "Buffers").value_or(0) +
                                   fieldBytes(meminfo, "Cached").value_or(0);
    }
    status.totalVirtual = addressSpace;
    const uint64_t mapped = fieldBytes(selfStatus, "VmSize").value_or(0);
    // Yields 0 when more is mapped than the limit allows, where the unsigned subtraction would
    // wrap.
    status.availableVirtual = mapped < addressSpace ? addressSpace - mapped : 0;
    return status;
}

cMemoryStatus readMemoryStatus()
{
    uint64_t addressSpace = kDefaultAddressSpace;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        addressSpace = static_cast<uint64_t>(limit.rlim_cur);
    // The temporary strings live until the call returns, so the views into them stay valid
    // throughout.
    return parseMemoryStatus(readText("/proc/meminfo"), readText("/proc/self/status"), addressSpace);
}
