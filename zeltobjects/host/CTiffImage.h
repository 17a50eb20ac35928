#pragma once
// The host's small TIFF class behind the TiffIn and TiffOut callbacks of plug-ins: whole 8-bit
// gray or RGB images read into a buffer or written uncompressed, with row-wise and rectangle
// reads. Rows are top first, samples interleaved, one byte each; a buffer's rows are either
// packed (samples x width bytes) or aligned to 32 bits. Files of other depths, sample counts or
// with separate planes are refused rather than read into buffers sized for 8-bit pixels.
#include <cstdint>

struct tiff;

class CTiffImage {
public:
    CTiffImage();
    virtual ~CTiffImage();
    CTiffImage(const CTiffImage&) = delete;
    CTiffImage& operator=(const CTiffImage&) = delete;

    // Opens `fileName` for writing with the image fields set; 0, or 1 when it cannot be made.
    virtual int Create(const char* fileName, const char* description, int width, int height, int compression,
                       int orientation, int samples);
    // Opens for reading and keeps the file open; 0, or -1 (sizes 0) when it cannot be read.
    virtual int Open(const char* fileName, int* width, int* height);
    // A whole image: Create, every row, Close. 0, or 1 when the file cannot be made or a row
    // is refused.
    virtual int Write(const char* fileName, const char* description, int width, int height, const uint8_t* pixels,
                      int compression, int orientation, int samples, bool aligned);
    virtual int WriteRows(int firstRow, int rowCount, const uint8_t* pixels, bool aligned);
    // The whole image into a buffer the object keeps; 0, 1 (cannot open or unsupported
    // layout) or -1 (no memory).
    virtual int Read(const char* fileName, int* width, int* height, uint8_t** pixels);
    virtual int ReadRows(int firstRow, int rowCount, uint8_t* pixels, bool aligned);
    // Rectangle [left, right) x [top, bottom) of the file that Open opened; 0 read, 1 the same
    // rectangle again (the kept buffer) or outside the image, -1 without a file or memory.
    virtual int ReadRect(int left, int top, int right, int bottom, uint8_t** pixels);
    virtual int ReadSize(const char* fileName, int* width, int* height);

    int Close();
    int BitsPerPixel() const { return samplesPerPixel_ * bitsPerSample_; }
    int AlignedRowBytes() const { return alignedRowBytes(static_cast<int>(width_), BitsPerPixel()); }
    static int alignedRowBytes(int width, int bitsPerPixel);

private:
    bool readFields();
    bool supported() const;
    int rowStride(bool aligned) const;
    bool bottomUp() const { return orientation_ == 4 || orientation_ == 8; }

    tiff* file_ = nullptr;
    uint8_t* imageBuffer_ = nullptr;
    uint8_t* rectBuffer_ = nullptr;
    int32_t savedRect_[4] = {-1, -1, -1, -1};
    uint32_t height_ = 0;
    uint32_t width_ = 0;
    uint16_t orientation_ = 0;
    int32_t bitsPerSample_ = 0;
    uint16_t samplesPerPixel_ = 0;
    uint16_t planar_ = 1;
};
