// Starting a run on the caller's thread or on a processing thread of its own, and stopping it.
// A stop is cooperative: the run sees the stop flag at its next view boundary. A run that does
// not end within the stop time-out is left to finish by itself (no thread is ever killed); its
// plug-ins stay loaded and the proxy waits for it before it goes away.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "platform/Numbers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

int cZeltAlgorithmPrx::start()
{
    {
        std::lock_guard lock(runMutex_);
        if (running_) {
            // A run that would not stop is still ending: a second one must not share the
            // plug-ins with it.
            return setLastError(-4008, "Processing thread of the previous run has not ended");
        }
        if (thread_.joinable())
            thread_.join();
        running_ = true;
        runDetached_ = false;
    }
    setState(Zelt_Active);
    clearLastError();
    if (useThread_)
        return initProcessThread();
    {
        std::lock_guard lock(runMutex_);
        runThread_ = std::this_thread::get_id();
    }
    const int result = runProcessing();
    if (endRun())
        delete this;
    return result;
}

int cZeltAlgorithmPrx::initProcessThread()
{
    try {
        std::lock_guard lock(runMutex_);
        thread_ = platform::Thread([this] {
            // One step below the caller, as the owner's interface stays responsive.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 1);
            processThread();
            if (endRun())
                delete this;
        });
        runThread_ = thread_.get_id();
        return 0;
    } catch (const std::system_error& error) {
        const std::string text = platform::cFormat("%s. Error code:%d", "CreateThread failed", error.code().value());
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, text.c_str());
        setLastError(-4008, text.c_str());
        (void)endRun();
        setState(Zelt_Idle);
        return -4008;
    } catch (...) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Exception in initProcessThread");
        setLastError(-4001, "Exception in initProcessThread");
        (void)endRun();
        setState(Zelt_Idle);
        return -4001;
    }
}

int cZeltAlgorithmPrx::processThread()
{
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "-------------------------");
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Starting Algorithm Thread");
    const int result = runProcessing();
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "------------------------");
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Ending Algorithm Thread");
    return result;
}

bool cZeltAlgorithmPrx::endRun()
{
    std::lock_guard lock(runMutex_);
    running_ = false;
    runThread_ = {};
    // A stop asked of this run is over with it, also one asked from inside the run (an owner's
    // handler) or one that timed out: the next run starts without it.
    runDetached_ = false;
    stopRequested_ = 0;
    runEnded_.notify_all();
    return deleteAtRunEnd_;
}

bool cZeltAlgorithmPrx::releaseWhenRunEnds()
{
    std::lock_guard lock(runMutex_);
    if (!running_)
        return false;
    ownerDetached_ = true;
    stopRequested_ = 1;
    deleteAtRunEnd_ = true;
    runDetached_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.detach();
    return true;
}

bool cZeltAlgorithmPrx::isRunning() const
{
    std::lock_guard lock(runMutex_);
    return running_;
}

bool cZeltAlgorithmPrx::isRunThread() const
{
    std::lock_guard lock(runMutex_);
    return running_ && runThread_ == std::this_thread::get_id();
}

bool cZeltAlgorithmPrx::waitForRunEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(runMutex_);
    if (timeout == std::chrono::milliseconds::max()) {
        runEnded_.wait(lock, [this] { return !running_; });
        return true;
    }
    return runEnded_.wait_for(lock, timeout, [this] { return !running_; });
}

int cZeltAlgorithmPrx::terminateProcessThread(std::chrono::milliseconds wait)
{
    std::unique_lock lock(runMutex_);
    if (running_ && runThread_ == std::this_thread::get_id()) {
        // Asked from inside the run (a handler of its own): it stops at its next view boundary.
        stopRequested_ = 1;
        return 0;
    }
    if (running_) {
        stopRequested_ = 1;
        if (!runEnded_.wait_for(lock, wait, [this] { return !running_; })) {
            lock.unlock();
            callMessageCallback(ZELT_SEVERITY_INFO, 2, "Zelt : terminating algorithm thread.");
            lock.lock();
            if (running_) {
                // It is left to end by itself; the stop stays raised until it has.
                runDetached_ = true;
                if (thread_.joinable())
                    thread_.detach();
                setState(Zelt_Idle);
                return 0;
            }
        }
    }
    if (thread_.joinable())
        thread_.join();
    stopRequested_ = 0;
    setState(Zelt_Idle);
    return 0;
}
