#include "messaging/QvkBufferBase.h"

#include "messaging/FormatString.h"

void QvkBufferBase::TraceV(Kind kind, int32_t level, int line, const char* format, va_list args)
{
    // The level test first: most entries are above the logger's level.
    if (!fLogger || level > fLogger->GetLevel())
        return;
    const std::string text = FormatStringV(format, args);
    switch (kind) {
    case Kind::Note: fLogger->Log(&QvkMessagingStrings(), level, kQvkMsgText, fSource, line, text.c_str()); break;
    case Kind::Warning: fLogger->LogWarning(&QvkMessagingStrings(), level, kQvkMsgText, fSource, line, text.c_str()); break;
    case Kind::Error: fLogger->LogError(&QvkMessagingStrings(), level, kQvkMsgText, fSource, line, text.c_str()); break;
    }
}

void QvkBufferBase::TraceWarning(int32_t level, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceV(Kind::Warning, level, line, format, args);
    va_end(args);
}

void QvkBufferBase::Trace(int32_t level, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceV(Kind::Note, level, line, format, args);
    va_end(args);
}

void QvkBufferBase::TraceError(int32_t level, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceV(Kind::Error, level, line, format, args);
    va_end(args);
}

void QvkBufferBase::TraceId(bool error, int32_t level, int line, uint32_t id)
{
    if (!fLogger)
        return;
    if (error)
        fLogger->LogError(&QvkMessagingStrings(), level, id, fSource, line);
    else
        fLogger->Log(&QvkMessagingStrings(), level, id, fSource, line);
}

int32_t QvkBufferBase::CountLock(const char* holder, const char* firstText, int firstLine, int countLine)
{
    const char* name = holder ? holder : "Unknown";
    // The user holds a counted buffer until its Unlock. A buffer that no reference holds
    // (count 0) belongs to its owner as a plain object: a Lock takes no count of it, so its
    // last Unlock cannot end it under its owner.
    if (GetRefCount() > 0) {
        ZAtomicIncrement(&fRefCount);
        ++fLockRefs;
    }
    if (fLockCount.load() == 0) {
        Trace(1, firstLine, firstText, static_cast<void*>(fData), name);
        fAvailable.reset();
    }
    const int32_t count = ++fLockCount;
    Trace(1, countLine, "Buffer (%p) Lock count: %d by %s", static_cast<void*>(fData), count, name);
    return kBufferOk;
}

int32_t QvkBufferBase::CountUnlock(const char* holder, const char* lastText, int countLine, int lastLine)
{
    const char* name = holder ? holder : "Unknown";
    const int32_t count = --fLockCount;
    Trace(1, countLine, "Buffer (%p) Lock count: %d by %s", static_cast<void*>(fData), count, name);
    // Whether this use holds a reference is settled before the event: once it is set, the owner
    // of a buffer that no reference holds may end it, so nothing of it is read afterwards. An
    // Unlock without its Lock drops no reference it never took.
    const bool heldByUse = TakeLockRef();
    if (count == 0) {
        Trace(1, lastLine, lastText, static_cast<void*>(fData));
        fAvailable.set();
    }
    // A use that holds a reference keeps the buffer alive up to here; the drop may end it.
    if (heldByUse && ZAtomicDecrement(&fRefCount))
        delete this;
    return kBufferOk;
}

bool QvkBufferBase::TakeLockRef()
{
    int32_t refs = fLockRefs.load();
    while (refs > 0 && !fLockRefs.compare_exchange_weak(refs, refs - 1)) {
    }
    return refs > 0;
}
