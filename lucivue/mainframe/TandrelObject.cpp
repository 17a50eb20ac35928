#include "mainframe/TandrelObject.h"

#include <system_error>

#include <QVariant>

#include "platform/Module.h"
#include "platform/Paths.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"

namespace fs = std::filesystem;

namespace mainframe {

namespace {

constexpr const char* kProgId = "Ostrel.Tandrel.1";
constexpr const char* kModuleFile = "libOstrel.so";

// DISPIDs of `ITandrel`.
enum : com::DispId { kAddImage = 1, kRemoveImage = 2, kRemoveAllImages = 3, kSynchronize = 4, kMapPoint = 5 };

// Registers the module the program ships with, as its installer would.
bool registerShippedModule()
{
    for (const fs::path& candidate : TandrelObject::moduleCandidates()) {
        std::error_code ec;
        if (!fs::exists(candidate, ec))
            continue;
        platform::Module module;
        if (!module.load(candidate))
            continue;
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        if (registerServer && com::SUCCEEDED(registerServer()))
            return true;
    }
    return false;
}

} // namespace

TandrelObject::TandrelObject() = default;

std::vector<fs::path> TandrelObject::moduleCandidates()
{
    return platform::paths::shippedLibraryCandidates(kModuleFile);
}

com::IDispatchable* TandrelObject::object()
{
    if (object_ || tried_)
        return object_.get();
    tried_ = true;
    com::DispatchPtr created;
    com::HResult hr = com::createInstance(kProgId, created);
    if (hr == com::REGDB_E_CLASSNOTREG && registerShippedModule())
        hr = com::createInstance(kProgId, created);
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
    QVariant args[] = {srcInd, srcX, srcY, destInd, destX, destY};
    const com::HResult hr = com::invoke(*tandrel, kMapPoint, com::InvokeKind::Method, args).hr;
    if (com::SUCCEEDED(hr)) {
        destX = args[4].toInt();
        destY = args[5].toInt();
    }
    return hr;
}

} // namespace mainframe
