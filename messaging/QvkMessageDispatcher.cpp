/*
 * Passes messages between threads through named queues. A name must be registered before Post or
 * Receive accepts it; Post appends to the queue and signals the event of that name, and Receive
 * blocks until there is a message or the name is unregistered. One mutex guards both maps and the
 * fields of the events.
 */
#include "messaging/QvkMessageDispatcher.h"

#include <new>

QvkMessageDispatcher::~QvkMessageDispatcher()
{
    // Newest first, as they would be undone.
    for (auto& [name, queue] : fQueues)
        while (!queue.empty())
            queue.pop_back();
    fQueues.clear();
    fEvents.clear();
}

int32_t QvkMessageDispatcher::Register(const char* name)
{
    try {
        auto event = std::make_shared<Event>();
        std::lock_guard<std::mutex> hold(fLock);
        // A second registration keeps the first event: a receiver already waiting on it
        // still hears later posts, and nothing is left behind.
        fEvents.try_emplace(name ? name : "", std::move(event));
        return kDispatchOk;
    } catch (const std::bad_alloc&) {
        return kDispatchNoEvent;
    }
}

int32_t QvkMessageDispatcher::Unregister(const char* name)
{
    std::lock_guard<std::mutex> hold(fLock);
    const auto it = fEvents.find(name ? name : "");
    if (it == fEvents.end())
        return kDispatchNotRegistered;
    // Set before the wake-up, so that waiting receivers find it and leave with
    // kDispatchNotRegistered.
    it->second->closed = true;
    it->second->wake.notify_all();
    fEvents.erase(it);
    return kDispatchOk;
}

int32_t QvkMessageDispatcher::Receive(const char* name, ZRef<iMessage>& message)
{
    try {
        const std::string key = name ? name : "";
        std::unique_lock<std::mutex> hold(fLock);
        const auto found = fEvents.find(key);
        if (found == fEvents.end())
            return kDispatchNotRegistered;
        // A shared reference keeps the event alive while this thread waits, since Unregister may
        // erase the map entry meanwhile.
        const std::shared_ptr<Event> event = found->second;
        for (;;) {
            ++event->waiting;
            // The wait gives up the lock, so closed and the queue are looked at afresh afterwards.
            event->wake.wait(hold, [&] { return event->signalled || event->closed; });
            --event->waiting;
            if (event->closed)
                return kDispatchNotRegistered;
            const auto queue = fQueues.find(key);
            if (queue == fQueues.end())
                return kDispatchNoQueue;
            if (queue->second.empty()) {
                // Another receiver took the message this post was for: wait for the next.
                event->signalled = false;
                continue;
            }
            message = queue->second.front();
            queue->second.pop_front();
            // The signal stays set while messages remain: after two posts, the first Receive
            // leaves it on and the second returns without blocking.
            if (queue->second.empty())
                event->signalled = false;
            return kDispatchOk;
        }
    } catch (const std::bad_alloc&) {
        return kDispatchNoQueue;
    }
}

int32_t QvkMessageDispatcher::Post(const char* name, const ZRef<iMessage>& message)
{
    try {
        const std::string key = name ? name : "";
        std::lock_guard<std::mutex> hold(fLock);
        const auto found = fEvents.find(key);
        if (found == fEvents.end())
            return kDispatchNotRegistered;
        // Queued before the signal is set, so a failed allocation announces no message.
        fQueues[key].push_back(message);
        found->second->signalled = true;
        found->second->wake.notify_all();
        return kDispatchOk;
    } catch (const std::bad_alloc&) {
        return kDispatchNoQueue;
    }
}

int32_t QvkMessageDispatcher::WaitingReceivers(const char* name)
{
    std::lock_guard<std::mutex> hold(fLock);
    const auto found = fEvents.find(name ? name : "");
    // A momentary count, and 0 for an unknown name as well as for one without receivers.
    return found == fEvents.end() ? 0 : found->second->waiting;
}
