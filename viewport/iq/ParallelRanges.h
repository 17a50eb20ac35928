#pragma once
// Splits the pixels of a large strip into ranges that a few threads work on at once. The
// results never depend on how the work was split.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace iqkit {

using RangeFunction = std::function<void(size_t, size_t)>;

// Spreads the ranges of the many strips of a view over the process's decode pool: the
// calling thread takes ranges too, and ranges are handed out one at a time, so a pool thread
// that the system keeps waiting holds up no more than the range it took. One caller at a time.
class RangeWorkers {
public:
    RangeWorkers() = default;
    RangeWorkers(const RangeWorkers&) = delete;
    RangeWorkers& operator=(const RangeWorkers&) = delete;

    // Runs fn(begin, end) over consecutive ranges covering [0, n), on the calling thread alone
    // for small n, else on it and up to a few pool threads at once; returns once every range
    // is done.
    void forEachRange(size_t n, const RangeFunction& fn);
    // Whether forEachRange(n) spreads the ranges over pool threads (else the caller does all).
    static bool spreads(size_t n);

    // How many ranges forEachRange() and runPhases() cut [0, n) into.
    static size_t rangeCount(size_t n);

    // One step of a pass in phases: work(range, begin, end) once for every range, then `after`
    // (if any) once, on one thread, when the last range of the step is done.
    struct Phase {
        std::function<void(size_t range, size_t begin, size_t end)> work;
        std::function<void()> after;
    };
    // Runs the phases one after another over the same ranges of [0, n), each phase starting once
    // the one before (with its `after`) has ended, all in one hand-over to the pool: its threads
    // go from phase to phase without being handed work anew, and each range of a later phase
    // goes first to the thread that did it in the first phase, whose caches still hold what
    // that phase wrote there. Each thread starts the first phase on the same share of the
    // ranges pass after pass. Returns once the last phase has ended.
    void runPhases(size_t n, const std::vector<Phase>& phases);
};

// The same without a RangeWorkers of one's own.
void forEachRange(size_t n, const RangeFunction& fn);

} // namespace iqkit
