#pragma once
// What the three memory buffers share: the logger, the block's address and size, the use
// count with its available event (signalled while nobody uses the block), and the trace
// entries, each handed to the logger as the one argument of the framework's "%s" entry.
#include <atomic>
#include <cstdarg>

#include "messaging/ZRef.h"
#include "messaging/iLogger.h"
#include "messaging/iMemoryBuffer.h"

class QvkBufferBase : public iMemoryBuffer {
public:
    static constexpr uint32_t kAvailableWaitMs = 600000;

    explicit QvkBufferBase(iLogger* logger, const char* source) : fLogger(logger), fSource(source) {}

    uint8_t* GetData() override { return fData; }
    const uint8_t* GetData() const override { return fData; }
    uint32_t GetSize() const override { return fSize; }
    platform::Event* GetAvailableEvent() override { return &fAvailable; }

    // How long a release waits for the last user (shortened by tests).
    void SetAvailableWaitMs(uint32_t ms) { fWaitMs = ms; }

protected:
    void Trace(int32_t level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void TraceError(int32_t level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void TraceWarning(int32_t level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void TraceId(bool error, int32_t level, int line, uint32_t id);
    // The use count: the texts differ per buffer kind.
    int32_t CountLock(const char* holder, const char* firstText, int firstLine, int countLine);
    int32_t CountUnlock(const char* holder, const char* lastText, int countLine, int lastLine);
    // Takes back one reference a Lock took for its use; false when no use holds one.
    bool TakeLockRef();
    // Waits for the last user; false after the time-out.
    bool WaitAvailable() { return fAvailable.wait(fWaitMs); }

    ZRef<iLogger> fLogger;
    const char* fSource;
    uint8_t* fData = nullptr;
    uint32_t fSize = 0;
    std::atomic<int32_t> fLockCount{0};
    std::atomic<int32_t> fLockRefs{0};
    platform::Event fAvailable{true, true};
    uint32_t fWaitMs = kAvailableWaitMs;

private:
    enum class Kind { Note, Warning, Error };
    void TraceV(Kind kind, int32_t level, int line, const char* format, va_list args);
};
