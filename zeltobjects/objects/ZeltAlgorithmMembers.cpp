// The algorithm object's title information and parameters, run settings, regions of analysis,
// summary attributes and classifier definitions. The values live in the host; these members
// turn them into objects and refuse changes while a run is active.
#include "zeltobjects/objects/ZeltAlgorithm.h"

#include "zeltobjects/host/cClassifierDefinitionCache.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltLog.h"
#include "zeltobjects/records/cZeltInfo.h"

namespace zelt {

namespace {
constexpr const char* kNoAlgorithm = "No algorithm selected.";

// Turns the host's int into COM's number for a boolean: VARIANT_TRUE is -1 and VARIANT_FALSE is 0,
// so a host value of 1 reads as -1. The variant still holds a 32-bit integer, not a boolean.
QVariant flag(int value)
{
    return QVariant(static_cast<int32_t>(value ? -1 : 0));
}
} // namespace

// ---- information and parameters

com::Result<com::Ptr<ZeltInfo>> ZeltAlgorithm::TitleInfo()
{
    constexpr const char* kUnexpected = "Un expected error.";
    // Unlike the parameter members, a missing algorithm gets the same text here as a real failure,
    // so the message does not tell the two apart.
    if (!isAlgorithmSelected())
        return {report(com::E_FAIL, kUnexpected), nullptr};
    try {
        ZELT_LOG("Starting get_TitleInfo.");
        const cZeltInfo* record = host_->getTitleInfo(true);
        if (!record) {
            ZELT_LOG_ERROR("Exception in get_TitleInfo.");
            return {report(com::E_FAIL, kUnexpected), nullptr};
        }
        auto info = com::make<ZeltInfo>();
        info->setTitle(QString::fromUtf8(record->getTitle()));
        info->setDescription(QString::fromUtf8(record->getDescription()));
        info->setVersionNum(QString::fromUtf8(record->getVersion()));
        info->initFrom(record);
        ZELT_LOG("Ending get_TitleInfo.");
        return {com::S_OK, info};
    } catch (...) {
        ZELT_LOG_ERROR("Exception in get_TitleInfo.");
        return {report(com::E_FAIL, kUnexpected), nullptr};
    }
}

// Looks first among the objects kept in parameters_, which all callers share, then falls back to
// the host's count, for which a new object is made on each call and not kept. With 3 objects kept
// and a host count of 5, position 2 gives the kept object, 4 a fresh one, and 5 or -1 a null
// pointer with S_OK.
com::Result<com::Ptr<ZeltParameter>> ZeltAlgorithm::Parameter(int32_t which)
{
    try {
        if (!isAlgorithmSelected())
            return {report(com::E_FAIL, kNoAlgorithm), nullptr};
        if (which >= 0 && static_cast<size_t>(which) < parameters_.size())
            return {com::S_OK, parameters_[static_cast<size_t>(which)]};
        if (which >= 0 && which < host_->getParameterCount()) {
            auto parameter = com::make<ZeltParameter>();
            parameter->init(hostHandle_, which);
            return {com::S_OK, parameter};
        }
        return {com::S_OK, nullptr};
    } catch (...) {
        return {parameterRequestFailed(), nullptr};
    }
}

// Must be called from inside a catch block: the bare throw raises the current exception again so
// that it can be sorted by type, and with none in flight it would end the program through
// std::terminate. A com::Error keeps its own code and message; anything else becomes E_FAIL.
com::HResult ZeltAlgorithm::parameterRequestFailed()
{
    constexpr const char* kException = "Exception in get_Parameter.";
    ZELT_LOG_ERROR(kException);
    try {
        throw;
    } catch (const com::Error& e) {
        return report(e.hr(), e.message());
    } catch (...) {
        return report(com::E_FAIL, kException);
    }
}

com::HResult ZeltAlgorithm::setParameter(int32_t, const com::DispatchPtr&)
{
    try {
        if (!isAlgorithmSelected())
            return report(com::E_FAIL, kNoAlgorithm);
        if (isActive())
            return report(com::E_FAIL, "Zelt Active.");
        return com::S_OK;
    } catch (...) {
        constexpr const char* kException = "Exception in put_Parameter.";
        ZELT_LOG_ERROR(kException);
        return report(com::E_FAIL, kException);
    }
}

// Without an algorithm the value is an empty variant, not 0, so a script can tell "none selected"
// from "no parameters".
QVariant ZeltAlgorithm::propertyCount() const
{
    return isAlgorithmSelected() ? QVariant(static_cast<int32_t>(host_->getParameterCount())) : QVariant();
}

com::HResult ZeltAlgorithm::setImageName(const QString& name)
{
    if (!isAlgorithmSelected())
        return com::S_OK;
    if (isActive())
        return report(com::E_FAIL, "Cannot change image when processing.");
    // A null QString reaches the host as a null pointer, an empty one as a zero-length text. The
    // temporary std::string lives until the end of this statement, so the pointer is valid only
    // during the call; the other text setters here pass theirs the same way.
    host_->setImageName(name.isNull() ? nullptr : name.toStdString().c_str());
    return com::S_OK;
}

com::Result<com::Ptr<ZeltParameter>> ZeltAlgorithm::getParameterByName(const QString& name)
{
    try {
        if (!isAlgorithmSelected())
            return {report(com::E_FAIL, kNoAlgorithm), nullptr};
        const int position = host_->getParameterByName(name.toStdString().c_str());
        // Bounded by parameters_ and not by the host's count, so the branch of Parameter that
        // makes a new object is not reached from here.
        if (position >= 0 && static_cast<size_t>(position) < parameters_.size())
            return Parameter(position);
        return {com::S_OK, nullptr};
    } catch (...) {
        return {parameterRequestFailed(), nullptr};
    }
}

// ---- run settings

QVariant ZeltAlgorithm::SaveOutput() const
{
    return isAlgorithmSelected() ? flag(host_->getSaveOutput()) : QVariant();
}

com::HResult ZeltAlgorithm::setSaveOutput(int32_t value)
{
    // With nothing selected, setImageName and the flag setters drop the value and still return
    // S_OK; the setters for markup path, user id and password return E_FAIL.
    if (!isAlgorithmSelected())
        return com::S_OK;
    if (isActive())
        return com::E_FAIL;
    // Reduced to 1 or 0 for the host, so a VARIANT_TRUE of -1 arrives as 1. setUseThread and
    // setPreProcessImage pass the number on unchanged.
    host_->setSaveOutput(value ? 1 : 0);
    return com::S_OK;
}

QVariant ZeltAlgorithm::UseThread() const
{
    return isAlgorithmSelected() ? flag(host_->getUseThread()) : QVariant();
}

com::HResult ZeltAlgorithm::setUseThread(int32_t value)
{
    if (!isAlgorithmSelected())
        return com::S_OK;
    if (isActive())
        return com::E_FAIL;
    host_->setUseThread(value);
    return com::S_OK;
}

QVariant ZeltAlgorithm::PreProcessImage() const
{
    return isAlgorithmSelected() ? flag(host_->getPreProcessImage()) : QVariant();
}

com::HResult ZeltAlgorithm::setPreProcessImage(int32_t value)
{
    if (!isAlgorithmSelected())
        return com::S_OK;
    if (isActive())
        return com::E_FAIL;
    host_->setPreProcessImage(value);
    return com::S_OK;
}

com::Result<QString> ZeltAlgorithm::MarkupImagePath() const
{
    if (!isAlgorithmSelected())
        return {com::E_FAIL, {}};
    return {com::S_OK, QString::fromStdString(host_->getMarkupImagePath())};
}

com::HResult ZeltAlgorithm::setMarkupImagePath(const QString& path)
{
    if (!isAlgorithmSelected() || isActive())
        return com::E_FAIL;
    host_->setMarkupImagePath(path.toStdString().c_str());
    return com::S_OK;
}

com::HResult ZeltAlgorithm::setUserId(const QString& text)
{
    if (!isAlgorithmSelected() || isActive())
        return com::E_FAIL;
    host_->setUserId(text.toStdString().c_str());
    return com::S_OK;
}

com::HResult ZeltAlgorithm::setPassword(const QString& text)
{
    if (!isAlgorithmSelected() || isActive())
        return com::E_FAIL;
    host_->setPassword(text.toStdString().c_str());
    return com::S_OK;
}

com::Result<int32_t> ZeltAlgorithm::Incremental() const
{
    if (!isAlgorithmSelected())
        return {com::E_FAIL, 0};
    const cZeltInfo* record = host_->getTitleInfo(false);
    if (!record)
        return {com::E_FAIL, 0};
    return {com::S_OK, record->getIncremental()};
}

QString ZeltAlgorithm::LogDirectory() const
{
    return QString::fromStdString(ZeltLog::instance().folder());
}

// Acts on the ZeltLog instance and not on the host, so it needs no selected algorithm and is
// accepted during a run.
void ZeltAlgorithm::setLogDirectory(const QString& folder)
{
    ZeltLog::instance().setFolder(folder.toStdString());
}

// ---- regions of analysis

com::Result<com::Ptr<ZeltRoa>> ZeltAlgorithm::AddNewRoa()
{
    ZELT_LOG("Adding ROA.");
    if (!isAlgorithmSelected())
        return {com::S_OK, nullptr};
    if (isActive())
        return {com::E_FAIL, nullptr};
    // Held from the host's addition to push_back, so that the position given to init matches the
    // place in regions_. Positions count from 1: with two regions present the new one is given 3
    // and lands in regions_[2].
    std::lock_guard lock(regionMutex_);
    auto region = com::make<ZeltRoa>();
    host_->addNewRoa();
    region->init(hostHandle_, static_cast<int32_t>(regions_.size()) + 1);
    regions_.push_back(region);
    return {com::S_OK, region};
}

// Takes a position counted from 0, while RemoveRoa counts from 1: with three regions GetRoa
// accepts 0 to 2 and RemoveRoa 1 to 3, so the region read by GetRoa(0) is the one RemoveRoa(1)
// removes.
com::Result<com::Ptr<ZeltRoa>> ZeltAlgorithm::GetRoa(int32_t index) const
{
    if (!isAlgorithmSelected())
        return {com::E_FAIL, nullptr};
    std::lock_guard lock(regionMutex_);
    if (index < 0 || static_cast<size_t>(index) >= regions_.size())
        return {com::E_FAIL, nullptr};
    return {com::S_OK, regions_[static_cast<size_t>(index)]};
}

// The caller holds regionMutex_ and passes a position from 1 to regions_.size(); neither is
// checked here. Later regions move down by one: dropping position 1 of three leaves the others at
// 1 and 2.
void ZeltAlgorithm::dropRegionLocked(size_t position, bool askHost)
{
    if (askHost && host_)
        host_->removeRoa(static_cast<int>(position));
    // Callers of AddNewRoa and GetRoa may still hold this object after the erase, so Cleanup is
    // run on it explicitly and not left to its destruction.
    com::Ptr<ZeltRoa> region = regions_[position - 1];
    if (region)
        region->Cleanup();
    regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(position - 1));
}

com::HResult ZeltAlgorithm::RemoveRoa(int32_t index)
{
    try {
        ZELT_LOG("Removing ROA.");
        if (!isAlgorithmSelected())
            return com::E_FAIL;
        std::lock_guard lock(regionMutex_);
        if (index < 1 || static_cast<size_t>(index) > regions_.size())
            return com::E_FAIL;
        // A run blocks removal except during the end-of-run clean-up, when cleanup_ lets it
        // through.
        if (isActive() && !cleanup_)
            return com::E_FAIL;
        // During the end-of-run clean-up the host has dropped its regions already.
        dropRegionLocked(static_cast<size_t>(index), !cleanup_);
        return com::S_OK;
    } catch (...) {
        ZELT_LOG("Exception in RemoveROA.");
        return com::E_FAIL;
    }
}

int32_t ZeltAlgorithm::RoaCount() const
{
    std::lock_guard lock(regionMutex_);
    return static_cast<int32_t>(regions_.size());
}

// An exception ends the loop and leaves the remaining regions in the list. The return value is 1
// either way, so RoaCount is what shows whether the list is empty.
int32_t ZeltAlgorithm::RemoveAllROA()
{
    ZELT_LOG("Remove all ROA.");
    try {
        std::lock_guard lock(regionMutex_);
        // Without a selected algorithm (while unselecting) the objects are detached all the same.
        const bool askHost = isAlgorithmSelected() && !cleanup_ && !isActive() && !host_->isRunning();
        // Each region goes as RemoveRoa(1) removes it, with its log line.
        while (!regions_.empty()) {
            ZELT_LOG("Removing ROA.");
            dropRegionLocked(1, askHost);
        }
    } catch (...) {
        ZELT_LOG("Exception in RemoveAllROA.");
    }
    return 1;
}

// ---- summary attributes and classifier definitions

com::HResult ZeltAlgorithm::AddSummaryAttribute(const QString& name, const QString& value)
{
    return AddSummaryAttribute2(name, value, 0);
}

com::HResult ZeltAlgorithm::AddSummaryAttribute2(const QString& name, const QString& value, int32_t displayColor)
{
    if (!host_ || isActive())
        return com::E_FAIL;
    host_->addSummaryAttribute(name.toStdString().c_str(), value.toStdString().c_str(), displayColor);
    return com::S_OK;
}

com::HResult ZeltAlgorithm::addClassifierDefinition(const QString& name, const QString& value)
{
    // Goes to the definition cache and not to the host, so it works with no algorithm selected and
    // during a run.
    cacheClassifierDefinition(name.toStdString().c_str(), value.toStdString().c_str());
    return com::S_OK;
}

com::HResult ZeltAlgorithm::clearClassifierDefinitionCache()
{
    clearClassifierDefinitions();
    return com::S_OK;
}

} // namespace zelt
