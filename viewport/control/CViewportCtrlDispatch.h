#pragma once
// The late-bound face of the viewport control beyond its dispatch table: the event table of
// `_DViewportEvents` and a host-side adapter that hands every event the control raises to one
// sink by DISPID, the way a host bound to the event interface receives them.
#include <functional>
#include <vector>

#include <QMetaObject>
#include <QVariantList>

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"

class CViewportCtrl;
class QObject;

namespace viewport_dispatch {

// The name of the dispatch interface and of the event interface.
inline constexpr const char* kDispatchInterface = "_DViewport";
inline constexpr const char* kEventInterface = "_DViewportEvents";

// The stock background colour before a host sets one: the window colour of the system
// palette, as an OLE_COLOR system-colour reference.
inline constexpr int32_t kDefaultBackColor = int32_t(0x80000005u);

const com::DispatchTable& dispatchTable();
const com::EventTable& eventTable();

// Receives one event: its DISPID on `_DViewportEvents` and its arguments in declared order.
using EventSink = std::function<void(com::DispId id, const QVariantList& args)>;

// Connects every event of the control to `sink`, in the thread of `context` (the connections
// end when either object goes). Returns the connections, one per event.
std::vector<QMetaObject::Connection> connectEvents(CViewportCtrl& control, QObject* context, EventSink sink);

} // namespace viewport_dispatch
