#pragma once
// Hands out the still-free parts of a rectangle, top-left first. It starts as one free rectangle;
// a user takes pieces from the top-left corner of the first free rectangle until nothing is free.
//
// Invariant: the free rectangles do not overlap and are ordered by (y, x); two free rectangles
// that start on the same row and touch are one rectangle.
#include <cstddef>
#include <cstdint>
#include <vector>

class cRegionList {
public:
    struct Rect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Rect&) const = default;
    };

    // One free rectangle (0, 0, width, height); an empty area starts with nothing free.
    cRegionList(int32_t width, int32_t height);

    bool isEmpty() const { return free_.empty(); }
    // The first free rectangle (smallest y, then smallest x); false when nothing is free.
    bool getFirst(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Takes the width x height piece at the top-left corner of the first free rectangle. Nothing
    // happens when the piece is larger than that rectangle or has no area.
    void take(int32_t width, int32_t height);
    // Puts a free rectangle into the list, joining it to a touching one on the same row.
    void addFree(int32_t x, int32_t y, int32_t width, int32_t height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    double areaTaken() const { return areaTaken_; }
    int32_t piecesTaken() const { return piecesTaken_; }
    int32_t freeCount() const { return static_cast<int32_t>(free_.size()); }
    int32_t freeHighWater() const { return freeHighWater_; }
    const std::vector<Rect>& freeRects() const { return free_; }

private:
    int32_t width_;
    int32_t height_;
    double areaTaken_ = 0;
    int32_t piecesTaken_ = 0;
    int32_t freeHighWater_ = 0;
    // At most this many free rectangles are reserved up front.
    static constexpr size_t kInitialRoom = 256;
    std::vector<Rect> free_; // grows when needed; starts with room for width / 2 (5 to kInitialRoom)
};
