/*
 * Caps the process's address space at its present size, read from the proc file system, plus an
 * allowance.
 */
#include "testing/AddressSpace.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace fixture {

bool LimitAddressSpace(size_t bytes)
{
    if (kAddressSanitizer)
        return false;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return false;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    // The first statm field counts pages: 1000 pages of 4096 bytes and an allowance of 1000000
    // give 5096000.
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(bytes);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace fixture
