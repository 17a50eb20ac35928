#pragma once
// Shared helpers of the classifier tests: a German number locale for the process, a message
// handler that keeps what it is given, stored-form texts, a watch on allocation sizes and one on
// resident memory.
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Msg.h"

namespace classifier_test {

// Switches the C and the C++ global locale to de_DE (decimal comma) for its lifetime.
class GermanLocale {
public:
    GermanLocale()
    {
        previousC = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                previousCpp = std::locale::global(std::locale(name));
                active = true;
                break;
            }
        }
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, previousC.c_str());
        if (active)
            std::locale::global(previousCpp);
    }
    bool ok() const { return active; }

private:
    std::string previousC;
    std::locale previousCpp;
    bool active = false;
};

#define REQUIRE_GERMAN_LOCALE(l) \
    if (!(l).ok())               \
    GTEST_SKIP() << "no de_DE locale installed"

// Keeps every piece a message stream hands over.
class CaptureHandler : public Fenwar::Msg::Handler {
public:
    void output(uint32_t kind, const std::string& text) override { pieces.emplace_back(kind, text); }
    std::string text() const
    {
        std::string all;
        for (const auto& p : pieces)
            all += p.second;
        return all;
    }
    std::vector<std::pair<uint32_t, std::string>> pieces;
};

inline const std::string kHeader = "<?xml version=\"1.0\"?>";

// What the object's record writes after the identifier tag.
inline std::string recorded(const Fenwar::Serializable& object)
{
    std::ostringstream out;
    Fenwar::DataStream stream;
    stream.openOutput(out);
    object.record(stream);
    std::string text = out.str();
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    return text.substr(kHeader.size());
}

// Restores the object from a body that follows the identifier tag.
inline void restoreFrom(Fenwar::Serializable& object, const std::string& body)
{
    std::istringstream in(kHeader + body);
    Fenwar::DataStream stream(in);
    object.restore(stream);
}

// How far the process's resident memory rose above what it was when the watch was made, in MiB.
// The watch starts the kernel's peak again from the present where it may (so that an earlier
// test of the same program does not count); where it may not, the peak is the process's own,
// and the figure is the test's when the test has a process of its own, as ctest gives each.
class ResidentGrowth {
public:
    ResidentGrowth() : before(residentKiB()) { std::ofstream("/proc/self/clear_refs") << "5"; }
    long peakMiB() const { return (peakKiB() - before) / 1024; }

private:
    static long residentKiB()
    {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }
    static long peakKiB()
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::atol(line.c_str() + 6);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
    long before;
};

// The largest single allocation made while a watch is active.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    size_t largest() const;
};

} // namespace classifier_test
