/*
 * Pairs a recursive mutex with an owner id and a depth, both written only while the mutex is held,
 * so lockCount and isLocked answer without taking it.
 */
#include "classifier/fenwar/Mutex.h"

#include "classifier/fenwar/NeverDestroyed.h"

namespace Fenwar {

Mutex::~Mutex() = default;

void Mutex::lock()
{
    mutex.lock();
    owner.store(std::this_thread::get_id());
    ++depth;
}

bool Mutex::try_lock()
{
    if (!mutex.try_lock())
        return false;
    owner.store(std::this_thread::get_id());
    ++depth;
    return true;
}

void Mutex::unlock()
{
    // The owner is cleared before the release; done afterwards, the store could wipe out the id of
    // a thread that had just taken the lock.
    if (--depth == 0)
        owner.store(std::thread::id());
    mutex.unlock();
}

int Mutex::lockCount() const
{
    // depth is only changed by the holder, so the holder reads it safely.
    return owner.load() == std::this_thread::get_id() ? depth : 0;
}

bool Mutex::isLocked() const
{
    return owner.load() != std::thread::id();
}

MutexFactory::~MutexFactory() = default;

MutexFactory& MutexFactory::instance()
{
    static NeverDestroyed<MutexFactory> factory;
    return factory.get();
}

std::unique_ptr<Mutex> MutexFactory::create()
{
    return std::make_unique<Mutex>();
}

} // namespace Fenwar
