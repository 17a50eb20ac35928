#pragma once
// `ZeltProgress` (IZeltProgress): one progress report of a run, as the algorithm object hands
// it to its clients; and `ZeltStatus` (IZeltStatus), a status object of the same family that
// holds nothing. Both are plain value holders.
#include <cstdint>

#include <QString>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

namespace zelt {

class ZeltProgress : public com::Object {
public:
    ZeltProgress();
    ~ZeltProgress() override;
    const com::DispatchTable& dispatchTable() const override;

    int32_t percentComplete() const { return percent_; }
    void setPercentComplete(int32_t value) { percent_ = value; }
    int32_t status() const { return status_; }
    void setStatus(int32_t value) { status_ = value; }
    // Keeps no reference: the report does not keep its sender alive.
    com::DispatchPtr callbackObject() const { return {}; }
    void setCallbackObject(const com::DispatchPtr&) {}
    int32_t top() const { return top_; }
    void setTop(int32_t value) { top_ = value; }
    int32_t left() const { return left_; }
    void setLeft(int32_t value) { left_ = value; }
    int32_t right() const { return right_; }
    void setRight(int32_t value) { right_ = value; }
    int32_t bottom() const { return bottom_; }
    void setBottom(int32_t value) { bottom_ = value; }
    // A null string when none was stored.
    QString statusDescription() const { return description_; }
    void setStatusDescription(const QString& text) { description_ = text; }
    // Takes nothing from the text.
    com::HResult init(const QString&) { return com::S_OK; }

private:
    int32_t percent_ = 0;
    int32_t status_ = 0;
    int32_t top_ = 0;
    int32_t left_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
    QString description_;
};

class ZeltStatus : public com::Object {
public:
    ZeltStatus();
    ~ZeltStatus() override;
    const com::DispatchTable& dispatchTable() const override;

    QString description() const { return QStringLiteral(""); }
    void setDescription(const QString&) {}
    int32_t errCode() const { return 0; }
    void setErrCode(int32_t) {}
    com::DispatchPtr region() const { return {}; }
    void setRegion(const com::DispatchPtr&) {}
    QString details() const { return QStringLiteral(""); }
    void setDetails(const QString&) {}
};

} // namespace zelt
