#pragma once
// A box of columns, rows and bands of an image or image file. What a size of 0 means is up to
// each user of the record (the whole extent, mostly).
#include <cstdint>
#include <string>
#include <vector>

namespace Corrig {

struct Window {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;

    // Adds a margin on all four sides without leaving an image of the given size. A window
    // that does not overlap the image is refused with a TilerException.
    void grow(int32_t margin, int32_t imageWidth, int32_t imageHeight);
    // Adds a margin on all four sides and cuts the result to an image of the given size (edges
    // max(x - margin, 0) to min(x + width - 1 + margin, imageWidth - 1), likewise in y).
    void growAndClip(int32_t margin, int32_t imageWidth, int32_t imageHeight);
    // Moves the origin back to a multiple of the alignment, keeping the right and bottom edges.
    // An alignment below 1 is refused with a TilerException.
    void align(int32_t alignment);
    // Grows this window to cover the other one as well, axis by axis; an axis of extent 0 is
    // unset: an unset receiver takes the other's axis, an unset other leaves it alone.
    void merge(const Window& other);

    bool operator==(const Window&) const = default;
};

// The text form "<width>x<height>+<x>+<y>".
std::string windowText(const Window& window);

// Cuts the window down to an image of the given size; a window starting beyond the image
// becomes all zeros. Negative offsets are kept.
void clipWindow(Window& window, int32_t imageWidth, int32_t imageHeight);

// Reads a comma-separated list of "WxH+X+Y" items; items without the x and both plus signs are
// skipped and numbers convert as atoi does. The list is emptied first.
void parseWindowList(const std::string& text, std::vector<Window>& windows);

} // namespace Corrig
