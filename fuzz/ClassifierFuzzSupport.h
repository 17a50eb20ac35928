#pragma once
// Shared piece of the classifier's fuzz drivers.
#include <cstdint>
#include <string>

#include "classifier/fenwar/Msg.h"

namespace fuzzing {

// Drops the classifier library's trace lines for the life of the driver: they would drown the
// fuzzer's own output.
inline void silenceClassifier()
{
    class Silent : public Fenwar::Msg::Handler {
    public:
        void output(uint32_t, const std::string&) override {}
    };
    static Silent silent;
    static const Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
}

} // namespace fuzzing
