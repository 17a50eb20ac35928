#include "base/cRegionList.h"

#include <algorithm>

cRegionList::cRegionList(int32_t width, int32_t height) : width_(width), height_(height)
{
    // The list grows as pieces are taken; the first reservation is only a guess and must not
    // follow a width that comes from a file.
    free_.reserve(std::clamp<size_t>(width <= 10 ? 5 : static_cast<size_t>(width / 2), 5, kInitialRoom));
    // A rectangle without area is never free: a caller that loops until the list is empty
    // would otherwise take empty pieces for ever.
    if (width > 0 && height > 0)
        free_.push_back(Rect{0, 0, width, height});
}

bool cRegionList::getFirst(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    if (free_.empty())
        return false;
    const Rect& first = free_.front();
    x = first.x;
    y = first.y;
    width = first.width;
    height = first.height;
    return true;
}

void cRegionList::take(int32_t w, int32_t h)
{
    if (free_.empty() || w <= 0 || h <= 0)
        return;
    const Rect f = free_.front();
    if (w > f.width || h > f.height)
        return;
    if (w == f.width) {
        if (h < f.height)
            addFree(f.x, f.y + h, f.width, f.height - h);
        // The new rectangle lies below f, so f is still the first entry.
        free_.erase(free_.begin());
    } else {
        if (h < f.height)
            addFree(f.x, f.y + h, w, f.height - h);
        // f keeps its place: it stays the smallest (y, x) and the one added lies below it.
        free_.front() = Rect{f.x + w, f.y, f.width - w, f.height};
    }
    areaTaken_ += double(w) * double(h);
    ++piecesTaken_;
}

void cRegionList::addFree(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const Rect r{x, y, w, h};
    auto before = [](const Rect& a, const Rect& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
    // After every rectangle that is not greater than r.
    const auto at = std::upper_bound(free_.begin(), free_.end(), r, before);
    const size_t position = static_cast<size_t>(at - free_.begin());

    if (position > 0) {
        Rect& prev = free_[position - 1];
        if (prev.y == y && prev.x + prev.width == x) {
            prev.width += w;
            if (position < free_.size()) {
                const Rect next = free_[position];
                if (next.y == prev.y && prev.x + prev.width == next.x) {
                    prev.width += next.width;
                    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(position));
                }
            }
            return;
        }
    }
    if (position < free_.size()) {
        Rect& next = free_[position];
        if (next.y == y && next.x == x + w) {
            next.x = x;
            next.width += w;
            return;
        }
    }
    free_.insert(at, r);
    freeHighWater_ = std::max(freeHighWater_, static_cast<int32_t>(free_.size()));
}
