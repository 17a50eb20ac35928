/*
 * Reads and writes TIFF files through libtiff, with one handle, file_, that each opening method
 * closes before it takes a new one. Create and Open leave that handle open for the row and
 * rectangle calls, while Write, Read and ReadSize finish with it themselves. The size and format
 * members are filled from the arguments of Create or from the tags of a file being read, and the
 * stride and buffer arithmetic rests on them. Pixel buffers returned by Read and ReadRect stay the
 * property of the object.
 */
#include "zeltobjects/host/CTiffImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <tiffio.h>

// The handler is global to libtiff, so the first object built silences warnings for the whole
// process; the error handler is left alone.
CTiffImage::CTiffImage()
{
    // Plug-in files often carry private tags: their warnings are of no use to anyone.
    TIFFSetWarningHandler(nullptr);
}

CTiffImage::~CTiffImage()
{
    // Either buffer may still be null, which _TIFFfree accepts. Pointers that Read or ReadRect
    // gave out end here.
    _TIFFfree(rectBuffer_);
    _TIFFfree(imageBuffer_);
    Close();
}

// Clearing the handle makes a second Close do nothing, so callers need not test first. Size and
// format members survive it, and BitsPerPixel still answers after Read has closed the file.
int CTiffImage::Close()
{
    if (file_) {
        TIFFClose(file_);
        file_ = nullptr;
    }
    return 0;
}

int CTiffImage::alignedRowBytes(int width, int bitsPerPixel)
{
    // Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits give 120, (120 + 31) / 32 is 4
    // words, so 16 bytes. The 64-bit product keeps wide rows from overflowing before the division.
    return static_cast<int>((int64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

int CTiffImage::rowStride(bool aligned) const
{
    return aligned ? AlignedRowBytes() : static_cast<int>(width_) * samplesPerPixel_;
}

bool CTiffImage::readFields()
{
    // libtiff stores these tags through 16-bit pointers, so they go through locals; bitsPerSample_
    // is 32 bits wide and could not be passed directly.
    uint16_t bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(file_, TIFFTAG_IMAGELENGTH, &height_);
    TIFFGetField(file_, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetFieldDefaulted(file_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file_, TIFFTAG_PLANARCONFIG, &planar);
    bitsPerSample_ = bits;
    samplesPerPixel_ = samples;
    planar_ = planar;
    return true;
}

bool CTiffImage::supported() const
{
    // The limits also bound the arithmetic elsewhere: a row is below 3 x 2^20 bytes, which fits
    // the int strides.
    return bitsPerSample_ == 8 && (samplesPerPixel_ == 1 || samplesPerPixel_ == 3) && planar_ == PLANARCONFIG_CONTIG &&
           width_ > 0 && height_ > 0 && width_ < (1u << 20) && height_ < (1u << 20);
}

int CTiffImage::Create(const char* fileName, const char* description, int width, int height, int compression,
                       int orientation, int samples)
{
    Close();
    file_ = fileName ? TIFFOpen(fileName, "w") : nullptr;
    if (!file_)
        return 1;
    TIFFSetField(file_, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(file_, TIFFTAG_IMAGELENGTH, uint32_t(height));
    // A compression of 0 from the caller stands for none.
    TIFFSetField(file_, TIFFTAG_COMPRESSION, uint16_t(compression ? compression : COMPRESSION_NONE));
    TIFFSetField(file_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Each row is a strip of its own, so rows from separate WriteRows calls do not share one.
    TIFFSetField(file_, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    TIFFSetField(file_, TIFFTAG_IMAGEDESCRIPTION, description ? description : "");
    TIFFSetField(file_, TIFFTAG_ORIENTATION, uint16_t(orientation));
    width_ = static_cast<uint32_t>(std::max(0, width));
    height_ = static_cast<uint32_t>(std::max(0, height));
    orientation_ = static_cast<uint16_t>(orientation);
    // Anything but 3 samples is written as gray.
    samplesPerPixel_ = samples == 3 ? 3 : 1;
    TIFFSetField(file_, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(file_, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel_);
    TIFFSetField(file_, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    // Set here as well as in the file, since rowStride needs the format before any tag has been
    // read back.
    bitsPerSample_ = 8;
    planar_ = PLANARCONFIG_CONTIG;
    return 0;
}

int CTiffImage::WriteRows(int firstRow, int rowCount, const uint8_t* pixels, bool aligned)
{
    if (!file_ || !pixels)
        return 1;
    const int stride = rowStride(aligned);
    for (int i = 0; i < rowCount; ++i) {
        const int row = firstRow + i;
        // Orientations 4 and 8 flip the buffer within one call: with three rows, file rows 0, 1, 2
        // come from buffer rows 2, 1, 0.
        const int source = bottomUp() ? rowCount - 1 - i : i;
        if (TIFFWriteScanline(file_, const_cast<uint8_t*>(pixels + int64_t(source) * stride), uint32_t(row), 0) < 0)
            return 1;
    }
    return 0;
}

int CTiffImage::Write(const char* fileName, const char* description, int width, int height, const uint8_t* pixels,
                      int compression, int orientation, int samples, bool aligned)
{
    if (Create(fileName, description, width, height, compression, orientation, samples) != 0)
        return 1;
    // With 0 here bottomUp() is false, so buffer row 0 becomes file row 0 for any orientation tag.
    orientation_ = 0; // written to the file, not used for the rows
    // The result is held back so that the file is closed after a refused row too.
    const int result = WriteRows(0, height, pixels, aligned);
    Close();
    return result;
}

int CTiffImage::Open(const char* fileName, int* width, int* height)
{
    Close();
    file_ = fileName ? TIFFOpen(fileName, "r") : nullptr;
    if (!file_) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return -1;
    }
    // The layout is not judged here: a file of another depth opens with 0, and ReadRows and
    // ReadRect refuse it later.
    readFields();
    if (width)
        *width = static_cast<int>(width_);
    if (height)
        *height = static_cast<int>(height_);
    // Ends the life of a pointer that an earlier Read returned.
    _TIFFfree(imageBuffer_);
    imageBuffer_ = nullptr;
    return 0;
}

int CTiffImage::ReadRows(int firstRow, int rowCount, uint8_t* pixels, bool aligned)
{
    if (!file_ || !pixels || !supported())
        return 1;
    const int stride = rowStride(aligned);
    for (int i = 0; i < rowCount; ++i) {
        // The same flip as in WriteRows. The caller's buffer must hold rowCount strides, and rows
        // read before a failure stay in it.
        const int target = bottomUp() ? rowCount - 1 - i : i;
        if (TIFFReadScanline(file_, pixels + int64_t(target) * stride, uint32_t(firstRow + i), 0) < 0)
            return 1;
    }
    return 0;
}

int CTiffImage::ReadSize(const char* fileName, int* width, int* height)
{
    // The fields are taken as Open takes them, so the format helpers describe the file; the file
    // itself is not kept open.
    Close();
    file_ = fileName ? TIFFOpen(fileName, "r") : nullptr;
    if (!file_)
        return 0;
    readFields();
    if (width)
        *width = static_cast<int>(width_);
    if (height)
        *height = static_cast<int>(height_);
    Close();
    return 0;
}

int CTiffImage::Read(const char* fileName, int* width, int* height, uint8_t** pixels)
{
    Close();
    file_ = fileName ? TIFFOpen(fileName, "r") : nullptr;
    if (!file_)
        return 1;
    readFields();
    // Sizes are given before the layout is checked, so a refused file still reports them.
    if (width)
        *width = static_cast<int>(width_);
    if (height)
        *height = static_cast<int>(height_);
    if (!supported()) {
        Close();
        return 1;
    }
    _TIFFfree(imageBuffer_);
    // Starting with tmsize_t makes the whole product 64-bit where that type is, as large images
    // pass the range of int.
    const tmsize_t bytes = tmsize_t(width_) * samplesPerPixel_ * height_;
    imageBuffer_ = static_cast<uint8_t*>(_TIFFmalloc(bytes));
    if (!imageBuffer_) {
        Close();
        return -1;
    }
    const int stride = static_cast<int>(width_) * samplesPerPixel_;
    for (uint32_t row = 0; row < height_; ++row) {
        if (TIFFReadScanline(file_, imageBuffer_ + int64_t(row) * stride, row, 0) < 0) {
            Close();
            return 1;
        }
    }
    // Set on success only; the buffer is packed and lasts until the next Read, Open or the
    // destructor.
    if (pixels)
        *pixels = imageBuffer_;
    Close();
    return 0;
}

int CTiffImage::ReadRect(int left, int top, int right, int bottom, uint8_t** pixels)
{
    if (!file_)
        return -1;
    if (left < 0 || top < 0 || right <= left || bottom <= top || right > int(width_) || bottom > int(height_) ||
        !supported())
        return 1;
    if (rectBuffer_ && savedRect_[0] == left && savedRect_[1] == top && savedRect_[2] == right &&
        savedRect_[3] == bottom) {
        if (pixels)
            *pixels = rectBuffer_;
        return 1;
    }
    _TIFFfree(rectBuffer_);
    // Rows are padded to 4 bytes here: an RGB rectangle from 10 to 15 has 15 pixel bytes in rows
    // of 16.
    const int rowBytes = alignedRowBytes(right - left, BitsPerPixel());
    rectBuffer_ = static_cast<uint8_t*>(_TIFFmalloc(tmsize_t(bottom - top) * rowBytes));
    if (!rectBuffer_)
        return -1;
    // Padding bytes, and rows that the loop does not reach, read as zero.
    std::memset(rectBuffer_, 0, size_t(bottom - top) * rowBytes);
    // libtiff decodes full rows, so each one lands in a scratch line before its part is cut out.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(file_)));
    const size_t copy = size_t(right - left) * samplesPerPixel_;
    for (int row = top; row < bottom; ++row) {
        if (TIFFReadScanline(file_, line.data(), uint32_t(row), 0) < 0)
            break;
        // Only the rectangle's own pixels are copied: the line ends at the image's edge.
        std::memcpy(rectBuffer_ + size_t(row - top) * rowBytes, line.data() + size_t(left) * samplesPerPixel_, copy);
    }
    savedRect_[0] = left;
    savedRect_[1] = top;
    savedRect_[2] = right;
    savedRect_[3] = bottom;
    if (pixels)
        *pixels = rectBuffer_;
    return 0;
}
