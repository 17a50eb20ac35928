#pragma once
// The share of a progress monitor's scale that one piece of work reports into. A range is
// divided into steps; a run of its steps can be handed to a child range with steps of its own,
// so nested loops report one rising fraction. A plain value: copies share only the monitor.
#include <cstdint>

#include "classifier/fenwar/ProgressMonitor.h"

namespace Fenwar {

class ProgressRange {
public:
    // Over the whole scale (0 to 1, one step); with no monitor nothing is shown.
    ProgressRange() = default;
    explicit ProgressRange(ProgressMonitor* monitor) : monitor(monitor) {}
    ProgressRange(ProgressMonitor* monitor, double start, double end, double current, double increment)
        : monitor(monitor), start(start), end(end), current(current), increment(increment)
    {
    }

    // Divides the range into n steps and rewinds it (shows the start). A count of 0 gives an
    // infinite increment, which the next step clamps to the end.
    void setSteps(uint32_t n);
    // Hands the next k steps to a child of n steps and moves past them (not clamped here: the
    // next step brings a range pushed past its end back). Also known as advance(n, units).
    ProgressRange subRange(uint32_t n, uint32_t k);
    // Advances by one increment, never beyond the end.
    void step();

    ProgressMonitor* getMonitor() const { return monitor; }
    double getStart() const { return start; }
    double getEnd() const { return end; }
    // Also called the position.
    double getCurrent() const { return current; }
    // The fraction of one step (also called the step).
    double getIncrement() const { return increment; }

private:
    void show(double fraction) const;

    ProgressMonitor* monitor = nullptr;
    double start = 0.0;
    double end = 1.0;
    double current = 0.0;
    double increment = 1.0;
};

} // namespace Fenwar
