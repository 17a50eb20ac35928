#pragma once
// Cuts a window of an open image file into a grid of tiles sized by a pixel budget (units of
// 2^21 pixels), chosen for the shortest total cut, and hands each out read with a margin of
// padding, aligned; unpad cuts the margin off a processed tile again.
#include <cstdint>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/Window.h"

namespace Corrig {

class Tiler {
public:
    static constexpr int64_t kBudgetUnit = int64_t(1) << 21;

    // A size of 0 in the window is the file's whole extent from the offset; the window is
    // clipped to the file. A window with nothing inside the file, a budget or an alignment below
    // 1 and a negative padding are refused with a TilerException.
    Tiler(ImageFile* file, int32_t tileBudget, int32_t padding, int32_t alignment, const Window& window);

    bool hasNext() const { return row < numRows; }
    // Reads the next padded tile into the image.
    void nextTile(Image<float>& image);
    // The part of an image computed from the last padded tile that belongs to its tile; the
    // caller owns it.
    Image<float>* unpad(const Image<float>& processed) const;

    int32_t getNumColumns() const { return numColumns; }
    int32_t getNumRows() const { return numRows; }
    const Window& getTileWindow() const { return tileWindow; }
    const Window& getPaddedWindow() const { return paddedWindow; }

private:
    void chooseGrid();

    ImageFile* file;
    int32_t tileBudget;
    int32_t padding;
    int32_t alignment;
    int32_t fileWidth = 0;
    int32_t fileHeight = 0;
    int32_t areaWidth = 0;
    int32_t areaHeight = 0;
    int32_t areaDepth = 0;
    int32_t numColumns = 1;
    int32_t numRows = 1;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t originZ = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    Window tileWindow;
    Window paddedWindow;
};

} // namespace Corrig
