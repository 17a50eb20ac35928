#pragma once
// The machine's memory figures from which the open-file cache derives its budget. Tests hand
// the cache a provider of their own instead of the machine's.
#include <cstdint>
#include <functional>
#include <string_view>

struct cMemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalVirtual = 0;     // the address space the process may use
    uint64_t availableVirtual = 0; // what of it is not yet mapped
};

// Must be callable from any thread.
using cMemoryStatusProvider = std::function<cMemoryStatus()>;

// The process may map this much when no address-space limit is set (47-bit user space).
constexpr uint64_t kDefaultAddressSpace = uint64_t(1) << 47;

// Reads /proc/meminfo, /proc/self/status and the address-space limit. Figures that cannot be
// read are 0.
cMemoryStatus readMemoryStatus();

// The parsing behind readMemoryStatus: `meminfo` is the text of /proc/meminfo, `selfStatus` that
// of /proc/self/status, `addressSpace` the process's address-space limit in bytes.
// MemAvailable is the available physical memory; kernels without it count MemFree, Buffers and
// Cached instead.
cMemoryStatus parseMemoryStatus(std::string_view meminfo, std::string_view selfStatus, uint64_t addressSpace);
