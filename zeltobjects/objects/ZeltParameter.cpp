/*
 * Lets a script read and change one parameter of a plug-in host. `init` binds the object to a host
 * handle and a record pointer and copies the name, description, type and dependents flag. Calls
 * that need the record go through `record()`, which looks the handle up again each time, so they
 * refuse once the host is unregistered. Failures carry either a fixed text from `refuse` or the
 * host's last error text.
 */
#include "zeltobjects/objects/ZeltParameter.h"

#include <limits>

#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltHostHandles.h"
#include "zeltobjects/records/cZeltParameter.h"

namespace zelt {

namespace {
com::HResult refuse(const char* text)
{
    return com::fail(com::E_FAIL, QString::fromUtf8(text), QString::fromUtf8(kParameterProgId1));
}

// The value travels beside the error. `stringCount` and `StringIndex` pass -1, so that a failure
// cannot be taken for a count or position of 0.
template <class T>
com::Result<T> refuseWith(const char* text, T value = {})
{
    return {refuse(text), value};
}

// Any nonzero flag reads as -1, which is how automation's VARIANT_BOOL spells true.
int32_t flag(int32_t value)
{
    return value ? -1 : 0;
}
} // namespace

cZeltParameter* ZeltParameter::record() const
{
    // The pointer alone cannot tell whether its host still exists, so the handle is looked up
    // before the pointer is handed out. Code that used `record_` directly would miss that check.
    return record_ && hostOf(hostHandle_) ? record_ : nullptr;
}

bool ZeltParameter::isBound() const
{
    return record() != nullptr;
}

com::HResult ZeltParameter::hostError(cZeltAlgorithmPrx* host) const
{
    const char* text = host ? host->getLastErrorText() : "";
    return com::fail(com::E_FAIL, QString::fromUtf8(text ? text : ""), QString::fromUtf8(kParameterProgId1));
}

com::HResult ZeltParameter::init(int32_t hostHandle, int32_t index)
{
    hostHandle_ = hostHandle;
    index_ = index;
    cZeltAlgorithmPrx* host = hostOf(hostHandle);
    if (!host) {
        hostHandle_ = 0;
        record_ = nullptr;
        return refuse(kParameterNotInitialized);
    }
    // The range is tested before the record is fetched: with 3 parameters, 0 to 2 can bind, while
    // -1 and 3 are refused. Both refusals clear handle and record, so a failed rebinding also
    // drops the former binding, though the copied texts and type stay.
    cZeltParameter* parameter = index >= 0 && index < host->getParameterCount() ? host->getParameterAt(index) : nullptr;
    if (!parameter) {
        hostHandle_ = 0;
        record_ = nullptr;
        return refuse("Invalid parameter index");
    }
    record_ = parameter;
    name_ = QString::fromUtf8(parameter->getName());
    description_ = QString::fromUtf8(parameter->getDescription());
    type_ = parameter->getType();
    hasDependents_ = parameter->getHasDependents();
    return com::S_OK;
}

com::HResult ZeltParameter::Cleanup()
{
    // Only the binding goes. `name`, `description`, `typeEx` and `hasDependents` still answer from
    // their copies afterwards, while `type` and `value` refuse.
    hostHandle_ = 0;
    record_ = nullptr;
    return com::S_OK;
}

com::Result<int32_t> ZeltParameter::isRequired() const
{
    const cZeltParameter* p = record();
    if (!p)
        return refuseWith<int32_t>(kParameterNotInitialized);
    return {com::S_OK, flag(p->getRequired())};
}

com::Result<int32_t> ZeltParameter::visible() const
{
    const cZeltParameter* p = record();
    if (!p)
        return refuseWith<int32_t>(kParameterNotInitialized);
    return {com::S_OK, flag(p->getVisible())};
}

com::Result<int32_t> ZeltParameter::readOnly() const
{
    const cZeltParameter* p = record();
    if (!p)
        return refuseWith<int32_t>(kParameterNotInitialized);
    return {com::S_OK, flag(p->getReadOnly())};
}

com::Result<int16_t> ZeltParameter::type() const
{
    if (!record())
        return refuseWith<int16_t>(kParameterNotInitialized);
    return {com::S_OK, static_cast<int16_t>(type_)};
}

com::Result<QVariant> ZeltParameter::value() const
{
    cZeltParameter* p = record();
    if (!p)
        return refuseWith<QVariant>(kObjectNotInitialized);
    switch (p->getType()) {
    case eInteger:
    case eList: {
        int32_t v = 0;
        p->getValue(&v);
        return {com::S_OK, QVariant(v)};
    }
    case eDouble: {
        double v = 0;
        p->getValue(&v);
        return {com::S_OK, QVariant(v)};
    }
    case eBool: {
        int32_t v = 0;
        p->getValue(&v);
        return {com::S_OK, QVariant(v != 0)};
    }
    case eString:
    case eMultiSelList:
    case eDynamicList: {
        // Text takes two calls: the first passes a null pointer to learn the length, the second
        // fills the buffer. A length of 5 gives 6 bytes, the extra one for the ending null; a zero
        // or negative length still leaves one byte to point at.
        char* empty = nullptr;
        const int length = p->getValue(&empty);
        std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
        char* buffer = text.data();
        p->getValue(&buffer);
        return {com::S_OK, QVariant(QString::fromUtf8(text.c_str()))};
    }
    default:
        return {com::S_OK, QVariant()};
    }
}

com::HResult ZeltParameter::setValue(const QVariant& value)
{
    cZeltParameter* p = record();
    if (!p)
        return refuse(kParameterNotInitialized);
    if (p->getReadOnly())
        return refuse("Parameter is read only");
    // Needs no null test: `record()` gave a record only because this handle names a live host.
    cZeltAlgorithmPrx* host = hostOf(hostHandle_);
    if (host->getState() == Zelt_Active)
        return refuse("Cannot change parameter value when algorithm is running");

    int result = 0;
    // The parameter's own type is not consulted here. A text meant for an integer parameter still
    // goes to the record's text setter, and the record's result decides the outcome.
    switch (value.metaType().id()) {
    case QMetaType::Int:
        result = p->setValue(static_cast<int32_t>(value.toInt()));
        break;
    case QMetaType::Short:
        result = p->setValue(static_cast<int32_t>(value.value<short>()));
        break;
    case QMetaType::Bool:
        // True is stored as -1, the same form `flag` gives; `value` reads any nonzero number of a
        // boolean parameter back as true.
        result = p->setValue(static_cast<int32_t>(value.toBool() ? -1 : 0));
        break;
    case QMetaType::Double:
        result = p->setValue(value.toDouble());
        break;
    case QMetaType::QString:
        result = p->setValue(value.toString().toStdString().c_str());
        break;
    default:
        // Empty, null and every other variant type (single, date, byte, 64-bit ...) set nothing.
        return com::S_OK;
    }
    if (result == 0)
        return com::S_OK;
    // Tested ahead of the general case, so that misuse is reported as E_FAIL and not under its own
    // number.
    if (result == cZeltParameter::kMisuse)
        return hostError(host);
    // A plug-in refused the value: its own code, as the framework's other failures carry theirs,
    // and its reason.
    const char* text = host->getLastErrorText();
    // An HRESULT signals failure by being negative, so a negative result passes through unchanged.
    // A positive one such as 3 would read as success to the client and is replaced by E_FAIL.
    return com::fail(result < 0 ? com::HResult(result) : com::E_FAIL, QString::fromUtf8(text ? text : ""),
                     QString::fromUtf8(kParameterProgId1));
}

com::Result<QVariant> ZeltParameter::limit(Limit which) const
{
    cZeltParameter* p = record();
    if (!p)
        return refuseWith<QVariant>(kParameterNotInitialized);
    // A limit of -1 reads as no limit, the same as one never set.
    if (p->getType() == eInteger) {
        // Starting from -1 means that a getter which writes nothing also yields the empty value.
        int32_t v = -1;
        which == Limit::Min ? p->getMin(&v) : which == Limit::Max ? p->getMax(&v) : p->getStep(&v);
        return {com::S_OK, v == -1 ? QVariant() : QVariant(v)};
    }
    if (p->getType() == eDouble) {
        double v = -1.0;
        which == Limit::Min ? p->getMin(&v) : which == Limit::Max ? p->getMax(&v) : p->getStep(&v);
        return {com::S_OK, v == -1.0 ? QVariant() : QVariant(v)};
    }
    return {com::S_OK, QVariant()};
}

com::Result<QVariant> ZeltParameter::min() const { return limit(Limit::Min); }
com::Result<QVariant> ZeltParameter::max() const { return limit(Limit::Max); }
com::Result<QVariant> ZeltParameter::Step() const { return limit(Limit::Step); }

com::Result<int32_t> ZeltParameter::stringCount() const
{
    cZeltParameter* p = record();
    if (!p)
        return refuseWith<int32_t>(kParameterNotInitialized, -1);
    // The type copied at binding decides. Types without captions get an error and -1, not a count
    // of 0.
    if (type_ == eList || type_ == eMultiSelList || type_ == eDynamicList)
        return {com::S_OK, p->getStringCount()};
    return {hostError(hostOf(hostHandle_)), -1};
}

com::Result<QString> ZeltParameter::String(int32_t index) const
{
    cZeltParameter* p = record();
    if (!p)
        return refuseWith<QString>(kParameterNotInitialized);
    // Position 1 asks the record for caption 0. `StringIndex` counts from 0 instead, so a caption
    // it finds at 2 is read back with `String(3)`.
    const char* text = nullptr;
    // 1-based from the script; the lowest 32-bit index has no predecessor and is out of range too.
    const int32_t zeroBased = index > std::numeric_limits<int32_t>::min() ? index - 1 : -1;
    if (p->getString(zeroBased, &text) != 0 || !text)
        return {hostError(hostOf(hostHandle_)), {}};
    return {com::S_OK, QString::fromUtf8(text)};
}

com::Result<int32_t> ZeltParameter::StringIndex(const QString& caption) const
{
    cZeltParameter* p = record();
    if (!p)
        return refuseWith<int32_t>(kParameterNotInitialized, -1);
    const int position = p->getStringIndex(caption.toStdString().c_str());
    if (position < 0)
        return {hostError(hostOf(hostHandle_)), -1};
    return {com::S_OK, position};
}

const com::DispatchTable& ZeltParameter::dispatchTable() const
{
    using namespace parameter;
    using P = ZeltParameter;
    // Built on the first call and then shared by all parameter objects, so entries name member
    // functions and hold no state of one object.
    static const com::DispatchTable table("IZeltParameter", {
        com::propGet<&P::name>(kName, "name"),
        com::propGet<&P::description>(kDescription, "description"),
        com::propGet<&P::isRequired>(kIsRequired, "isRequired"),
        com::propGet<&P::value>(kValue, "value"),
        com::propPut<&P::setValue>(kValue, "value"),
        com::propGet<&P::isWithinRange>(kIsWithinRange, "isWithinRange"),
        com::propGet<&P::type>(kType, "type"),
        com::method<&P::init>(kInit, "init"),
        com::method<&P::Cleanup>(kCleanup, "Cleanup"),
        com::propGet<&P::min>(kMin, "min"),
        com::propGet<&P::max>(kMax, "max"),
        com::propGet<&P::Step>(kStep, "Step"),
        com::propGet<&P::stringCount>(kStringCount, "stringCount"),
        com::propGet<&P::String>(kString, "String"),
        com::propGet<&P::typeEx>(kTypeEx, "typeEx"),
        com::propGet<&P::hasDependents>(kHasDependents, "hasDependents"),
        com::propGet<&P::StringIndex>(kStringIndex, "StringIndex"),
        com::propGet<&P::visible>(kVisible, "visible"),
        com::propGet<&P::readOnly>(kReadOnly, "readOnly"),
    });
    return table;
}

} // namespace zelt
