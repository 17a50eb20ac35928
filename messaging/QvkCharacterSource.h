#pragma once
// Where the XML parser takes its characters from. A source may also show the bytes it has
// left, so that the parser can take a run of text at once instead of byte by byte.
#include <cstddef>
#include <cstdint>

#include "messaging/ZRef.h"
#include "messaging/iLogger.h"

class QvkCharacterSource {
public:
    virtual ~QvkCharacterSource() = default;
    // The next byte, or 0 once the input is exhausted.
    virtual char NextChar() = 0;
    // 1 when the source can be read.
    virtual int32_t IsValid() = 0;
    // The bytes not yet handed out, when the source holds them in memory (else 0 and null);
    // Skip hands out `count` of them at once.
    virtual size_t Remaining(const char** at)
    {
        *at = nullptr;
        return 0;
    }
    virtual void Skip(size_t count) { (void)count; }
};

// A block of bytes in memory, which must outlive the source. A 0 byte in it ends the input.
class QvkBufferSource : public QvkCharacterSource {
public:
    QvkBufferSource(iLogger* logger, const uint8_t* data, uint32_t length)
        : fLogger(logger), fData(data), fCursor(data), fLength(data ? length : 0) {}

    char NextChar() override
    {
        if (fCursor >= fData + fLength)
            return 0;
        return static_cast<char>(*fCursor++);
    }
    int32_t IsValid() override { return fValid; }
    size_t Remaining(const char** at) override
    {
        *at = reinterpret_cast<const char*>(fCursor);
        return static_cast<size_t>(fData + fLength - fCursor);
    }
    void Skip(size_t count) override { fCursor += count; }

private:
    ZRef<iLogger> fLogger;
    int32_t fValid = 1;
    const uint8_t* fData;
    const uint8_t* fCursor;
    uint32_t fLength;
};
