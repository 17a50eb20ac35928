#pragma once
// A read handle on a local file that reports sizes above 4 GB and keeps the error number of
// the last failed open or read.
#include "base/cString.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class cFile {
public:
    cFile();
    ~cFile();
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;

    // Closes an open file, then opens an existing file (never creating one) for reading, or
    // for reading and writing when readOnly is false. False keeps the error number.
    bool open(const char* path, bool readOnly = true);
    void close();
    bool isOpen() const;
    // The size in bytes, or -1 when closed.
    double size() const;
    // Reads up to count bytes at the current position: the number read, -1 when closed.
    // A failed read keeps the error number and returns what was read.
    int64_t read(void* buffer, size_t count);
    // errno of the last failed open or read (0 at first); ENOENT (2) for a missing file.
    int32_t lastError() const;
    // The path of the last successful open; empty when closed.
    const cString& path() const;
    // The file descriptor, -1 when closed.
    int descriptor() const;

private:
    struct Body;
    std::unique_ptr<Body> body_;
};
