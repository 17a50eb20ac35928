/*
 * Arithmetic on image windows: adding margins, aligning, clipping, merging, and converting to and
 * from text. Edges are mostly worked out as inclusive 64-bit positions, limited to the image and
 * only then narrowed to 32 bits. Apart from merge(), the operations on windows work on columns and
 * rows and leave the bands alone, except that clipWindow() clears them with the rest for a window
 * beyond the image.
 */
#include "classifier/corrig/Window.h"

#include <algorithm>

#include "classifier/corrig/Exceptions.h"
#include "classifier/fenwar/Text.h"
#include "platform/Numbers.h"

namespace Corrig {

void Window::grow(int32_t margin, int32_t imageWidth, int32_t imageHeight)
{
    // Edges in 64 bits: a window near the 32-bit limit must not wrap round.
    const int64_t right = int64_t(x) + width - 1;
    const int64_t bottom = int64_t(y) + height - 1;
    if (width <= 0 || height <= 0 || right < 0 || bottom < 0 || x >= imageWidth || y >= imageHeight)
        throw TilerException("Window::grow() called for window %dx%d+%d+%d outside image of %dx%d", width, height,
                             x, y, imageWidth, imageHeight);
    const int64_t newX = std::max<int64_t>(int64_t(x) - margin, 0);
    const int64_t newY = std::max<int64_t>(int64_t(y) - margin, 0);
    const int64_t newRight = std::min<int64_t>(right + margin, int64_t(imageWidth) - 1);
    const int64_t newBottom = std::min<int64_t>(bottom + margin, int64_t(imageHeight) - 1);
    x = static_cast<int32_t>(newX);
    y = static_cast<int32_t>(newY);
    // Both edges are inclusive, hence the 1. With x = 10, width 20, margin 5 and an image 32 wide,
    // the edges become 5 and 31 and the width 27.
    width = static_cast<int32_t>(newRight - newX + 1);
    height = static_cast<int32_t>(newBottom - newY + 1);
}

void Window::growAndClip(int32_t margin, int32_t imageWidth, int32_t imageHeight)
{
    // Unlike grow(), this does not test for overlap: a window that lies beyond the image even with
    // its margin ends with a width or height of 0 or less, which the caller has to expect.
    const int64_t left = std::max<int64_t>(int64_t(x) - margin, 0);
    const int64_t top = std::max<int64_t>(int64_t(y) - margin, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width - 1 + margin, int64_t(imageWidth) - 1);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height - 1 + margin, int64_t(imageHeight) - 1);
    x = static_cast<int32_t>(left);
    y = static_cast<int32_t>(top);
    width = static_cast<int32_t>(right - left + 1);
    height = static_cast<int32_t>(bottom - top + 1);
}

void Window::align(int32_t alignment)
{
    if (alignment < 1)
        throw TilerException("Window::align() called with invalid alignment %d", alignment);
    // After grow() the offsets are at least 0, so the remainder is too and the origin can only
    // move back: x = 92 with alignment 16 becomes 80 and the width gains 12. The width itself is
    // not rounded to a multiple.
    const int32_t rx = x % alignment;
    x -= rx;
    width += rx;
    const int32_t ry = y % alignment;
    y -= ry;
    height += ry;
}

std::string windowText(const Window& window)
{
    // A negative offset gives text such as "10x10+-5+0", which parseWindowList() can read back.
    // Bands are not written.
    return std::to_string(window.width) + "x" + std::to_string(window.height) + "+" + std::to_string(window.x) + "+" +
           std::to_string(window.y);
}

void clipWindow(Window& window, int32_t imageWidth, int32_t imageHeight)
{
    if (window.x >= imageWidth || window.y >= imageHeight) {
        window = Window{};
        return;
    }
    // Subtracting a negative offset leaves room for the part before the image: x = -5 and width 50
    // in an image 40 wide give width 45, which still ends at the image's edge. A size of 0 stays
    // 0.
    window.width = static_cast<int32_t>(std::min<int64_t>(window.width, int64_t(imageWidth) - window.x));
    window.height = static_cast<int32_t>(std::min<int64_t>(window.height, int64_t(imageHeight) - window.y));
}

void parseWindowList(const std::string& text, std::vector<Window>& windows)
{
    windows.clear();
    Fenwar::StringTokenizer items(text, ",");
    while (items.hasMoreTokens()) {
        const std::string item = items.nextToken();
        const size_t cross = item.find('x');
        if (cross == std::string::npos)
            continue;
        const size_t plus1 = item.find('+', cross + 1);
        if (plus1 == std::string::npos)
            continue;
        const size_t plus2 = item.find('+', plus1 + 1);
        if (plus2 == std::string::npos)
            continue;
        // The bands keep their zeros, as the text has no place for them. In "100x50+3+4" the
        // separators are at 3, 6 and 8, giving 100, 50, 3 and 4.
        Window w;
        w.width = platform::cAtoi(std::string_view(item).substr(0, cross));
        w.height = platform::cAtoi(std::string_view(item).substr(cross + 1, plus1 - cross - 1));
        w.x = platform::cAtoi(std::string_view(item).substr(plus1 + 1, plus2 - plus1 - 1));
        w.y = platform::cAtoi(std::string_view(item).substr(plus2 + 1));
        windows.push_back(w);
    }
}

} // namespace Corrig

namespace Corrig {
namespace {

void mergeAxis(int32_t& offset, int32_t& extent, int32_t otherOffset, int32_t otherExtent)
{
    if (extent == 0) {
        offset = otherOffset;
        extent = otherExtent;
        return;
    }
    if (otherExtent == 0)
        return;
    // The result also covers any gap between the two: offset 2 with extent 3 and offset 10 with
    // extent 4 give offset 2 and extent 12.
    const int32_t low = std::min(offset, otherOffset);
    const int32_t high = std::max(offset + extent, otherOffset + otherExtent);
    offset = low;
    extent = high - low;
}

} // namespace

void Window::merge(const Window& other)
{
    mergeAxis(x, width, other.x, other.width);
    mergeAxis(y, height, other.y, other.height);
    mergeAxis(z, depth, other.z, other.depth);
}

} // namespace Corrig
