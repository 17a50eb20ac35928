#pragma once
// A stand-in for the viewport control that owns an annotation tree: records the events and
// redraw requests, applies one of the eight orientations to a fixed image size, and answers a
// settable image scale.
#include <cstdint>
#include <vector>

#include "viewport/annotations/AnnotationTypes.h"

namespace annotations::fakes {

class FakeAnnotationsOwner final : public AnnotationsOwner {
public:
    struct Rect {
        int32_t x1, y1, x2, y2;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    void fireAnnotationAdded(CAnnotation* layer) override { added.push_back(layer); }
    void fireAnnotationsChanged() override { ++changed; }

    // 0 leaves the point; 1 to 3 rotate by 90, 180, 270 degrees; 4 to 7 flip (and rotate).
    void transformXY(double& x, double& y) override { forward(x, y); }
    void untransformXY(double& x, double& y) override { backward(x, y); }

    void invalidateImageRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        invalidated.push_back({x1, y1, x2, y2});
    }
    double micronsPerPixel() override { return mpp; }

    std::vector<CAnnotation*> added;
    int changed = 0;
    std::vector<Rect> invalidated;
    double mpp = 0.0;
    int transform = 0;
    double width = 1000.0;
    double height = 600.0;

private:
    void forward(double& x, double& y) const
    {
        const double ox = x, oy = y, w = width, h = height;
        switch (transform) {
        case 1: x = h - oy; y = ox; break;
        case 2: x = w - ox; y = h - oy; break;
        case 3: x = oy; y = w - ox; break;
        case 4: x = w - ox; break;
        case 5: y = h - oy; break;
        case 6: x = oy; y = ox; break;
        case 7: x = h - oy; y = w - ox; break;
        default: break;
        }
    }
    void backward(double& x, double& y) const
    {
        const double X = x, Y = y, w = width, h = height;
        switch (transform) {
        case 1: x = Y; y = h - X; break;
        case 2: x = w - X; y = h - Y; break;
        case 3: x = w - Y; y = X; break;
        case 4: x = w - X; break;
        case 5: y = h - Y; break;
        case 6: x = Y; y = X; break;
        case 7: x = w - Y; y = h - X; break;
        default: break;
        }
    }
};

} // namespace annotations::fakes
