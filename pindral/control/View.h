#pragma once
// One entry of the view history (class `View`, default interface `_View`): where the view was
// centred in the stored orientation, with which zoom, focus and display transform, what kind of
// move led to it and how long after the entry before it. The history holds many of these and
// hands them to scripts only as counted objects, so the class is a plain counted object.
#include <cstdint>

#include "pindral/control/PindricTypes.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

namespace pindral {

class View final : public com::Object {
public:
    static constexpr const char* kClassId = "{74191BFD-41FB-4EBF-811E-AF138C2F82C1}";
    static constexpr const char* kDispatchIid = "{DF840324-E6AC-4DDA-B9F6-01EA90D50E09}";

    View() = default;
    ~View() override = default;

    const com::DispatchTable& dispatchTable() const override;

    // Public fields, in the order of the interface.
    int32_t centerX = 0;     // base-image pixels, before the display transform
    int32_t centerY = 0;
    int32_t transform = 0;   // Transforms value 0 to 7
    double zoom = 0.0;
    double focus = 0.0;
    EViewType viewType = vtJump;
    float interval = 0.0f;   // seconds since the entry recorded before this one

    // The same view: zoom, focus and transform exactly equal and the centre at most one pixel
    // off on each axis; viewType and interval do not count.
    bool IsTheSameAs(const View& vw) const;
};

} // namespace pindral
