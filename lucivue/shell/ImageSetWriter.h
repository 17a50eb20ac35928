#pragma once
// Writes image-set documents (root `WMX`) that record open views, in the one-line form the
// image-set reader (ImageSet.h) reads back: no declaration, no line breaks, empty elements
// self-closed, numbers with a point as decimal separator.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace shell {

// One view as written: the children of its `Image` element.
struct ImageSetView {
    QString url;
    QString dataUrl;                // written only when not empty
    std::optional<QString> authtok; // written only when present
    int32_t x = 0;
    int32_t y = 0;
    float zoom = 1;
    double focus = 0;
    int32_t transform = 0;
};

// The document: `CloseAllImages` when `closeAllImages`, `TileImages` when `tileState` is 1 or
// 2, then one `Image` per view in the given order.
QString WriteImageSetXml(int tileState, const std::vector<ImageSetView>& views, bool closeAllImages = true);

// The shortest plain decimal text ("0.25", "3", "-1.5") that reads back to the same value; no
// exponent, whatever the locale.
QString ImageSetNumberText(float value);
QString ImageSetNumberText(double value);

} // namespace shell
