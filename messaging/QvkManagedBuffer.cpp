/*
 * Keeps one mapped region for the process and carves buffers out of it. LayDownHeap must have
 * succeeded before Allocate can find a block; Allocate splits a free block, and Deallocate marks
 * it free and joins it with free neighbours. The chain is shared by all buffers and changed under
 * the heap lock, while the data pointer and size of a buffer are set with its own lock held as
 * well. Lock and Unlock count users, and Deallocate waits for them before it takes the block away.
 */
#include "messaging/QvkManagedBuffer.h"

#include <cstring>
#include <sys/mman.h>

namespace {

// Zero cannot mark a missing link, because the first header sits at offset 0.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr char kGuard[4] = {'H', 'E', 'A', 'P'};

// The process-wide heap: its region, the offset of the first header, and its lock.
uint8_t* sHeapBase = nullptr;
uint32_t sHeapBytes = 0;
uint32_t sHeapHead = kNone;
QvkLockable sHeapLock(100);

// Field access by offset; headers may start at any byte.
uint32_t Read32(uint32_t at)
{
    // Copied by bytes: a 5-byte block at offset 0 puts the next header at 33, where a direct
    // 32-bit access would be misaligned.
    uint32_t v;
    std::memcpy(&v, sHeapBase + at, 4);
    return v;
}

void Write32(uint32_t at, uint32_t v)
{
    std::memcpy(sHeapBase + at, &v, 4);
}

// Accessors over a block's offset: guard at 0, allocated flag at 4, next at 8, previous at 12,
// size at 16, data from 20. Size counts the data alone, so a block spans its size plus 28 bytes.
struct Header {
    static uint32_t Next(uint32_t h) { return Read32(h + 8); }
    static uint32_t Prev(uint32_t h) { return Read32(h + 12); }
    static uint32_t Size(uint32_t h) { return Read32(h + 16); }
    static bool Allocated(uint32_t h) { return sHeapBase[h + 4] == 1; }
    static void SetNext(uint32_t h, uint32_t v) { Write32(h + 8, v); }
    static void SetPrev(uint32_t h, uint32_t v) { Write32(h + 12, v); }
    static void SetSize(uint32_t h, uint32_t v) { Write32(h + 16, v); }
    static void SetAllocated(uint32_t h, bool a) { sHeapBase[h + 4] = a ? 1 : 0; }
    static bool GuardOk(uint32_t at) { return std::memcmp(sHeapBase + at, kGuard, 4) == 0; }
    static void Init(uint32_t h, uint32_t next, uint32_t prev, uint32_t size)
    {
        std::memcpy(sHeapBase + h, kGuard, 4);
        SetAllocated(h, false);
        SetNext(h, next);
        SetPrev(h, prev);
        SetSize(h, size);
        WriteFooter(h);
    }
    // The footer at the block's data end names the block.
    static void WriteFooter(uint32_t h)
    {
        // The place follows from the stored size, so the size must be set first, and a changed
        // size needs a new footer.
        const uint32_t footer = h + QvkManagedBuffer::kHeaderBytes + Size(h);
        std::memcpy(sHeapBase + footer, kGuard, 4);
        Write32(footer + 4, h);
    }
    // A block whose frame lies inside the region.
    static bool InRegion(uint32_t h)
    {
        // The sums are 64-bit so that a damaged size cannot wrap round and pass. The first bound
        // must hold before Size may read the header. In a region of 1000 bytes, a block at 128 of
        // size 844 ends at 128 + 28 + 844 = 1000 and just fits.
        return h != kNone && uint64_t(h) + QvkManagedBuffer::kOverhead <= sHeapBytes &&
               uint64_t(h) + QvkManagedBuffer::kOverhead + Size(h) <= sHeapBytes;
    }
};

void* Address(uint32_t offset)
{
    return offset == kNone ? nullptr : sHeapBase + offset;
}

// Takes the buffer lock, then the heap lock. Allocate and Deallocate both use it, since taking the
// two in opposite orders could leave two threads waiting for each other.
class BothLocks {
public:
    explicit BothLocks(QvkLockable& buffer) : fBuffer(buffer)
    {
        fBuffer.Lock();
        sHeapLock.Lock();
    }
    ~BothLocks()
    {
        sHeapLock.Unlock();
        fBuffer.Unlock();
    }
    BothLocks(const BothLocks&) = delete;
    BothLocks& operator=(const BothLocks&) = delete;

private:
    QvkLockable& fBuffer;
};

} // namespace

bool QvkManagedBuffer::LayDownHeap(uint32_t bytes)
{
    QvkLockGuard guard(sHeapLock);
    if (sHeapBase)
        ::munmap(sHeapBase, sHeapBytes);
    sHeapBase = nullptr;
    sHeapBytes = 0;
    sHeapHead = kNone;
    // The old heap is already gone here, so a false result leaves no heap at all, and Allocate
    // refuses until a later call succeeds.
    if (bytes < kOverhead)
        return false;
    void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return false;
    sHeapBase = static_cast<uint8_t*>(region);
    sHeapBytes = bytes;
    sHeapHead = 0;
    Header::Init(0, kNone, kNone, bytes - kOverhead);
    return true;
}

QvkManagedBuffer::~QvkManagedBuffer()
{
    Deallocate();
}

uint8_t* QvkManagedBuffer::GetData()
{
    QvkLockGuard guard(this);
    return fData;
}

const uint8_t* QvkManagedBuffer::GetData() const
{
    return const_cast<QvkManagedBuffer*>(this)->GetData();
}

uint32_t QvkManagedBuffer::GetSize() const
{
    auto* self = const_cast<QvkManagedBuffer*>(this);
    QvkLockGuard guard(self);
    return fSize;
}

int32_t QvkManagedBuffer::Allocate(const uint32_t& size)
{
    BothLocks locks(*this);
    try {
        const uint32_t n = size;
        uint32_t chosen = kNone;
        // The sum is tested in 64 bits: a request of 0xFFFFFFF0 plus 28 would wrap to 12 in 32
        // bits and match a small block.
        if (uint64_t(n) + kOverhead <= 0xFFFFFFFFu && sHeapBase)
            for (uint32_t h = sHeapHead; h != kNone; h = Header::Next(h))
                if (!Header::Allocated(h) && Header::Size(h) >= n + kOverhead) {
                    chosen = h;
                    break;
                }
        if (chosen == kNone) {
            TraceWarning(1, 127, "Unable to find a memory block large enough.  Size requested: %d", static_cast<int>(n));
            return kBufferRefused;
        }
        // Split: the rest of the block becomes a free block right after the new data area.
        const uint32_t rest = chosen + n + kOverhead;
        const uint32_t after = Header::Next(chosen);
        // For 100 bytes from a fresh heap of 1000 (one block of size 972), the remainder starts at
        // 0 + 100 + 28 = 128 with size 972 - 128 = 844. This must run before the chosen block's
        // size is overwritten below.
        Header::Init(rest, after, chosen, Header::Size(chosen) - n - kOverhead);
        if (after != kNone)
            Header::SetPrev(after, rest);
        Header::SetAllocated(chosen, true);
        Header::SetNext(chosen, rest);
        Header::SetSize(chosen, n);
        Header::WriteFooter(chosen);

        fData = sHeapBase + chosen + kHeaderBytes;
        fSize = n;
        Trace(1, 180, "Buffer (%p) allocated.  Size %d", static_cast<void*>(fData), static_cast<int>(n));
        if (fLogger && fLogger->GetLevel() == 2)
            InternalDumpHeapHeaders();
        return kBufferOk;
    } catch (...) {
        TraceId(true, 0, 189, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

// Checks the size, waits for users with neither lock held, then checks again under both. Unlock
// needs the buffer lock, so waiting with it held would keep the last user from leaving.
int32_t QvkManagedBuffer::Deallocate()
{
    {
        QvkLockGuard guard(this);
        if (fSize == 0)
            return kBufferOk;
        if (!fData) {
            TraceError(0, 217, "Attempting to deallocate a NULL pointer");
            return kBufferNullData;
        }
    }
    // As the other buffers do: the block is not released under its users.
    if (!WaitAvailable()) {
        TraceError(0, __LINE__, "Buffer (%p) - available event is not signaled after 10 mins", static_cast<void*>(fData));
        return kBufferStillInUse;
    }
    BothLocks locks(*this);
    try {
        // Another thread may have released the block during the wait.
        if (fSize == 0)
            return kBufferOk;
        uint32_t block = kNone;
        if (sHeapBase)
            for (uint32_t h = sHeapHead; h != kNone && Header::InRegion(h); h = Header::Next(h))
                if (sHeapBase + h + kHeaderBytes == fData) {
                    block = h;
                    break;
                }
        if (block == kNone) {
            TraceError(0, 250, "Unable to locate pointer (%p) in heap", static_cast<void*>(fData));
            return kBufferFailed;
        }
        if (!Header::Allocated(block)) {
            TraceError(0, 235, "Buffer (%p) has already been deallocated.", static_cast<void*>(fData));
            InternalDumpHeapHeaders();
        }
        Header::SetAllocated(block, false);
        Trace(1, 258, "Buffer (%p) deallocated (size: %d)", static_cast<void*>(fData), static_cast<int>(fSize));

        // Merging backwards leaves this neighbour the same, so it is read once. If a free block at
        // 0 of size 100 precedes the freed one at 128 of size 50, the earlier becomes 100 + 50 +
        // 28 = 178, the 28 being the frame between them that turns into data space.
        const uint32_t following = Header::Next(block);
        uint32_t current = block;
        while (Header::Prev(current) != kNone && !Header::Allocated(Header::Prev(current))) {
            const uint32_t earlier = Header::Prev(current);
            if (following != kNone)
                Header::SetPrev(following, earlier);
            Header::SetNext(earlier, following);
            Header::SetSize(earlier, Header::Size(earlier) + Header::Size(current) + kOverhead);
            Header::WriteFooter(earlier);
            current = earlier;
        }
        // Continues from the block that survived the backward merge. The link behind the absorbed
        // block must be turned back to the survivor, or a later backward merge would follow it
        // into the middle of a block.
        while (Header::Next(current) != kNone && !Header::Allocated(Header::Next(current))) {
            const uint32_t absorbed = Header::Next(current);
            const uint32_t beyond = Header::Next(absorbed);
            Header::SetNext(current, beyond);
            if (beyond != kNone)
                Header::SetPrev(beyond, current);
            Header::SetSize(current, Header::Size(current) + Header::Size(absorbed) + kOverhead);
            Header::WriteFooter(current);
        }
        Trace(1, 314, "Dumping heap blocks after deallocation");
        InternalDumpHeapHeaders();
        // Cleared under both locks, so a second call, such as the destructor's, returns at the
        // size check.
        fData = nullptr;
        fSize = 0;
        return kBufferOk;
    } catch (...) {
        TraceId(true, 0, 319, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

int32_t QvkManagedBuffer::Lock(const char* holder)
{
    Trace(1, 333, "Buffer (%p) - Starting lock", static_cast<void*>(fData));
    // Held just while the user is counted; the use itself lasts until the matching Unlock.
    QvkLockGuard guard(this);
    try {
        return CountLock(holder, "Buffer (%p) now in use by %s", 347, 355);
    } catch (...) {
        TraceId(true, 0, 359, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

int32_t QvkManagedBuffer::Unlock(const char* holder)
{
    Trace(1, 373, "Buffer (%p) - Starting unlock", static_cast<void*>(fData));
    // A reference of our own for the call: the one the Lock took is dropped inside, and the
    // buffer may only end once the buffer lock has been left. A buffer no reference holds
    // is its owner's to end, never ours.
    const bool counted = GetRefCount() > 0;
    if (counted)
        ZAtomicIncrement(&fRefCount);
    int32_t result = kBufferOk;
    {
        QvkLockGuard guard(this);
        try {
            result = CountUnlock(holder, "Buffer (%p) available", 387, 392);
        } catch (...) {
            TraceId(true, 0, 399, kQvkMsgUnexpectedException);
            result = kBufferFailed;
        }
    }
    // The result sits in a local variable because no member may be touched after the delete.
    if (counted && ZAtomicDecrement(&fRefCount))
        delete this;
    return result;
}

// Takes no lock itself; Allocate and Deallocate call it with the heap lock held, and another
// caller needs the chain kept still too. A bad guard is logged and the walk goes on, whereas a
// link out of the region ends it. Without a heap it returns kBufferOk.
int32_t QvkManagedBuffer::InternalDumpHeapHeaders()
{
    try {
        int count = 0;
        for (uint32_t h = sHeapHead; h != kNone;) {
            if (!Header::InRegion(h))
                return kBufferFailed; // a link out of the region: nothing more can be read
            if (!Header::GuardOk(h))
                TraceError(0, 605, "Header (%p) corrupted.", Address(h));
            if (!Header::GuardOk(h + kHeaderBytes + Header::Size(h)))
                TraceError(0, 614, "Footer (%p) corrupted.", Address(h));
            Trace(1, 619, "Header (%p) Buffer (%p) Allocated (%d) Next (%p) Prev (%p) Size (%d)", Address(h),
                  Address(h + kHeaderBytes), Header::Allocated(h) ? 1 : 0, Address(Header::Next(h)),
                  Address(Header::Prev(h)), static_cast<int>(Header::Size(h)));
            if (++count > 10000) {
                TraceError(0, 627, "InternalDumpHeapHeaders encountered loop");
                return kBufferFailed;
            }
            h = Header::Next(h);
        }
        return kBufferOk;
    } catch (...) {
        TraceId(true, 0, 635, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}
