#include "zeltobjects/records/cZeltRoa.h"

#include "base/cXmlNode.h"
#include "platform/Text.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/records/cZeltView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kNotFound = -1007;

// A full-resolution coordinate times zoom, truncated toward zero (limited to 32 bits).
int32_t scaled(int32_t value, double zoom)
{
    const double product = std::trunc(static_cast<double>(value) * zoom);
    if (!(product > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (!(product < std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(product);
}

int sign(int64_t value) { return (value > 0) - (value < 0); }

struct BoxD {
    double xMin, yMin, xMax, yMax;
    bool contains(double x, double y) const { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
};

// Whether the segment meets the vertical line x = at between y0 and y1.
bool meetsVertical(double ax, double ay, double bx, double by, double at, double y0, double y1)
{
    if (ax == bx)
        return ax == at && std::max(ay, by) >= y0 && std::min(ay, by) <= y1;
    if (at < std::min(ax, bx) || at > std::max(ax, bx))
        return false;
    const double y = ay + (at - ax) * (by - ay) / (bx - ax);
    return y >= y0 && y <= y1;
}

bool meetsHorizontal(double ax, double ay, double bx, double by, double at, double x0, double x1)
{
    return meetsVertical(ay, ax, by, bx, at, x0, x1);
}

bool edgeTouchesBox(double ax, double ay, double bx, double by, const BoxD& box)
{
    return box.contains(ax, ay) || box.contains(bx, by) ||
           meetsVertical(ax, ay, bx, by, box.xMin, box.yMin, box.yMax) ||
           meetsVertical(ax, ay, bx, by, box.xMax, box.yMin, box.yMax) ||
           meetsHorizontal(ax, ay, bx, by, box.yMin, box.xMin, box.xMax) ||
           meetsHorizontal(ax, ay, bx, by, box.yMax, box.xMin, box.xMax);
}

} // namespace

cZeltRoa::~cZeltRoa() = default;

// ---- vertices and flags ---------------------------------------------------------------------

int cZeltRoa::addPoint(int32_t x, int32_t y)
{
    if (vertices_.empty()) {
        xMin_ = xMax_ = x;
        yMin_ = yMax_ = y;
    } else {
        if (x < xMin_)
            xMin_ = x;
        else if (x > xMax_)
            xMax_ = x;
        if (y < yMin_)
            yMin_ = y;
        else if (y > yMax_)
            yMax_ = y;
    }
    vertices_.push_back({x, y});
    return 1;
}

int cZeltRoa::clearAllPoints()
{
    std::vector<Point>().swap(vertices_);
    xMin_ = xMax_ = yMax_ = 0;
    return 1;
}

int cZeltRoa::getPoint(int index, int32_t* x, int32_t* y) const
{
    if (index < 1 || index > getVertexCount())
        return 0;
    if (x)
        *x = vertices_[index - 1].x;
    if (y)
        *y = vertices_[index - 1].y;
    return 1;
}

void cZeltRoa::setMaskValue(int value)
{
    if (value >= 0 && value < 256)
        maskValue_ = value;
}

// ---- attributes and plots -------------------------------------------------------------------

int cZeltRoa::addAttribute(const char* name, const char* value, int32_t displayColor)
{
    attributes_.push_back(std::make_unique<cZeltAttribute>(name ? name : "", value ? value : "", displayColor));
    return 0;
}

int cZeltRoa::findAttribute(const char* name) const
{
    if (!name)
        return kNotFound;
    for (int i = getAttributeCount() - 1; i >= 0; --i)
        if (platform::iequals(attributes_[i]->name, name))
            return i;
    return kNotFound;
}

int cZeltRoa::getAttributeXml(const char* name, char* destination) const
{
    const int index = findAttribute(name);
    if (index < 0)
        return index;
    const std::string text = attributes_[index]->makeAttributeXml();
    if (destination)
        std::memcpy(destination, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int cZeltRoa::addPlot(const char* text)
{
    auto plot = std::make_unique<cZeltPlot>(0);
    if (plot->fromPlotXml(text) != 0)
        return -1006;
    plots_.push_back(std::move(plot));
    return 0;
}

const cZeltAttribute* cZeltRoa::getAttribute(int index) const
{
    if (index < 0 || index >= getAttributeCount())
        return nullptr;
    return attributes_[static_cast<size_t>(index)].get();
}

const cZeltPlot* cZeltRoa::getPlot(int index) const
{
    if (index < 0 || index >= getPlotCount())
        return nullptr;
    return plots_[static_cast<size_t>(index)].get();
}

int cZeltRoa::fromXml(const cXmlNode* element)
{
    if (!element || !zelt::hasName(*element, "ZeltRoa"))
        return -1006;
    if (const cXmlNode* list = element->getChild("AttributeList")) {
        for (int i = 0; i < list->getChildCount(); ++i)
            if (const cXmlNode* child = list->getChildAt(i); std::strcmp(child->getName(), "Attribute") == 0)
                addAttributeFromXml(*child);
    }
    if (const cXmlNode* list = element->getChild("ZeltPlotList")) {
        for (int i = 0; i < list->getChildCount(); ++i)
            if (const cXmlNode* child = list->getChildAt(i); std::strcmp(child->getName(), "ZeltPlot") == 0)
                addPlotFromXml(*child);
    }
    return 0;
}

int cZeltRoa::addAttributeFromXml(const cXmlNode& element)
{
    auto attribute = std::make_unique<cZeltAttribute>();
    attribute->fromXml(element);
    attributes_.push_back(std::move(attribute));
    return 0;
}

void cZeltRoa::addPlotFromXml(const cXmlNode& element)
{
    auto plot = std::make_unique<cZeltPlot>(0);
    plot->fromXml(element);
    plots_.push_back(std::move(plot));
}

int cZeltRoa::makeRoaXml(cXmlNode* element) const
{
    if (!element)
        return -4006;
    element->clear();
    element->setName("ZeltRoa");
    cXmlNode* attributes = element->addChild("AttributeList");
    for (const auto& attribute : attributes_)
        attributes->insertChild(-1)->parse(attribute->makeAttributeXml().c_str());
    cXmlNode* plots = element->addChild("ZeltPlotList");
    for (const auto& plot : plots_)
        plot->toXml(*plots->addChild("ZeltPlot"));
    return 0;
}

// ---- geometry -------------------------------------------------------------------------------

cZeltRoa::Box cZeltRoa::getScaledBox(double zoom) const
{
    return {scaled(xMin_, zoom), scaled(yMin_, zoom), scaled(xMax_, zoom), scaled(yMax_, zoom)};
}

bool cZeltRoa::isLastView(int viewXMin, int viewYMin, int viewXMax, int viewYMax, double zoom) const
{
    if (vertices_.empty())
        return false;
    const int32_t x = scaled(xMax_, zoom);
    const int32_t y = scaled(yMax_, zoom);
    return viewXMin < x && viewYMin < y && viewXMax >= x && viewYMax >= y;
}

bool cZeltRoa::intersects(const cZeltRoa* other) const
{
    if (!other)
        return false;
    const BoxD box{double(xMin_), double(yMin_), double(xMax_), double(yMax_)};
    const auto& v = other->vertices_;
    const size_t n = v.size();
    // From the last vertex back to the first, then the closing edge first -> last.
    for (size_t i = n; i-- > 1;)
        if (edgeTouchesBox(v[i].x, v[i].y, v[i - 1].x, v[i - 1].y, box))
            return true;
    if (n > 0 && edgeTouchesBox(v[0].x, v[0].y, v[n - 1].x, v[n - 1].y, box))
        return true;
    return n > 0 && xMin_ >= other->xMin_ && yMin_ >= other->yMin_ && xMax_ <= other->xMax_ &&
           yMax_ <= other->yMax_;
}

// ---- view mask ------------------------------------------------------------------------------

int cZeltRoa::generateAndApplyMask(cZeltChannelList& list, int width, int height, int viewX, int viewY, int overlap,
                                   double zoom)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!viewMask_ || viewMaskWidth_ != width || viewMaskHeight_ != height) {
        viewMask_ = std::make_unique<uint8_t[]>(static_cast<size_t>(width) * height + 1);
        viewMaskWidth_ = width;
        viewMaskHeight_ = height;
    }
    std::memset(viewMask_.get(), 0, static_cast<size_t>(width) * height);
    if (!maskRowCarry_ || rowBufferLength_ < height) {
        // A taller view than the row buffers were made for keeps the counts it has and starts
        // the new rows at zero.
        const int length = std::max(height, 1);
        auto carry = std::make_unique<uint8_t[]>(length);
        auto saved = std::make_unique<uint8_t[]>(length);
        if (maskRowCarry_) {
            std::memcpy(carry.get(), maskRowCarry_.get(), rowBufferLength_);
            std::memcpy(saved.get(), maskRowSaved_.get(), rowBufferLength_);
        }
        maskRowCarry_ = std::move(carry);
        maskRowSaved_ = std::move(saved);
        rowBufferLength_ = length;
    }
    if (vertices_.empty()) {
        applyMask(list, kNoVertices, width, height);
        return kNoVertices;
    }
    const bool touched = rasteriseOutline(viewX, viewY, width, height, zoom);
    int code = kPartly;
    if (!touched) {
        int odd = 0;
        for (int r = 0; r < height; ++r)
            odd += maskRowCarry_[r] & 1;
        if (odd == 0)
            code = kOutside;
        else if (odd == height)
            code = kInside;
    }
    if (code == kPartly)
        fillRows(width, height, overlap);
    applyMask(list, code, width, height);
    return code;
}

bool cZeltRoa::rasteriseOutline(int viewX, int viewY, int width, int height, double zoom)
{
    const int n = getVertexCount();
    const int64_t lastX = int64_t(viewX) + width - 1;
    const int64_t lastY = int64_t(viewY) + height - 1;
    auto X = [&](int k) { return scaled(vertices_[k].x, zoom); };
    auto Y = [&](int k) { return scaled(vertices_[k].y, zoom); };
    bool touched = false;
    uint8_t* mask = viewMask_.get();
    // Outline left of or above the image is drawn at its edge, so that a view starting there
    // still counts the crossing; views that themselves begin outside the image (a region
    // reaching over its edge) take their own first column and row as that edge.
    const int64_t edgeX = std::min(viewX, 0);
    const int64_t edgeY = std::min(viewY, 0);
    auto add = [&](int64_t x, int64_t y, int weight) {
        x = std::max(x, edgeX);
        y = std::max(y, edgeY);
        if (x < viewX || x > lastX || y < viewY || y > lastY)
            return;
        uint8_t& cell = mask[(y - viewY) * width + (x - viewX)];
        cell = static_cast<uint8_t>(cell + weight);
        touched = true;
    };
    auto drawSloped = [&](int cur, int next, int weight) {
        const int64_t y0 = Y(cur), y1 = Y(next);
        const double slope = double(X(next) - X(cur)) / double(y1 - y0);
        // Only the rows strictly between the ends that lie in the view.
        const int64_t from = std::max(std::min(y0, y1) + 1, std::max<int64_t>(viewY, edgeY));
        const int64_t to = std::min(std::max(y0, y1) - 1, lastY);
        for (int64_t y = from; y <= to; ++y)
            add(int64_t(std::trunc(X(cur) + double(y - y0) * slope)), y, weight);
    };
    auto drawHorizontal = [&](int cur, int next, int weight) {
        const int64_t y = std::max<int64_t>(Y(cur), edgeY);
        if (y < viewY || y > lastY)
            return;
        const int64_t from = std::max<int64_t>(std::min(X(cur), X(next)) + 1, viewX);
        const int64_t to = std::min<int64_t>(std::max(X(cur), X(next)) - 1, lastX);
        for (int64_t x = from; x <= to; ++x)
            add(x, y, weight);
    };

    // Start where the outline changes row, so that a horizontal stretch is never entered in
    // its middle. An outline on one row has no area and draws nothing.
    int start = -1;
    for (int k = 0; k < n && start < 0; ++k)
        if (Y(k) != Y((k + n - 1) % n))
            start = k;
    if (start < 0)
        return false;
    bool inRun = false;
    int dirBefore = 0;
    int vertexWeight = 1;
    int edgeWeight = 1;
    for (int i = 0; i < n; ++i) {
        const int cur = (start + i) % n;
        const int prev = (cur + n - 1) % n;
        const int next = (cur + 1) % n;
        const int dyIn = sign(int64_t(Y(cur)) - Y(prev));
        const int dyOut = sign(int64_t(Y(next)) - Y(cur));
        if (!inRun && dyIn != 0 && dyOut != 0) {
            vertexWeight = dyIn * dyOut < 0 ? 2 : 1;
            edgeWeight = 1;
        } else if (!inRun) {
            dirBefore = dyIn;
            inRun = true;
            vertexWeight = edgeWeight = 2;
        } else if (dyOut != 0) {
            vertexWeight = dyOut * dirBefore < 0 ? 2 : 1;
            edgeWeight = 1;
            inRun = false;
        }
        add(X(cur), Y(cur), vertexWeight);
        if (dyOut != 0)
            drawSloped(cur, next, edgeWeight);
        else
            drawHorizontal(cur, next, edgeWeight);
    }
    return touched;
}

void cZeltRoa::fillRows(int width, int height, int overlap)
{
    const int saveColumn = width - 1 - overlap;
    for (int r = 0; r < height; ++r) {
        uint8_t count = maskRowCarry_[r];
        uint8_t* row = viewMask_.get() + static_cast<size_t>(r) * width;
        for (int x = 0; x < width; ++x) {
            if (row[x]) {
                count = static_cast<uint8_t>(count + row[x]);
                row[x] = 1;
            } else {
                row[x] = count & 1;
            }
            if (x == saveColumn)
                maskRowSaved_[r] = count;
        }
    }
}

void cZeltRoa::excludeWholeView(cZeltChannelList& list, int width, int height) const
{
    const size_t pixels = static_cast<size_t>(width) * height;
    for (int i = 0; i < list.channelCount; ++i)
        if (list.channels[i].viewBuffer)
            std::memset(list.channels[i].viewBuffer, maskValue_, pixels * std::max(list.channels[i].bytesPerSample, 0));
    if (list.maskBuffer)
        std::memset(list.maskBuffer, 1, pixels);
    if (list.view.viewBuffer)
        std::memset(list.view.viewBuffer, maskValue_, pixels * std::max(list.view.channelCount, 0));
}

void cZeltRoa::applyMask(cZeltChannelList& list, int code, int width, int height) const
{
    if (list.channelCount <= 0 || !list.channels)
        return;
    const bool negative = negative_ != 0;
    if ((code == kOutside && !negative) || (code == kInside && negative) || (code == kNoVertices && !negative)) {
        excludeWholeView(list, width, height);
        return;
    }
    if (code != kPartly)
        return;
    const uint8_t excludedCell = negative ? 1 : 0;
    const uint8_t* mask = viewMask_.get();
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t p = 0; p < pixels; ++p) {
        if (mask[p] != excludedCell)
            continue;
        for (int i = 0; i < list.channelCount; ++i) {
            const cZeltChannel& channel = list.channels[i];
            if (channel.viewBuffer && channel.bytesPerSample > 0)
                std::memset(channel.viewBuffer + p * channel.bytesPerSample, maskValue_, channel.bytesPerSample);
        }
        if (list.maskBuffer)
            list.maskBuffer[p] = 1;
        if (list.view.viewBuffer && list.view.channelCount > 0)
            std::memset(list.view.viewBuffer + p * list.view.channelCount, maskValue_, list.view.channelCount);
    }
}

void cZeltRoa::carryRowState()
{
    if (maskRowCarry_ && maskRowSaved_)
        std::memcpy(maskRowCarry_.get(), maskRowSaved_.get(), rowBufferLength_);
}

void cZeltRoa::releaseRowState()
{
    viewMask_.reset();
    maskRowCarry_.reset();
    maskRowSaved_.reset();
    viewMaskWidth_ = viewMaskHeight_ = 0;
    rowBufferLength_ = 0;
}
