#pragma once
// `ZeltInfo` (IZeltInfo): the title information of a selected algorithm as a client reads it,
// with copies of every text, so it stays valid after the algorithm is unselected. And
// `ZeltImage` (IZeltImage): a file name with a rectangle, a value holder for clients.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

class cZeltInfo;

namespace zelt {

// The texts of both classes are kept up to their first null character, as a client's string
// copy ends there; a null string stays null.

class ZeltInfo : public com::Object {
public:
    ZeltInfo();
    ~ZeltInfo() override;
    const com::DispatchTable& dispatchTable() const override;

    QString title() const { return title_; }
    void setTitle(const QString& text);
    QString description() const { return description_; }
    void setDescription(const QString& text);
    QString dllName() const { return dllName_; }
    void setDllName(const QString& text);
    QString versionNum() const { return versionNum_; }
    void setVersionNum(const QString& text);
    int16_t ResultTitleCount() const { return static_cast<int16_t>(resultTitles_.size()); }
    // Position counted from 1; a null string (with S_OK) for any other position.
    QString ResultTitle(int32_t index) const;
    int32_t Incremental() const { return incremental_; }
    int32_t ReportsClassifierDefinition() const { return reportsClassifierDefinition_; }

    // Appends the record's result titles (a second call appends them again) and copies its
    // two flags. E_FAIL, without error information, for no record.
    com::HResult initFrom(const cZeltInfo* record);
    // The script-visible form: the title record of the host named by the handle.
    com::HResult init(int32_t hostHandle);

private:
    QString title_;
    QString description_;
    QString dllName_;
    QString versionNum_;
    std::vector<std::string> resultTitles_;
    int32_t incremental_ = 0;
    int32_t reportsClassifierDefinition_ = 0;
};

class ZeltImage : public com::Object {
public:
    const com::DispatchTable& dispatchTable() const override;

    QString filename() const { return filename_; }
    void setFilename(const QString& text);
    int32_t left() const { return left_; }
    void setLeft(int32_t v) { left_ = v; }
    int32_t right() const { return right_; }
    void setRight(int32_t v) { right_ = v; }
    int32_t bottom() const { return bottom_; }
    void setBottom(int32_t v) { bottom_ = v; }
    int32_t top() const { return top_; }
    void setTop(int32_t v) { top_ = v; }

private:
    QString filename_;
    int32_t left_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
    int32_t top_ = 0;
};

} // namespace zelt
