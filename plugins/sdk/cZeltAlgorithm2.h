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

    // The setters fill the title information (and the base's copy where it keeps one); each
    // answers 0.
    virtual int SetParameterCount(int count);
    virtual int SetDllName(const char* text);
    virtual int SetTitle(const char* text);
    virtual int SetDescription(const char* text);
    virtual int SetVersion(const char* text);
    virtual int SetMaskValue(int value);
    virtual int SetIncremental(int flag) { titleInfo_->setIncremental(flag); return 0; }
    virtual int SetAlgoReportsProgress(int flag) { titleInfo_->setAlgoReportsProgress(flag); return 0; }
    virtual int SetPreProcessImage(int flag) { titleInfo_->setPreProcessImage(flag); return 0; }
    virtual int SetClassLabelImage(int flag) { titleInfo_->setClassLabelImage(flag); return 0; }
    virtual int SetReportsClassifierDefinition(int flag) { titleInfo_->setReportsClassifierDefinition(flag); return 0; }
    virtual int SetIsPreProcessor(int flag) { titleInfo_->setIsPreProcessor(flag); return 0; }
    virtual int SetMultiChannelInterfaceSupported(int flag) { titleInfo_->setMultiChannelInterfaceSupported(flag); return 0; }
    // Asks the host to complete the result with the current region (nothing for a null one).
    virtual int SetAddCurrentROA(cZeltResult* result);

    // Releases the run's region table, then the algorithm's end-of-run hook; answers 0.
    int PostRunCleanup();
    void ReleaseRegionTable();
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
