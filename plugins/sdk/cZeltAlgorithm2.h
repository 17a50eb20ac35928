#pragma once
// The extended algorithm base: setters that fill the title information, one value per region
// of analysis kept across the views of a run, and the dispatch of one view to the colour or
// the multi-channel analysis.
#include <vector>

#include "plugins/sdk/cZeltAlgorithm.h"

class cZeltAlgorithm2 : public cZeltAlgorithm {
public:
    cZeltAlgorithm2();
    ~cZeltAlgorithm2() override = default;

    void SetParameterCount(int count);
    void SetDllName(const char* text);
    void SetTitle(const char* text);
    void SetDescription(const char* text);
    void SetVersion(const char* text);
    void SetMaskValue(int value);
    void SetIncremental(int flag) { titleInfo_->setIncremental(flag); }
    void SetAlgoReportsProgress(int flag) { titleInfo_->setAlgoReportsProgress(flag); }
    void SetPreProcessImage(int flag) { titleInfo_->setPreProcessImage(flag); }
    void SetClassLabelImage(int flag) { titleInfo_->setClassLabelImage(flag); }
    void SetReportsClassifierDefinition(int flag) { titleInfo_->setReportsClassifierDefinition(flag); }
    void SetIsPreProcessor(int flag) { titleInfo_->setIsPreProcessor(flag); }
    void SetMultiChannelInterfaceSupported(int flag) { titleInfo_->setMultiChannelInterfaceSupported(flag); }
    // Asks the host to complete the result with the current region; 0 for a null result.
    int SetAddCurrentROA(cZeltResult* result);

    // Releases the run's region table, then the algorithm's end-of-run hook.
    void PostRunCleanup();
    // 0, -1006 (view position unreadable) or -5001 (the analysis failed).
    int analyzeViewBuffer(const char* viewText, const char* viewPosText);

    bool hasRegionTable() const { return hasRegionTable_; }
    size_t regionTableSize() const { return regionTable_.size(); }

    // Region count and index come from the host's view position record: the table never
    // holds more slots than this, and a region past it keeps no value across views.
    static constexpr int kMaxRegionSlots = 1 << 20;

private:
    // The table is sized by the first view of a run; a region index beyond it grows it (a
    // negative one, or one of kMaxRegionSlots or more, gets no slot), so a later view can
    // never index past its end.
    void** regionSlot(int index);

    bool hasRegionTable_ = false;
    std::vector<void*> regionTable_;
};
