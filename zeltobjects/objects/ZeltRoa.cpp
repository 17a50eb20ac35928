/*
 * Guards a region record that belongs to the host: each client call takes lock_, checks the state
 * and then forwards to record_. init must come first to bind the object, and Cleanup unbinds it.
 * The checks differ by member. Vertex reads need a host and a record but work while the host runs;
 * the flag members fail when it runs or the record is missing; the other edits fail only when it
 * runs and quietly do nothing without a record.
 */
#include "zeltobjects/objects/ZeltRoa.h"

#include "messaging/QvkDebugOutput.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltHostHandles.h"
#include "zeltobjects/records/cZeltRoa.h"

namespace zelt {

// The lifetime notes go to the trace channel, which is silent unless tracing is asked for.
ZeltRoa::ZeltRoa() { QvkOutputDebugString("ZeltRoa Constructor\n"); }

// After Cleanup the handle is 0, so host() gives null and the region stays in the host's list. The
// lock is released at the end of the body, before lock_ itself is destroyed.
ZeltRoa::~ZeltRoa()
{
    QvkOutputDebugString("ZeltRoa Destructor\n");
    std::lock_guard lock(lock_);
    // A bound object that was never cleaned up takes its region with it.
    if (cZeltAlgorithmPrx* h = host())
        h->removeRoa(position_);
}

// Looks the host up by handle on each call instead of keeping a pointer to it. Handle 0 means
// unbound. Callers of host() and busy() already hold lock_.
cZeltAlgorithmPrx* ZeltRoa::host() const
{
    return hostHandle_ ? hostOf(hostHandle_) : nullptr;
}

// Without a host this is false, so an unbound object passes the check and the test of record_
// decides what happens next.
bool ZeltRoa::busy() const
{
    const cZeltAlgorithmPrx* h = host();
    return h && h->getState() == Zelt_Active;
}

com::HResult ZeltRoa::init(int32_t hostHandle, int32_t index)
{
    std::lock_guard lock(lock_);
    position_ = index;
    cZeltAlgorithmPrx* h = hostOf(hostHandle);
    if (!h) {
        hostHandle_ = 0;
        return com::E_FAIL;
    }
    hostHandle_ = hostHandle;
    // A null record is not reported here; S_OK says only that the host was found. The other
    // members test record_ before using it.
    record_ = h->getRoa(index);
    return com::S_OK;
}

// Forgets the record without freeing it, and may be called again at no cost. Afterwards addPoint
// returns S_OK and changes nothing, while VertexCount returns E_FAIL.
com::HResult ZeltRoa::Cleanup()
{
    std::lock_guard lock(lock_);
    hostHandle_ = 0;
    record_ = nullptr;
    return com::S_OK;
}

com::HResult ZeltRoa::clearAllPoints()
{
    std::lock_guard lock(lock_);
    if (busy())
        return com::E_FAIL;
    if (record_)
        record_->clearAllPoints();
    return com::S_OK;
}

com::HResult ZeltRoa::getPoint(int32_t index, int32_t& x, int32_t& y) const
{
    std::lock_guard lock(lock_);
    if (!host() || !record_)
        return com::E_FAIL;
    // The index goes through unchanged, so a client walks from 1 to VertexCount, whereas the table
    // of ZeltResult::getPoints counts from 0.
    record_->getPoint(index, &x, &y);
    return com::S_OK;
}

com::Result<int32_t> ZeltRoa::VertexCount() const
{
    std::lock_guard lock(lock_);
    if (!host() || !record_)
        return {com::E_FAIL, 0};
    return {com::S_OK, record_->getVertexCount()};
}

com::HResult ZeltRoa::addPoint(int32_t x, int32_t y)
{
    std::lock_guard lock(lock_);
    if (busy())
        return com::E_FAIL;
    if (record_)
        record_->addPoint(x, y);
    return com::S_OK;
}

com::Result<int32_t> ZeltRoa::Negative() const
{
    std::lock_guard lock(lock_);
    if (busy() || !record_)
        return {com::E_FAIL, 0};
    return {com::S_OK, record_->getNegative() ? -1 : 0};
}

com::HResult ZeltRoa::setNegative(int32_t value)
{
    std::lock_guard lock(lock_);
    if (busy() || !record_)
        return com::E_FAIL;
    // Any non-zero value sets the flag, so 1 and -1 are equal here; Negative reads either back as
    // -1.
    record_->setNegative(value != 0);
    return com::S_OK;
}

com::HResult ZeltRoa::addAttribute(const QString& name, const QString& value)
{
    // Takes no lock itself, since addAttribute2 does; the display colour is 0.
    return addAttribute2(name, value, 0);
}

com::HResult ZeltRoa::addAttribute2(const QString& name, const QString& value, int32_t displayColor)
{
    std::lock_guard lock(lock_);
    if (busy())
        return com::E_FAIL;
    if (record_)
        record_->addAttribute(name.toStdString().c_str(), value.toStdString().c_str(), displayColor);
    return com::S_OK;
}

com::Result<int32_t> ZeltRoa::RegionId() const
{
    std::lock_guard lock(lock_);
    if (busy())
        return {com::E_FAIL, 0};
    // An object without a record answers 0 with S_OK, so 0 does not prove that a region is bound.
    return {com::S_OK, record_ ? record_->getRegionId() : 0};
}

com::HResult ZeltRoa::setRegionId(int32_t value)
{
    std::lock_guard lock(lock_);
    if (busy())
        return com::E_FAIL;
    if (record_)
        record_->setRegionId(value);
    return com::S_OK;
}

com::Result<int32_t> ZeltRoa::OutputAttributesInitialized() const
{
    std::lock_guard lock(lock_);
    if (busy() || !record_)
        return {com::E_FAIL, 0};
    return {com::S_OK, record_->getOutputAttributesInitialized() ? -1 : 0};
}

com::HResult ZeltRoa::setOutputAttributesInitialized(int32_t value)
{
    std::lock_guard lock(lock_);
    if (busy() || !record_)
        return com::E_FAIL;
    record_->setOutputAttributesInitialized(value != 0);
    return com::S_OK;
}

com::HResult ZeltRoa::addPlot(const QString& plotXml)
{
    std::lock_guard lock(lock_);
    if (busy())
        return com::E_FAIL;
    // A plot the record turns down is reported only through the host's message callback; the
    // caller still gets S_OK. The callback runs with lock_ held, and because the mutex is
    // recursive it may call back into this object on the same thread.
    if (record_ && record_->addPlot(plotXml.toStdString().c_str()) != 0) {
        if (cZeltAlgorithmPrx* h = host())
            h->callMessageCallback(ZELT_SEVERITY_INFO, 0, "Error loading plot");
    }
    return com::S_OK;
}

const com::DispatchTable& ZeltRoa::dispatchTable() const
{
    using namespace roa;
    using R = ZeltRoa;
    static const com::DispatchTable table("IZeltRoa", {
        com::method<&R::clearAllPoints>(kClearAllPoints, "clearAllPoints"),
        com::method<&R::getPoint>(kGetPoint, "getPoint"),
        com::propGet<&R::VertexCount>(kVertexCount, "VertexCount"),
        com::method<&R::addPoint>(kAddPoint, "addPoint"),
        com::method<&R::init>(kInit, "init"),
        com::method<&R::Cleanup>(kCleanup, "Cleanup"),
        com::propGet<&R::Negative>(kNegative, "Negative"),
        com::propPut<&R::setNegative>(kNegative, "Negative"),
        com::method<&R::addAttribute>(kAddAttribute, "addAttribute"),
        com::propGet<&R::RegionId>(kRegionId, "RegionId"),
        com::propPut<&R::setRegionId>(kRegionId, "RegionId"),
        com::propGet<&R::OutputAttributesInitialized>(kOutputAttributesInitialized, "OutputAttributesInitialized"),
        com::propPut<&R::setOutputAttributesInitialized>(kOutputAttributesInitialized, "OutputAttributesInitialized"),
        com::method<&R::addAttribute2>(kAddAttribute2, "addAttribute2"),
        com::method<&R::addPlot>(kAddPlot, "addPlot"),
    });
    return table;
}

} // namespace zelt
