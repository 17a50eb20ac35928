#pragma once
// The exceptions of the classifier's image layer: allocation, padding and resampling errors of
// images, misuse and GDAL failures of image files, and misuse of the tiler and of windows.
#include "classifier/fenwar/Exception.h"

namespace Corrig {

class ImageException : public Fenwar::Exception {
public:
    ImageException() = default;
    explicit ImageException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class ImageFileException : public Fenwar::Exception {
public:
    ImageFileException() = default;
    explicit ImageFileException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class TilerException : public Fenwar::Exception {
public:
    TilerException() = default;
    explicit TilerException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

} // namespace Corrig
