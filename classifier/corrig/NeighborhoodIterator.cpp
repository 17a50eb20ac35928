#include "classifier/corrig/NeighborhoodIterator.h"

#include <cmath>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/NeighborhoodLimit.h"

namespace Corrig {

namespace {
constexpr double kAngleStep = M_PI / 48;
// A full turn: no line takes more steps than this to change its end point.
constexpr int kStepsPerTurn = 96;
} // namespace

NeighborhoodIterator::NeighborhoodIterator(const Image<float>& image, int32_t shapeId, int32_t elementSize,
                                           double startAngle)
    : shape(shapeId), size(elementSize), angle(startAngle)
{
    // A size above the limit would make a huge copy, so it is refused first. Otherwise the copy
    // comes first, and a negative size that would crop the image away fails there.
    if (size > kMaxNeighborhoodRadius)
        throw Fenwar::UnexpectedException() << "NeighborhoodIterator constructed with invalid size: " << size;
    paddedImage.reset(padImage(image, size));
    if (shape != DISK && shape != LINE)
        throw Fenwar::UnexpectedException() << "NeighborhoodIterator constructed with invalid Shape ID: " << shape;
    if (size < 0)
        throw Fenwar::UnexpectedException() << "NeighborhoodIterator constructed with invalid size: " << size;
    buildOffsets();
}

NeighborhoodIterator::~NeighborhoodIterator() = default;

void NeighborhoodIterator::buildOffsets()
{
    offsets.clear();
    dx.clear();
    dy.clear();
    const int32_t W = paddedImage->getWidth();
    const int32_t H = paddedImage->getHeight();
    auto add = [&](int32_t column, int32_t row) {
        dx.push_back(float(column));
        dy.push_back(float(row));
        offsets.push_back(row * W + column);
    };
    if (shape == DISK) {
        const double r = size + 0.5;
        const double r2 = r * r;
        for (int32_t row = -size; row <= size; ++row)
            for (int32_t column = -size; column <= size; ++column)
                if (double(column * column + row * row) <= r2)
                    add(column, row);
    } else {
        const double r = size + 0.5;
        const double X = std::trunc(r * std::cos(angle));
        const double Y = std::trunc(r * std::sin(angle));
        const double DX = -2 * X;
        const double DY = -2 * Y;
        int32_t n;
        double columnStep, rowStep;
        if (std::fabs(DX) < std::fabs(DY)) {
            n = static_cast<int32_t>(std::fabs(DY));
            rowStep = DY > 0 ? 1 : -1;
            columnStep = DX / n;
        } else {
            n = static_cast<int32_t>(std::fabs(DX));
            columnStep = DX > 0 ? 1 : -1;
            // A line of size 0 is its centre alone; no step is taken.
            rowStep = n ? DY / n : 0;
        }
        double cx = X;
        double cy = Y;
        for (int32_t i = 0; i <= n; ++i) {
            add(static_cast<int32_t>(std::floor(cx + 0.5)), static_cast<int32_t>(std::floor(cy + 0.5)));
            cx += columnStep;
            cy += rowStep;
        }
    }
    numNeighbors = static_cast<int32_t>(offsets.size());
    // One before the first point, so that the first step lands on it.
    cursor = offsets.data() - 1;
    offsetsEnd = offsets.data() + offsets.size();
    pixelX = xMin = size;
    pixelY = yMin = size;
    xMax = W - size - 1;
    yMax = H - size - 1;
    band = paddedImage->getBand(0);
    stride = W;
    current = band + size_t(pixelY) * size_t(W) + size_t(pixelX);
}

bool NeighborhoodIterator::nextAngle()
{
    // A line of size 0 has one orientation only: every end point is the centre.
    if (shape == DISK || size == 0)
        return false;
    const double c = size + 0.5;
    const double x0 = std::trunc(c * std::cos(angle));
    const double y0 = std::trunc(c * std::sin(angle));
    double a = angle;
    for (int step = 0; step < kStepsPerTurn; ++step) {
        a += kAngleStep;
        const double xn = std::trunc(c * std::cos(a));
        const double yn = std::trunc(c * std::sin(a));
        if ((xn == x0 && yn == y0) || (xn == 0 && yn == 0))
            continue;
        if (xn == -size && yn == 0)
            return false;
        angle = a;
        buildOffsets();
        return true;
    }
    return false;
}

} // namespace Corrig
