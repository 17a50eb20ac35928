/*
 * Keeps the class labels as one flat string and finds the items again by scanning for bars on each
 * request, so no separate list has to be kept in step with the text. Counting and item lookup
 * share one scan, which is why the indexes that GetItem accepts are exactly those below GetCount.
 * Loading from a text first restores a solution and then hands it to the overload that writes the
 * string.
 */
#include "plugins/preprocessor/CClassList.h"

#include <memory>
#include <vector>

#include "classifier/tamsk/Solution.h"
#include "plugins/preprocessor/ReadStoredSolution.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

namespace {

// Positions of the separators; a bar in the very first position is not one.
std::vector<size_t> separators(const std::string& text)
{
    std::vector<size_t> out;
    // Starting at 1 makes "|A|B|" give bars at 2 and 4, hence two items rather than an empty one
    // in front.
    size_t from = 1;
    while (from < text.size()) {
        const size_t at = text.find('|', from);
        if (at == std::string::npos)
            break;
        out.push_back(at);
        from = at + 1;
    }
    return out;
}

} // namespace

int CClassList::GetCount() const
{
    if (text_.empty())
        return ZELT_E_NO_CLASSIFIER;
    // An item counts only once its closing bar is there: "A|B" gives 1, and "A" gives 0 rather
    // than the error code.
    return static_cast<int>(separators(text_).size());
}

int CClassList::GetItem(int index, std::string& item) const
{
    if (name_.empty() || text_.empty() || index < 0)
        return ZELT_E_NO_CLASSIFIER;
    const std::vector<size_t> bars = separators(text_);
    if (static_cast<size_t>(index) >= bars.size())
        return ZELT_E_NO_CLASSIFIER;
    // For "A|BC|" the bars are 1 and 4, so item 1 starts at 2 and is 2 characters long.
    const size_t start = index == 0 ? 0 : bars[static_cast<size_t>(index) - 1] + 1;
    std::string out = text_.substr(start, bars[static_cast<size_t>(index)] - start);
    // Only item 0 can carry the leading bar that the scan skipped.
    if (index == 0 && !out.empty() && out.front() == '|')
        out.erase(0, 1);
    item = std::move(out);
    return 0;
}

int CClassList::LoadFromSolution(const char* solutionText)
{
    std::unique_ptr<Tamsk::Solution> solution;
    std::string message;
    if (ReadStoredSolution(solutionText ? solutionText : "", solution, message) != 0)
        return ZELT_E_NO_CLASSIFIER;
    return LoadFromSolution(*solution);
}

int CClassList::LoadFromSolution(const Tamsk::Solution& solution)
{
    try {
        const Tamsk::ClassInfo table = solution.classInfo;
        std::string text;
        for (int32_t id = 0; id < table.getNumClasses(); ++id)
            text += table.getLabel(id) + "|";
        // Replaced only after every label was read, so an exception in the loop leaves the old
        // list whole.
        text_ = std::move(text);
        return 0;
    } catch (...) {
        return ZELT_E_NO_CLASSIFIER;
    }
}
