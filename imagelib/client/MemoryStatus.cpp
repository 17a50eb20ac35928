#include "client/MemoryStatus.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>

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
        at = end + 1;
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
        return kilobytes ? value * 1024 : value;
    }
    return std::nullopt;
}

std::string readText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

cMemoryStatus parseMemoryStatus(std::string_view meminfo, std::string_view selfStatus, uint64_t addressSpace)
{
    cMemoryStatus status;
    status.totalPhysical = fieldBytes(meminfo, "MemTotal").value_or(0);
    if (auto available = fieldBytes(meminfo, "MemAvailable")) {
        status.availablePhysical = *available;
    } else {
        status.availablePhysical = fieldBytes(meminfo, "MemFree").value_or(0) +
                                   fieldBytes(meminfo, "Buffers").value_or(0) +
                                   fieldBytes(meminfo, "Cached").value_or(0);
    }
    status.totalVirtual = addressSpace;
    const uint64_t mapped = fieldBytes(selfStatus, "VmSize").value_or(0);
    status.availableVirtual = mapped < addressSpace ? addressSpace - mapped : 0;
    return status;
}

cMemoryStatus readMemoryStatus()
{
    uint64_t addressSpace = kDefaultAddressSpace;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        addressSpace = static_cast<uint64_t>(limit.rlim_cur);
    return parseMemoryStatus(readText("/proc/meminfo"), readText("/proc/self/status"), addressSpace);
}
