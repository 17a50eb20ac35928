#pragma once
// `Tandrel` (interface `ITandrel`): the view-synchronisation object. A scripting client
// registers slide thumbnails, has their mutual rotation and offset found, and maps points
// between the slides; all the work is done by the alignment engine the object owns.
// Created by ProgID "Ostrel.Tandrel.1" through the COM layer; called on one thread.
#include <cstdint>

#include <QImage>

#include "ostrel/engine/CSyncEngine.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

namespace ostrel {

// Identities of the class, fixed once; the main program refers to them unchanged.
inline constexpr const char* kTandrelClsid = "{5B0E7C3A-92D4-4F1B-A6E2-3C8D1F7A4B90}";
inline constexpr const char* kTandrelProgId = "Ostrel.Tandrel";    // version-independent
inline constexpr const char* kTandrelProgId1 = "Ostrel.Tandrel.1"; // versioned
inline constexpr const char* kOstrelTypeLib = "{A3D1F6B2-4E8C-4B7A-9D05-6F2E8C1B3A47}";
inline constexpr const char* kITandrelIid = "{E7C4B1D9-3A62-4F8E-B5D0-1C9A7E3F6B28}";

// Returned by AddImage for an absent picture: the platform's invalid-parameter number, which
// callers count as success; the index stays -1.
inline constexpr com::HResult kAbsentPicture = com::HResult(87);

class CTandrel : public com::Object {
public:
    // DISPIDs of `ITandrel`.
    enum : com::DispId { kAddImage = 1, kRemoveImage = 2, kRemoveAllImages = 3, kSynchronize = 4, kMapPoint = 5 };

    const com::DispatchTable& dispatchTable() const override;

    // Registers a copy of the thumbnail (as packed RGB) with the micrometres per full-resolution
    // pixel and the thumbnail's size relative to the full-resolution image. Index -1 unless S_OK.
    com::HResult AddImage(const QImage& Thumbnail, double MPP, double Zoom, int32_t& Index);
    com::HResult RemoveImage(int32_t Index);
    com::HResult RemoveAllImages();
    com::HResult Synchronize();
    // DestX and DestY are written only on success.
    com::HResult MapPoint(int32_t SrcInd, int32_t SrcX, int32_t SrcY, int32_t DestInd, int32_t& DestX,
                          int32_t& DestY);

    // The picture as the engine takes it: width x height pixels of R, G, B, top row first.
    static std::vector<uint8_t> PackRgb(const QImage& picture);

    const CSyncEngine& engine() const { return engine_; }

private:
    CSyncEngine engine_;
};

} // namespace ostrel
