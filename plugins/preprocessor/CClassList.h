#pragma once
// The filter's class list: class labels, each followed by "|", as the "Class List" parameter
// holds them. Built from a stored solution or from the parameter's text and read back item
// by item. No escaping: a label holding "|" comes back as two items.
#include <string>

namespace Tamsk {
class Solution;
}

class CClassList {
public:
    void SetName(const char* name) { name_ = name ? name : ""; }
    void SetText(const char* text) { text_ = text ? std::string(text) : std::string(); }
    // Null when the text is empty.
    const char* GetText() const { return text_.empty() ? nullptr : text_.c_str(); }
    // -1011 for an empty text, else the number of items.
    int GetCount() const;
    // 0 with `item` set; -1011 (item unchanged) without a name, a text or such an item.
    int GetItem(int index, std::string& item) const;
    // 0 with the text rebuilt from the solution's class table (ID order); -1011, the text
    // unchanged, when the solution text cannot be read.
    int LoadFromSolution(const char* solutionText);
    // The same from a solution already restored.
    int LoadFromSolution(const Tamsk::Solution& solution);

private:
    std::string name_;
    std::string text_;
};
