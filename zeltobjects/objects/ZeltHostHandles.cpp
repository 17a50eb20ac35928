/*
 * Gives each host a positive number, so that objects such as regions can be handed a number in
 * place of a pointer. One mutex guards map and counter, and the map does not own the hosts.
 */
#include "zeltobjects/objects/ZeltHostHandles.h"

#include <map>
#include <mutex>

namespace zelt {

namespace {
struct Handles {
    std::mutex mutex;
    std::map<int32_t, cZeltAlgorithmPrx*> hosts;
    int32_t next = 1;
};

Handles& handles()
{
    static Handles h;
    return h;
}
} // namespace

int32_t registerHost(cZeltAlgorithmPrx* host)
{
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    int32_t handle = h.next;
    // Numbers are not reused while a host holds them, also after the counter wraps.
    while (handle <= 0 || h.hosts.count(handle))
        handle = handle <= 0 ? 1 : handle + 1;
    h.next = handle + 1;
    h.hosts[handle] = host;
    return handle;
}

void unregisterHost(int32_t handle)
{
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    h.hosts.erase(handle);
}

// Null for a number that was never given out or is already unregistered; find is used because
// operator[] would insert an entry.
cZeltAlgorithmPrx* hostOf(int32_t handle)
{
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    auto it = h.hosts.find(handle);
    return it == h.hosts.end() ? nullptr : it->second;
}

} // namespace zelt
