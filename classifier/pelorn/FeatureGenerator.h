#pragma once
// The feature programs of one learning stage: fixed features (one raw band each), which never
// change, then one evolvable program per production name, derived at random from the
// solution's grammar with NUM_BANDS and a drawn SCALE bound. Mutation replaces one evolvable
// program in place and keeps the one it replaced, so the stage can undo the change.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/corrig/OpGraph.h"
#include "classifier/fenwar/DataStream.h"

namespace Pelorn {

class PelornSolution;

class FeatureGenerator : public Fenwar::Serializable {
public:
    static constexpr int kTries = 10;
    // The most programs one stage derives. The counts come from the solution's settings, which
    // take any number; each program is evaluated on every tile, so far fewer are ever useful.
    static constexpr uint32_t kMaxFeatures = 4096;

    // The solution supplies the grammar and is not owned.
    FeatureGenerator(int32_t numBands, PelornSolution* solution);
    ~FeatureGenerator() override;
    FeatureGenerator(const FeatureGenerator&) = delete;
    FeatureGenerator& operator=(const FeatureGenerator&) = delete;

    // Deletes every program and empties the lists; the band count and largest scale stay.
    void clear();
    // Takes ownership; all fixed features come before createFeatures.
    void addFixedFeature(Corrig::OpGraph* program);
    // Refuses (UnexpectedException, nothing added) a count that would take the stage past
    // kMaxFeatures programs.
    void addFeatures(uint32_t count, const std::string& production);
    // The fixed programs, then a new program per production name; the stage keeps the
    // reference as its active feature list.
    std::vector<Corrig::OpGraph*>& createFeatures();
    // A new program owned by the caller. One SCALE is drawn for all tries; the first nine
    // reject a program equal to an active one, the tenth is taken as it is.
    Corrig::OpGraph* newFeature(const std::string& production);
    bool isDuplicate(const Corrig::OpGraph& program) const;

    // Replaces a randomly chosen evolvable feature and returns its position.
    int32_t mutate();
    // Puts back the program the last mutate took out; does nothing when none is held.
    void undoMutation();

    // The object "FeatureGenerator". A stored generator whose counts do not add up or do not
    // parse is refused with an IOException; a restore that fails changes nothing.
    void record(Fenwar::DataStream& stream) const override;
    void restore(Fenwar::DataStream& stream) override;
    // Exchanges the programs, names, counts and undo state of two generators; each keeps its
    // solution. Lets a stage read a stored generator aside and take it only once all is read.
    void swap(FeatureGenerator& other) noexcept;

    std::vector<Corrig::OpGraph*>& getFeatures() { return features; }
    const std::vector<Corrig::OpGraph*>& getFeatures() const { return features; }
    const std::vector<Corrig::OpGraph*>& getFixedFeatures() const { return fixedFeatures; }
    const std::vector<std::string>& getProductions() const { return productions; }
    const Corrig::OpGraph* getUndoFeature() const { return undoFeature; }
    int32_t getNumBands() const { return numBands; }
    int32_t getMaxScale() const { return maxScale; }
    void setSolution(PelornSolution* owner) { solution = owner; }

private:
    void detachForUndo(unsigned index);
    void deleteEvolvable();

    int32_t numBands;
    PelornSolution* solution;
    int32_t maxScale = 3;
    std::vector<Corrig::OpGraph*> fixedFeatures;
    std::vector<std::string> productions;
    // Fixed programs first (the objects of fixedFeatures), then those owned here.
    std::vector<Corrig::OpGraph*> features;
    Corrig::OpGraph* undoFeature = nullptr;
    int32_t undoIndex = 0;
};

} // namespace Pelorn
