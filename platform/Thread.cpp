#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Room for the crash handler and for whatever handler the signal goes on to (a sanitizer's).
constexpr size_t kCrashStackBytes = 64 * 1024;
// How far below a thread's stack, past its guard region, a fault still counts as an overflow
// of it: a frame of up to this size may step over the guard.
constexpr uintptr_t kOverflowReach = 64 * 1024;
constexpr uint64_t kRecordMark = 0x6C75637374616B31ull;

// Kept at the foot of each alternate stack of ours, where the handler finds it through
// sigaltstack alone: no thread-local storage, which a module loaded late may allocate on first
// use, and no lock.
struct StackRecord {
    uint64_t mark = 0; // kRecordMark mixed with the record's own address
    uintptr_t low = 0; // the lowest address that counts as the thread's stack, its reach below included
    uintptr_t high = 0; // one past its highest
};

uint64_t markAt(const void* at)
{
    return kRecordMark ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(at));
}

// The record of the calling thread's alternate stack, when that stack is one of ours. A stack
// someone else gave the thread is only read within its own bounds.
bool readRecord(StackRecord& record) noexcept
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) || !current.ss_sp ||
        current.ss_size < sizeof record)
        return false;
    std::memcpy(&record, current.ss_sp, sizeof record);
    return record.mark == markAt(current.ss_sp);
}

// Where the calling thread's stack lies; nothing is known when the system cannot say.
void measureStack(StackRecord& record)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* lowest = nullptr;
    size_t size = 0;
    size_t guard = 0;
    const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0 && lowest && size > 0;
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    if (!known)
        return;
    const auto low = reinterpret_cast<uintptr_t>(lowest);
    const uintptr_t reach = std::min<uintptr_t>(low, guard + kOverflowReach);
    record.low = low - reach;
    record.high = low + size;
}

size_t pageSize()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* startUnderCrashStack(void* handed)
{
    const Start start = *static_cast<Start*>(handed);
    delete static_cast<Start*>(handed);
    CrashStack stack;
    return start.routine(start.argument);
}

} // namespace

CrashStack::CrashStack()
{
    StackRecord record;
    if (readRecord(record))
        return; // an outer one serves this thread
    const size_t page = pageSize();
    // At least what the sanitizers give a thread for their own handlers.
    const long least = sysconf(_SC_SIGSTKSZ);
    size_t usable = std::max(kCrashStackBytes, least > 0 ? 4 * static_cast<size_t>(least) : size_t{0});
    usable = (usable + page - 1) / page * page;
    // A page below the stack is kept inaccessible: a handler that overruns it faults rather than
    // writing over other memory.
    const size_t size = usable + page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    mprotect(mapping, page, PROT_NONE);
    void* foot = static_cast<char*>(mapping) + page;
    measureStack(record);
    record.mark = markAt(foot);
    std::memcpy(foot, &record, sizeof record);

    stack_t ours{};
    ours.ss_sp = foot;
    ours.ss_size = usable;
    if (sigaltstack(&ours, &previous_) != 0) {
        munmap(mapping, size);
        return;
    }
    mapping_ = mapping;
    mappingSize_ = size;
}

CrashStack::~CrashStack()
{
    if (!mapping_)
        return;
    void* foot = static_cast<char*>(mapping_) + pageSize();
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0)
        return; // the memory stays: it may still be the thread's alternate stack
    if (current.ss_sp == foot && !(current.ss_flags & SS_DISABLE)) {
        if (current.ss_flags & SS_ONSTACK)
            return; // a handler runs on it
        // It stops being the alternate stack before its memory goes.
        stack_t back{};
        if (previous_.ss_flags & SS_DISABLE) {
            back.ss_flags = SS_DISABLE;
        } else {
            back.ss_sp = previous_.ss_sp;
            back.ss_size = previous_.ss_size;
        }
        if (sigaltstack(&back, nullptr) != 0) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            if (sigaltstack(&off, nullptr) != 0)
                return;
        }
    }
    munmap(mapping_, mappingSize_);
}

bool IsStackOverflow(const void* address) noexcept
{
    StackRecord record;
    if (!readRecord(record))
        return false;
    const auto at = reinterpret_cast<uintptr_t>(address);
    return record.low < record.high && at >= record.low && at < record.high;
}

int CreateThread(pthread_t* handle, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument)
{
    auto* start = new (std::nothrow) Start{routine, argument};
    if (!start)
        return EAGAIN;
    const int rc = pthread_create(handle, attributes, &startUnderCrashStack, start);
    if (rc != 0)
        delete start;
    return rc;
}

} // namespace platform
