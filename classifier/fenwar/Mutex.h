#pragma once
// The classifier's lock object: a recursive mutex, since the filter that holds the classifier
// runs on the host's threads. It meets the standard's Lockable requirements, so std::lock_guard
// and std::unique_lock take it.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace Fenwar {

class Mutex {
public:
    Mutex() = default;
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    virtual void lock();
    virtual void unlock();
    virtual bool try_lock();
    // How often the calling thread holds the lock (0 when it does not).
    virtual int lockCount() const;
    // Whether any thread holds it.
    virtual bool isLocked() const;

private:
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

class MutexFactory {
public:
    virtual ~MutexFactory();
    // The process-wide factory, made on first use and never destroyed.
    static MutexFactory& instance();
    virtual std::unique_ptr<Mutex> create();
};

} // namespace Fenwar
