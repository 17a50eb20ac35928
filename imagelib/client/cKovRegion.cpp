// The input region and the plain view options of the image access client: background colour,
// seam highlighting, smoothing, layer interpolation, the 5 x 5 filter and its presets, the
// switches of progressive rendering, prefetch and the image engine, colour profiles and the
// image-ready callback. Setters run on the owner's thread; fields that workers read are atomics
// or, for the filter kernel, an immutable copy swapped whole.
#include "client/cKov.h"

#include "color/dColorManage.h"
#include "file/cImageFile.h"

#include <algorithm>

namespace {

const char* enabledText(bool on) { return on ? "enabled" : "disabled"; }

// The six numbers a..f and the flag g of each filter preset, types 1..7.
struct FilterPreset {
    // g decides in setFilterWeights how f is used: with 1 the centre weight is f plus an amount
    // derived from the other numbers, with 0 it is f itself.
    int a, b, c, d, e, f, g;
};
constexpr FilterPreset kFilterPresets[7] = {
    {0, 0, 0, 0, 1, 4, 1},      {0, 0, 1, 8, 21, 59, 1},   {0, 0, 1, 5, 10, 23, 1},
    {0, 1, 1, 3, 6, 12, 1},     {2, 7, 12, 33, 55, 102, 1}, {3, 10, 15, 50, 100, 1000, 0},
    {2, 8, 12, 40, 75, 700, 0},
};

// Rows and columns count from -2 to 2 around the centre: (0, 0) is index 12 and (-1, 2) is index
// 9. Arguments must have passed inKernel, as other values would give a wrong or outside index.
int kernelIndex(int row, int column) { return (row + 2) * 5 + (column + 2); }

bool inKernel(int row, int column) { return row >= -2 && row <= 2 && column >= -2 && column <= 2; }

} // namespace

// ---- Input region ----

void cKov::InputLeft(int x)
{
    if (!IsOpen())
        return;
    const bool logging = context.messenger.logging();
    if (logging)
        logLine("InputLeft: %d", x);
    // One reading of the region's width serves both the position and the width limit, so the two
    // agree.
    const int region = regionWidth;
    int left = std::max(x, 0);
    if (left >= region)
        left = region - 1;
    inputLeft = left;
    // Moving the edge can shrink the input region but never widens it again. In a region 1000 wide
    // with input width 400, left 800 leaves 200; left 1500 becomes 999 and leaves 1.
    if (left + inputWidth > region)
        inputWidth = region - left;
    // Fired after both fields are settled, so a handler sees a region that lies inside the image.
    // The view is updated last.
    fireEvent(3);
    if (logging)
        logLine("InputLeft: %d, InputWidth: %d", static_cast<int>(inputLeft), static_cast<int>(inputWidth));
    UpdateView();
}

void cKov::InputTop(int y)
{
    if (!IsOpen())
        return;
    const int region = regionHeight;
    int top = std::max(y, 0);
    if (top >= region)
        top = region - 1;
    inputTop = top;
    if (top + inputHeight > region)
        inputHeight = region - top;
    fireEvent(3);
    if (context.messenger.logging())
        logLine("InputTop = %d, InputHeight: %d", static_cast<int>(inputTop), static_cast<int>(inputHeight));
    UpdateView();
}

void cKov::InputWidth(int w)
{
    if (!IsOpen() || w < 1)
        return;
    const int region = regionWidth;
    // Trimmed at the region's right edge, keeping the left edge where it is. InputLeft holds that
    // edge at region - 1 or less, so at least one column remains.
    inputWidth = std::min(w, region - inputLeft);
    fireEvent(3);
    if (context.messenger.logging())
        logLine("InputWidth = %d", static_cast<int>(inputWidth));
    UpdateView();
}

void cKov::InputHeight(int h)
{
    if (!IsOpen() || h < 1)
        return;
    const int region = regionHeight;
    inputHeight = std::min(h, region - inputTop);
    fireEvent(3);
    if (context.messenger.logging())
        logLine("InputHeight = %d", static_cast<int>(inputHeight));
    UpdateView();
}

// ---- Colours ----

void cKov::SetBackgroundColor(int colour)
{
    // -1 asks for the default: black for captureType 1, white otherwise. Any other value is taken
    // as it is and set on this client alone.
    if (colour != -1) {
        backgroundColor = static_cast<uint32_t>(colour);
    } else if (IsOpen()) {
        const uint32_t chosen = imageFile->captureType == 1 ? 0x000000u : 0xFFFFFFu;
        backgroundColor = chosen;
        if (isFused()) {
            const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
            // Members receive the colour chosen for the fused image as an explicit value, so they
            // do not choose by their own capture type.
            for (int i = 0; i < members; ++i)
                if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                    member->SetBackgroundColor(static_cast<int>(chosen));
        }
    } else {
        // With no image open there is nothing to choose by, so the request itself is stored.
        backgroundColor = static_cast<uint32_t>(-1);
    }
    if (context.messenger.logging()) {
        const uint32_t c = backgroundColor;
        logLine("Background color set: %d/%d/%d", static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
    }
}

// ---- Flags ----

void cKov::SetSeamHighlight(bool on)
{
    seamHighlight = on;
    if (context.messenger.logging())
        logLine("Seam highlighting %s", enabledText(on));
}

void cKov::SetPixelSmooth(bool on)
{
    pixelSmooth = on;
    if (context.messenger.logging())
        logLine("Pixel smoothing %s", enabledText(on));
}

void cKov::SetInterpolate(bool on)
{
    interpolate = on;
    if (context.messenger.logging())
        logLine("Layer interpolation %s", enabledText(on));
}

void cKov::SetFilter(bool on)
{
    filterEnabled = on;
    if (context.messenger.logging())
        logLine("Filtering %s", enabledText(on));
}

void cKov::SetFalseColor(bool on) { falseColor = on; }

void cKov::SetIQActive(bool on) { iqActive = on; }

// ---- Filter kernel ----

void cKov::prepareFilterKernel()
{
    // A new kernel is built and then exchanged whole, so a worker keeps using the one it has
    // loaded until it lets go of it. Changes to weights, divisor or offset reach the workers only
    // through this call.
    auto kernel = std::make_shared<filterKernel>();
    initFilterKernel(*kernel, filterWeights.data(), filterDivisor, filterOffset);
    preparedKernel.store(std::move(kernel));
}

void cKov::setFilterWeights(int type)
{
    // type must be 1 to 7; SetFilterType checks this before calling.
    const FilterPreset& p = kFilterPresets[type - 1];
    const int around[5][5] = {
        {p.a, p.b, p.c, p.b, p.a}, {p.b, p.d, p.e, p.d, p.b}, {p.c, p.e, 0, p.e, p.c},
        {p.b, p.d, p.e, p.d, p.b}, {p.a, p.b, p.c, p.b, p.a},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            filterWeights[static_cast<size_t>(r * 5 + c)] = static_cast<int16_t>(-around[r][c]);
    // The ring holds a, c, d and e four times and b eight times, all negative. With g = 1 the
    // centre is f plus twice the ring's sum: type 1 (e = 1, f = 4) gets 4 + 8 = 12 against a ring
    // of -4, a total of 8.
    const int centre = p.g == 1 ? p.f + 8 * (p.a + p.c + p.d + p.e) + 16 * p.b : p.f;
    filterWeights[12] = static_cast<int16_t>(centre);
    filterOffset = 0;
    // Comes after the centre weight is stored, since it works on the finished weights.
    sumFilterKernel(filterDivisor, filterWeights.data());
}

void cKov::SetFilterType(int type)
{
    // Any other type is recorded as 0 and leaves the current weights, divisor and offset in place;
    // the kernel is still prepared from them.
    if (type >= 1 && type <= 7)
        setFilterWeights(type);
    else
        type = 0;
    prepareFilterKernel();
    filterType = type;
}

void cKov::SetFilterScale(int16_t divisor)
{
    filterDivisor = divisor;
    prepareFilterKernel();
    // Type 0 records that the values no longer come unchanged from a preset. The offset and matrix
    // setters do the same.
    filterType = 0;
}

void cKov::SetFilterOffset(int16_t offset)
{
    // Choosing a preset sets the offset back to 0, so an offset must be set after SetFilterType to
    // last.
    filterOffset = offset;
    prepareFilterKernel();
    filterType = 0;
}

int cKov::GetFilterMatrix(int row, int column) const
{
    if (!inKernel(row, column))
        return 0;
    return filterWeights[static_cast<size_t>(kernelIndex(row, column))];
}

void cKov::SetFilterMatrix(int row, int column, int weight)
{
    const int16_t w = static_cast<int16_t>(weight);
    // A refused position or weight changes nothing, and the filter type is kept too.
    if (!inKernel(row, column) || w < -9999 || w > 9999)
        return;
    filterWeights[static_cast<size_t>(kernelIndex(row, column))] = w;
    sumFilterKernel(filterDivisor, filterWeights.data());
    prepareFilterKernel();
    filterType = 0;
}

// ---- Progressive rendering and prefetch threads ----

void cKov::SetProgressiveRendering(bool on)
{
    if (isFused()) {
        // A fused image does not render progressively itself; its members take the setting and run
        // their own threads.
        progressiveRendering = false;
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->SetProgressiveRendering(on);
        return;
    }
    progressiveRendering = on;
    // The prefetch threads serve two features, so switching this one off stops them only when
    // prefetch does not need them either.
    if (on && IsOpen())
        StartPrefetchThreads();
    else if (!on && !prefetchEnabled)
        stopPrefetchThreads();
    WakePrefetchThreads();
    if (on)
        *ieStop = false;
    else
        stopIEThreads();
    if (context.messenger.logging())
        logLine("Progressive rendering %s", enabledText(on));
}

int cKov::GetPrefetchThreads() const
{
    // SetPrefetchThreads gives a fused image's members the same count, so the first one answers
    // for all. Without a usable first member the client's own count is returned.
    if (isFused()) {
        if (imageFile->memberCount > 0)
            if (const cKov* member = imageFile->fusedMembers[0].client)
                return member->GetPrefetchThreads();
    }
    return prefetchThreadCount;
}

void cKov::SetPrefetchThreads(int count)
{
    const int n = static_cast<int16_t>(count);
    if (isFused()) {
        // The fused client's own threads are stopped and the count goes to the members, each of
        // which checks its range itself.
        stopPrefetchThreads();
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->SetPrefetchThreads(n);
        return;
    }
    // A count outside 1 to kPrefetchSlots is ignored and the running threads are left alone.
    if (n <= 0 || n > kPrefetchSlots)
        return;
    // Stopped with the old count first: stopping after the change would leave the threads of
    // the slots above a smaller count running.
    stopPrefetchThreads();
    prefetchThreadCount = n;
    // Threads come back only for an open image with prefetch or progressive rendering on;
    // otherwise the new count waits for the next start.
    if (IsOpen() && (prefetchEnabled || progressiveRendering))
        StartPrefetchThreads();
}

// ---- Profiles and callbacks ----

bool cKov::SetTargetProfilePath(int, const char* path)
{
    if (!colourManager)
        return false;
    return colourManager->setTgtProfile(path);
}

std::optional<cString> cKov::GetSourceProfileName() const
{
    // An image counts as present either as a file or as a memory stream. No value means there is
    // no colour manager or no image to ask about.
    if (!colourManager || (!imageFile && !memoryStream))
        return std::nullopt;
    return colourManager->getSourceProfileName(profileKey());
}

void cKov::SetImageReadyCallback(void* data, ImageReadyCallback callback)
{
    // Function and data travel in one object that is exchanged whole, so a reader never pairs a
    // new function with old data. A null callback stores a target with a null function and drops
    // the data, so readers must test the function, not just the pointer.
    auto target = std::make_shared<ImageReadyTarget>();
    target->function = callback;
    target->data = callback ? data : nullptr;
    imageReadyTarget.store(std::move(target));
}
