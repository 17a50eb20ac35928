#pragma once
// The base of trained classifiers. Engines hand out new, untrained solutions of their kind;
// the owner deletes them through this base.
namespace Tamsk {

class Solution {
public:
    virtual ~Solution();
};

} // namespace Tamsk
