#pragma once
// The interface wrapper of the stain engine: it creates the engine with itself, deletes it with
// itself, and hands every call on to it unchanged.
#include <memory>

#include "viewport/iq/dIQCore.h"

class cIQCore {
public:
    cIQCore() : engine_(std::make_unique<dIQCore>()) {}
    virtual ~cIQCore() = default;
    cIQCore(const cIQCore&) = delete;
    cIQCore& operator=(const cIQCore&) = delete;

    dIQCore* operator->() const { return engine_.get(); }
    dIQCore& engine() const { return *engine_; }

private:
    std::unique_ptr<dIQCore> engine_;
};
