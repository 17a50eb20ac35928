/*
 * Forwards title settings to the title information and runs one view at a time through the
 * analysis, carrying an untyped pointer per region between views. The first view of a run sizes
 * the pointer table; a view with a slot reads it before the analysis and writes it back on
 * success. Post-run cleanup empties the table, so the next view starts afresh.
 */
#include "plugins/sdk/cZeltAlgorithm2.h"

#include <algorithm>

cZeltAlgorithm2::cZeltAlgorithm2()
{
    interfaceVersion_ = ZELT_PLUGIN_INTERFACE_VERSION;
    titleInfo_->setZeltVersion(ZELT_PLUGIN_INTERFACE_VERSION);
}

int cZeltAlgorithm2::SetParameterCount(int count)
{
    algorithmParameterCount_ = count;
    titleInfo_->setParameterCount(count);
    return 0;
}

int cZeltAlgorithm2::SetDllName(const char* text)
{
    dllName_ = text ? text : "";
    titleInfo_->setDllName(text);
    return 0;
}

int cZeltAlgorithm2::SetTitle(const char* text)
{
    title_ = text ? text : "";
    titleInfo_->setTitle(text);
    return 0;
}

int cZeltAlgorithm2::SetDescription(const char* text)
{
    description_ = text ? text : "";
    titleInfo_->setDescription(text);
    return 0;
}

int cZeltAlgorithm2::SetVersion(const char* text)
{
    version_ = text ? text : "";
    titleInfo_->setVersion(text);
    return 0;
}

int cZeltAlgorithm2::SetMaskValue(int value)
{
    maskValue_ = value;
    titleInfo_->setMaskValue(value);
    return 0;
}

int cZeltAlgorithm2::SetAddCurrentROA(cZeltResult* result)
{
    if (result)
        result->setAddCurrentROA(1);
    return 0;
}

void cZeltAlgorithm2::ReleaseRegionTable()
{
    // Drops the pointers without freeing what they point to.
    regionTable_.clear();
    hasRegionTable_ = false;
}

int cZeltAlgorithm2::PostRunCleanup()
{
    ReleaseRegionTable();
    OnPostRunCleanup();
    return 0;
}

void** cZeltAlgorithm2::regionSlot(int index)
{
    if (index < 0 || index >= kMaxRegionSlots)
        return nullptr;
    // With 3 slots, index 5 grows the table to 6, the new ones null. Growing may move the storage,
    // so a returned address holds only until the next resize or release.
    if (static_cast<size_t>(index) >= regionTable_.size())
        regionTable_.resize(static_cast<size_t>(index) + 1, nullptr);
    return &regionTable_[static_cast<size_t>(index)];
}

int cZeltAlgorithm2::analyzeViewBuffer(const char* viewText, const char* viewPosText)
{
    ViewRecord view;
    ChannelListRecord channels;
    ViewPosRecord position;
    const bool multiChannel = titleInfo_->getMultiChannelInterfaceSupported() != 0;
    if (multiChannel)
        channels.fromXml(viewText);
    else
        view.fromXml(viewText);
    if (position.fromXml(viewPosText) != 0)
        return ZELT_E_BAD_RECORD;
    if (!hasRegionTable_) {
        // A count of -2 gives an empty table, which regionSlot can still grow.
        regionTable_.assign(static_cast<size_t>(std::clamp(position.RoaCount, 0, kMaxRegionSlots)), nullptr);
        hasRegionTable_ = true;
    }
    const bool hasBuffer = multiChannel
        ? !channels.channels.empty() && channels.channels[0].ViewBufferPointer
        : view.ViewBufferPointer != nullptr;
    // Without a pixel buffer the analysis still runs, but the region's stored pointer is neither
    // read nor replaced.
    void** slot = hasBuffer ? regionSlot(position.CurrentRoaIndex) : nullptr;
    if (slot)
        position.RegionData = *slot;
    const int answer = multiChannel ? AnalyzeMultiChannelView(&channels, &position)
                                    : AnalyzeView(&view, &position);
    if (answer != 0)
        return ZELT_E_ANALYSIS_FAILED;
    // After a failed analysis this is not reached, so the slot keeps its earlier pointer.
    if (slot)
        *slot = position.RegionData;
    return 0;
}
