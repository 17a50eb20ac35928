/*
 * Keeps one picture in memory as tightly packed rows and lets callers load, fill, join, scale and
 * write it. The pixels lie in an anonymous mapping made here or in a caller's block taken by
 * AttachBuffer, and m_attached tells FreeBuffer whether it may unmap them. SetDimensions gets
 * memory for a new geometry, puts the write position at the top and opens the row and column
 * window to the whole picture. PrepareOutput later turns that window and a transform into a first
 * row and a step for writing. Failures come back as status codes, and methods that allocate or
 * call other code also catch exceptions.
 */
#include "messaging/QvkImage.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "messaging/FormatString.h"
#include "messaging/QvkHeapBuffer.h"
#include "messaging/ResizeAndConvert.h"

namespace {

// Memory load and free physical memory for the trace entries.
void MemoryStatus(int* loadPercent, unsigned long* availableBytes)
{
    // sysconf gives -1 for a value it cannot supply, so the lines below fall back to 0. With 1000
    // pages of which 250 are free, the load is 100 - 25 = 75 percent.
    const long pages = sysconf(_SC_PHYS_PAGES), free = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    *availableBytes = free > 0 && page > 0 ? static_cast<unsigned long>(free) * static_cast<unsigned long>(page) : 0;
    *loadPercent = pages > 0 && free >= 0 ? static_cast<int>(100 - free * 100 / pages) : 0;
}

} // namespace

QvkImage::QvkImage(iLogger* logger) : m_logger(logger) {}

// Unmaps a block made here; an attached one is just forgotten and stays with its owner.
QvkImage::~QvkImage()
{
    ReleaseBuffer();
}

void QvkImage::LogText(int32_t level, int line, const char* format, ...)
{
    // Tested before the text is formatted, so an entry above the logger's level costs no string.
    if (!m_logger || level > m_logger->GetLevel())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringV(format, args);
    va_end(args);
    m_logger->Log(&QvkMessagingStrings(), level, kQvkMsgText, "QvkImage", line, text.c_str());
}

void QvkImage::LogErrorText(int line, const char* format, ...)
{
    // Errors have no level test: they go to the logger whatever its level is.
    if (!m_logger)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringV(format, args);
    va_end(args);
    m_logger->LogError(&QvkMessagingStrings(), 0, kQvkMsgText, "QvkImage", line, text.c_str());
}

void QvkImage::LogErrorId(int line, uint32_t id, const char* argument)
{
    if (m_logger)
        m_logger->LogError(&QvkMessagingStrings(), 0, id, "QvkImage", line, argument ? argument : "");
}

void QvkImage::LogWarningId(int line, uint32_t id)
{
    if (m_logger)
        m_logger->LogWarning(&QvkMessagingStrings(), 0, id, "QvkImage", line);
}

// The events are kept as plain pointers and not owned, so they must outlive their use by
// CheckActivity and ApplyProcessor. Null is allowed: CheckActivity tests each one before using it.
int32_t QvkImage::SetActivityEvents(platform::Event* pause, platform::Event* resume, platform::Event* stop)
{
    m_pauseEvent = pause;
    m_resumeEvent = resume;
    m_stopEvent = stop;
    return kImageOk;
}

int32_t QvkImage::GetDimensions(uint32_t& width, uint32_t& height, uint32_t& samplesPerPixel, uint32_t& bitsPerSample)
{
    width = m_width;
    height = m_height;
    samplesPerPixel = m_samplesPerPixel;
    bitsPerSample = m_bitsPerSample;
    return kImageOk;
}

// Window bounds are zero-based and inclusive: 640 x 480 gives rows 0 to 479 and columns 0 to 639.
// An empty side gives 0, because 0 - 1 would wrap to the largest unsigned value.
void QvkImage::WholeWindow()
{
    m_startrow = 0;
    m_endrow = m_height > 0 ? m_height - 1 : 0;
    m_startcolumn = 0;
    m_endcolumn = m_width > 0 ? m_width - 1 : 0;
}

// Stores the geometry and makes room for it. Pixels are not cleared when a large enough block is
// reused, so the caller has to fill the whole picture; a fresh mapping starts as zeros.
int32_t QvkImage::SetDimensions(uint32_t width, uint32_t height, uint32_t samplesPerPixel, uint32_t bitsPerSample)
{
    try {
        m_width = width;
        m_height = height;
        m_samplesPerPixel = samplesPerPixel;
        m_bitsPerSample = bitsPerSample;
        // A checked product: a picture header of 65535 x 65535 must not wrap to a small buffer.
        // A size too large goes through AllocateBuffer as well, so that the old, smaller buffer
        // is let go and never kept under the new geometry.
        const uint64_t size = uint64_t(width) * height * samplesPerPixel * ((uint64_t(bitsPerSample) + 7) / 8);
        if (AllocateBuffer(size) != kImageOk || !m_data)
            return kImageNoMemory;
        // AddData continues from this position, so a new geometry has to start it at the first row
        // again.
        m_writePos = m_data;
        WholeWindow();
        return kImageOk;
    } catch (...) {
        m_width = m_height = m_samplesPerPixel = m_bitsPerSample = 0;
        m_data = m_writePos = nullptr;
        m_startrow = m_endrow = m_startcolumn = m_endcolumn = 0;
        return kImageNoMemory;
    }
}

// Makes m_data point to at least size bytes owned by this object. A block of its own that is big
// enough is kept, with m_size still the full mapped length: a 600-byte request on a 1000-byte
// block leaves m_size at 1000, which munmap needs later.
int32_t QvkImage::AllocateBuffer(uint64_t size)
{
    try {
        int load = 0;
        unsigned long available = 0;
        MemoryStatus(&load, &available);
        LogText(1, __LINE__, "dwMemoryLoad: %d", load);
        // An attached block is neither reused nor freed: it belongs to the caller, so a new
        // mapping simply takes its place.
        if (!m_attached) {
            if (m_data && m_size >= size)
                return kImageOk;
            FreeBuffer();
        }
        // The system refuses no bytes, as it does too many.
        void* block = MAP_FAILED;
        int error = EINVAL;
        if (size > 0 && size <= kMaxImageBytes) {
            block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            error = errno;
        }
        // mmap reports failure with MAP_FAILED, which is not null, while the rest of the class
        // tests m_data against null.
        m_data = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
        // From here the block is the object's own, and FreeBuffer may unmap it.
        m_attached = 0;
        // What was asked for is logged whatever the answer; a refusal follows it.
        LogText(1, __LINE__, "Allocate buffer:%p size: %lu", static_cast<void*>(m_data), static_cast<unsigned long>(size));
        if (!m_data) {
            LogText(1, __LINE__, "VirtualAlloc failed.  GetLastError = %d", error);
            m_size = 0;
            return kImageNoMemory;
        }
        // The cast loses nothing, as sizes above kMaxImageBytes, which is 2^31, have been refused.
        m_size = static_cast<uint32_t>(size);
        return kImageOk;
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

// Gives back the object's own mapping and does nothing to an attached block. Geometry and write
// position are left alone; ReleaseBuffer resets the position too.
int32_t QvkImage::FreeBuffer()
{
    if (m_attached)
        return kImageOk;
    LogText(1, __LINE__, "Free buffer: %p size: %lu", static_cast<void*>(m_data), static_cast<unsigned long>(m_size));
    if (m_data) {
        ::madvise(m_data, m_size, MADV_DONTNEED);
        ::munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }
    int load = 0;
    unsigned long available = 0;
    MemoryStatus(&load, &available);
    LogText(1, __LINE__, "Deallocation request finished - available physical now: %lu", available);
    return kImageOk;
}

// Appends bytes at the write position, so a picture can arrive in pieces of any length, not just
// whole rows. SetDimensions or AttachBuffer must have come first.
int32_t QvkImage::AddData(const uint8_t* source, size_t length)
{
    try {
        if (!m_data) {
            LogErrorId(__LINE__, kQvkMsgNoImageBuffer);
            return kImageNoBuffer;
        }
        // The room left, not a sum of pointers that could wrap.
        const size_t end = size_t(m_height) * RowBytes();
        // The end comes from the geometry and not from m_size, because a reused block may be
        // larger than the present picture.
        const size_t used = static_cast<size_t>(m_writePos - m_data);
        // The first test keeps end - used from wrapping. With 2 rows of 30 bytes and 50 already
        // used, 10 more bytes fit and 11 are refused, with nothing copied.
        if (used > end || length > end - used) {
            LogErrorText(__LINE__, "Out of space");
            return kImageOutOfSpace;
        }
        if (length > 0) {
            // A null source is accepted for a length of 0, where there is nothing to copy.
            if (!source)
                return kImageNoBuffer;
            std::memcpy(m_writePos, source, length);
        }
        m_writePos += length;
        return kImageOk;
    } catch (...) {
        LogErrorText(__LINE__, "Exception occurred");
        return kImageFailed;
    }
}

// Leaves the object without pixels but with its old width, height and sample layout. The lines
// after FreeBuffer matter for an attached block, which FreeBuffer returns from without touching.
int32_t QvkImage::ReleaseBuffer()
{
    FreeBuffer();
    m_data = nullptr;
    m_size = 0;
    m_writePos = nullptr;
    m_attached = 0;
    return kImageOk;
}

// Works directly in the caller's memory, which is neither copied nor freed here and must stay
// alive until it is detached or replaced. The caller vouches that the block holds the whole
// geometry, as its real size is not known here.
int32_t QvkImage::AttachBuffer(uint8_t* buffer, uint32_t width, uint32_t height, uint32_t samplesPerPixel,
                               uint32_t bitsPerSample)
{
    // Must run before the new values are stored: FreeBuffer needs the old pointer, size and
    // m_attached to unmap an earlier block.
    ReleaseBuffer();
    m_width = width;
    m_height = height;
    m_samplesPerPixel = samplesPerPixel;
    m_bitsPerSample = bitsPerSample;
    m_data = m_writePos = buffer;
    m_attached = 1;
    const uint64_t size = uint64_t(width) * height * samplesPerPixel * ((uint64_t(bitsPerSample) + 7) / 8);
    // Capped so that a larger product does not wrap to a small number in 32 bits.
    m_size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    WholeWindow();
    return kImageOk;
}

// Lets go of an attached block without freeing it and clears geometry and window as well, unlike
// ReleaseBuffer, which keeps the geometry.
int32_t QvkImage::DetachBuffer()
{
    m_data = m_writePos = nullptr;
    m_width = m_height = m_samplesPerPixel = m_bitsPerSample = 0;
    m_size = 0;
    m_attached = 0;
    m_startrow = m_endrow = m_startcolumn = m_endcolumn = 0;
    return kImageOk;
}

// Changes how the stored samples are read, without converting them. The number of bytes per sample
// must stay the same: 12 to 16 is accepted, as both take 2 bytes, but 8 to 16 is refused because
// each row would then need twice the room.
int32_t QvkImage::SetBitsPerSample(uint32_t bitsPerSample)
{
    if (!m_data || m_bitsPerSample == 0 || (bitsPerSample + 7) / 8 != (m_bitsPerSample + 7) / 8)
        return kImageFailed;
    m_bitsPerSample = bitsPerSample;
    return kImageOk;
}

int32_t QvkImage::GetDataBuffer(uint8_t*& data)
{
    data = m_data;
    return kImageOk;
}

// The row counts from the top of the whole picture, not from the window. The pointer goes stale
// once the buffer is released or replaced.
int32_t QvkImage::GetRowPointer(uint32_t row, uint8_t*& pointer)
{
    if (!m_data)
        return kImageNoBuffer;
    if (row >= m_height)
        return kImageBadRow;
    pointer = m_data + size_t(row) * RowBytes();
    return kImageOk;
}

int32_t QvkImage::GetRows(uint32_t& startRow, uint32_t& endRow)
{
    startRow = m_startrow;
    endRow = m_endrow;
    return kImageOk;
}

int32_t QvkImage::GetColumns(uint32_t& startColumn, uint32_t& endColumn)
{
    startColumn = m_startcolumn;
    endColumn = m_endcolumn;
    return kImageOk;
}

// Chooses the window's rows, zero-based and inclusive: a height of 480 accepts 0 to 479. The
// checks come before either field is written, so a refused call leaves the old window in place.
int32_t QvkImage::SetRows(uint32_t startRow, uint32_t endRow)
{
    // An empty image has no rows to choose from (its height - 1 would wrap).
    if (m_height == 0) {
        LogErrorText(__LINE__, "StartRow (%d) is greater than image height (%d)", int(startRow), 0);
        return kImageFailed;
    }
    if (startRow > m_height - 1) {
        LogErrorText(__LINE__, "StartRow (%d) is greater than image height (%d)", int(startRow), int(m_height));
        return kImageFailed;
    }
    if (endRow > m_height - 1) {
        LogErrorText(__LINE__, "EndRow (%d) is greater than image height (%d)", int(endRow), int(m_height));
        return kImageFailed;
    }
    if (endRow < startRow) {
        LogErrorText(__LINE__, "StartRow (%d) is greater than EndRow (%d)", int(startRow), int(endRow));
        return kImageFailed;
    }
    m_startrow = startRow;
    m_endrow = endRow;
    return kImageOk;
}

// Follows the same rules as SetRows, with the width as the limit.
int32_t QvkImage::SetColumns(uint32_t startColumn, uint32_t endColumn)
{
    if (m_width == 0) {
        LogErrorText(__LINE__, "StartColumn (%d) is greater than width (%d)", int(startColumn), 0);
        return kImageFailed;
    }
    if (startColumn > m_width - 1) {
        LogErrorText(__LINE__, "StartColumn (%d) is greater than width (%d)", int(startColumn), int(m_width));
        return kImageFailed;
    }
    if (endColumn > m_width - 1) {
        LogErrorText(__LINE__, "EndColumn (%d) is greater than width (%d)", int(endColumn), int(m_width));
        return kImageFailed;
    }
    if (endColumn < startColumn) {
        LogErrorText(__LINE__, "StartColumn (%d) is greater than EndColumn (%d)", int(startColumn), int(endColumn));
        return kImageFailed;
    }
    m_startcolumn = startColumn;
    m_endcolumn = endColumn;
    return kImageOk;
}

int32_t QvkImage::GetFormat(int32_t& format)
{
    format = m_format;
    return kImageOk;
}

int32_t QvkImage::SetFormat(const int32_t& format)
{
    m_format = format;
    return kImageOk;
}

namespace {

// The low bytes of each sample value, in the machine's order.
void PutSample(uint8_t* at, uint32_t bytes, int32_t value)
{
    // Values are cut to the sample's size, not clamped: 300 in one byte is stored as 44, and -1 in
    // two bytes as 0xFFFF.
    const uint32_t v = static_cast<uint32_t>(value);
    if (bytes == 1)
        *at = static_cast<uint8_t>(v);
    else if (bytes == 2) {
        const uint16_t s = static_cast<uint16_t>(v);
        // Copied with memcpy because the target need not be aligned for a wider type.
        std::memcpy(at, &s, 2);
    } else {
        std::memcpy(at, &v, std::min<uint32_t>(bytes, 4));
    }
}

} // namespace

// Paints full-width rows in one colour and ignores the window. The values array must hold one
// entry for each sample of a pixel, for instance three when m_samplesPerPixel is 3.
int32_t QvkImage::FillRows(uint32_t firstRow, uint32_t count, const int32_t* values)
{
    if (!m_data || !values)
        return kImageNoBuffer;
    // Summed in 64 bits so that a huge count cannot wrap past the test; the same limit keeps the
    // 32-bit loop bound below from wrapping.
    if (uint64_t(firstRow) + count > m_height)
        return kImageNoBuffer;
    const uint32_t sampleBytes = BytesPerSample(), pixelBytes = BytesPerPixel();
    for (uint32_t r = firstRow; r < firstRow + count; ++r) {
        uint8_t* row = m_data + size_t(r) * RowBytes();
        for (uint32_t x = 0; x < m_width; ++x)
            for (uint32_t s = 0; s < m_samplesPerPixel; ++s)
                PutSample(row + size_t(x) * pixelBytes + s * sampleBytes, sampleBytes, values[s]);
    }
    return kImageOk;
}

// Paints full-height columns, again ignoring the window; values follows the same rule as in
// FillRows.
int32_t QvkImage::FillColumns(uint32_t firstColumn, uint32_t count, const int32_t* values)
{
    if (!m_data || !values)
        return kImageNoBuffer;
    if (uint64_t(firstColumn) + count > m_width)
        return kImageNoBuffer;
    const uint32_t sampleBytes = BytesPerSample(), pixelBytes = BytesPerPixel();
    for (uint32_t r = 0; r < m_height; ++r) {
        uint8_t* row = m_data + size_t(r) * RowBytes();
        for (uint32_t x = firstColumn; x < firstColumn + count; ++x)
            for (uint32_t s = 0; s < m_samplesPerPixel; ++s)
                PutSample(row + size_t(x) * pixelBytes + s * sampleBytes, sampleBytes, values[s]);
    }
    return kImageOk;
}

// Shared test of ExtractColumns and PrepareOutput, run before they compute addresses from the
// window. Rows and columns each have to span at least two, so a window of one row or one column is
// refused even though SetRows and SetColumns accept it.
int32_t QvkImage::CheckWindow()
{
    if (m_startrow == m_endrow) {
        LogErrorText(__LINE__, "m_startrow and m_endrow are the same: %d", int(m_startrow));
        return kImageFailed;
    }
    if (m_startcolumn == m_endcolumn) {
        LogErrorText(__LINE__, "m_startcolumn and m_endcolumn are the same: %d", int(m_startcolumn));
        return kImageFailed;
    }
    // A window that a geometry change left behind the image's end is refused too.
    if (m_endrow >= m_height || m_endcolumn >= m_width || m_startrow > m_endrow || m_startcolumn > m_endcolumn)
        return kImageFailed;
    return kImageOk;
}

// Copies a vertical band from the left (side 1) or right (side 2) of the window, packed row after
// row with no gaps. For a window ending at column 99, side 2 with a count of 10 copies columns 89
// to 98.
int32_t QvkImage::ExtractColumns(uint8_t side, uint32_t count, uint8_t* destination, const uint32_t& capacity)
{
    if (!m_data || !destination)
        return kImageNoBuffer;
    const int32_t window = CheckWindow();
    if (window != kImageOk)
        return window;
    // Side 2 ends one column before the window's last column.
    uint64_t first = 0;
    if (side == 1)
        first = m_startcolumn;
    else if (side == 2 && count <= m_endcolumn)
        first = m_endcolumn - count;
    else
        return kImageNoBuffer;
    // Keeps the band inside the row; without it the copy would run on into the next row's pixels.
    if (first + count > m_width)
        return kImageNoBuffer;
    const uint32_t rows = m_endrow - m_startrow + 1;
    const uint64_t band = uint64_t(count) * BytesPerPixel();
    // Checked before the first byte is written. Rows 10 to 19 with 4 columns of 3 bytes need 12 *
    // 10 = 120 bytes.
    if (capacity < band * rows)
        return kImageTooSmall;
    uint8_t* out = destination;
    for (uint32_t r = m_startrow; r <= m_endrow; ++r) {
        std::memcpy(out, m_data + size_t(r) * RowBytes() + first * BytesPerPixel(), band);
        out += band;
    }
    return kImageOk;
}

// Joins the images side by side, from left to right in the order of their map keys; null entries
// are skipped. A first pass checks that they match and adds up the widths, a second copies the
// pixels. Widths of 100 and 50 give a picture 150 wide.
int32_t QvkImage::Compose(std::map<int32_t, ZRef<iImage>>& images)
{
    try {
        if (images.empty())
            return kImageOk;
        // The old picture goes before the inputs are checked, so a call that fails later leaves no
        // old pixels behind. An empty map has returned already and keeps the picture.
        if (m_attached)
            DetachBuffer();
        else
            ReleaseBuffer();
        uint32_t height = 0, samples = 0, bits = 0;
        uint64_t width = 0;
        bool first = true;
        for (auto& [key, image] : images) {
            if (!image)
                continue;
            uint32_t w, h, s, b;
            if (image->GetDimensions(w, h, s, b) != kImageOk) {
                LogErrorText(__LINE__, "GetDimensions call failed");
                return kImageFailed;
            }
            if (first) {
                height = h, samples = s, bits = b, first = false;
            } else if (h != height) {
                LogErrorText(__LINE__, "Inconsistent image height");
                return kImageFailed;
            } else if (s != samples || b != bits) {
                LogErrorText(__LINE__, "Inconsistent image bpp");
                return kImageFailed;
            }
            width += w;
        }
        // The sum is kept in 64 bits because SetDimensions takes a 32-bit width, and a cut-off sum
        // would give too small a buffer.
        if (width > 0xFFFFFFFFu)
            return kImageNoMemory;
        const int32_t made = SetDimensions(static_cast<uint32_t>(width), height, samples, bits);
        if (made != kImageOk)
            return made;
        const size_t pixelBytes = BytesPerPixel();
        for (uint32_t r = 0; r < height; ++r) {
            uint8_t* at = m_data + size_t(r) * RowBytes();
            for (auto& [key, image] : images) {
                if (!image)
                    continue;
                uint32_t w, h, s, b;
                uint8_t* data = nullptr;
                if (image->GetDimensions(w, h, s, b) != kImageOk) {
                    LogErrorText(__LINE__, "GetDimensions call failed");
                    return kImageFailed;
                }
                if (image->GetDataBuffer(data) != kImageOk || !data) {
                    LogErrorText(__LINE__, "GetDataBuffer call failed");
                    return kImageFailed;
                }
                // Each source is read as packed rows of w pixels, so an image whose rows carried
                // padding would come out skewed.
                std::memcpy(at, data + size_t(r) * w * pixelBytes, size_t(w) * pixelBytes);
                at += size_t(w) * pixelBytes;
            }
        }
        return kImageOk;
    } catch (...) {
        LogErrorText(__LINE__, "Exception occurred");
        return kImageFailed;
    }
}

// Scales to the wanted width and keeps the window's proportions. With the whole window open, 1000
// x 333 scaled to 500 gives a factor of 0.5 and a height of 166.5, cut down to 166.
int32_t QvkImage::ScaleToWidth(const uint32_t& target)
{
    if (!m_data)
        return kImageNoBuffer;
    try {
        const uint32_t columns = m_endcolumn - m_startcolumn + 1, rows = m_endrow - m_startrow + 1;
        const long double f = static_cast<long double>(target) / columns;
        const long double w = columns * f, h = f * rows;
        // Tested in floating point, before the casts, so neither the product nor the conversion to
        // integers can overflow. A side below 1 would leave no pixels.
        if (w < 1 || h < 1 || w * h * BytesPerPixel() > kMaxImageBytes)
            return kImageNoMemory;
        const uint32_t newWidth = static_cast<uint32_t>(w), newHeight = static_cast<uint32_t>(h);
        const uint32_t samples = m_samplesPerPixel, bits = m_bitsPerSample;
        const size_t bytes = size_t(newWidth) * newHeight * BytesPerPixel();
        // The result needs its own memory: SetDimensions may free or reuse the block that is the
        // source of the scaling.
        std::unique_ptr<uint8_t[]> scaled(new (std::nothrow) uint8_t[bytes]);
        if (!scaled)
            return kImageNoMemory;
        ResizeAndConvert(m_data, int32_t(m_width), int32_t(m_height), int32_t(RowBytes()), int32_t(samples),
                         int32_t(bits), scaled.get(), int32_t(newWidth), int32_t(newHeight),
                         int32_t(size_t(newWidth) * BytesPerPixel()), int32_t(samples), int32_t(bits));
        // Also opens the window to the whole new picture. An attached block is replaced by one of
        // the object's own here, so the caller's pixels stay as they were.
        const int32_t made = SetDimensions(newWidth, newHeight, samples, bits);
        if (made != kImageOk)
            return made;
        std::memcpy(m_data, scaled.get(), bytes);
        return kImageOk;
    } catch (const BadImageFormat&) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

// Lets the processor work on the pixels in place and hands it the window and the activity events.
// An exception becomes kImageFailed; once Process returns, the answer is kImageOk.
int32_t QvkImage::ApplyProcessor(iImageProcessor* processor, int32_t argument)
{
    if (!m_data || !processor)
        return kImageNoBuffer;
    try {
        processor->SetActivityEvents(m_pauseEvent, m_resumeEvent, m_stopEvent);
        processor->Process(argument, m_data, m_width, m_height, m_samplesPerPixel, m_bitsPerSample, m_startrow,
                           m_endrow, m_startcolumn, m_endcolumn);
        return kImageOk;
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

// Describes the window as rows to write, so a writer needs to follow just first, step, width and
// height. A vertical flip wins over rotation, and where allowRotation is false the rotation bits
// are ignored without an error. Callers must have tested m_data.
int32_t QvkImage::PrepareOutput(const int32_t& transform, bool allowRotation, Output& out)
{
    const int32_t window = CheckWindow();
    if (window != kImageOk)
        return window;
    const uint32_t rows = m_endrow - m_startrow + 1, columns = m_endcolumn - m_startcolumn + 1;
    const size_t pixelBytes = BytesPerPixel();
    const uint8_t* windowStart = m_data + size_t(m_startrow) * RowBytes() + size_t(m_startcolumn) * pixelBytes;
    out.width = columns;
    out.height = rows;
    // Flips without copying, by starting at the last row and stepping back. Four rows of 300 bytes
    // start at offset 900 with a step of -300.
    if (transform & kFlipVertical) {
        out.first = windowStart + size_t(rows - 1) * RowBytes();
        out.step = -static_cast<ptrdiff_t>(RowBytes());
        return kImageOk;
    }
    const bool ccw = (transform & kRotateCounterClockwise) != 0, cw = (transform & kRotateClockwise) != 0;
    if (allowRotation && (ccw || cw)) {
        ZRef<iMemoryBuffer> copy(new (std::nothrow) QvkHeapBuffer(m_logger.Get()));
        const uint64_t bytes = uint64_t(rows) * columns * pixelBytes;
        // Allocate takes a 32-bit size, so a larger product has to be refused before the cast.
        if (!copy || bytes > 0xFFFFFFFFu || copy->Allocate(static_cast<uint32_t>(bytes)) != kBufferOk)
            return kImageNoMemory;
        uint8_t* target = copy->GetData();
        // Output row k, column j; whole pixels are moved.
        for (uint32_t k = 0; k < columns; ++k)
            for (uint32_t j = 0; j < rows; ++j) {
                // In a window of 3 columns and 2 rows, the first output pixel comes from row 0,
                // column 2 when turning counter-clockwise, and from row 1, column 0 when turning
                // clockwise.
                const uint32_t sr = ccw ? j : rows - 1 - j;
                const uint32_t sc = ccw ? columns - 1 - k : k;
                std::memcpy(target + (size_t(k) * rows + j) * pixelBytes, windowStart + size_t(sr) * RowBytes() + sc * pixelBytes,
                            pixelBytes);
            }
        // The reference keeps the copy alive after this method returns; out.first points into it.
        out.rotated = copy;
        out.first = target;
        out.step = static_cast<ptrdiff_t>(size_t(rows) * pixelBytes);
        // A quarter turn swaps the sides: 3 x 2 becomes 2 x 3.
        out.width = rows;
        out.height = columns;
        return kImageOk;
    }
    out.first = windowStart;
    // The step is a full image row even if the window is narrower, so a writer takes width pixels
    // and then skips to the next row.
    out.step = static_cast<ptrdiff_t>(RowBytes());
    return kImageOk;
}

// Lets another thread pause or stop long work. Pausing needs all three events, since the wait must
// have a way to end, while a stop event works alone. kImageStopped tells the caller to give up.
int32_t QvkImage::CheckActivity()
{
    try {
        if (m_pauseEvent && m_resumeEvent && m_stopEvent && m_pauseEvent->isSet()) {
            // Cleared before the wait, as a resume signal left over from an earlier pause would
            // end this one at once.
            m_resumeEvent->reset();
            m_stopEvent->reset();
            LogText(0, __LINE__, "Pausing activity");
            // The result is the position in the list: 0 for resume, 1 for stop.
            const int which = platform::Event::waitAny({m_resumeEvent, m_stopEvent});
            // Cleared whichever event ended the wait, so the next call does not pause again for
            // the same request.
            m_pauseEvent->reset();
            if (which == 0) {
                LogText(0, __LINE__, "Resuming activity");
                return kImageOk;
            }
            if (which == 1) {
                LogText(0, __LINE__, "Stopping activity");
                return kImageStopped;
            }
        }
        if (m_stopEvent && m_stopEvent->isSet()) {
            LogWarningId(__LINE__, kQvkMsgWriteStopped);
            return kImageStopped;
        }
        return kImageOk;
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

int32_t QvkImage::LoadFromFile(const char* path, const int32_t& format)
{
    // The range test relies on kImageJpeg and kImageBmp being the lowest and highest codes; a
    // value in between without a case ends as kImageFailed.
    if (format < kImageJpeg || format > kImageBmp)
        return kImageUnsupported;
    try {
        int32_t result = kImageFailed;
        switch (format) {
        case kImageJpeg: result = LoadJpegFile(path); break;
        case kImageTiledTiff: result = LoadTiff(path, true); break;
        case kImageTiff: result = LoadTiff(path, false); break;
        case kImageBmp: result = LoadBmp(path); break;
        }
        // Runs after a failed load too, so the window follows whatever geometry the loader left.
        WholeWindow();
        return result;
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

// Decodes a picture already in memory; JPEG is the one format taken here.
int32_t QvkImage::LoadFromBuffer(const uint8_t* data, const uint32_t& length, const int32_t& format)
{
    if (format != kImageJpeg)
        return kImageUnsupported;
    try {
        const int32_t result = LoadJpeg(data, length, false);
        WholeWindow();
        return result;
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgJpegDecodeException);
        return kImageFailed;
    }
}

int32_t QvkImage::EncodeToBuffer(uint8_t* destination, const uint32_t& capacity, const int32_t& format,
                                 const int32_t& transform, const int32_t& quality, uint32_t& encodedLength)
{
    if (!m_data || !destination)
        return kImageNoBuffer;
    if (format != kImageJpeg)
        return kImageUnsupported;
    try {
        // The null path is what sets this apart from the file case, where SaveToFile passes a path
        // and no destination.
        return EncodeJpeg(destination, capacity, transform, quality, encodedLength, nullptr);
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

int32_t QvkImage::EncodeToBuffer(uint8_t* destination, const uint32_t& capacity, const int32_t& format,
                                 const int32_t& transform, uint32_t& encodedLength)
{
    return EncodeToBuffer(destination, capacity, format, transform, 100, encodedLength);
}

// Saves under the name given to SetFileName.
int32_t QvkImage::SaveToFile(const char* description, const int32_t& format, const int32_t& transform)
{
    // A copy, so the path stays valid during the save even if m_fileName is changed.
    const std::string path = m_fileName;
    return SaveToFile(path.c_str(), description, format, transform);
}

int32_t QvkImage::SaveToFile(const char* path, const char* description, const int32_t& format, const int32_t& transform)
{
    if (!m_data)
        return kImageNoBuffer;
    try {
        uint32_t unused = 0;
        switch (format) {
        case kImageTiff: return SaveTiff(path, description ? description : "", transform, false);
        case kImageTiledTiff: return SaveTiff(path, description ? description : "", transform, true);
        // JPEG files are written at quality 100, and the description is not passed on.
        case kImageJpeg: return EncodeJpeg(nullptr, 0, transform, 100, unused, path);
        // The BMP writer gets neither description nor transform.
        case kImageBmp: return SaveBmp(path);
        default: return kImageUnsupported;
        }
    } catch (...) {
        LogErrorId(__LINE__, kQvkMsgUnexpectedException);
        return kImageFailed;
    }
}

const char* QvkImage::GetFileTitle()
{
    // Only a backslash counts as a separator: "a\b.bmp" gives "b.bmp", and a name without one
    // comes back whole. The pointer leads into m_fileName and ends with the next SetFileName.
    const size_t slash = m_fileName.rfind('\\');
    return m_fileName.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void QvkImage::SetFileName(const char* name)
{
    const std::string copy = name ? name : ""; // the text may lie inside the present name
    m_fileName = copy;
}
