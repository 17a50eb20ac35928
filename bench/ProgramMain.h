#pragma once
// The main of a benchmark whose code runs inside the viewer program: the allocator is set up as
// the program's own start sets it, then the registered benchmarks run. A benchmark that needs a
// Qt application makes it between the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

#include "platform/Memory.h"

namespace bench {

// First thing in main, before other threads run.
inline void setUpAsTheProgram() { platform::memory::keepFreedMemoryForReuse(); }

// Runs the registered benchmarks; the process's exit status.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One of a benchmark's own options: its prefix ("--pairs=") and what takes its value.
using OwnOption = std::pair<const char*, std::function<void(const char*)>>;

// Takes the benchmark's own options out of the command line before Google Benchmark sees it
// (which refuses what it does not know); the other arguments keep their order.
inline void takeOwnOptions(int& argc, char** argv, std::initializer_list<OwnOption> options)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const auto& [prefix, take] : options) {
            const size_t n = std::strlen(prefix);
            if (std::strncmp(argv[i], prefix, n) == 0) {
                take(argv[i] + n);
                taken = true;
                break;
            }
        }
        if (!taken)
            argv[kept++] = argv[i];
    }
    argc = kept;
}

inline int runAsInTheProgram(int argc, char** argv)
{
    setUpAsTheProgram();
    return runBenchmarks(argc, argv);
}

} // namespace bench
