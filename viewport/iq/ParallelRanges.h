#pragma once
// Splits the pixels of a large strip into ranges that a few threads work on at once. The
// threads are started and joined within one call, so the engine stays a one-caller object
// whose results do not depend on how the work was split.
#include <cstddef>
#include <functional>

namespace iqkit {

// Runs fn(begin, end) over consecutive ranges covering [0, n), on the calling thread alone
// for small n, else on up to a few threads at once; returns once every range is done.
void forEachRange(size_t n, const std::function<void(size_t, size_t)>& fn);

} // namespace iqkit
