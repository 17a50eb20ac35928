/*
 * Declares an abstract image, its codes, and the interface through which outside code works on the
 * pixels. Apart from the description, data-pointer, file-name and file-title accessors and
 * SetFileName, an iImage operation returns an int32_t status and hands its results back through
 * reference parameters, so the status has to be checked before an output is used. Geometry, row
 * window, column window and format are set and read by separate calls. A processor gets the pixel
 * pointer, geometry and window as plain arguments and so needs no access to the image object.
 */
#pragma once
// The image of the framework's messages: one interleaved pixel buffer with its geometry, a
// window of rows and columns that limits what is encoded or written, and the stored forms
// JPEG, tiled TIFF, striped TIFF and BMP.
#include <cstddef>
#include <cstdint>
#include <map>

#include "messaging/ZRef.h"
#include "platform/Event.h"

// An enumerator can be passed straight to the const int32_t& parameters below, through a
// temporary. GetFormat takes a non-const int32_t&, so its argument has to be an int32_t variable;
// an ImageFormat variable does not bind to it.
enum ImageFormat : int32_t { kImageJpeg = 1, kImageTiledTiff = 2, kImageTiff = 3, kImageBmp = 4 };

// Output transforms (1 is none); a writer honours the first of FlipVertical,
// RotateCounterClockwise, RotateClockwise that is set.
enum ImageTransform : int32_t {
    // The values are separate bits and can be combined. By the order given above, 24 (8 + 16)
    // turns counter-clockwise and 10 (2 + 8) only flips vertically.
    kTransformNone = 1,
    kFlipVertical = 2,
    kMirrorHorizontal = 4,
    kRotateCounterClockwise = 8,
    kRotateClockwise = 16,
};

// Status codes of the image.
enum ImageResult : int32_t {
    // Success is 1 and no code is 0, so callers compare with kImageOk; a bare truth test would
    // also take kImageNoMemory (2) for success.
    kImageOk = 1,
    kImageNoMemory = 2,
    kImageNoBuffer = 11,
    kImageTooSmall = 12,
    kImageBadRow = 24,
    kImageBadJpeg = 42,
    kImageOutOfSpace = 53,
    kImageOpenFailed = 54,
    kImageTiffWriteFailed = 55,
    kImageTiffReadFailed = 58,
    kImageUnsupported = 70,
    kImageTooHigh = 71,
    kImageStopped = 76,
    kImageFailed = 89,
};

// Something that works on an image's pixels in place (ApplyProcessor).
class iImageProcessor {
public:
    virtual ~iImageProcessor() = default;
    virtual void SetActivityEvents(platform::Event* pause, platform::Event* resume, platform::Event* stop) = 0;
    // The full width and height come along with the row and column window, since the window alone
    // does not give the size of the buffer behind data.
    virtual int32_t Process(int32_t argument, uint8_t* data, uint32_t width, uint32_t height, uint32_t samplesPerPixel,
                            uint32_t bitsPerSample, uint32_t startRow, uint32_t endRow, uint32_t startColumn,
                            uint32_t endColumn) = 0;
};

class iImage : public ZRefCounted {
public:
    ~iImage() override = default;

    virtual const char* GetDescription() = 0;
    virtual int32_t SetActivityEvents(platform::Event* pause, platform::Event* resume, platform::Event* stop) = 0;
    virtual int32_t GetDimensions(uint32_t& width, uint32_t& height, uint32_t& samplesPerPixel, uint32_t& bitsPerSample) = 0;
    virtual int32_t SetDimensions(uint32_t width, uint32_t height, uint32_t samplesPerPixel, uint32_t bitsPerSample) = 0;
    virtual int32_t GetRows(uint32_t& startRow, uint32_t& endRow) = 0;
    virtual int32_t SetRows(uint32_t startRow, uint32_t endRow) = 0;
    virtual int32_t GetColumns(uint32_t& startColumn, uint32_t& endColumn) = 0;
    virtual int32_t SetColumns(uint32_t startColumn, uint32_t endColumn) = 0;
    virtual int32_t GetFormat(int32_t& format) = 0;
    virtual int32_t SetFormat(const int32_t& format) = 0;
    // A device-independent bitmap: the 40-byte info header followed by its rows.
    virtual int32_t LoadFromDib(const uint8_t* dib, size_t length) = 0;
    virtual int32_t Compose(std::map<int32_t, ZRef<iImage>>& images) = 0;
    virtual int32_t AddData(const uint8_t* source, size_t length) = 0;
    virtual int32_t ReleaseBuffer() = 0;
    virtual int32_t SetBitsPerSample(uint32_t bitsPerSample) = 0;
    virtual int32_t AttachBuffer(uint8_t* buffer, uint32_t width, uint32_t height, uint32_t samplesPerPixel,
                                 uint32_t bitsPerSample) = 0;
    virtual int32_t DetachBuffer() = 0;
    virtual uint8_t* GetData() = 0;
    // Unlike GetData, which has only its pointer to return, this form reports a status beside the
    // pointer.
    virtual int32_t GetDataBuffer(uint8_t*& data) = 0;
    virtual int32_t GetRowPointer(uint32_t row, uint8_t*& pointer) = 0;
    virtual int32_t ExtractColumns(uint8_t side, uint32_t count, uint8_t* destination, const uint32_t& capacity) = 0;
    virtual int32_t FillRows(uint32_t firstRow, uint32_t count, const int32_t* values) = 0;
    virtual int32_t FillColumns(uint32_t firstColumn, uint32_t count, const int32_t* values) = 0;
    virtual int32_t ScaleToWidth(const uint32_t& width) = 0;
    virtual int32_t ApplyProcessor(iImageProcessor* processor, int32_t argument) = 0;
    virtual int32_t LoadFromBuffer(const uint8_t* data, const uint32_t& length, const int32_t& format) = 0;
    virtual int32_t LoadFromFile(const char* path, const int32_t& format) = 0;
    virtual int32_t EncodeToBuffer(uint8_t* destination, const uint32_t& capacity, const int32_t& format,
                                   const int32_t& transform, const int32_t& quality, uint32_t& encodedLength) = 0;
    // The overloads are told apart by argument count: this one has no quality argument.
    virtual int32_t EncodeToBuffer(uint8_t* destination, const uint32_t& capacity, const int32_t& format,
                                   const int32_t& transform, uint32_t& encodedLength) = 0;
    // With three arguments the single string is the description. Leaving the path out of the
    // four-argument call still compiles, and the remaining string is then taken as the
    // description.
    virtual int32_t SaveToFile(const char* description, const int32_t& format, const int32_t& transform) = 0;
    virtual int32_t SaveToFile(const char* path, const char* description, const int32_t& format,
                               const int32_t& transform) = 0;
    virtual const char* GetFileName() = 0;
    virtual const char* GetFileTitle() = 0;
    virtual void SetFileName(const char* name) = 0;
};
