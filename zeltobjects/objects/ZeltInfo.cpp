/*
 * Copies the result titles and two flags of an algorithm's title record into an object that
 * dispatch clients read. `init` turns a handle into a live host and passes that host's record to
 * `initFrom`, which does the copying. Title, description, DLL name and version number are not
 * taken from the record there; they hold what their setters were given.
 */
#include "zeltobjects/objects/ZeltInfo.h"

#include "messaging/QvkDebugOutput.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltHostHandles.h"
#include "zeltobjects/records/cZeltInfo.h"

namespace zelt {

namespace {
// A text of "ab", a null character and "cd" becomes "ab". A text without a null character is
// returned as it came, so a null string does not turn into an empty one.
QString upToNull(const QString& text)
{
    const qsizetype end = text.indexOf(QChar(u'\0'));
    return end < 0 ? text : text.first(end);
}
} // namespace

// The lifetime notes go to the trace channel, which is silent unless tracing is asked for.
ZeltInfo::ZeltInfo() { QvkOutputDebugString("ZeltInfo Constructor\n"); }
ZeltInfo::~ZeltInfo() { QvkOutputDebugString("ZeltInfo Destructor\n"); }

void ZeltInfo::setTitle(const QString& text) { title_ = upToNull(text); }
void ZeltInfo::setDescription(const QString& text) { description_ = upToNull(text); }
void ZeltInfo::setDllName(const QString& text) { dllName_ = upToNull(text); }
void ZeltInfo::setVersionNum(const QString& text) { versionNum_ = upToNull(text); }
void ZeltImage::setFilename(const QString& text) { filename_ = upToNull(text); }

QString ZeltInfo::ResultTitle(int32_t index) const
{
    // With three titles stored, 1 to 3 read elements 0 to 2, while 0 and 4 give the null string.
    if (index < 1 || index > static_cast<int32_t>(resultTitles_.size()))
        return {};
    return QString::fromStdString(resultTitles_[static_cast<size_t>(index - 1)]);
}

com::HResult ZeltInfo::initFrom(const cZeltInfo* record)
{
    if (!record)
        return com::E_FAIL;
    const int32_t count = record->getResultTitleCount();
    for (int32_t i = 1; i <= count; ++i) {
        // Reset on each pass, so that a position the record leaves unset is skipped and does not
        // repeat the preceding title. Skipping closes the gap: of "A", null and "C" two are
        // stored, and position 2 then reads "C".
        const char* title = nullptr;
        record->getResultTitle(i, &title);
        if (title)
            resultTitles_.emplace_back(title);
    }
    // Any nonzero flag becomes 1 here, whereas `ZeltParameter` reports true as -1.
    incremental_ = record->getIncremental() ? 1 : 0;
    reportsClassifierDefinition_ = record->getReportsClassifierDefinition() ? 1 : 0;
    return com::S_OK;
}

com::HResult ZeltInfo::init(int32_t hostHandle)
{
    cZeltAlgorithmPrx* host = hostOf(hostHandle);
    // A handle without a live host ends as a null record, so `initFrom` fails before it appends
    // anything.
    return initFrom(host ? host->getTitleInfo(false) : nullptr);
}

const com::DispatchTable& ZeltInfo::dispatchTable() const
{
    using namespace info;
    using I = ZeltInfo;
    static const com::DispatchTable table("IZeltInfo", {
        com::propGet<&I::title>(kTitle, "title"),
        com::propPut<&I::setTitle>(kTitle, "title"),
        com::propGet<&I::description>(kDescription, "description"),
        com::propPut<&I::setDescription>(kDescription, "description"),
        com::propGet<&I::dllName>(kDllName, "dllName"),
        com::propPut<&I::setDllName>(kDllName, "dllName"),
        com::propGet<&I::versionNum>(kVersionNum, "versionNum"),
        com::propPut<&I::setVersionNum>(kVersionNum, "versionNum"),
        com::propGet<&I::ResultTitleCount>(kResultTitleCount, "ResultTitleCount"),
        com::method<&I::init>(kInit, "init"),
        com::propGet<&I::ResultTitle>(kResultTitle, "ResultTitle"),
        com::propGet<&I::Incremental>(kIncremental, "Incremental"),
        com::propGet<&I::ReportsClassifierDefinition>(kReportsClassifierDefinition, "ReportsClassifierDefinition"),
    });
    return table;
}

const com::DispatchTable& ZeltImage::dispatchTable() const
{
    using namespace image;
    using I = ZeltImage;
    // Built on the first call and shared by all images; a getter and a setter under one id form
    // one property.
    static const com::DispatchTable table("IZeltImage", {
        com::propGet<&I::filename>(kFilename, "filename"),
        com::propPut<&I::setFilename>(kFilename, "filename"),
        com::propGet<&I::left>(kLeft, "left"),
        com::propPut<&I::setLeft>(kLeft, "left"),
        com::propGet<&I::right>(kRight, "right"),
        com::propPut<&I::setRight>(kRight, "right"),
        com::propGet<&I::bottom>(kBottom, "bottom"),
        com::propPut<&I::setBottom>(kBottom, "bottom"),
        com::propGet<&I::top>(kTop, "top"),
        com::propPut<&I::setTop>(kTop, "top"),
    });
    return table;
}

} // namespace zelt
