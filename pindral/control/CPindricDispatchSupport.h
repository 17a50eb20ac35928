#pragma once
// The late-bound face of the navigation control beyond its dispatch table: the names of its
// interfaces, the identifiers under which earlier versions of `_Pindric` were published, and
// a host-side adapter that hands every event the control raises to one sink by DISPID.
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include <QMetaObject>
#include <QVariantList>

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"

class QObject;

namespace pindral {

class CPindric;

namespace dispatch {

inline constexpr const char* kDispatchInterface = "_Pindric";
inline constexpr const char* kEventInterface = "__Pindric";
inline constexpr const char* kTypeLibVersion = "1.11";

// Interface identifiers of `_Pindric` versions 1.0 to 1.9, in that order. Clients compiled
// against one of them still bind: each names the current interface.
inline constexpr std::array<const char*, 10> kDispatchAliasIids{
    "{222E4319-F8A4-4B5C-8773-7F14662D143A}", "{E7902A3E-DC40-48A4-A4C8-BD1F541A9C37}",
    "{E8DA911B-B219-4B2D-8BFB-DBAE61DB15E3}", "{BA86A2A4-3E16-4B88-93AB-74489150D90D}",
    "{1B6F7C10-D529-4257-8F5E-3724EA898444}", "{E279FB2B-CA5F-4DE3-9116-2ABA253F0D82}",
    "{DB29285E-0BAD-40FB-99B7-F74FEF054916}", "{5F9ABDC8-38DF-404D-A38F-44F08404FAC8}",
    "{29C5C565-4145-481E-8535-E83A70043763}", "{96D7542B-FF61-495D-BAEA-FE8D27F3C15A}",
};

// True when `iid` ("{...}", any letter case) is the current `_Pindric` or one of its aliases.
bool isDispatchInterface(std::string_view iid) noexcept;
// True when `iid` is `__Pindric`.
bool isEventInterface(std::string_view iid) noexcept;

const com::DispatchTable& dispatchTable();
const com::EventTable& eventTable();

// Receives one event: its DISPID on `__Pindric` and its arguments in declared order. Changes
// the sink makes to the arguments the event passes by reference reach the code that raised it.
using EventSink = std::function<void(com::DispId id, QVariantList& args)>;

// Connects every event of the control to `sink`, called directly in the raising thread while
// `context` lives (the connections end when either object goes). One connection per event.
std::vector<QMetaObject::Connection> connectEvents(CPindric& control, QObject* context, EventSink sink);

} // namespace dispatch
} // namespace pindral
