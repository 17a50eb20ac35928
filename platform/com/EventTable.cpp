#include "platform/com/EventTable.h"

#include <algorithm>

#include "platform/com/NameCompare.h"

namespace com {

EventTable::EventTable(const char* interfaceName, std::initializer_list<EventInfo> events)
    : interfaceName_(interfaceName), events_(events) {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const EventInfo& a, const EventInfo& b) { return a.id < b.id; });
}

const EventInfo* EventTable::find(DispId id) const noexcept {
    auto it = std::lower_bound(events_.begin(), events_.end(), id,
                               [](const EventInfo& e, DispId v) { return e.id < v; });
    return it != events_.end() && it->id == id ? &*it : nullptr;
}

const EventInfo* EventTable::find(std::string_view name) const noexcept {
    // Event interfaces are short (a few dozen events); a scan is enough.
    for (const EventInfo& e : events_)
        if (detail::equalsNoCase(e.name, name))
            return &e;
    return nullptr;
}

Result<DispId> EventTable::idOfName(std::string_view name) const noexcept {
    const EventInfo* e = find(name);
    if (!e)
        return {DISP_E_UNKNOWNNAME, DISPID_UNKNOWN};
    return {S_OK, e->id};
}

const char* EventTable::nameOf(DispId id) const noexcept {
    const EventInfo* e = find(id);
    return e ? e->name : nullptr;
}

} // namespace com
