#include "HostTestSupport.h"

#include <fstream>

namespace hosttest {

bool isMapped(const std::filesystem::path& file)
{
    // The kernel names a mapping by the file's resolved path, which differs from the one the
    // test was given when a link leads to the checkout: compare the files, not their names.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t name = line.find(" /");
        std::error_code error;
        if (name != std::string::npos && std::filesystem::equivalent(line.substr(name + 1), file, error))
            return true;
    }
    return false;
}

int countOf(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

} // namespace hosttest
