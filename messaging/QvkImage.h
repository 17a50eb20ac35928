/*
 * Declares a picture object that holds its pixels, a row and column window over them, and the
 * events that can pause or stop its work. A picture enters through a loader, AddData or
 * AttachBuffer, may be changed in place or scaled, and leaves through EncodeToBuffer or
 * SaveToFile. SetDimensions must come before AddData, because it provides the memory and the write
 * position. The private size helpers define the packed layout that the row arithmetic relies on.
 */
#pragma once
// The framework's message image. Sizes are checked 64-bit products with a 2 GiB ceiling, so
// no header of a received picture can make a size wrap. JPEG goes through libjpeg (errors
// recovered with setjmp/longjmp), TIFF through libtiff, BMP is read and written here.
#include <string>
#include <vector>

#include "messaging/iImage.h"
#include "messaging/iLogger.h"
#include "messaging/iMemoryBuffer.h"

class QvkImage : public iImage {
public:
    // The ceiling also lets the size of an owned block fit the 32-bit m_size.
    static constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;

    explicit QvkImage(iLogger* logger);
    ~QvkImage() override;

    const char* GetDescription() override { return "BMP, JPEG, TIF, Tiled TIF Support"; }
    int32_t SetActivityEvents(platform::Event* pause, platform::Event* resume, platform::Event* stop) override;
    int32_t GetDimensions(uint32_t& width, uint32_t& height, uint32_t& samplesPerPixel, uint32_t& bitsPerSample) override;
    int32_t SetDimensions(uint32_t width, uint32_t height, uint32_t samplesPerPixel, uint32_t bitsPerSample) override;
    int32_t GetRows(uint32_t& startRow, uint32_t& endRow) override;
    int32_t SetRows(uint32_t startRow, uint32_t endRow) override;
    int32_t GetColumns(uint32_t& startColumn, uint32_t& endColumn) override;
    int32_t SetColumns(uint32_t startColumn, uint32_t endColumn) override;
    int32_t GetFormat(int32_t& format) override;
    int32_t SetFormat(const int32_t& format) override;
    int32_t LoadFromDib(const uint8_t* dib, size_t length) override;
    int32_t Compose(std::map<int32_t, ZRef<iImage>>& images) override;
    int32_t AddData(const uint8_t* source, size_t length) override;
    int32_t ReleaseBuffer() override;
    int32_t SetBitsPerSample(uint32_t bitsPerSample) override;
    int32_t AttachBuffer(uint8_t* buffer, uint32_t width, uint32_t height, uint32_t samplesPerPixel,
                         uint32_t bitsPerSample) override;
    int32_t DetachBuffer() override;
    // Null while no buffer is held. The pointer is borrowed and goes stale when the buffer is
    // released or replaced.
    uint8_t* GetData() override { return m_data; }
    int32_t GetDataBuffer(uint8_t*& data) override;
    int32_t GetRowPointer(uint32_t row, uint8_t*& pointer) override;
    int32_t ExtractColumns(uint8_t side, uint32_t count, uint8_t* destination, const uint32_t& capacity) override;
    int32_t FillRows(uint32_t firstRow, uint32_t count, const int32_t* values) override;
    int32_t FillColumns(uint32_t firstColumn, uint32_t count, const int32_t* values) override;
    int32_t ScaleToWidth(const uint32_t& width) override;
    int32_t ApplyProcessor(iImageProcessor* processor, int32_t argument) override;
    int32_t LoadFromBuffer(const uint8_t* data, const uint32_t& length, const int32_t& format) override;
    int32_t LoadFromFile(const char* path, const int32_t& format) override;
    int32_t EncodeToBuffer(uint8_t* destination, const uint32_t& capacity, const int32_t& format,
                           const int32_t& transform, const int32_t& quality, uint32_t& encodedLength) override;
    int32_t EncodeToBuffer(uint8_t* destination, const uint32_t& capacity, const int32_t& format,
                           const int32_t& transform, uint32_t& encodedLength) override;
    int32_t SaveToFile(const char* description, const int32_t& format, const int32_t& transform) override;
    int32_t SaveToFile(const char* path, const char* description, const int32_t& format,
                       const int32_t& transform) override;
    // Valid until the next SetFileName, as it points into the stored string.
    const char* GetFileName() override { return m_fileName.c_str(); }
    const char* GetFileTitle() override;
    void SetFileName(const char* name) override;

    // TIFF pictures and BMP files held in memory (what the file loaders read).
    int32_t LoadTiffFromMemory(const uint8_t* data, size_t length, bool tiled);
    int32_t LoadBmpFromMemory(const uint8_t* data, size_t length);

private:
    friend struct QvkImageAccess;

    // Rows to write: the first one and the step to the next, for the window or its rotated copy.
    struct Output {
        const uint8_t* first = nullptr;
        // Signed, because a vertical flip walks upwards through memory with a negative step.
        ptrdiff_t step = 0;
        uint32_t width = 0, height = 0;
        // Holds the rotated copy, if one was made, so that first stays valid as long as this
        // Output lives.
        ZRef<iMemoryBuffer> rotated;
    };

    // Rounds up to whole bytes: 8 bits take 1 byte, 12 bits take 2.
    uint32_t BytesPerSample() const { return (m_bitsPerSample + 7) / 8; }
    uint32_t BytesPerPixel() const { return m_samplesPerPixel * BytesPerSample(); }
    // Rows have no padding: 10 pixels of 3 samples at 12 bits take 10 * 6 = 60 bytes. Widened to
    // size_t before the product, so large rows do not wrap in 32 bits.
    size_t RowBytes() const { return size_t(m_width) * BytesPerPixel(); }
    int32_t AllocateBuffer(uint64_t size);
    int32_t FreeBuffer();
    void WholeWindow();
    int32_t CheckWindow();
    int32_t PrepareOutput(const int32_t& transform, bool allowRotation, Output& out);
    int32_t CheckActivity();

    int32_t LoadJpeg(const uint8_t* data, size_t length, bool fromFile);
    int32_t LoadJpegFile(const char* path);
    int32_t EncodeJpeg(uint8_t* destination, uint32_t capacity, const int32_t& transform, int32_t quality,
                       uint32_t& encodedLength, const char* path);
    int32_t LoadTiff(const char* path, bool tiled);
    int32_t ReadTiff(void* tif, const char* path, bool tiled);
    int32_t SaveTiff(const char* path, const char* description, const int32_t& transform, bool tiled);
    int32_t LoadBmp(const char* path);
    int32_t SaveBmp(const char* path);

    // The attribute lets the compiler check arguments against the format. Its positions count the
    // hidden this pointer as 1, so the format is number 4 here.
    void LogText(int32_t level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void LogErrorText(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogErrorId(int line, uint32_t id, const char* argument = nullptr);
    void LogWarningId(int line, uint32_t id);

    ZRef<iLogger> m_logger;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_samplesPerPixel = 3;
    uint32_t m_bitsPerSample = 8;
    // The first pixel row, or null when there is no picture; methods test it before touching
    // pixels.
    uint8_t* m_data = nullptr;
    // For an owned block this is the mapped length, which may exceed what the geometry needs and
    // must stay exact for munmap. For an attached block it is computed from the geometry and
    // capped at 32 bits.
    uint32_t m_size = 0;
    // Nonzero while m_data belongs to the caller. If it were wrong, FreeBuffer would unmap foreign
    // memory or leak its own.
    uint8_t m_attached = 0;
    // Where AddData puts its next byte; it has to point into the block at m_data.
    uint8_t* m_writePos = nullptr;
    // Both ends belong to the window, so it covers end - start + 1 rows; the columns below work
    // alike.
    uint32_t m_startrow = 0, m_endrow = 0;
    uint32_t m_startcolumn = 0, m_endcolumn = 0;
    uint32_t m_orientation = 1;
    uint32_t m_compression = 1;
    std::string m_fileName;
    int32_t m_format = 2;
    // Borrowed from the caller of SetActivityEvents and never deleted here.
    platform::Event* m_pauseEvent = nullptr;
    platform::Event* m_resumeEvent = nullptr;
    platform::Event* m_stopEvent = nullptr;
};
