/*
 * Splits a window of an image file into tiles and reads them one at a time, row by row from the
 * left, each with extra pixels round it. The constructor clips the window to the file and fixes
 * the grid; nextTile() then records a tile window and its padded window and moves the grid
 * position on. unpad() works from those two records, so it has to run before the following
 * nextTile().
 */
#include "classifier/corrig/Tiler.h"

#include <algorithm>
#include <cmath>

namespace Corrig {

Tiler::Tiler(ImageFile* imageFile, int32_t budget, int32_t pad, int32_t align, const Window& window)
    : file(imageFile), tileBudget(budget), padding(pad), alignment(align)
{
    if (!file || !file->isOpen())
        throw TilerException("Tiler constructed on a file that is not open");
    if (tileBudget < 1 || alignment < 1 || padding < 0)
        throw TilerException("Tiler constructed with invalid budget %d, padding %d or alignment %d", tileBudget,
                             padding, alignment);
    fileWidth = file->getWidth();
    fileHeight = file->getHeight();
    const int32_t fileBands = file->getNumBands();
    // The window clipped to the file: tiles beyond it would reach outside what is read.
    const int64_t x0 = std::max(window.x, 0);
    const int64_t y0 = std::max(window.y, 0);
    const int64_t z0 = std::max(window.z, 0);
    // The right edge comes from the unclipped offset, so a negative offset shortens the window: x
    // = -10 with width 50 leaves columns 0 to 39.
    const int64_t x1 = window.width ? std::min<int64_t>(int64_t(window.x) + window.width, fileWidth) : fileWidth;
    const int64_t y1 = window.height ? std::min<int64_t>(int64_t(window.y) + window.height, fileHeight) : fileHeight;
    const int64_t z1 = window.depth ? std::min<int64_t>(int64_t(window.z) + window.depth, fileBands) : fileBands;
    if (x1 <= x0 || y1 <= y0 || z1 <= z0)
        throw TilerException("Tiler window %s lies outside the image file of %dx%d with %d bands",
                             windowText(window).c_str(), fileWidth, fileHeight, fileBands);
    originX = int32_t(x0);
    originY = int32_t(y0);
    originZ = int32_t(z0);
    areaWidth = int32_t(x1 - x0);
    areaHeight = int32_t(y1 - y0);
    areaDepth = int32_t(z1 - z0);
    chooseGrid();
}

void Tiler::chooseGrid()
{
    const int64_t w = areaWidth;
    const int64_t h = areaHeight;
    // The added 1 keeps area / units below the budget. For 8000x4000 pixels and a budget of 4,
    // units is 3 + 1 = 4: one column costs 24000, two columns by two rows 12000, three columns
    // 16000, and four columns tie at 12000 without fewer tiles, so 2x2 stays.
    const int64_t units = (w * h) / (int64_t(tileBudget) * kBudgetUnit) + 1;
    int64_t bestColumns = 1, bestRows = 1, bestCost = 0;
    for (int64_t c = 1;; ++c) {
        // Every later candidate cuts at least (c − 1)·h: none can beat the best any more.
        if (c > 1 && (c - 1) * h > bestCost)
            break;
        const int64_t r = static_cast<int64_t>(std::ceil(double(units) / double(c)));
        const int64_t cost = (c - 1) * h + (r - 1) * w;
        if (c == 1 || cost < bestCost || (cost == bestCost && c * r < bestColumns * bestRows)) {
            bestColumns = c;
            bestRows = r;
            bestCost = cost;
        }
        if (r <= 1)
            break;
    }
    // A tile is at least one pixel wide and high.
    numColumns = int32_t(std::min<int64_t>(bestColumns, w));
    numRows = int32_t(std::min<int64_t>(bestRows, h));
}

void Tiler::nextTile(Image<float>& image)
{
    image.clear();
    // Dividing what is left by the tiles left ends exactly on the edge: 10 columns in 3 tiles give
    // 3, 3 and 4. Call only while hasNext() is true, since numRows - row is a divisor.
    tileWindow = Window{originX + offsetX,
                        originY + offsetY,
                        originZ,
                        (areaWidth - offsetX) / (numColumns - column),
                        (areaHeight - offsetY) / (numRows - row),
                        areaDepth};
    if (column + 1 < numColumns) {
        ++column;
        offsetX += tileWindow.width;
    } else {
        column = 0;
        offsetX = 0;
        ++row;
        offsetY += tileWindow.height;
    }
    paddedWindow = tileWindow;
    paddedWindow.grow(padding, fileWidth, fileHeight);
    paddedWindow.align(alignment);
    file->read(image, paddedWindow);
}

Image<float>* Tiler::unpad(const Image<float>& processed) const
{
    if (processed.getWidth() != paddedWindow.width || processed.getHeight() != paddedWindow.height)
        throw TilerException("Invalid request to unpad a tile that does not match padded tile dimensions.");
    // A tile at x = 100 with padding 8 and alignment 16 was read from x = 80, so it starts at
    // column 20 of the processed image.
    const Window inner{tileWindow.x - paddedWindow.x, tileWindow.y - paddedWindow.y, 0, tileWindow.width,
                       tileWindow.height, 0};
    return new Image<float>(processed, inner);
}

} // namespace Corrig
