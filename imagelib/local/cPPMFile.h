#pragma once
// The small reader of binary PPM images (P6, 8-bit samples) behind PPM items of a local slide:
// the header is read once, then rows are read on demand by seeking, so an image of any size
// needs no more memory than one band. Failures leave their text in message().
#include <cstdint>
#include <string>

class cPPMFile {
public:
    cPPMFile() = default;
    ~cPPMFile();
    cPPMFile(const cPPMFile&) = delete;
    cPPMFile& operator=(const cPPMFile&) = delete;

    // Opens and checks the file; any failure closes it again.
    bool readPPM(const char* path);
    // Reads row `row` (width x 3 bytes) into buffer; the file stays open on failure.
    bool readPPMRow(uint8_t* buffer, int row);
    void close();

    int width() const { return width_; }
    int height() const { return height_; }
    int maxValue() const { return maxValue_; }
    int64_t dataOffset() const { return dataOffset_; }
    float fileSize() const { return fileSize_; }
    const char* message() const { return message_.c_str(); }

private:
    bool fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    int fd_ = -1;
    int width_ = 0;
    int height_ = 0;
    int maxValue_ = 0;
    int64_t dataOffset_ = 0;
    float fileSize_ = 0.0f;
    std::string message_;
};
