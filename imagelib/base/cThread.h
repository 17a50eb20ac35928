#pragma once
// Worker-thread object: runs one function on a new thread, lets the owner ask it to stop through
// a stop flag the function polls, and waits a bounded time for it to finish.
//
// Threads stop cooperatively. A thread that does not stop within the wait is never killed: it is
// logged and left to finish on its own, detached, with its state (body) kept alive by shared
// ownership. Work that may outlive its cThread should use the StopToken form of start() and hold
// its own data by shared ownership; the (function, argument) form requires the argument to stay
// valid until the function returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>

class cThread {
    struct Body;

public:
    using Function = int32_t (*)(void* argument);

    // What a work function polls; it stays valid after the cThread is gone.
    class StopToken {
    public:
        bool stopRequested() const;

    private:
        friend class cThread;
        explicit StopToken(std::shared_ptr<Body> body) : body_(std::move(body)) {}
        std::shared_ptr<Body> body_;
    };

    using Work = std::function<int32_t(const StopToken&)>;
    using LogFunction = std::function<void(const std::string& line)>;

    static constexpr uint32_t kDefaultStackSize = 0x100000;
    static constexpr uint32_t kStopPollMs = 50;
    static constexpr uint32_t kStopPolls = 100;

    cThread();
    // From another thread: stops the thread (bounded wait). From the worker itself: requests the
    // stop and lets the routine release the body when the function returns.
    ~cThread();
    cThread(const cThread&) = delete;
    cThread& operator=(const cThread&) = delete;

    // Starts `function(argument)` on a new thread with the given stack size (1 MB when 0).
    // False when the thread cannot be created, or when a thread of this object is still running.
    // A thread started suspended is made at once but calls its function only after resume()
    // (or, without calling it, ends when stopped first while its own stop flag is in use).
    bool start(Function function, void* argument, uint32_t stackSize = 0, bool suspended = false);
    bool start(Work work, uint32_t stackSize = 0, bool suspended = false);

    // Lets a suspended thread go on and clears its suspended mark; nothing for one that is not.
    void resume();
    // True while the thread is held suspended.
    bool isSuspended() const;

    // Makes the thread poll an outside flag (e.g. one shared by a group of threads) instead of
    // its own; null returns to the own flag. The flag is kept alive as long as the thread needs it.
    void setStopFlag(std::shared_ptr<std::atomic<bool>> flag);
    // The current value of the stop flag in use.
    bool stopRequested() const;
    StopToken stopToken() const { return StopToken(body_); }

    // Sets the stop flag in use and waits up to kStopPolls x kStopPollMs for the function to
    // return. True when it has ended (or was not running). When it has not, the thread is logged
    // and left to finish; this object is then idle and may be started again. Called on the
    // worker itself, it only requests the stop (the function must return) and gives false.
    bool stop();
    // Gives up on a running thread at once: requests the stop, logs, and leaves it to finish.
    void terminate();

    // True while the started function has not returned.
    bool isRunning() const;
    // True when called on the thread this object started.
    bool isCurrent() const;
    // Raises (delta > 0) or lowers (delta < 0) the thread's scheduling priority. Advisory:
    // raising usually needs a privilege, so false is an expected answer.
    bool adjustPriority(int delta);
    // Suspends the calling thread.
    static void sleep(uint32_t milliseconds);

    // Kernel id of the last started thread (0 before the first start).
    uint32_t threadId() const;
    // Result of the function of the last thread that finished.
    int32_t exitCode() const;

    // The bounded wait of stop(); callers with other waits (and tests) may change it.
    void setStopWait(uint32_t pollMs, uint32_t polls);
    // Where the "left to finish" line goes; standard error when unset.
    void setLogFunction(LogFunction log) { log_ = std::move(log); }

private:
    static void* routine(void* argument);
    static void waitWhileSuspended(Body& body);
    void joinFinished();
    void abandon(const char* why);
    void log(const std::string& line) const;

    std::shared_ptr<Body> body_;
    pthread_t handle_{};
    bool hasHandle_ = false;
    uint32_t stopPollMs_ = kStopPollMs;
    uint32_t stopPolls_ = kStopPolls;
    LogFunction log_;
};
