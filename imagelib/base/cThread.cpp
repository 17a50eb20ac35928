#include "base/cThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Thread.h"

// Shared by the owner and the worker thread; the worker keeps its own reference, so a body
// outlives an owner that gave up waiting.
struct cThread::Body {
    std::atomic<uint32_t> threadId{0};
    Work work;
    std::atomic<bool> running{false};
    std::atomic<bool> ownStop{false};
    std::atomic<std::atomic<bool>*> stopFlag{nullptr}; // &ownStop or an outside flag
    // Every outside flag ever set stays alive here: the worker may still hold its address.
    std::vector<std::shared_ptr<std::atomic<bool>>> outsideFlags;
    std::shared_ptr<std::atomic<bool>> outside;
    std::atomic<int32_t> exitCode{0};
    std::mutex mutex;
    std::condition_variable finished;
    bool suspended = false; // under `mutex`
    std::condition_variable resumed;

    Body() { stopFlag = &ownStop; }
    void useOutsideFlag(std::shared_ptr<std::atomic<bool>> flag)
    {
        if (!flag) {
            outside.reset();
            stopFlag = &ownStop;
            return;
        }
        outsideFlags.push_back(flag);
        outside = flag;
        stopFlag = flag.get();
    }
};

bool cThread::StopToken::stopRequested() const
{
    return body_ && body_->stopFlag.load()->load();
}

cThread::cThread() : body_(std::make_shared<Body>()) {}

cThread::~cThread()
{
    if (isCurrent()) {
        // Destroyed by its own work function: the routine's reference keeps the body until the
        // function returns; nobody is left to join the thread.
        body_->ownStop = true;
        if (hasHandle_)
            pthread_detach(handle_);
        hasHandle_ = false;
        return;
    }
    if (body_->running)
        stop();
    joinFinished();
}

void* cThread::routine(void* argument)
{
    auto* handed = static_cast<std::shared_ptr<Body>*>(argument);
    std::shared_ptr<Body> body = std::move(*handed);
    delete handed;

    body->threadId = static_cast<uint32_t>(gettid());
    body->threadId.notify_all();
    body->running = true;
    waitWhileSuspended(*body);
    if (!body->ownStop) {
        int32_t result = -1;
        try {
            result = body->work(StopToken(body));
        } catch (...) {
            // An exception must not end the process from a worker thread.
            result = -1;
        }
        body->exitCode = result;
    }
    body->work = nullptr; // releases what the work captured, on this thread
    {
        std::lock_guard lock(body->mutex);
        body->running = false;
    }
    body->finished.notify_all();
    return nullptr;
}

void cThread::waitWhileSuspended(Body& body)
{
    std::unique_lock lock(body.mutex);
    // An outside stop flag is set without a notice; it is looked at every poll period.
    while (body.suspended && !body.stopFlag.load()->load())
        body.resumed.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    body.suspended = false;
}

bool cThread::start(Function function, void* argument, uint32_t stackSize, bool suspended)
{
    if (!function)
        return false;
    return start([function, argument](const StopToken&) { return function(argument); }, stackSize, suspended);
}

bool cThread::start(Work work, uint32_t stackSize, bool suspended)
{
    if (!work || body_->running)
        return false; // one thread per object at a time
    joinFinished();
    body_->work = std::move(work);
    body_->ownStop = false;
    body_->threadId = 0;
    body_->exitCode = 0;
    body_->running = true;
    {
        std::lock_guard lock(body_->mutex);
        body_->suspended = suspended;
    }

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        body_->running = false;
        return false;
    }
    const size_t stack = std::max<size_t>(stackSize ? stackSize : kDefaultStackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
    pthread_attr_setstacksize(&attr, stack);
    auto* handed = new std::shared_ptr<Body>(body_);
    const int rc = platform::CreateThread(&handle_, &attr, &cThread::routine, handed);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete handed;
        body_->running = false;
        std::lock_guard lock(body_->mutex);
        body_->suspended = false;
        return false;
    }
    hasHandle_ = true;
    // The routine publishes its id first, so the id is known (and isCurrent works) on return.
    body_->threadId.wait(0);
    return true;
}

void cThread::resume()
{
    {
        std::lock_guard lock(body_->mutex);
        if (!body_->suspended)
            return;
        body_->suspended = false;
    }
    body_->resumed.notify_all();
}

bool cThread::isSuspended() const
{
    std::lock_guard lock(body_->mutex);
    return body_->suspended && body_->running;
}

void cThread::setStopFlag(std::shared_ptr<std::atomic<bool>> flag)
{
    body_->useOutsideFlag(std::move(flag));
}

bool cThread::stopRequested() const
{
    return body_->stopFlag.load()->load();
}

bool cThread::stop()
{
    Body& body = *body_;
    if (!body.running) {
        joinFinished();
        return true;
    }
    if (isCurrent()) {
        // The thread cannot end itself here; its function returns once it sees the flag.
        body.ownStop = true;
        body.stopFlag.load()->store(true);
        return false;
    }
    body.stopFlag.load()->store(true);
    body.resumed.notify_all(); // a suspended thread sees the stop now
    {
        std::unique_lock lock(body.mutex);
        body.finished.wait_for(lock, std::chrono::milliseconds(uint64_t(stopPollMs_) * stopPolls_),
                               [&body] { return !body.running; });
    }
    if (!body.running) {
        joinFinished();
        return true;
    }
    abandon(("did not stop within " + std::to_string(uint64_t(stopPollMs_) * stopPolls_) + " ms").c_str());
    return false;
}

void cThread::terminate()
{
    if (!body_->running)
        return;
    if (isCurrent()) {
        stop();
        return;
    }
    abandon("was given up");
}

void cThread::abandon(const char* why)
{
    body_->stopFlag.load()->store(true);
    body_->resumed.notify_all();
    log("cThread: thread " + std::to_string(body_->threadId.load()) + " " + why +
        "; it is left to finish on its own");
    if (hasHandle_)
        pthread_detach(handle_);
    hasHandle_ = false;
    // The worker keeps the old body; this object starts afresh, keeping its outside flag.
    auto fresh = std::make_shared<Body>();
    fresh->useOutsideFlag(body_->outside);
    body_ = std::move(fresh);
}

void cThread::joinFinished()
{
    if (!hasHandle_)
        return;
    pthread_join(handle_, nullptr);
    hasHandle_ = false;
}

bool cThread::isRunning() const
{
    return body_->running && hasHandle_;
}

bool cThread::isCurrent() const
{
    const uint32_t id = body_->threadId;
    return id != 0 && body_->running && id == static_cast<uint32_t>(gettid());
}

bool cThread::adjustPriority(int delta)
{
    const uint32_t id = body_->threadId;
    if (id == 0 || !body_->running)
        return false;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id);
    if (nice == -1 && errno != 0)
        return false;
    // A higher priority is a lower nice value.
    const int wanted = std::clamp(nice - delta, -20, 19);
    return setpriority(PRIO_PROCESS, id, wanted) == 0;
}

void cThread::sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t cThread::threadId() const
{
    return body_->threadId;
}

int32_t cThread::exitCode() const
{
    return body_->exitCode;
}

void cThread::setStopWait(uint32_t pollMs, uint32_t polls)
{
    stopPollMs_ = pollMs;
    stopPolls_ = polls;
}

void cThread::log(const std::string& line) const
{
    if (log_) {
        log_(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}
