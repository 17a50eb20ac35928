#pragma once
// The common base of program trees and grammar objects: one integer attribute that travels
// with the object. The deriver reports it as the line of a type error in the construct; no
// reader sets it, so those messages carry line 0.
#include <cstdint>

namespace Vrx {

class GrammarConstruct {
public:
    GrammarConstruct() = default;
    GrammarConstruct(const GrammarConstruct&) = default;
    GrammarConstruct& operator=(const GrammarConstruct&) = default;
    virtual ~GrammarConstruct() = default;

    virtual void setAttribute(const int32_t& value) { attributeValue = value; }
    virtual int32_t& attribute() { return attributeValue; }

private:
    int32_t attributeValue = 0;
};

} // namespace Vrx
