#pragma once
// The sink for progress reports of long classifier operations.
#include <string>

namespace Fenwar {

class ProgressMonitor {
public:
    virtual ~ProgressMonitor() = default;
    // A figure of the quality of the best result so far.
    virtual void setScore(double score) = 0;
    // The fraction done, 0 to 1; negative when no fraction can be given.
    virtual void setProgress(double fraction) = 0;
    // The name the training code uses for the same report.
    virtual void showProgress(double fraction) { setProgress(fraction); }
    virtual void message(const std::string&) {}
    // False asks the operation to stop.
    virtual bool shouldContinue() { return true; }
};

} // namespace Fenwar
