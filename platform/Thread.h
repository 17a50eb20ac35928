#pragma once
// Every thread the program starts starts here, whatever wrapper its owner uses (cThread,
// ZThread, a pool, a pump), so that what each thread needs is set in one place: an alternate
// signal stack, on which the crash handler still writes its line when the thread has overflowed
// its own stack, and the bounds of that stack, which tell such an overflow from another fault.
// Threads that Qt or other libraries make are theirs and get neither.
#include <cstddef>
#include <functional>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

// For its life, gives the calling thread an alternate signal stack that also records where the
// thread's own stack lies; the alternate stack the thread had before comes back at the end.
// Nothing when the thread already runs under one.
class CrashStack {
public:
    CrashStack();
    ~CrashStack();
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

private:
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    stack_t previous_{};
};

// Whether a fault at `address` on the calling thread is an overflow of that thread's stack: the
// address lies in its stack or just below it, within the guard region. False on a thread that
// runs under no CrashStack. Async-signal-safe: the crash handler asks it.
bool IsStackOverflow(const void* address) noexcept;

// std::thread, started under a CrashStack; the same members.
class Thread {
public:
    Thread() noexcept = default;
    template <typename Function, typename... Args>
        requires(!std::is_same_v<std::remove_cvref_t<Function>, Thread>)
    explicit Thread(Function&& function, Args&&... args)
        : thread_([function = std::forward<Function>(function), ... args = std::forward<Args>(args)]() mutable {
              CrashStack stack;
              std::invoke(std::move(function), std::move(args)...);
          })
    {
    }
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&&) noexcept = default;

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void detach() { thread_.detach(); }
    std::thread::id get_id() const noexcept { return thread_.get_id(); }

private:
    std::thread thread_;
};

// pthread_create for the wrappers that set their own attributes (a stack size): `routine` runs
// under a CrashStack. Returns pthread_create's code; EAGAIN when the hand-over cannot be made.
int CreateThread(pthread_t* handle, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument);

} // namespace platform
