#pragma once
// The image-quality front end as the viewport control embeds it: it creates its dIQCommandIF
// with itself, deletes it with itself, and hands every call on to it unchanged.
#include <memory>

#include "viewport/iq/dIQCommandIF.h"

class cIQCommandIF {
public:
    cIQCommandIF() : frontEnd_(std::make_unique<dIQCommandIF>()) {}
    virtual ~cIQCommandIF() = default;
    cIQCommandIF(const cIQCommandIF&) = delete;
    cIQCommandIF& operator=(const cIQCommandIF&) = delete;

    dIQCommandIF* operator->() const { return frontEnd_.get(); }
    dIQCommandIF& frontEnd() const { return *frontEnd_; }

private:
    std::unique_ptr<dIQCommandIF> frontEnd_;
};
