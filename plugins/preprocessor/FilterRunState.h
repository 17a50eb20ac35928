#pragma once
// The filter's choice for one run: the classifier, the kept classes and the classifier's
// solution text, with the solution restored once for all views of the run. Written on the
// thread that starts the run, read on the processing thread: a run is handed over whole,
// under a lock, and never changed afterwards.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tamsk {
class Solution;
}

struct FilterRun {
    std::string classifierName;
    std::string classListText;
    std::string solutionText;

    // The solution read from solutionText; on failure, status is -5001 and message says why,
    // so every view of the run fails instead of passing unfiltered.
    int status = 0;
    std::string message;
    std::shared_ptr<Tamsk::Solution> solution;
    std::vector<std::string> names;
    double pixelSize = 0.0;
    // The solution's application is not safe to run twice at once.
    std::mutex applying;

    // A run with the texts; reads the solution unless the classifier is "None".
    static std::shared_ptr<FilterRun> make(const std::string& classifier, const std::string& classList,
                                           const std::string& solution);
    // A run whose classifier could not be had: every view fails with `why`.
    static std::shared_ptr<FilterRun> failed(const std::string& classifier, const std::string& classList,
                                             const std::string& why);
};

// Classes with IDs above this would wrap the mask byte (10 + ID) onto the values that mean
// "removed" or "not classified".
constexpr int kHighestKeepableClassId = 245;

class FilterRunState {
public:
    void set(std::shared_ptr<FilterRun> run);
    // The run in force; an empty run (no classifier) before the first.
    std::shared_ptr<FilterRun> current() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<FilterRun> run_;
};

// The module's one run state.
FilterRunState& filterRunState();
