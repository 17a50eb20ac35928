#pragma once
// The frame's view-synchronisation object: a `Tandrel` ("Ostrel.Tandrel.1") created through the
// COM layer on first use and kept for the program's life, called late-bound by DISPID.
#include "imagewindow/Neighbours.h"
#include "platform/com/IDispatchable.h"

namespace mainframe {

class TandrelObject : public imagewindow::SyncObjectApi {
public:
    TandrelObject();

    com::Result<int32_t> AddImage(const QImage& thumbnail, double mpp, double zoom) override;
    com::HResult RemoveImage(int32_t index) override;
    void RemoveAllImages() override;
    void Synchronize() override;
    com::HResult MapPoint(int32_t srcInd, int32_t srcX, int32_t srcY, int32_t destInd, int32_t& destX,
                          int32_t& destY) override;

    // The object, created on the first call (null when it cannot be made; every call then fails).
    com::IDispatchable* object();

private:
    com::DispatchPtr object_;
    bool tried_ = false;
};

} // namespace mainframe
