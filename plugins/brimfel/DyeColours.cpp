/*
 * Matches dye names and derives the colour in which each dye class is shown. A packed colour is
 * split into a triple, averaged over the dyes of the class, saturated, brightened and packed
 * again. BuildClassColours does this in the order of cDyeCombinationTable, so a class index also
 * finds its colour. The functions keep no state between calls.
 */
#include "plugins/brimfel/DyeColours.h"

#include <cmath>
#include <utility>

#include "base/cString.h"
#include "plugins/brimfel/cDyeCombinationTable.h"

namespace {

int32_t truncated(double value) { return static_cast<int32_t>(std::trunc(value)); }

// Sorted copy of a triple: max >= mid >= min.
struct Sorted {
    int32_t max, mid, min;
    explicit Sorted(const ColourTriple& t) : max(t.red), mid(t.green), min(t.blue)
    {
        SortComponentsDescending(max, mid, min);
    }
};

// The first row of the table whose condition holds: the largest component is `top`, the
// middle one `middle` and the smallest `bottom`, placed by which component was largest and
// which smallest.
void place(ColourTriple& t, const Sorted& s, int32_t top, int32_t middle, int32_t bottom)
{
    // Sorted holds values without their positions, so the positions are found again by comparing.
    // On a tie for the largest, red goes before green and green before blue.
    if (t.red == s.max) {
        if (t.green == s.min)
            t = {top, bottom, middle};
        else
            t = {top, middle, bottom};
    } else if (t.green == s.max) {
        if (t.red == s.min)
            t = {bottom, top, middle};
        else
            t = {middle, top, bottom};
    } else if (t.red == s.min) {
        t = {bottom, middle, top};
    } else {
        t = {middle, bottom, top};
    }
}

} // namespace

bool dyeNamesMatch(const std::string& requested, const std::string& channel)
{
    // Only the copies are stripped, so "DA PI" matches "dapi" while both arguments keep their
    // spelling.
    cString dye(requested.c_str());
    dye.stripWhitespace();
    cString name(channel.c_str());
    name.stripWhitespace();
    return dye.compareNoCase(name.c_str());
}

ColourTriple UnpackColour(int32_t colour) { return {colour / 65536, (colour % 65536) / 256, colour % 256}; }

int32_t PackColour(const ColourTriple& t) { return t.red * 65536 + t.green * 256 + t.blue; }

void SortComponentsDescending(int32_t& first, int32_t& second, int32_t& third)
{
    // The first two swaps bring the smallest value to the end, and the third orders the other two:
    // 1, 2, 3 becomes 2, 1, 3, then 2, 3, 1, then 3, 2, 1.
    if (first < second)
        std::swap(first, second);
    if (second < third)
        std::swap(second, third);
    if (first < second)
        std::swap(first, second);
}

void SaturateColour(ColourTriple& t)
{
    const Sorted s(t);
    // A grey has no hue to keep, and the division below would be by zero.
    if (s.max == s.min)
        return;
    // The middle value keeps its relative place between smallest and largest: {200, 150, 100}
    // gives 150 - 50 = 100, so the result is {200, 100, 0}.
    int32_t c = s.mid - truncated(static_cast<double>(s.max - s.mid) / (s.max - s.min) * s.min);
    if (c < 0)
        c = 0;
    // The largest component keeps its value; "unchanged" in every row.
    const int32_t keep = t.red == s.max ? t.red : (t.green == s.max ? t.green : t.blue);
    place(t, s, keep, c, 0);
}

void BrightenColour(ColourTriple& t)
{
    const Sorted s(t);
    if (s.max == 0) {
        t = {255, 255, 255};
        return;
    }
    // Each component grows in proportion to its size: {200, 100, 0} has k = 55 and becomes {255,
    // 127, 0}, as 27.5 is cut to 27.
    const int32_t k = 255 - s.max;
    int32_t p = s.mid + truncated(static_cast<double>(s.mid) / s.max * k);
    int32_t q = s.min + truncated(static_cast<double>(s.min) / s.max * k);
    if (p > 255)
        p = 255;
    if (q > 255)
        q = 255;
    place(t, s, 255, p, q);
}

int32_t MixDyeColours(const std::vector<int32_t>& dyeColours, const std::vector<int32_t>& dyeSet)
{
    ColourTriple sum;
    int32_t members = 0;
    for (int32_t dye : dyeSet) {
        // An index without a colour is skipped and not counted, so it does not darken the mean.
        if (dye < 0 || static_cast<size_t>(dye) >= dyeColours.size())
            continue;
        const ColourTriple c = UnpackColour(dyeColours[static_cast<size_t>(dye)]);
        sum.red += c.red;
        sum.green += c.green;
        sum.blue += c.blue;
        ++members;
    }
    ColourTriple mean;
    if (members > 0)
        mean = {sum.red / members, sum.green / members, sum.blue / members};
    // Saturating first makes the smallest component 0, which brightening then leaves at 0. Red
    // with green averages to {127, 127, 0} and ends as 0xFFFF00; a grey mean ends as white.
    SaturateColour(mean);
    BrightenColour(mean);
    return PackColour(mean);
}

std::vector<int32_t> BuildClassColours(const std::vector<int32_t>& dyeColours)
{
    const auto n = static_cast<int32_t>(dyeColours.size());
    // Two dyes give three colours: the first, the second and their mix. A single dye is processed
    // too, so 0x800000 is shown as 0xFF0000. No dyes give an empty list.
    const cDyeCombinationTable table(n);
    std::vector<int32_t> colours(static_cast<size_t>(table.classCount()), 0);
    std::vector<int32_t> members;
    for (int32_t k = 0; k < table.classCount(); ++k) {
        table.GetCombination(k, members);
        colours[static_cast<size_t>(k)] = MixDyeColours(dyeColours, members);
    }
    return colours;
}

int32_t SwapRedBlue(int32_t colour)
{
    const int32_t hi = colour / 65536;
    const int32_t lo = colour % 65536;
    return (lo % 256) * 65536 + (lo / 256) * 256 + hi;
}
