/*
 * Checks how a list of free rectangles is used up and refilled. The usual cycle is to ask for the
 * first free rectangle and then take a piece no larger than it; the piece is cut from that
 * rectangle's top left corner and the remainder stays free. The randomised test marks each piece
 * in a pixel grid of its own, so a gap or an overlap shows even if the list's own counters look
 * right.
 */
#include "base/cRegionList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Rect = cRegionList::Rect;

// Clips the wanted piece to the first free rectangle, because take() ignores a piece that is too
// large and the loop would then make no progress. The guard ends such a loop after 100000 rounds.
std::vector<Rect> takeAll(cRegionList& list, int32_t pieceW, int32_t pieceH)
{
    std::vector<Rect> pieces;
    for (int guard = 0; !list.isEmpty() && guard < 100000; ++guard) {
        Rect f;
        EXPECT_TRUE(list.getFirst(f.x, f.y, f.width, f.height));
        const Rect piece{f.x, f.y, std::min(pieceW, f.width), std::min(pieceH, f.height)};
        list.take(piece.width, piece.height);
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(cRegionList, TakesQuartersTopLeftFirst)
{
    cRegionList list(10, 10);
    const auto pieces = takeAll(list, 5, 5);
    const std::vector<Rect> expected = {{0, 0, 5, 5}, {5, 0, 5, 5}, {0, 5, 5, 5}, {5, 5, 5, 5}};
    EXPECT_EQ(expected, pieces);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_DOUBLE_EQ(100.0, list.areaTaken());
    EXPECT_EQ(4, list.piecesTaken());
    int32_t x, y, w, h;
    EXPECT_FALSE(list.getFirst(x, y, w, h));
}

TEST(cRegionList, FullWidthPieceLeavesTheRestBelow)
{
    cRegionList list(10, 10);
    // A piece of full width leaves nothing to its right, so one rectangle remains, at y = 4 with
    // height 10 - 4 = 6.
    list.take(10, 4);
    ASSERT_EQ(1, list.freeCount());
    EXPECT_EQ((Rect{0, 4, 10, 6}), list.freeRects()[0]);
}

TEST(cRegionList, OversizedOrEmptyPiecesChangeNothing)
{
    cRegionList list(10, 10);
    // Each call breaks one limit: too wide, too tall, zero width, negative height.
    list.take(11, 1);
    list.take(1, 11);
    list.take(0, 5);
    list.take(5, -1);
    ASSERT_EQ(1, list.freeCount());
    EXPECT_EQ((Rect{0, 0, 10, 10}), list.freeRects()[0]);
    EXPECT_EQ(0, list.piecesTaken());

    cRegionList none(0, 10);
    EXPECT_TRUE(none.isEmpty());
}

TEST(cRegionList, AddFreeJoinsNeighboursOnARow)
{
    cRegionList list(20, 10);
    list.take(20, 10);
    ASSERT_TRUE(list.isEmpty());
    list.addFree(0, 0, 5, 10);
    list.addFree(10, 0, 5, 10);
    EXPECT_EQ(2, list.freeCount());
    list.addFree(5, 0, 5, 10); // bridges the two
    ASSERT_EQ(1, list.freeCount());
    EXPECT_EQ((Rect{0, 0, 15, 10}), list.freeRects()[0]);

    list.addFree(15, 0, 5, 10); // widens from the left neighbour
    list.addFree(0, 20, 5, 5);
    list.addFree(5, 20, 5, 5);
    // Row 20 already holds x 0 to 10 as one rectangle; the new one ends at x = 0, so the joined
    // width is 5 + 10 = 15.
    list.addFree(-5, 20, 5, 5); // the next one is moved to start earlier
    ASSERT_EQ(2, list.freeCount());
    EXPECT_EQ((Rect{0, 0, 20, 10}), list.freeRects()[0]);
    EXPECT_EQ((Rect{-5, 20, 15, 5}), list.freeRects()[1]);
}

// Walking with uneven pieces covers every pixel exactly once, whatever the room estimate.
TEST(cRegionList, UnevenPiecesTileTheAreaExactly)
{
    std::mt19937 rng(42);
    for (int trial = 0; trial < 50; ++trial) {
        const int32_t W = 1 + static_cast<int32_t>(rng() % 60);
        const int32_t H = 1 + static_cast<int32_t>(rng() % 60);
        cRegionList list(W, H);
        std::vector<int> covered(size_t(W) * H, 0);
        for (int guard = 0; !list.isEmpty(); ++guard) {
            // Each take covers at least one pixel, so W * H takes are enough to empty the list.
            ASSERT_LT(guard, W * H + 1);
            Rect f;
            ASSERT_TRUE(list.getFirst(f.x, f.y, f.width, f.height));
            // Free rectangles stay sorted by (y, x).
            const auto& all = list.freeRects();
            for (size_t i = 1; i < all.size(); ++i)
                ASSERT_TRUE(all[i - 1].y < all[i].y || (all[i - 1].y == all[i].y && all[i - 1].x < all[i].x));
            const int32_t w = 1 + static_cast<int32_t>(rng() % f.width);
            const int32_t h = 1 + static_cast<int32_t>(rng() % f.height);
            list.take(w, h);
            for (int32_t yy = f.y; yy < f.y + h; ++yy)
                for (int32_t xx = f.x; xx < f.x + w; ++xx)
                    ++covered[size_t(yy) * W + xx];
        }
        for (int c : covered)
            ASSERT_EQ(1, c);
        EXPECT_DOUBLE_EQ(double(W) * H, list.areaTaken());
    }
}

} // namespace
