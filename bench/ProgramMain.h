#pragma once
// The main of a benchmark whose code runs inside the viewer program: the allocator is set up as
// the program's own start sets it, then the registered benchmarks run.
#include <benchmark/benchmark.h>

#include "platform/Memory.h"

namespace bench {

// The process's exit status.
inline int runAsInTheProgram(int argc, char** argv)
{
    platform::memory::keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
