#pragma once
// The Pelorn learning engine: it describes its options (18 descriptors in three groups) and its
// presets "Default" and "Pure Spectral", and makes new, untrained Pelorn solutions. There is one
// engine per process, built on first use.
#include <memory>

#include "classifier/fenwar/Msg.h"
#include "classifier/tamsk/EngineInfo.h"

namespace Pelorn {

class PelornEngine : public Tamsk::Engine {
public:
    static PelornEngine& instance();
    PelornEngine(const PelornEngine&) = delete;
    PelornEngine& operator=(const PelornEngine&) = delete;
    ~PelornEngine() override;

    std::unique_ptr<Tamsk::Solution> newSolution() override;
    const Tamsk::EngineInfo& getInfo() const override { return info; }

    // The engine's stream: its own mask lets every kind through to the global handler.
    static Fenwar::Msg& msg();

private:
    PelornEngine();
    Tamsk::EngineInfo info;
};

// The engine as the filter takes it.
Tamsk::Engine& getPelornEngine();

} // namespace Pelorn
