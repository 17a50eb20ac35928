// Training tiles grown from the marked cells of training files: the class scan of a row of
// cells and the tiling of each truth window.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/TrainingData.h"

namespace Tamsk {
namespace {

// The cells of one truth window, scanned a row at a time into a ring of at most `extent` rows;
// slot 0 holds the row being tiled.
class CellGrid {
public:
    CellGrid(const TrainingData& data, const Corrig::ImageFile& file, const Corrig::Window& window, int32_t cols,
             int32_t rows)
        : data(data), file(file), window(window), cols(cols), rows(rows),
          ring(size_t(std::max(data.getMaxTileExtent(), 1)))
    {
        loaded = std::min<int32_t>(rows, static_cast<int32_t>(ring.size()));
        for (int32_t r = 0; r < loaded; ++r)
            scan(ring[size_t(r)], r);
    }

    int32_t columns() const { return cols; }
    int32_t rowCount() const { return rows; }
    // The cell at column c of the row `offset` below the current one.
    CellClasses& cell(int32_t c, int32_t offset) { return ring[size_t(offset)][size_t(c)]; }

    // Moves on to the next row, scanning the next row not yet loaded into the freed slot.
    void advance()
    {
        std::vector<CellClasses> old = std::move(ring.front());
        std::rotate(ring.begin(), ring.begin() + 1, ring.end());
        if (loaded < rows) {
            scan(old, loaded);
            ring.back() = std::move(old);
        } else {
            ring.back().clear();
        }
        ++loaded;
    }

private:
    void scan(std::vector<CellClasses>& row, int32_t r)
    {
        row.resize(size_t(cols));
        data.scanCellRow(file, window.x, window.y + r * data.getCellSize(), row);
    }

    const TrainingData& data;
    const Corrig::ImageFile& file;
    Corrig::Window window;
    int32_t cols;
    int32_t rows;
    int32_t loaded = 0;
    std::vector<std::vector<CellClasses>> ring;
};

// A tile growing from a seed cell: its box in cells, the unmarked cells in it and its score,
// the marked cells over the cells of the box grown by one on every side.
struct GrowingTile {
    int32_t x;
    int32_t y;
    int32_t w = 1;
    int32_t h = 1;
    int32_t empty = 0;
    double score = 1.0 / 9.0;
};

enum Direction { Right = 0, Down = 1, Left = 2 };

class TileGrower {
public:
    TileGrower(CellGrid& grid, int32_t row, int32_t maxArea, int32_t maxExtent)
        : grid(grid), row(row), maxArea(maxArea), maxExtent(maxExtent)
    {
    }

    GrowingTile grow(int32_t seedColumn)
    {
        GrowingTile tile{seedColumn, row};
        std::array<bool, 3> failed = {false, false, false};
        Direction direction = Right;
        while (!(failed[Right] && failed[Down] && failed[Left])) {
            const bool grown = tryGrow(tile, direction);
            if (grown)
                failed = {false, false, false};
            else
                failed[direction] = true;
            if (direction == Right)
                direction = grown ? Down : Left;
            else if (direction == Left)
                direction = Down;
            else
                direction = Right;
        }
        return tile;
    }

private:
    bool tryGrow(GrowingTile& tile, Direction direction)
    {
        const int32_t w = direction == Down ? tile.w : tile.w + 1;
        const int32_t h = direction == Down ? tile.h + 1 : tile.h;
        if (int64_t(w) * h > maxArea || w > maxExtent || h > maxExtent)
            return false;
        int32_t unmarked = 0;
        if (direction == Down) {
            if (row + tile.h >= grid.rowCount())
                return false;
            for (int32_t c = tile.x; c < tile.x + tile.w; ++c) {
                if (!countCell(c, tile.h, unmarked))
                    return false;
            }
        } else {
            const int32_t column = direction == Right ? tile.x + tile.w : tile.x - 1;
            if (column < 0 || column >= grid.columns())
                return false;
            for (int32_t r = 0; r < tile.h; ++r) {
                if (!countCell(column, r, unmarked))
                    return false;
            }
        }
        const int32_t empty = tile.empty + unmarked;
        const double score = double(w * h - empty) / (double(w + 2) * double(h + 2));
        if (!(score > tile.score))
            return false;
        if (direction == Left)
            --tile.x;
        tile.w = w;
        tile.h = h;
        tile.empty = empty;
        tile.score = score;
        return true;
    }

    // False when the cell is taken; counts it when it is unmarked.
    bool countCell(int32_t column, int32_t offset, int32_t& unmarked)
    {
        const CellClasses& c = grid.cell(column, offset);
        if (c.taken)
            return false;
        if (c.classes.empty())
            ++unmarked;
        return true;
    }

    CellGrid& grid;
    int32_t row;
    int32_t maxArea;
    int32_t maxExtent;
};

// Cells of `size` pixels needed to cover `extent` pixels from `offset`, but none that would
// start at or beyond `limit` (such cells lie outside the file and hold no marks).
int32_t cellCount(int32_t offset, int32_t extent, int32_t size, int32_t limit)
{
    if (size <= 0 || extent <= 0 || offset >= limit)
        return 0;
    const double wanted = std::ceil(double(extent) / double(size));
    const double inside = std::ceil((double(limit) - double(offset)) / double(size));
    return static_cast<int32_t>(std::min(wanted, inside));
}

int32_t pixelExtent(int32_t cells, int32_t size)
{
    return static_cast<int32_t>(std::min<int64_t>(int64_t(cells) * size, INT32_MAX));
}

} // namespace

void TrainingData::scanCellRow(const Corrig::ImageFile& file, int32_t x0, int32_t y0,
                               std::vector<CellClasses>& row) const
{
    const int32_t width = file.getWidth();
    const int32_t height = file.getHeight();
    // Only the IDs a label byte can hold; 255 marks an unlabelled pixel.
    std::vector<int32_t> ids;
    for (int32_t id : classIds) {
        if (id >= 0 && id < 255)
            ids.push_back(id);
    }
    std::array<bool, 256> seen;
    seen.fill(true);
    Corrig::Image<uint8_t> cell;
    for (size_t i = 0; i < row.size(); ++i) {
        for (int32_t id : ids)
            seen[size_t(id)] = false;
        Corrig::Window window{static_cast<int32_t>(x0 + int64_t(i) * cellSize), y0, 0, cellSize, cellSize, 0};
        Corrig::clipWindow(window, width, height);
        // A cell outside the file holds no marks (its all-zero window would read the whole file).
        if (window.width > 0 && window.height > 0) {
            file.read(cell, window);
            const uint8_t* pixel = cell.getBand(0);
            const size_t count = size_t(cell.getWidth()) * size_t(cell.getHeight());
            size_t found = 0;
            for (size_t p = 0; p < count && found < ids.size(); ++p) {
                if (!seen[pixel[p]]) {
                    seen[pixel[p]] = true;
                    ++found;
                }
            }
        }
        CellClasses& record = row[i];
        record.taken = false;
        record.classes.clear();
        if (window.width > 0 && window.height > 0) {
            for (int32_t id : ids) {
                if (seen[size_t(id)])
                    record.classes.insert(id);
            }
        }
    }
}

void TrainingData::readTrainingFiles(const std::string& name)
{
    const int32_t fileIndex = getNumTrainingFiles();
    const std::vector<Corrig::Window> windows = openTrainingFile(name);
    for (const Corrig::Window& window : windows)
        tileWindow(window, fileIndex);
    checkClassIds(name);
}

void TrainingData::tileWindow(const Corrig::Window& window, int32_t fileIndex)
{
    const Corrig::ImageFile& training = *trainingImages.at(size_t(fileIndex));
    const int32_t cols = cellCount(window.x, window.width, cellSize, training.getWidth());
    const int32_t rows = cellCount(window.y, window.height, cellSize, training.getHeight());
    if (cols > 0 && rows > 0 && (window.x < 0 || window.y < 0)) {
        // The first cell starts before the file, so scanning it fails as the image reader fails.
        // It is scanned alone: the cells counted from a far negative offset would make a row as
        // wide as the window before that read.
        std::vector<CellClasses> first(1);
        scanCellRow(training, window.x, window.y, first);
        throw Fenwar::IOException() << "Sorvik training file " << training.getFileName()
                                    << " has a truth window outside the image: " << Corrig::windowText(window);
    }
    if (rows <= 0) {
        progress.subRange(1, 1);
        return;
    }
    // A window without columns still walks its rows, so its step of the progress fills row by row.
    CellGrid grid(*this, training, window, cols, rows);
    Fenwar::ProgressRange rowProgress = progress.subRange(static_cast<uint32_t>(rows), 1);
    const Corrig::ImageFile& base = *baseImages.at(size_t(fileIndex));
    for (int32_t cr = 0; cr < rows; ++cr) {
        TileGrower grower(grid, cr, maxTileArea, maxTileExtent);
        for (int32_t cc = 0; cc < cols; ++cc) {
            const CellClasses& seed = grid.cell(cc, 0);
            if (seed.taken || seed.classes.empty())
                continue;
            const GrowingTile box = grower.grow(cc);
            std::set<int32_t> classes;
            for (int32_t r = 0; r < box.h; ++r) {
                for (int32_t c = box.x; c < box.x + box.w; ++c) {
                    CellClasses& cell = grid.cell(c, r);
                    classes.insert(cell.classes.begin(), cell.classes.end());
                    cell.taken = true;
                }
            }
            Corrig::Window pixels{static_cast<int32_t>(int64_t(box.x) * cellSize + window.x),
                                  static_cast<int32_t>(int64_t(box.y) * cellSize + window.y),
                                  0,
                                  pixelExtent(box.w, cellSize),
                                  pixelExtent(box.h, cellSize),
                                  0};
            Corrig::clipWindow(pixels, base.getWidth(), base.getHeight());
            addTile(fileIndex, pixels, classes);
            analyzeTile(fileIndex, pixels);
        }
        grid.advance();
        rowProgress.step();
    }
}

} // namespace Tamsk
