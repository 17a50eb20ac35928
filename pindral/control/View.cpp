/*
 * Compares history entries and exposes their fields to late-bound callers. A call arriving by name
 * or identifier goes through the dispatch table, whose accessors read and write the public fields
 * directly, without range checks; the comparison passes through a wrapper that checks its argument
 * first.
 */
#include "pindral/control/View.h"

namespace pindral {

// Centres 100 and 101 match, 100 and 102 do not. The tolerance makes this no true equivalence: 100
// matches 101 and 101 matches 102, so it cannot serve as a key or for grouping.
bool View::IsTheSameAs(const View& vw) const
{
    // 64-bit arithmetic: a centre near the int32 limits must not overflow the +-1 window.
    const auto near = [](int32_t a, int32_t b) {
        const int64_t d = int64_t(b) - int64_t(a);
        return d >= -1 && d <= 1;
    };
    return zoom == vw.zoom && focus == vw.focus && near(centerX, vw.centerX) && near(centerY, vw.centerY) &&
           transform == vw.transform;
}

namespace {

// `IsTheSameAs` takes its argument by reference; Nothing is refused as VB refuses a call
// through an unset object variable.
com::Result<bool> isTheSameAsLate(const View& self, View* vw)
{
    // The check must come before the dereference below, because the member function takes a
    // reference.
    if (!vw)
        return {com::E_POINTER, false};
    return {com::S_OK, self.IsTheSameAs(*vw)};
}

} // namespace

const com::DispatchTable& View::dispatchTable() const
{
    // Built once, on the first call, and shared by all entries, so the accessors receive the
    // object as an argument and capture nothing. The get and put of a property share one
    // identifier, which must stay the same in both lines.
    static const com::DispatchTable table("_View", {
        com::propGet<[](const View& v) { return v.centerX; }>(0x40030000, "centerX"),
        com::propPut<[](View& v, int32_t x) { v.centerX = x; }>(0x40030000, "centerX"),
        com::propGet<[](const View& v) { return v.centerY; }>(0x40030001, "centerY"),
        com::propPut<[](View& v, int32_t y) { v.centerY = y; }>(0x40030001, "centerY"),
        com::propGet<[](const View& v) { return v.transform; }>(0x40030002, "transform"),
        com::propPut<[](View& v, int32_t t) { v.transform = t; }>(0x40030002, "transform"),
        com::propGet<[](const View& v) { return v.zoom; }>(0x40030003, "zoom"),
        com::propPut<[](View& v, double z) { v.zoom = z; }>(0x40030003, "zoom"),
        com::propGet<[](const View& v) { return v.focus; }>(0x40030004, "focus"),
        com::propPut<[](View& v, double f) { v.focus = f; }>(0x40030004, "focus"),
        com::propGet<[](const View& v) { return v.viewType; }>(0x40030005, "viewType"),
        com::propPut<[](View& v, EViewType t) { v.viewType = t; }>(0x40030005, "viewType"),
        com::propGet<[](const View& v) { return v.interval; }>(0x40030006, "interval"),
        com::propPut<[](View& v, float s) { v.interval = s; }>(0x40030006, "interval"),
        com::method<&isTheSameAsLate>(0x60030000, "IsTheSameAs"),
    });
    return table;
}

} // namespace pindral
