#pragma once
// Turns a stored solution text into a live solution of the learning engine. The walk steps
// into enclosing objects up to the first object whose id ends with "Solution", which must be
// a "PelornSolution". Nothing is thrown: every failure is a code and a message.
#include <memory>
#include <string>

namespace Tamsk {
class Solution;
}

// 0 with `solution` set; -1011 when the text holds no solution object or one of another kind,
// -1006 when the text is not a stored-object text or the solution cannot be restored from it.
// `message` says why; on failure `solution` is left as it was.
int ReadStoredSolution(const std::string& text, std::unique_ptr<Tamsk::Solution>& solution, std::string& message);
