/*
 * Keeps a reduced picture of a slide with a weight per pixel for how closely it was viewed, and
 * from these draws a picture with unseen tissue faded to grey and proposes the next view of a
 * tour. LoadImage supplies the picture and AddView raises the weights. MakeImage and NextView
 * build the rest on demand: granule classes, the connected tissue around the view, then final
 * weights joining classes and coverage. An empty buffer means "not built", so whatever changes an
 * input must drop the buffers derived from it. Views come in image pixels or client pixels; the
 * maps work in reduced pixels.
 */
#include "viewport/control/cTrackMap.h"

#include "imagelib/pixel/PixelTransform.h"
#include "messaging/ResampleImageRows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int kDefaultGranule = 5;
constexpr int kDefaultWhiteThreshold = 230;
constexpr double kDefaultMinimumZoom = 0.25;

// Weights that keep background and tissue outside the current component from looking unseen.
constexpr float kBackgroundWeight = 0.55f;
// Must stay above 0: unseen() tests for exactly 0, so this small weight keeps other tissue out of
// the search while it still looks almost as faded as unseen tissue.
constexpr float kOtherTissueWeight = 0.01f;

// Tour placement: share of a view that overlaps what was seen, and how far above the view a
// strip still counts.
constexpr double kOverlap = 0.15;
constexpr double kAbove = 0.2;

// Truncation toward zero that never overflows: out-of-range values clamp, NaN gives 0.
int32_t toInt(double v)
{
    // NaN fails every comparison, so it would slip past both range tests below and reach the cast.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint8_t toByte(float v)
{
    // The negated test catches NaN as well as zero and negative values, which MakeImage can
    // produce for weights above 1.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v);
}

int inverseOrientation(int orientation)
{
    // Turning clockwise is undone by turning counter-clockwise; every other code undoes itself.
    if (orientation == 1)
        return 3;
    if (orientation == 3)
        return 1;
    return orientation;
}

enum class FinalSource { None, ClassMap, ComponentMap };

} // namespace

struct cTrackMap::Body {
    int16_t granule = kDefaultGranule;
    int16_t whiteThreshold = kDefaultWhiteThreshold;
    double minimumZoom = kDefaultMinimumZoom;

    // Three bytes per pixel, rows without padding, in the unturned orientation.
    std::vector<uint8_t> thumbnail;
    int32_t width = 0;
    int32_t height = 0;
    // Reduced pixels per image pixel, used for both axes: a map 1000 wide of an image 100000 wide
    // has 0.01.
    double scale = 0.0;

    std::vector<uint8_t> classMap;
    int32_t granuleColumns = 0;
    int32_t granuleRows = 0;

    std::vector<uint8_t> componentMap;
    // In granules, not pixels; -1 means no seed. The component map, when present, was grown from a
    // granule of the same connected piece as this seed.
    int32_t seedColumn = -1;
    int32_t seedRow = -1;

    // One weight per reduced pixel, 0 where no view has been. It depends on the minimum zoom but
    // not on the granule or the threshold, so it outlives changes to those two.
    std::vector<float> viewedWeights;

    std::vector<float> finalWeights;
    // The final weights follow the granule map they were made from; they are remade when the
    // other map is asked for or the component changes.
    FinalSource finalSource = FinalSource::None;

    size_t pixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    bool hasMap() const { return width > 0 && height > 0 && scale > 0.0 && !thumbnail.empty(); }

    void dropFinal()
    {
        finalWeights = {};
        finalSource = FinalSource::None;
    }

    void dropComponent()
    {
        componentMap = {};
        // Final weights made from the class map do not depend on the component and stay valid.
        if (finalSource == FinalSource::ComponentMap)
            dropFinal();
    }

    void dropGranuleMaps()
    {
        classMap = {};
        granuleColumns = 0;
        granuleRows = 0;
        componentMap = {};
        // The seed counts in granules, so it means another place once the granule size changes.
        seedColumn = -1;
        seedRow = -1;
        dropFinal();
    }

    void dropCoverage()
    {
        viewedWeights = {};
        dropFinal();
    }

    void ensureViewed()
    {
        // Without an image the pixel count is 0 and the buffer stays empty, which AddView tests
        // for.
        if (viewedWeights.empty())
            viewedWeights.assign(pixelCount(), 0.0f);
    }

    void ensureClassMap();
    bool findComponent(int32_t x, int32_t y, int32_t w, int32_t h);
    void buildComponentMap();
    void ensureFinal(bool withComponent);
    bool search(int32_t X, int32_t Y, int32_t w, int32_t h, int32_t& outX, int32_t& outY);

    bool unseen(int32_t col, int32_t row) const
    {
        // The exact comparison holds because unviewed pixels are set to 0 and never computed, and
        // ensureFinal lifts background and other tissue above 0.
        return finalWeights[static_cast<size_t>(row) * width + col] == 0.0f;
    }
    // The row range excludes its end and is clipped to the map; a column off the map has nothing
    // unseen. rowHasUnseen keeps the same rules with the axes exchanged.
    bool columnHasUnseen(int32_t col, int32_t rowFrom, int32_t rowTo) const
    {
        if (col < 0 || col >= width)
            return false;
        for (int32_t r = std::max(0, rowFrom); r < std::min(height, rowTo); ++r)
            if (unseen(col, r))
                return true;
        return false;
    }
    bool rowHasUnseen(int32_t row, int32_t colFrom, int32_t colTo) const
    {
        if (row < 0 || row >= height)
            return false;
        for (int32_t c = std::max(0, colFrom); c < std::min(width, colTo); ++c)
            if (unseen(c, row))
                return true;
        return false;
    }
    // Moves the seed without touching the component map. That is sound in both passes of NextView:
    // in the first the found pixel belongs to the current component, and before the second the
    // component map has been dropped.
    void setSeedAt(int32_t col, int32_t row)
    {
        seedColumn = col / granule;
        seedRow = row / granule;
    }
};

void cTrackMap::Body::ensureClassMap()
{
    if (!classMap.empty() || !hasMap())
        return;
    const int32_t g = granule;
    // Rounded up so a partial granule covers the remainder: width 23 with granule 5 gives 5
    // columns, the last one 3 pixels wide.
    granuleColumns = (width + g - 1) / g;
    granuleRows = (height + g - 1) / g;
    classMap.assign(static_cast<size_t>(granuleColumns) * granuleRows, kTissue);
    for (int32_t gy = 0; gy < granuleRows; ++gy) {
        for (int32_t gx = 0; gx < granuleColumns; ++gx) {
            // One white pixel is counted in, so small edge granules lean towards background.
            int64_t sum = 765;
            // With threshold 230, a lone edge pixel of 210 gives (765 + 630) / 6 = 232.5 and
            // counts as background, while a full 5 by 5 granule of 210 gives 16515 / 78, about
            // 212, and stays tissue.
            int64_t count = 3;
            const int32_t yEnd = std::min(height, (gy + 1) * g);
            const int32_t xEnd = std::min(width, (gx + 1) * g);
            for (int32_t y = gy * g; y < yEnd; ++y) {
                const uint8_t* p = thumbnail.data() + (static_cast<size_t>(y) * width + gx * g) * 3;
                for (int32_t x = gx * g; x < xEnd; ++x, p += 3)
                    sum += p[0] + p[1] + p[2];
                count += static_cast<int64_t>(xEnd - gx * g) * 3;
            }
            // The mean is compared exactly, without rounding it first.
            if (sum > static_cast<int64_t>(whiteThreshold) * count)
                classMap[static_cast<size_t>(gy) * granuleColumns + gx] = kBackground;
        }
    }
}

// Makes sure there is a component map for the tissue in the given view, in image pixels, and
// returns false when the view offers no tissue seed. A seed already inside the view is kept, so
// successive views of one piece of tissue reuse its map.
bool cTrackMap::Body::findComponent(int32_t x, int32_t y, int32_t w, int32_t h)
{
    ensureClassMap();
    if (classMap.empty())
        return false;
    const double g = granule;
    const int32_t gx0 = std::max(0, toInt(scale * x / g));
    const int32_t gy0 = std::max(0, toInt(scale * y / g));
    // The ends are exclusive, and the + 1 takes in the granule holding the view's edge. With scale
    // 0.01, granule 5, x 1000 and width 2200, the columns run from 2 up to but not including 7.
    // The sum is made in double so that x + w cannot overflow.
    const int32_t gx1 = std::min(granuleColumns, toInt(scale * (static_cast<double>(x) + w) / g) + 1);
    const int32_t gy1 = std::min(granuleRows, toInt(scale * (static_cast<double>(y) + h) / g) + 1);

    const bool seedInside = seedColumn >= gx0 && seedColumn < gx1 && seedRow >= gy0 && seedRow < gy1;
    if (!seedInside) {
        // The component map belongs to the old seed, so it goes before the seed moves.
        dropComponent();
        seedColumn = gx0;
        seedRow = gy0;
        const int32_t cx = (gx0 + gx1) / 2;
        const int32_t cy = (gy0 + gy1) / 2;
        // The view's top-left granule stands in as the seed until tissue nearer the middle turns
        // up. Distance is columns plus rows, and among equally near tissue granules the first in
        // row order wins.
        int32_t best = std::abs(seedColumn - cx) + std::abs(seedRow - cy);
        for (int32_t gy = gy0; gy < gy1; ++gy) {
            for (int32_t gx = gx0; gx < gx1; ++gx) {
                if (classMap[static_cast<size_t>(gy) * granuleColumns + gx] != kTissue)
                    continue;
                const int32_t d = std::abs(gx - cx) + std::abs(gy - cy);
                if (d < best) {
                    best = d;
                    seedColumn = gx;
                    seedRow = gy;
                }
            }
        }
    }
    // A view off the map leaves the seed outside it: nothing to connect.
    if (seedColumn < 0 || seedColumn >= granuleColumns || seedRow < 0 || seedRow >= granuleRows)
        return false;
    if (classMap[static_cast<size_t>(seedRow) * granuleColumns + seedColumn] != kTissue)
        return false;
    if (componentMap.empty())
        buildComponentMap();
    return true;
}

// Marks the granules connected to the seed as kTissue and leaves the remaining tissue as
// kOtherTissue. The caller must have checked that the seed lies on the map and on tissue.
void cTrackMap::Body::buildComponentMap()
{
    componentMap.resize(classMap.size());
    // The subtraction turns tissue into other tissue and leaves background as it is. It relies on
    // kTissue being 0 and kOtherTissue being twice kBackground, so those constants cannot be
    // renumbered freely.
    for (size_t i = 0; i < classMap.size(); ++i)
        componentMap[i] = static_cast<uint8_t>(kOtherTissue - classMap[i]);
    const auto at = [this](int32_t gx, int32_t gy) -> uint8_t& {
        return componentMap[static_cast<size_t>(gy) * granuleColumns + gx];
    };
    at(seedColumn, seedRow) = kTissue;
    std::vector<std::pair<int32_t, int32_t>> stack;
    stack.emplace_back(seedColumn, seedRow);
    // Only sides connect: two pieces of tissue touching at a corner are separate components.
    static constexpr int32_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}}; // up, left, right, down
    while (!stack.empty()) {
        const auto [gx, gy] = stack.back();
        stack.pop_back();
        for (const auto& step : kSteps) {
            const int32_t nx = gx + step[0];
            const int32_t ny = gy + step[1];
            if (nx < 0 || ny < 0 || nx >= granuleColumns || ny >= granuleRows)
                continue;
            if (at(nx, ny) != kOtherTissue)
                continue;
            // Marked when pushed, not when popped, so no granule enters the stack twice and the
            // loop must end.
            at(nx, ny) = kTissue;
            stack.emplace_back(nx, ny);
        }
    }
}

// Joins coverage and granule classes into one weight per pixel. If a component is asked for but
// none has been built, the class map serves instead.
void cTrackMap::Body::ensureFinal(bool withComponent)
{
    if (!hasMap())
        return;
    ensureClassMap();
    const bool useComponent = withComponent && !componentMap.empty();
    const FinalSource source = useComponent ? FinalSource::ComponentMap : FinalSource::ClassMap;
    // Only the kind of source map is compared here. A change in coverage or in the maps themselves
    // must already have called dropFinal, or stale weights would be used.
    if (!finalWeights.empty() && finalSource == source)
        return;
    ensureViewed();
    const std::vector<uint8_t>& m = useComponent ? componentMap : classMap;
    finalWeights.resize(pixelCount());
    const int32_t g = granule;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* granules = m.data() + static_cast<size_t>(y / g) * granuleColumns;
        const size_t row = static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const float viewed = viewedWeights[row + x];
            // The larger weight wins: unviewed background gets 0.55, background viewed at 1.4
            // keeps 1.4, and only unviewed tissue of the source map stays at 0.
            float f = viewed;
            switch (granules[x / g]) {
            case kBackground: f = std::max(viewed, kBackgroundWeight); break;
            case kOtherTissue: f = std::max(viewed, kOtherTissueWeight); break;
            default: break;
            }
            finalWeights[row + x] = f;
        }
    }
    finalSource = source;
}

// Places a view of w by h image pixels on unseen tissue, first to the right of the view at X, Y,
// else at the first unseen pixel of the map. The final weights must be built beforehand. Rows and
// columns inside are reduced pixels; the result is in image pixels.
bool cTrackMap::Body::search(int32_t X, int32_t Y, int32_t w, int32_t h, int32_t& outX, int32_t& outY)
{
    const double b = kOverlap;
    const double a = kAbove;
    const double s = scale;
    const auto rowOf = [s](double v) { return toInt(s * v); };
    const auto colOf = rowOf;

    // Columns right of the view, up to 0.7 view widths away.
    const int32_t rightFrom = std::max(0, colOf(static_cast<double>(X) + w));
    const int32_t rightTo = std::min(width, colOf(X + (2 - 2 * b) * w));

    // Unseen tissue in the strip above and to the right.
    bool above = false;
    for (int32_t r = std::max(0, rowOf(static_cast<double>(Y) - h)),
                 end = std::min(height, rowOf(Y - (a - b) * h));
         r < end && !above; ++r)
        above = rowHasUnseen(r, rightFrom, rightTo);

    // Unseen tissue to the right of the view.
    bool right = false;
    // With Y 1000 and h 100 the scan starts at image row 995, or at 1015 when the strip above also
    // has unseen tissue, and stops before 1085.
    int32_t r = std::max(0, rowOf(Y - ((above ? 0.0 : a) - b) * h));
    int32_t c = 0;
    const int32_t rightRowsEnd = std::min(height, rowOf(Y + (1 - b) * h));
    for (; r < rightRowsEnd && !right; ++r) {
        for (int32_t col = rightFrom; col < rightTo; ++col) {
            if (!unseen(col, r))
                continue;
            setSeedAt(col, r);
            // Caps the starting row at 0.35 view heights below Y: for Y 1000 and h 100, tissue
            // first met at 1060 is treated as if at 1035. The column is reset to the view's right
            // edge, not to the pixel found.
            r = std::min(r, rowOf(Y + (a + b) * h));
            c = colOf(static_cast<double>(X) + w);
            right = true;
            break;
        }
        if (right)
            break;
    }
    if (right) {
        // Both ways of finding a pixel leave r and c one past their reference row and column; the
        // default of c - 1 below counts on it.
        ++r;
        ++c;
    } else {
        // The top-left-most unseen pixel of the whole map.
        bool found = false;
        // This scan covers the whole map, so failing here means no tissue in the current final
        // weights is unseen.
        for (int32_t row = 0; row < height && !found; ++row) {
            for (int32_t col = 0; col < width; ++col) {
                if (!unseen(col, row))
                    continue;
                setSeedAt(col, row);
                r = row + 1;
                c = col + 1;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }

    // The view's size in reduced pixels; all placing below happens at this scale.
    const double ws = w * s;
    const double hs = h * s;
    int32_t left;
    if (right) {
        // The rightmost column with unseen tissue ends 15 % inside the new view.
        const int32_t start = std::min(width, toInt(c + (1 - b) * ws)) - 1;
        const int32_t rowsEnd = std::min(height, toInt(r + (1 - 2 * b) * hs));
        int32_t k = std::min(c - 1, start);
        for (int32_t col = start; col >= c; --col) {
            if (columnHasUnseen(col, r, rowsEnd)) {
                k = col;
                break;
            }
        }
        // For a view 100 reduced pixels wide whose rightmost unseen column is 560, left is 561 -
        // 70 = 491. The margin taken off at the end puts the view at 476, so column 560 ends 85
        // pixels into it.
        left = std::max(0, toInt(k + 1 - (1 - 2 * b) * ws));
    } else {
        // The leftmost column with unseen tissue near the found pixel.
        const int32_t from = std::max(0, toInt(c - (1 - 2 * b) * ws));
        // The search goes up to 0.7 view widths back from the found pixel, because tissue on lower
        // rows may reach further left than the topmost pixel does.
        const int32_t rowsEnd = std::min(height, toInt(r + (1 - b) * hs));
        left = c;
        for (int32_t col = from; col <= c - 1; ++col) {
            if (columnHasUnseen(col, r, rowsEnd)) {
                left = col;
                break;
            }
        }
    }

    // The lowest row with unseen tissue ends 15 % inside the new view.
    const int32_t startRow = std::min(height, toInt(r + (1 - 2 * b) * hs)) - 1;
    const int32_t lowerBound = toInt(r + (0.5 - b) * hs);
    const int32_t colsEnd = std::min(width, toInt(left + (1 - 2 * b) * ws));
    // Used when no row from lowerBound down has unseen tissue; the view then sits as if the tissue
    // ended just above that bound.
    int32_t k = std::min(lowerBound - 1, startRow);
    for (int32_t row = startRow; row >= lowerBound; --row) {
        if (rowHasUnseen(row, left, colsEnd)) {
            k = row;
            break;
        }
    }
    // Adding 0.99999 rounds up in effect, so the view is not placed higher than needed. With a
    // height of 100 and lowest unseen row 250, top is 181 and the view starts at 166.
    const int32_t top = std::max(0, toInt(k + 1 - (1 - 2 * b) * hs + 0.99999));

    // The margin may hang over the edge: left 0 with w 1000 gives x -150. At the far side the view
    // may pass the image's end by the same 15 % at most.
    outX = toInt(std::min(width / s - (1 - b) * w, left / s - b * w));
    outY = toInt(std::min(height / s - (1 - b) * h, top / s - b * h));
    return true;
}

cTrackMap::cTrackMap() : body_(std::make_unique<Body>()) {}
cTrackMap::~cTrackMap() = default;
// A moved-from map has no Body, so it may only be assigned to or destroyed.
cTrackMap::cTrackMap(cTrackMap&&) noexcept = default;
cTrackMap& cTrackMap::operator=(cTrackMap&&) noexcept = default;

void cTrackMap::SetGranule(int value)
{
    // Values out of range are ignored without notice, and an unchanged value keeps the built maps.
    if (value < 1 || value > 49 || value == body_->granule)
        return;
    body_->granule = static_cast<int16_t>(value);
    body_->dropGranuleMaps();
}

int cTrackMap::GetGranule() const { return body_->granule; }

void cTrackMap::SetWhiteThreshold(int value)
{
    // At 255 no granule mean can exceed the threshold, so everything counts as tissue.
    if (value < 1 || value > 255 || value == body_->whiteThreshold)
        return;
    body_->whiteThreshold = static_cast<int16_t>(value);
    body_->dropGranuleMaps();
}

int cTrackMap::GetWhiteThreshold() const { return body_->whiteThreshold; }

void cTrackMap::SetMinimumZoom(double value)
{
    body_->minimumZoom = value;
    // Stored weights were scaled by the old minimum, so they cannot be kept; the views have to be
    // added again.
    body_->dropCoverage();
}

double cTrackMap::GetMinimumZoom() const { return body_->minimumZoom; }

void cTrackMap::ResetCoverage() { body_->dropCoverage(); }

cTrackMap::Geometry cTrackMap::MapGeometry(int32_t thumbWidth, int32_t thumbHeight, int64_t imageWidth)
{
    Geometry geo;
    if (thumbWidth <= 0 || thumbHeight <= 0 || imageWidth <= 0)
        return geo;
    geo.width = thumbWidth;
    geo.height = thumbHeight;
    geo.scale = static_cast<double>(thumbWidth) / static_cast<double>(imageWidth);
    // Sizes are halved with truncation while the scale is halved exactly: 1001 by 600 becomes 500
    // by 300. A very thin picture can reach a side of 0, which LoadImage refuses.
    while (geo.width > kMaxSide || geo.height > kMaxSide) {
        geo.width /= 2;
        geo.height /= 2;
        geo.scale /= 2;
    }
    return geo;
}

bool cTrackMap::LoadImage(std::span<const uint8_t> thumbnail, int32_t thumbWidth, int32_t thumbHeight,
                          int64_t imageWidth, int orientation)
{
    Body& m = *body_;
    // The previous image's picture goes whatever happens: it no longer matches the slide.
    m.thumbnail = {};
    m.width = 0;
    m.height = 0;
    m.scale = 0.0;
    m.dropGranuleMaps();
    m.dropCoverage();

    // The width limit keeps the row length of thumbWidth * 3 bytes within an int.
    if (orientation < 0 || orientation > 7 || thumbWidth > INT32_MAX / 3)
        return false;
    const Geometry geo = MapGeometry(thumbWidth, thumbHeight, imageWidth);
    if (geo.width <= 0 || geo.height <= 0)
        return false;
    const uint64_t needed = static_cast<uint64_t>(thumbWidth) * static_cast<uint64_t>(thumbHeight) * 3;
    if (thumbnail.size() < needed)
        return false;

    std::vector<uint8_t> sized;
    if (geo.width == thumbWidth && geo.height == thumbHeight) {
        sized.assign(thumbnail.begin(), thumbnail.begin() + static_cast<ptrdiff_t>(needed));
    } else {
        sized.resize(static_cast<size_t>(geo.width) * geo.height * 3);
        ResampleImageRows(sized.data(), geo.width * 3, 0, 0, geo.width, geo.height, thumbnail.data(),
                          thumbWidth * 3, 0, 0, thumbWidth, thumbHeight);
    }

    int32_t w = geo.width;
    int32_t h = geo.height;
    if (orientation != 0) {
        std::vector<uint8_t> turned(sized.size());
        // The given orientation is undone, so that image coordinates map onto the picture by the
        // scale alone.
        if (!transformImage(turned.data(), w, h, sized.data(), inverseOrientation(orientation), 3))
            return false;
        sized = std::move(turned);
    }
    // The members are filled only after every step has succeeded; on an earlier return the map
    // stays empty and hasMap() is false.
    m.thumbnail = std::move(sized);
    m.width = w;
    m.height = h;
    m.scale = geo.scale;
    return true;
}

void cTrackMap::AddView(int32_t x, int32_t y, int32_t width, int32_t height, double zoom, double /*focus*/)
{
    Body& m = *body_;
    m.ensureViewed();
    // Written as a negated test so that a NaN zoom is turned away along with zooms below the
    // minimum.
    if (!(zoom >= m.minimumZoom) || m.viewedWeights.empty())
        return;
    const float shrink = (1.0f - 0.1f) * (1.0f - 0.1f);
    // With a minimum of 0.25, zoom 0.25 gives about 0.59, zoom 0.5 about 0.86 and zoom 1 gives
    // 1.4. The extra 0.00001 avoids division by zero at a minimum of 1.
    const float v = static_cast<float>(1.4f - (1.0 - zoom) * shrink / (1.00001 - m.minimumZoom));
    const double s = m.scale;
    // A tiny view still marks one pixel: at scale 0.01, x 1234 with width 50 gives x0 12 and,
    // through x0 + 1, x1 13.
    const int32_t x0 = std::min(m.width - 1, std::max(0, toInt(s * x)));
    const int32_t y0 = std::min(m.height - 1, std::max(0, toInt(s * y)));
    const int32_t x1 = std::min(m.width, std::max(x0 + 1, toInt(s * (static_cast<double>(x) + width))));
    const int32_t y1 = std::min(m.height, std::max(y0 + 1, toInt(s * (static_cast<double>(y) + height))));
    for (int32_t row = y0; row < y1; ++row) {
        float* p = m.viewedWeights.data() + static_cast<size_t>(row) * m.width;
        // The closest look wins, so the order in which views are added does not matter.
        for (int32_t col = x0; col < x1; ++col)
            p[col] = std::max(p[col], v);
    }
    m.dropFinal();
}

int32_t cTrackMap::GetWidth() const { return body_->width; }
int32_t cTrackMap::GetHeight() const { return body_->height; }
double cTrackMap::GetScale() const { return body_->scale; }

std::vector<uint8_t> cTrackMap::MakeImage(const ClientView& view)
{
    Body& m = *body_;
    if (!m.hasMap())
        return {};
    // Without a usable zoom the view has no place on the map: every tissue counts alike.
    bool component = false;
    if (view.zoom > 0.0 && std::isfinite(view.zoom)) {
        // Client coordinates divided by the zoom are image pixels. This call may move the seed and
        // rebuild the component map, so drawing also changes shared state.
        component = m.findComponent(toInt(view.viewX / view.zoom), toInt(view.viewY / view.zoom),
                                    toInt(view.viewWidth / view.zoom), toInt(view.viewHeight / view.zoom));
    }
    m.ensureFinal(component);

    std::vector<uint8_t> out(m.thumbnail.size());
    const size_t n = m.pixelCount();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* src = m.thumbnail.data() + i * 3;
        uint8_t* dst = out.data() + i * 3;
        const float f = m.finalWeights[i];
        const int grey = (src[0] + src[1] + src[2]) / 3;
        // A pixel of 200, 100, 60 has grey 120: weight 0 makes it 84, 84, 84, weight 1 leaves it
        // unchanged, and weight 1.4 lifts its red to 246.
        const float faded = 0.7f * (1.0f - f) * static_cast<float>(grey);
        for (int ch = 0; ch < 3; ++ch)
            dst[ch] = toByte(faded + f * static_cast<float>(src[ch]));
    }
    return out;
}

// Looks for unseen tissue in the component under the view first, then in all tissue. The proposed
// view is not recorded as seen; that takes a call of AddView.
bool cTrackMap::NextView(const ClientView& view, int32_t& x, int32_t& y, int32_t& width, int32_t& height,
                         double& zoom, double& focus)
{
    Body& m = *body_;
    focus = view.focus;
    zoom = view.zoom;
    if (!(view.zoom > 0.0) || !std::isfinite(view.zoom)) {
        x = y = width = height = 0;
        return false;
    }
    x = std::max(0, toInt(view.viewX / zoom));
    y = std::max(0, toInt(view.viewY / zoom));
    width = toInt(view.viewWidth / zoom);
    height = toInt(view.viewHeight / zoom);
    // AddView ignores views below the minimum zoom, so a tour at such a zoom would never make
    // progress. A view 8000 wide at zoom 0.1 becomes 3200 wide at 0.25.
    if (zoom < m.minimumZoom) {
        // The image extent of the same screen view at the minimum zoom.
        width = toInt(width * zoom / m.minimumZoom);
        height = toInt(height * zoom / m.minimumZoom);
        zoom = m.minimumZoom;
    }
    if (!m.hasMap()) {
        x = y = 0;
        return false;
    }

    if (m.findComponent(x, y, width, height)) {
        m.ensureFinal(true);
        int32_t nx = 0;
        int32_t ny = 0;
        if (m.search(x, y, width, height, nx, ny)) {
            x = nx;
            y = ny;
            return true;
        }
    }
    // This piece of tissue is finished or there was none under the view. The map goes before the
    // wider search, which may set the seed in another piece.
    m.dropComponent();

    m.ensureFinal(false);
    x = 0;
    y = 0;
    int32_t nx = 0;
    int32_t ny = 0;
    // Starts from the image's origin instead of the current view. On failure x and y stay 0 and no
    // unseen tissue is left.
    if (!m.search(0, 0, width, height, nx, ny))
        return false;
    x = nx;
    y = ny;
    return true;
}

bool cTrackMap::Has(Buffer which) const
{
    // Reports only what is built at the moment and builds nothing itself.
    switch (which) {
    case Buffer::Thumbnail: return !body_->thumbnail.empty();
    case Buffer::ClassMap: return !body_->classMap.empty();
    case Buffer::ComponentMap: return !body_->componentMap.empty();
    case Buffer::ViewedWeights: return !body_->viewedWeights.empty();
    case Buffer::FinalWeights: return !body_->finalWeights.empty();
    }
    return false;
}

std::span<const uint8_t> cTrackMap::Thumbnail() const { return body_->thumbnail; }

std::span<const uint8_t> cTrackMap::ClassMap()
{
    body_->ensureClassMap();
    return body_->classMap;
}

// Both counts are 0 until the class map has been built.
int32_t cTrackMap::GranuleColumns() const { return body_->granuleColumns; }
int32_t cTrackMap::GranuleRows() const { return body_->granuleRows; }

bool cTrackMap::FindComponent(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return body_->findComponent(x, y, width, height);
}

// Empty until FindComponent, MakeImage or NextView has built it, and again once the component is
// dropped.
std::span<const uint8_t> cTrackMap::ComponentMap() const { return body_->componentMap; }
int32_t cTrackMap::GetSeedColumn() const { return body_->seedColumn; }
int32_t cTrackMap::GetSeedRow() const { return body_->seedRow; }
std::span<const float> cTrackMap::ViewedWeights() const { return body_->viewedWeights; }

std::span<const float> cTrackMap::FinalWeights(bool withComponent)
{
    // Both choices share one buffer, so asking for the other kind overwrites what an earlier span
    // showed.
    body_->ensureFinal(withComponent);
    return body_->finalWeights;
}
