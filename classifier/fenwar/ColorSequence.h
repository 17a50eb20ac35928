#pragma once
// An endless, repeatable sequence of distinct colours, spread over the RGB cube coarse grid
// first. Colours added before the first generation keep their places and are never handed out
// again; the shuffle of each pass comes from a private generator seeded 42.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "classifier/fenwar/Color.h"
#include "classifier/fenwar/Random.h"

namespace Fenwar {

class ColorSequence {
public:
    explicit ColorSequence(size_t count = 0);

    // Appends the colour unless an equal one is already in the sequence.
    void add(const Color& color);
    // The colour at the running index, which then advances.
    Color next();
    size_t index() const { return runningIndex; }
    void setIndex(size_t i) { runningIndex = i; }
    size_t size() const { return sequence.size(); }
    const Color& at(size_t i) const { return sequence.at(i); }
    // Extends the sequence to at least count colours. There are 2^24 distinct colours without
    // alpha: asking for more throws UnexpectedException.
    void generate(size_t count);

    static constexpr size_t kMaxColors = size_t(1) << 24;

private:
    struct ColorHash {
        size_t operator()(const Color& c) const { return c.packed() ^ (c.alphaUsed ? 0x100000000ull : 0); }
    };

    std::vector<Color> sequence;
    size_t runningIndex = 0;
    uint32_t gridResolution = 0;
    Random random{42};
    std::unordered_set<Color, ColorHash> colorSet;
};

} // namespace Fenwar
