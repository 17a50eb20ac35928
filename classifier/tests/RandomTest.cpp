/*
 * Tests a random generator that keeps its state in a ring of words, and a colour sequence that
 * produces distinct colours on demand. The generator's tests rebuild the seeding and the first
 * draw by hand and compare them with the ring, so a change in either shows at once. The colour
 * tests fix the order in which reserved and generated colours appear. Both classes must repeat
 * exactly when they are set up alike.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/fenwar/ColorSequence.h"
#include "classifier/fenwar/Random.h"

using namespace Fenwar;

namespace {

std::vector<uint32_t> draws(Random& r, int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(r.nextWord());
    return out;
}

} // namespace

TEST(RandomTest, EqualSeedsGiveEqualSequences)
{
    Random a(12345);
    Random b(12345);
    // The ring has 16384 words, as the mask 16383 below implies, so 40000 draws go round it more
    // than twice and reuse words that were themselves drawn.
    const std::vector<uint32_t> first = draws(a, 40000);  // more than one turn of the ring
    EXPECT_EQ(first, draws(b, 40000));
    // Seeding again after many draws has to reset the ring and the position, or the sequence would
    // not start over.
    a.seed(12345);
    EXPECT_EQ(draws(a, 100), std::vector<uint32_t>(first.begin(), first.begin() + 100));
    Random c(12346);
    EXPECT_NE(draws(c, 100), std::vector<uint32_t>(first.begin(), first.begin() + 100));
    Random::global().seed(7);
    const uint32_t g = Random::global().nextWord();
    Random::global().seed(7);
    EXPECT_EQ(Random::global().nextWord(), g);
}

TEST(RandomTest, FillFromTheCongruentialGenerator)
{
    Random r(4357);
    // Ring word 0: 32 steps of s = s * 69069, each giving bit 31 of s, most significant first.
    uint32_t s = 4357;
    uint32_t word = 0;
    for (int bit = 0; bit < 32; ++bit) {
        // The product wraps modulo 2^32, which is well defined for an unsigned type and is part of
        // the generator's arithmetic.
        s *= 69069u;
        word = (word << 1) | (s >> 31);
    }
    EXPECT_EQ(r.ringWord(0), word);
    // Word 7 + 3i has bit 31 − i set and the bits above it cleared.
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t w = r.ringWord(7 + 3 * i);
        // For i = 0, word 7 must have its top bit set. For i = 31, word 100 must equal exactly 1.
        EXPECT_EQ(w >> (31 - i), 1u) << i;
    }
    EXPECT_EQ(r.position(), 32u);
}

TEST(RandomTest, TheFirstDrawAfterSeedingWritesRingWord33)
{
    Random r(99);
    // Computed before the draw, because the draw overwrites word 33. The mask wraps negative
    // indices round the ring: 33 - 471 = -438 becomes 15946.
    const uint32_t expected =
        r.ringWord((33 - 471) & 16383) ^ r.ringWord((33 - 1586) & 16383) ^ r.ringWord((33 - 6988) & 16383) ^
        r.ringWord((33 + 6695) & 16383);
    const uint32_t w = r.nextWord();
    EXPECT_EQ(w, expected);
    EXPECT_EQ(r.position(), 33u);
    EXPECT_EQ(r.ringWord(33), w);
}

TEST(RandomTest, RangesOfTheDraws)
{
    Random r(5);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(r.nextInt(1), 0u);
        // The bound of nextInt is exclusive, so nextInt(1) can only be 0. For nextDouble the upper
        // bound itself is allowed.
        EXPECT_LT(r.nextInt(7), 7u);
        const double d = r.nextDouble(2.0);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 2.0);
    }
}

TEST(ColorSequenceTest, ReservedRedAndGreenThenTheOtherCorners)
{
    const Color red(255, 0, 0);
    const Color green(0, 255, 0);
    ColorSequence a;
    a.add(red);
    a.add(green);
    a.add(red);
    EXPECT_EQ(a.size(), 2u);
    // Moves past the two reserved colours, so the next call finds nothing left at that index and
    // has to generate more.
    a.setIndex(2);
    const Color third = a.next();
    EXPECT_EQ(a.size(), 8u);  // one pass with N = 1: the eight corners
    std::set<uint32_t> corners;
    for (size_t i = 2; i < a.size(); ++i)
        corners.insert(a.at(i).packed());
    // A pass with N = 1 uses the levels 0 and 255, giving 2 * 2 * 2 = 8 corners. Red and green are
    // already there and are not added twice, so six remain.
    EXPECT_EQ(corners, (std::set<uint32_t>{0x000000, 0xffffff, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff}));
    EXPECT_TRUE(corners.count(third.packed()));

    ColorSequence b;
    b.add(red);
    b.add(green);
    b.setIndex(2);
    EXPECT_EQ(b.next(), third);
    // Further passes: N = 2 adds the 127 levels, all distinct from what came before.
    std::set<uint32_t> seen;
    b.setIndex(0);
    // With N = 2 the levels are 0, 127 and 255, giving 3 * 3 * 3 = 27 colours. If a corner were
    // repeated, the set would hold fewer than 27.
    for (int i = 0; i < 27; ++i)
        seen.insert(b.next().packed());
    EXPECT_EQ(seen.size(), 27u);
    EXPECT_TRUE(seen.count(0x7f7f7f));
}

TEST(ColorSequenceTest, AlphaMakesADifferentColour)
{
    ColorSequence s;
    s.add(Color(1, 2, 3));
    s.add(Color(1, 2, 3, 0, true));
    s.add(Color(1, 2, 3, 0, true));
    EXPECT_EQ(s.size(), 2u);
    EXPECT_FALSE(Color(1, 2, 3) == Color(1, 2, 3, 0, true));
    // The fourth value counts only when the flag after it is set: 5 and 9 are ignored here, while
    // above the flag alone makes two colours differ.
    EXPECT_TRUE(Color(1, 2, 3, 5, false) == Color(1, 2, 3, 9, false));
}

TEST(ColorSequenceTest, SequencesAskedAlikeAgree)
{
    ColorSequence a(20);
    ColorSequence b(20);
    ASSERT_GE(a.size(), 20u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(a.next(), b.next()) << i;
}
