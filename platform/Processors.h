#pragma once
// How many processors the process may run on.

namespace platform {

// The processors of the calling thread's affinity mask (what `taskset`, a container's CPU set or
// a batch system leaves the process), at least 1. The C++ library's count is the machine's: a
// process held to two of fifteen processors would start a thread pool for fifteen, whose
// spinning threads then take turns on the two.
int processorCount();

} // namespace platform
