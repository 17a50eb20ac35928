/*
 * Checks the walk of a disk or line element over every pixel of an image, with margins filled by
 * mirroring. The iterator offers two levels of movement: next() steps through the neighbours of
 * one pixel and then on to the following pixel, while nextAngle() turns a line to its next
 * distinct orientation. Offsets are compared as point lists, and pixel values encode row and
 * column so that each visited place can be recognised. The last test fixes which complaint wins
 * when several apply.
 */
#include <cmath>

#include "classifier/corrig/NeighborhoodIterator.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::FloatImage;
using Corrig::NeighborhoodIterator;

namespace {

using Points = std::vector<std::pair<int, int>>;

// Lists the current offsets in the order in which the walk visits them, as (dx, dy) pairs.
Points points(const NeighborhoodIterator& it)
{
    Points p;
    for (int i = 0; i < it.getNumNeighbors(); ++i)
        p.emplace_back(int(it.getDx()[i]), int(it.getDy()[i]));
    return p;
}

FloatImage coded(int w, int h)
{
    FloatImage image(w, h, 1);
    for (int i = 0; i < w * h; ++i)
        image.getBand(0)[i] = float(10 * (i / w) + i % w); // 10·row + column
    return image;
}

} // namespace

TEST(CorrigNeighborhood, DiskSizes)
{
    const FloatImage image = coded(4, 4);
    // A disk is wider than a strict radius suggests: size 1 is the full 3 x 3 square, and size 2
    // is the 5 x 5 square without its four corners, 25 - 4 = 21.
    const std::pair<int, int> sizes[] = {{0, 1}, {1, 9}, {2, 21}, {3, 37}, {10, 349}};
    for (const auto& [size, count] : sizes)
        EXPECT_EQ(NeighborhoodIterator(image, NeighborhoodIterator::DISK, size, 0).getNumNeighbors(), count) << size;
    const NeighborhoodIterator disk(image, NeighborhoodIterator::DISK, 2, 0);
    const Points p = points(disk);
    EXPECT_EQ(p.front(), std::make_pair(-1, -2));
    // Size 2 has rows of 3, 5, 5, 5 and 3 points, so index 3 opens the second row and index 10 is
    // the centre.
    EXPECT_EQ(p[3], std::make_pair(-2, -1));
    EXPECT_EQ(p[10], std::make_pair(0, 0));
    EXPECT_EQ(p.back(), std::make_pair(1, 2));
    // Putting dy first in the pairs compares by row and then by column. The strict order also
    // rules out duplicate points.
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_LT(std::make_pair(p[i - 1].second, p[i - 1].first), std::make_pair(p[i].second, p[i].first));
}

TEST(CorrigNeighborhood, WalkVisitsPixelsInRasterOrderOverTheMirroredMargin)
{
    const FloatImage image = coded(3, 2);
    NeighborhoodIterator it(image, NeighborhoodIterator::DISK, 1, 0);
    std::vector<std::vector<float>> seen;
    for (int pixel = 0; pixel < 6; ++pixel) {
        seen.emplace_back();
        for (int k = 0; k < it.getNumNeighbors(); ++k) {
            // next() has to come before the first value(). With 9 neighbours, nine calls serve one
            // pixel and the tenth moves on to the following pixel.
            it.next();
            seen.back().push_back(it.value());
        }
    }
    // The centre point (index 4) is the pixel itself, in raster order.
    for (int pixel = 0; pixel < 6; ++pixel)
        EXPECT_EQ(seen[pixel][4], float(10 * (pixel / 3) + pixel % 3));
    // Pixel (0, 0): row offset −1 reads row 1, column offset −1 reads column 1.
    EXPECT_EQ(seen[0], (std::vector<float>{11, 10, 11, 1, 0, 1, 11, 10, 11}));
    // The walk starts over after the last pixel.
    it.next();
    // 11 is the first neighbour of pixel (0, 0) again, so the wrap resets both the pixel and the
    // position within the element.
    EXPECT_EQ(it.value(), 11);

    // A disk of size 0 is the pixel alone, so each next() moves straight to a new pixel.
    NeighborhoodIterator point(image, NeighborhoodIterator::DISK, 0, 0);
    for (int pixel = 0; pixel < 6; ++pixel) {
        point.next();
        EXPECT_EQ(point.value(), float(10 * (pixel / 3) + pixel % 3));
    }
}

TEST(CorrigNeighborhood, LineTurnsThroughItsDistinctOrientations)
{
    const FloatImage image = coded(5, 5);
    NeighborhoodIterator line(image, NeighborhoodIterator::LINE, 1, 0);
    const Points expected[] = {{{1, 0}, {0, 0}, {-1, 0}},
                               {{1, 1}, {0, 0}, {-1, -1}},
                               {{0, 1}, {0, 0}, {0, -1}},
                               {{-1, 1}, {0, 0}, {1, -1}}};
    // The angles are those at which a new set of points first appears, not the ideal directions.
    // The vertical line is reached at 48.75 degrees, 13 steps of 3.75, and not at 90.
    const double degrees[] = {0, 45, 48.75, 135};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(points(line), expected[i]) << i;
        EXPECT_NEAR(line.getAngle() * 180 / M_PI, degrees[i], 1e-9);
        // The fourth call finds no further orientation and returns false; the angle then stays at
        // 135 instead of starting over.
        EXPECT_EQ(line.nextAngle(), i < 3);
    }
    EXPECT_NEAR(line.getAngle() * 180 / M_PI, 135, 1e-9);

    const std::pair<int, int> orientations[] = {{1, 4}, {2, 8}, {3, 12}, {5, 20}, {7, 28}, {8, 24}, {10, 36}, {16, 48}};
    for (const auto& [size, count] : orientations) {
        NeighborhoodIterator it(image, NeighborhoodIterator::LINE, size, 0);
        // The count starts at 1 because the iterator already stands on its first orientation
        // before nextAngle() is called.
        int seen = 1;
        while (it.nextAngle())
            ++seen;
        EXPECT_EQ(seen, count) << size;
    }

    const double step = M_PI / 48;
    // At 26.25 degrees the line is not symmetric about its centre: (1, 1) faces (-1, 0). Code that
    // mirrors one half to get the other would go wrong.
    EXPECT_EQ(points(NeighborhoodIterator(image, NeighborhoodIterator::LINE, 2, 7 * step)),
              (Points{{2, 1}, {1, 1}, {0, 0}, {-1, 0}, {-2, -1}}));
    // The same size yields five points at 7 steps but three at 10, so the number of neighbours
    // must not be assumed constant while a line turns.
    EXPECT_EQ(points(NeighborhoodIterator(image, NeighborhoodIterator::LINE, 2, 10 * step)),
              (Points{{1, 1}, {0, 0}, {-1, -1}}));
}

TEST(CorrigNeighborhood, RefusalsAndDegenerateLines)
{
    const FloatImage image = coded(3, 3);
    EXPECT_EQ(thrownMessage<Fenwar::UnexpectedException>([&] { NeighborhoodIterator(image, 2, 1, 0); }),
              "NeighborhoodIterator constructed with invalid Shape ID: 2");
    // A margin of -1 shrinks 3 x 3 to 1 x 1, so the copy succeeds and the negative size itself is
    // refused. At -2 nothing would remain (3 - 4 = -1), and the padding error comes first.
    EXPECT_THROW(NeighborhoodIterator(image, NeighborhoodIterator::DISK, -1, 0), Fenwar::UnexpectedException);
    // The mirrored copy is made first: its failures come before any complaint about the element.
    const std::string evaporate = "Specified negative image padding is too large - image would evaporate!";
    EXPECT_EQ(thrownMessage<Corrig::ImageException>(
                  [&] { NeighborhoodIterator(image, NeighborhoodIterator::DISK, -2, 0); }),
              evaporate);
    const FloatImage empty(0, 0, 1);
    // Both the image and shape 2 are unacceptable here; the padding message shows which check runs
    // first.
    EXPECT_EQ(thrownMessage<Corrig::ImageException>([&] { NeighborhoodIterator(empty, 2, 1, 0); }), evaporate);
    NeighborhoodIterator dot(image, NeighborhoodIterator::LINE, 0, 0);
    EXPECT_EQ(points(dot), (Points{{0, 0}}));
    // A line of size 0 is the same single point at every angle, and a disk has no direction, so
    // neither has a second orientation to turn to.
    EXPECT_FALSE(dot.nextAngle());
    NeighborhoodIterator disk(image, NeighborhoodIterator::DISK, 1, 0);
    EXPECT_FALSE(disk.nextAngle());
}
