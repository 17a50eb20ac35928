/*
 * Carries an ICC profile through JPEG APP2 markers with libjpeg. On reading, saveIccMarkers() has
 * to run before the header is read, as readIccProfile() joins only what libjpeg has kept in its
 * marker list. On writing, the profile is cut into numbered chunks, each behind the same 14-byte
 * overhead.
 */
#include "codec/IccMarkers.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kOverhead = 14;          // the signature with its zero, sequence, count
// A marker's two-byte length counts itself, which leaves 65533 bytes of data and 65519 for the
// profile.
constexpr unsigned kMaxChunk = 65533 - kOverhead; // profile bytes in one marker
constexpr unsigned kMaxMarkers = 255;

} // namespace

void saveIccMarkers(j_decompress_ptr cinfo)
{
    jpeg_save_markers(cinfo, kIccMarker, 0xFFFF);
}

bool isIccMarker(jpeg_saved_marker_ptr marker)
{
    // More than 13 bytes guarantees that the sequence and count bytes at 12 and 13 can be read.
    return marker && marker->marker == kIccMarker && marker->data_length > 13 &&
           std::memcmp(marker->data, "ICC_PROFILE\0", 12) == 0;
}

// On success the caller owns `data` and releases it with free(); on failure it is null and the
// length 0.
bool readIccProfile(j_decompress_ptr cinfo, JOCTET** data, unsigned int* length)
{
    *data = nullptr;
    *length = 0;
    unsigned count = 0;
    bool seen[kMaxMarkers + 1] = {};
    unsigned chunkLength[kMaxMarkers + 1] = {};
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (!isIccMarker(m))
            continue;
        const unsigned markerCount = m->data[13];
        if (count == 0)
            count = markerCount;
        else if (count != markerCount)
            return false;
        const unsigned sequence = m->data[12];
        if (sequence == 0 || sequence > count || seen[sequence])
            return false;
        seen[sequence] = true;
        chunkLength[sequence] = m->data_length - kOverhead;
    }
    if (count == 0)
        return false;
    size_t total = 0;
    for (unsigned i = 1; i <= count; ++i) {
        if (!seen[i])
            return false;
        total += chunkLength[i];
    }
    if (total == 0)
        return false;
    auto* joined = static_cast<JOCTET*>(std::malloc(total));
    if (!joined)
        return false;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (!isIccMarker(m))
            continue;
        // Markers may come in any order, so the offset is the sum of the lower-numbered chunks:
        // with lengths 100, 80 and 50, chunk 3 starts at 180.
        size_t at = 0;
        for (unsigned i = 1; i < m->data[12]; ++i)
            at += chunkLength[i];
        std::memcpy(joined + at, m->data + kOverhead, m->data_length - kOverhead);
    }
    *data = joined;
    *length = static_cast<unsigned int>(total);
    return true;
}

// Call it after jpeg_start_compress() and before the first scanline is written.
void writeIccProfile(j_compress_ptr cinfo, const JOCTET* data, unsigned int length)
{
    if (!data || length == 0)
        return;
    // Rounds up: 70000 bytes give 2 markers, of 65519 and 4481 bytes.
    const unsigned markers = (length + kMaxChunk - 1) / kMaxChunk;
    if (markers > kMaxMarkers)
        return; // a sequence number is one byte: such a profile cannot be embedded
    unsigned sequence = 0;
    while (length > 0) {
        const unsigned chunk = length < kMaxChunk ? length : kMaxChunk;
        length -= chunk;
        jpeg_write_m_header(cinfo, kIccMarker, chunk + kOverhead);
        for (const char* c = "ICC_PROFILE"; *c; ++c)
            jpeg_write_m_byte(cinfo, *c);
        jpeg_write_m_byte(cinfo, 0);
        jpeg_write_m_byte(cinfo, static_cast<int>(++sequence));
        jpeg_write_m_byte(cinfo, static_cast<int>(markers));
        for (unsigned i = 0; i < chunk; ++i)
            jpeg_write_m_byte(cinfo, *data++);
    }
}
