#pragma once
// `ZeltParameter` (IZeltParameter): the client's view of one parameter of the selected
// algorithm, bound to the host's parameter record at one position. The record holds every value;
// the object keeps copies of name, description, type and HasDependents taken at binding.
#include <cstdint>

#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

class cZeltAlgorithmPrx;
class cZeltParameter;

namespace zelt {

class ZeltParameter : public com::Object {
public:
    const com::DispatchTable& dispatchTable() const override;

    QString name() const { return name_; }
    QString description() const { return description_; }
    com::Result<int32_t> isRequired() const;
    com::Result<QVariant> value() const;
    // The incoming variant's own type chooses the record's setter (integer, double or text);
    // other types are accepted and change nothing.
    com::HResult setValue(const QVariant& value);
    int32_t isWithinRange() const { return 1; }
    com::Result<int16_t> type() const;
    // Binds to the host named by the handle and its parameter at the 0-based position.
    com::HResult init(int32_t hostHandle, int32_t index);
    com::HResult Cleanup();
    com::Result<QVariant> min() const;
    com::Result<QVariant> max() const;
    com::Result<QVariant> Step() const;
    com::Result<int32_t> stringCount() const;
    // Caption at a position counted from 1.
    com::Result<QString> String(int32_t index) const;
    int32_t typeEx() const { return type_; }
    int32_t hasDependents() const { return hasDependents_ ? -1 : 0; }
    // Position of the caption counted from 0.
    com::Result<int32_t> StringIndex(const QString& caption) const;
    com::Result<int32_t> visible() const;
    com::Result<int32_t> readOnly() const;

    bool isBound() const;

private:
    enum class Limit { Min, Max, Step };
    com::Result<QVariant> limit(Limit which) const;
    // The bound record, or null (also when its host has gone).
    cZeltParameter* record() const;
    com::HResult hostError(cZeltAlgorithmPrx* host) const;

    int32_t hostHandle_ = 0;
    int32_t index_ = 0;
    cZeltParameter* record_ = nullptr;
    QString name_;
    QString description_;
    int32_t type_ = 0;
    int32_t hasDependents_ = 0;
};

// Refusal texts of the parameter object.
inline constexpr const char* kParameterNotInitialized = "Parameter not initialized";
inline constexpr const char* kObjectNotInitialized = "Object not initialized";

} // namespace zelt
