#pragma once
// The walk of the neighbourhood operators: for every pixel of band 0 of an image, in raster
// order, the values of a structuring element centred on it (a disk, or a line through the
// centre that can be turned through all its distinct orientations). The image is copied with a
// mirrored margin of the element's size, so the walk needs no border tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "classifier/corrig/Image.h"

namespace Corrig {

class NeighborhoodIterator {
public:
    enum Shape : int32_t { DISK = 0, LINE = 1 };

    // Shapes other than DISK and LINE, and negative sizes, are refused with an
    // UnexpectedException, after the mirrored copy is made: the copy's own failures (a negative
    // size that crops the image away) come first, as padImage reports them.
    NeighborhoodIterator(const Image<float>& image, int32_t shape, int32_t size, double angle);
    ~NeighborhoodIterator();
    NeighborhoodIterator(const NeighborhoodIterator&) = delete;
    NeighborhoodIterator& operator=(const NeighborhoodIterator&) = delete;

    // Advances to the next (pixel, element point) pair.
    void next()
    {
        if (++cursor < offsetsEnd) [[likely]]
            return;
        cursor = offsets.data();
        if (pixelX < xMax) {
            ++pixelX;
            ++current;
            return;
        }
        pixelX = xMin;
        pixelY = pixelY == yMax ? yMin : pixelY + 1;
        current = band + size_t(pixelY) * size_t(stride) + size_t(pixelX);
    }
    // The current element point's value.
    float value() const { return current[*cursor]; }
    // Turns a LINE to its next distinct orientation; false when there is none left.
    bool nextAngle();

    int32_t getNumNeighbors() const { return numNeighbors; }
    // For loops that walk the element themselves: the element's offsets into the mirrored
    // copy, that copy's band 0, its row stride and the margin (the element's size).
    const std::vector<int32_t>& getOffsets() const { return offsets; }
    const float* getPaddedBand() const { return band; }
    int32_t getPaddedStride() const { return stride; }
    const std::vector<float>& getDx() const { return dx; }
    const std::vector<float>& getDy() const { return dy; }
    double getAngle() const { return angle; }
    int32_t getShape() const { return shape; }
    int32_t getSize() const { return size; }

private:
    void buildOffsets();

    std::vector<int32_t> offsets;
    std::vector<float> dx;
    std::vector<float> dy;
    int32_t shape;
    int32_t size;
    int32_t numNeighbors = 0;
    // The current element point (its index in `offsets`); one before the first at the start.
    const int32_t* cursor = nullptr;
    const int32_t* offsetsEnd = nullptr;
    double angle;
    std::unique_ptr<Image<float>> paddedImage;
    const float* band = nullptr;
    int32_t stride = 0;
    const float* current = nullptr;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0;
    int32_t yMax = 0;
};

} // namespace Corrig
