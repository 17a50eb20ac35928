/*
 * Builds the classifier state of one run and passes it between threads as a shared pointer. The
 * slow restoring happens in make, before the run reaches set, so the lock covers little more than
 * a pointer exchange. A classifier that cannot be read becomes a status and message inside the
 * run, so the caller has a run to publish either way. A view that took its pointer from current
 * keeps that run alive even when a later set replaces it.
 */
#include "plugins/preprocessor/FilterRunState.h"

#include <exception>

#include "classifier/tamsk/Solution.h"
#include "plugins/preprocessor/ReadStoredSolution.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

std::shared_ptr<FilterRun> FilterRun::make(const std::string& classifier, const std::string& classList,
                                           const std::string& solutionText)
{
    auto run = std::make_shared<FilterRun>();
    run->classifierName = classifier;
    run->classListText = classList;
    run->solutionText = solutionText;
    // Leaves status at 0 with a null solution, so a reader must tell "no classifier" from a usable
    // one by the name or the pointer, not by the status.
    if (classifier == "None")
        return run;
    std::unique_ptr<Tamsk::Solution> solution;
    std::string message;
    if (ReadStoredSolution(solutionText, solution, message) != 0) {
        run->status = ZELT_E_ANALYSIS_FAILED;
        run->message = "PreProcessor: classifier '" + classifier + "' cannot be read: " + message;
        return run;
    }
    try {
        const Tamsk::ClassInfo& table = solution->classInfo;
        const int32_t n = table.getNumClasses();
        // IDs start at 0, so the highest is n - 1: 246 classes end at ID 245 and mask byte 255,
        // while a 247th would need 256 and wrap to 0.
        if (n < 1 || n - 1 > kHighestKeepableClassId) {
            run->status = ZELT_E_ANALYSIS_FAILED;
            run->message = "PreProcessor: classifier '" + classifier + "' has " + std::to_string(n) +
                           " classes; between 1 and 246 are supported";
            return run;
        }
        for (int32_t id = 0; id < n; ++id)
            run->names.push_back(table.getLabel(id));
        run->pixelSize = solution->getOptions().getDouble("pixel-size", 0.0);
    } catch (const std::exception& e) {
        run->status = ZELT_E_ANALYSIS_FAILED;
        run->message = "PreProcessor: classifier '" + classifier + "' cannot be read: " + e.what();
        // The exception may come after some or all labels were added; a failed run must not show a
        // partial list.
        run->names.clear();
        return run;
    }
    // Set last, so a run with a failure status has a null solution.
    run->solution = std::move(solution);
    return run;
}

std::shared_ptr<FilterRun> FilterRun::failed(const std::string& classifier, const std::string& classList,
                                             const std::string& why)
{
    auto run = std::make_shared<FilterRun>();
    run->classifierName = classifier;
    run->classListText = classList;
    run->status = ZELT_E_ANALYSIS_FAILED;
    run->message = why;
    return run;
}

void FilterRunState::set(std::shared_ptr<FilterRun> run)
{
    std::lock_guard<std::mutex> hold(lock_);
    run_ = std::move(run);
}

std::shared_ptr<FilterRun> FilterRunState::current() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // Callers may use the result without a null check. Until the first set, each call makes a
    // separate empty run, so two callers do not share its mutex.
    if (!run_)
        return std::make_shared<FilterRun>();
    return run_;
}

FilterRunState& filterRunState()
{
    // Built on the first call; the language makes that initialisation safe when several threads
    // arrive together.
    static FilterRunState state;
    return state;
}
