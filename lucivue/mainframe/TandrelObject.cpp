/*
 * Forwards image-synchronisation calls to one late-bound COM object by DISPID. Each public call
 * first goes through object(), which makes a single creation attempt, then packs its arguments by
 * position into QVariants for com::invoke. When there is no object, the calls that report a result
 * return E_FAIL and the two void calls do nothing.
 */
#include "mainframe/TandrelObject.h"

#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/ShippedModule.h"

namespace mainframe {

namespace {

constexpr const char* kProgId = "Ostrel.Tandrel.1";
constexpr const char* kModuleFile = "libOstrel.so";

// DISPIDs of `ITandrel`.
enum : com::DispId { kAddImage = 1, kRemoveImage = 2, kRemoveAllImages = 3, kSynchronize = 4, kMapPoint = 5 };

} // namespace

TandrelObject::TandrelObject() = default;

com::IDispatchable* TandrelObject::object()
{
    // tried_ stays set after a failed creation, so later calls get null at once instead of trying
    // to load the module again.
    if (object_ || tried_)
        return object_.get();
    tried_ = true;
    com::DispatchPtr created;
    const com::HResult hr = com::createShippedInstance(kProgId, kModuleFile, created);
    if (com::SUCCEEDED(hr))
        object_ = created;
    return object_.get();
}

com::Result<int32_t> TandrelObject::AddImage(const QImage& thumbnail, double mpp, double zoom)
{
    com::IDispatchable* tandrel = object();
    if (!tandrel)
        return {com::E_FAIL, -1};
    QVariant args[] = {thumbnail.isNull() ? QVariant() : QVariant::fromValue(thumbnail), mpp, zoom};
    const com::Result<QVariant> r = com::invoke(*tandrel, kAddImage, com::InvokeKind::Method, args);
    // Usable indices start at 1. An answer of success with index 0 therefore leaves here as
    // E_INVALIDARG and -1.
    const int32_t index = r.value.isValid() ? r.value.toInt() : -1;
    // An absent picture is answered with a success code and no index: a failure here.
    if (r.failed() || index < 1)
        return {r.failed() ? r.hr : com::E_INVALIDARG, -1};
    return {com::S_OK, index};
}

com::HResult TandrelObject::RemoveImage(int32_t index)
{
    com::IDispatchable* tandrel = object();
    if (!tandrel)
        return com::E_FAIL;
    QVariant args[] = {index};
    return com::invoke(*tandrel, kRemoveImage, com::InvokeKind::Method, args).hr;
}

void TandrelObject::RemoveAllImages()
{
    if (com::IDispatchable* tandrel = object())
        com::invoke(*tandrel, kRemoveAllImages, com::InvokeKind::Method);
}

void TandrelObject::Synchronize()
{
    if (com::IDispatchable* tandrel = object())
        com::invoke(*tandrel, kSynchronize, com::InvokeKind::Method);
}

com::HResult TandrelObject::MapPoint(int32_t srcInd, int32_t srcX, int32_t srcY, int32_t destInd, int32_t& destX,
                                     int32_t& destY)
{
    com::IDispatchable* tandrel = object();
    if (!tandrel)
        return com::E_FAIL;
    // The results are read back from slots 4 and 5, so the caller's destX and destY keep their
    // values when the call fails.
    QVariant args[] = {srcInd, srcX, srcY, destInd, destX, destY};
    const com::HResult hr = com::invoke(*tandrel, kMapPoint, com::InvokeKind::Method, args).hr;
    if (com::SUCCEEDED(hr)) {
        destX = args[4].toInt();
        destY = args[5].toInt();
    }
    return hr;
}

} // namespace mainframe
