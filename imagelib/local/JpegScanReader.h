#pragma once
// A plain JPEG read row by row from an open stream, for JPEG items of a local slide: the
// decompressor stays open between calls, so reading a slide top to bottom decodes it once,
// and a row above the decoder's position restarts from the start of the stream.
//
// libjpeg errors leave the decoding call by longjmp to a recovery point inside this unit;
// they are logged as "JPEG error: %s" to the messenger given at creation. After an error the
// decompressor is gone (isOpen() false) until start or restart succeeds.
#include <cstdint>
#include <cstdio>
#include <memory>

class cMessenger;

class JpegScanReader {
public:
    JpegScanReader();
    ~JpegScanReader();
    JpegScanReader(const JpegScanReader&) = delete;
    JpegScanReader& operator=(const JpegScanReader&) = delete;

    // Creates the decompressor over the stream, keeps the ICC markers, reads the header and
    // starts decompression (1- and 3-component 8-bit streams only). The stream stays the
    // caller's and must outlive the reader.
    bool start(std::FILE* stream, cMessenger* messenger);
    // Rewinds the stream and starts again.
    bool restart();
    // Reads the next output row (width x components bytes) into row.
    bool readRow(uint8_t* row);
    // Ends decoding now; the reader can be started again.
    void abort();

    bool isOpen() const;
    int outputRow() const;
    int width() const;
    int height() const;
    int components() const;
    int precision() const;
    // The stream's ICC profile, read at start (none when there is none or it is malformed).
    const uint8_t* iccProfile() const;
    unsigned int iccProfileLength() const;

    struct Job;

private:
    std::unique_ptr<Job> job_;
};
