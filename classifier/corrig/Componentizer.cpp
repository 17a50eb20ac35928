/*
 * Groups the pixels of one value in two passes over the rows. The first gives each matching pixel
 * a provisional label from its already scanned neighbours and records in a parent table which
 * labels turned out to touch. The second replaces them with consecutive numbers and grows the
 * bounding boxes. The accessor stays with the object afterwards, because the label image that
 * labelComponents returns lives inside it.
 */
#include "classifier/corrig/Componentizer.h"

#include <algorithm>

#include "classifier/fenwar/Msg.h"

namespace Corrig {

namespace {

Fenwar::Msg& messages()
{
    static Fenwar::Msg stream;
    return stream;
}

// The accessor over an in-memory image: band 0 of the source, labels in an owned image.
class MemoryRasterIO : public Componentizer::RasterIO {
public:
    explicit MemoryRasterIO(const Image<uint8_t>* source)
        : source(source), labels(std::make_unique<Image<int32_t>>(source->getWidth(), source->getHeight(), 1))
    {
        // Image leaves its buffers uncleared and analyze stores no row without a matching pixel,
        // so the zeros such rows must read as come from here.
        labels->fill(0);
    }
    int32_t getWidth() override { return source->getWidth(); }
    int32_t getHeight() override { return source->getHeight(); }
    const uint8_t* getPixelRow(int32_t y) override
    {
        return source->getBand(0) + size_t(y) * size_t(source->getWidth());
    }
    void setLabelRow(int32_t y, const int32_t* row) override
    {
        std::copy(row, row + source->getWidth(), labels->getBand(0) + size_t(y) * size_t(source->getWidth()));
    }
    int32_t* getLabelRow(int32_t y, int32_t x, int32_t) override
    {
        return labels->getBand(0) + size_t(y) * size_t(source->getWidth()) + x;
    }
    const Image<int32_t>* labelImage() const { return labels.get(); }

private:
    const Image<uint8_t>* source;
    std::unique_ptr<Image<int32_t>> labels;
};

} // namespace

Componentizer::RasterIO::~RasterIO() = default;
Componentizer::~Componentizer() = default;

const Image<int32_t>* Componentizer::labelComponents(const Image<uint8_t>* image, uint8_t value)
{
    auto io = std::make_unique<MemoryRasterIO>(image);
    MemoryRasterIO* memory = io.get();
    analyze(io.release(), value);
    return memory->labelImage();
}

void Componentizer::analyze(RasterIO* io, uint8_t value)
{
    messages().withKind() << "Entering Componentizer::analyze()\n";
    rasterIO.reset(io);
    const int32_t w = io->getWidth();
    const int32_t h = io->getHeight();
    {
        Fenwar::Msg m = messages().withKind();
        m << "Raster width: " << w << ", height: " << h << "\n";
    }
    components.clear();
    // A raster without columns is still scanned row by row (and traced so); one of a negative
    // size has nothing to scan.
    if (w < 0 || h < 0)
        return;

    std::vector<int32_t> parent;
    std::vector<bool> fresh;
    parent.reserve(4096);
    fresh.reserve(4096);
    // Entry 0 stands for the background, so real labels start at 1.
    parent.push_back(0);
    fresh.push_back(true);
    auto newLabel = [&] {
        const int32_t l = static_cast<int32_t>(parent.size());
        parent.push_back(l);
        fresh.push_back(true);
        return l;
    };
    // Keeps every entry pointing straight at its group's representative; the upper label's
    // representative survives unless only the upper label is fresh.
    auto join = [&](int32_t up, int32_t left) {
        // A fresh label has not been joined yet, so no other entry points to it and changing its
        // own entry is enough. Once neither is fresh, other labels may share the old
        // representative, hence the sweep over the whole table.
        if (fresh[left]) {
            parent[left] = parent[up];
            fresh[left] = fresh[up] = false;
        } else if (fresh[up]) {
            parent[up] = parent[left];
            fresh[left] = fresh[up] = false;
        } else {
            const int32_t from = parent[left];
            const int32_t to = parent[up];
            for (int32_t& p : parent)
                if (p == from)
                    p = to;
        }
    };

    std::vector<int32_t> L(size_t(w), 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* P = io->getPixelRow(y);
        // P and A are both read until the end of the row, so an accessor must keep the two valid
        // together.
        const int32_t* A = y >= 1 ? io->getLabelRow(y - 1, 0, w) : nullptr;
        {
            Fenwar::Msg m = messages().withKind();
            m << "Scanning row " << y << "\n";
        }
        bool any = false;
        for (int32_t x = 0; x < w; ++x) {
            if (P[x] != value) {
                L[x] = 0;
                continue;
            }
            any = true;
            if (x == 0 || L[x - 1] == 0) {
                if (!A) {
                    L[x] = newLabel();
                    continue;
                }
                const int32_t upLeft = x >= 1 ? A[x - 1] : 0;
                const int32_t upRight = x < w - 1 ? A[x + 1] : 0;
                const int32_t up = A[x];
                if (upLeft)
                    L[x] = upLeft;
                else if (up)
                    L[x] = up;
                else if (upRight)
                    L[x] = upRight;
                else
                    L[x] = newLabel();
                // With the pixel above set, the upper neighbours touch each other and were joined
                // a row earlier. Only a gap between upLeft and upRight can make this pixel their
                // first link.
                if (!up && upLeft && upRight && parent[upRight] != parent[upLeft])
                    join(upRight, upLeft);
                continue;
            }
            const int32_t left = L[x - 1];
            if (!A) {
                L[x] = left;
                continue;
            }
            // The upper left neighbour needs no look here: it lies directly above the previous
            // pixel, which has dealt with it. For value 1 and the rows 1 0 1 and 1 1 1, the lower
            // middle pixel has left 1 and up 2, takes 2, and join sets parent[1] to 2.
            const int32_t up = A[x] ? A[x] : (x < w - 1 ? A[x + 1] : 0);
            if (up == 0 || up == left) {
                L[x] = left;
                continue;
            }
            L[x] = up;
            if (parent[up] != parent[left])
                join(up, left);
        }
        if (any)
            io->setLabelRow(y, L.data());
    }

    const size_t n = parent.size();
    std::vector<int32_t> compact(n, 0);
    int32_t groups = 0;
    for (size_t l = 1; l < n; ++l)
        if (parent[l] == int32_t(l))
            compact[l] = ++groups;
    // This needs its own loop because a representative can be larger than its members: with the
    // parents 0, 2, 2, label 2 becomes 1 first and label 1 then copies it.
    for (size_t l = 1; l < n; ++l)
        if (parent[l] != int32_t(l))
            compact[l] = compact[parent[l]];

    // Slot 0 stays unused. Minima start at the far edge and maxima at 0, so the first pixel of a
    // group sets all four.
    std::vector<int32_t> minX(size_t(groups) + 1, w - 1), maxX(size_t(groups) + 1, 0);
    std::vector<int32_t> minY(size_t(groups) + 1, h - 1), maxY(size_t(groups) + 1, 0);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t* stored = io->getLabelRow(y, 0, w);
        std::copy(stored, stored + w, L.begin());
        bool changed = false;
        for (int32_t x = 0; x < w; ++x) {
            if (L[x] <= 0)
                continue;
            const int32_t c = compact[L[x]];
            changed |= c != L[x];
            L[x] = c;
            minX[c] = std::min(minX[c], x);
            maxX[c] = std::max(maxX[c], x);
            minY[c] = std::min(minY[c], y);
            maxY[c] = std::max(maxY[c], y);
        }
        if (changed)
            io->setLabelRow(y, L.data());
    }
    components.resize(size_t(groups));
    for (int32_t k = 0; k < groups; ++k) {
        const int32_t c = k + 1;
        components[k].label = c;
        // Both ends are inclusive: columns 2 to 5 give a width of 4.
        components[k].box = Window{minX[c], minY[c], 0, maxX[c] - minX[c] + 1, maxY[c] - minY[c] + 1, 0};
    }
}

} // namespace Corrig
