#pragma once
// The late-bound face of an object: its class's dispatch table (members by DISPID and name)
// and, for controls, its event table. Plain reference-counted objects derive from com::Object;
// QObject controls add com::UncountedDispatchable next to their Qt base and stay owned by
// their Qt parent.
#include <QMetaType>

#include "platform/com/Unknown.h"

namespace com {

class DispatchTable;
class EventTable;

class IDispatchable {
public:
    // One static table per class; the same object for every instance.
    virtual const DispatchTable& dispatchTable() const = 0;
    // The events the object raises, or nothing.
    virtual const EventTable* eventTable() const { return nullptr; }
    // True while the object takes no late-bound calls (its state belongs to work in
    // progress, such as an open on another thread): every member is refused then.
    virtual bool refusesCalls() const noexcept { return false; }

    // Holders of late-bound references (DispatchPtr, variants, factories) keep the object
    // alive through these.
    virtual void addRef() const noexcept = 0;
    virtual void release() const noexcept = 0;

protected:
    IDispatchable() = default;
    IDispatchable(const IDispatchable&) = default;
    IDispatchable& operator=(const IDispatchable&) = default;
    virtual ~IDispatchable() = default;
};

// A reference-counted, late-bound object.
class Object : public Unknown, public IDispatchable {
public:
    void addRef() const noexcept override { Unknown::addRef(); }
    void release() const noexcept override { Unknown::release(); }
};

// For objects whose lifetime someone else owns (a control's Qt parent): counting is a no-op,
// so a reference held by a variant never deletes it.
class UncountedDispatchable : public IDispatchable {
public:
    void addRef() const noexcept override {}
    void release() const noexcept override {}
};

// An object reference as it travels in a QVariant (the VT_DISPATCH of this layer).
using DispatchPtr = Ptr<IDispatchable>;

// A QVariant holding the object (or Nothing when p is null).
QVariant toVariant(const DispatchPtr& p);
// The object a QVariant holds; null for Nothing (an invalid QVariant or a null object).
// `ok` (when given) is false when the variant holds something that is not an object.
DispatchPtr toObject(const QVariant& v, bool* ok = nullptr);

} // namespace com

Q_DECLARE_METATYPE(com::DispatchPtr)
