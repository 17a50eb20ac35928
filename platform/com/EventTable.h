#pragma once
// The events of a control's event interface: DISPID, name and argument names. Controls raise
// their events as Qt signals named like the events; the table lets a host that binds by
// DISPID map between the two. Event DISPIDs are numbered apart from the members' DISPIDs.
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "platform/com/DispatchTable.h"

namespace com {

struct EventInfo {
    DispId id = 0;
    const char* name = "";               // static text; also the name of the Qt signal
    std::vector<const char*> argNames;   // static texts, in order
};

class EventTable {
public:
    EventTable(const char* interfaceName, std::initializer_list<EventInfo> events);
    EventTable(const EventTable&) = delete;
    EventTable& operator=(const EventTable&) = delete;

    const char* interfaceName() const noexcept { return interfaceName_; }
    std::span<const EventInfo> events() const noexcept { return events_; }

    const EventInfo* find(DispId id) const noexcept;
    // Without regard to letter case.
    const EventInfo* find(std::string_view name) const noexcept;
    // DISP_E_UNKNOWNNAME when there is no such event.
    Result<DispId> idOfName(std::string_view name) const noexcept;
    // The name of an event, or null.
    const char* nameOf(DispId id) const noexcept;

private:
    const char* interfaceName_;
    std::vector<EventInfo> events_; // sorted by DISPID
};

} // namespace com
