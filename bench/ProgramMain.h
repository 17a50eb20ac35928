#pragma once
// The main of a benchmark whose code runs inside the viewer program: the allocator is set up as
// the program's own start sets it, then the registered benchmarks run. A benchmark that needs a
// Qt application makes it between the two.
#include <benchmark/benchmark.h>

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

inline int runAsInTheProgram(int argc, char** argv)
{
    setUpAsTheProgram();
    return runBenchmarks(argc, argv);
}

} // namespace bench
