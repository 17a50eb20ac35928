#pragma once
// The image-quality front end: the named adjustment sets (one of them current), the commands
// that the control's `DoIQCmd` hands on (XML in, "PASS", "FAIL" or an XML reply out), the stain
// measurement reply, and the processing of each view strip in one of seven view modes.
//
//   dIQCommandIF.cpp       construction, commands, measurement reply, strip processing
//   dIQCommandIFSets.cpp   the IQ set records and the IQ sets file
//
// Set names compare without regard to case; command names exactly. The front end holds no lock:
// its owner serialises the commands that change the engine with the strip processing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "viewport/iq/IQTypes.h"
#include "viewport/iq/cIQCore.h"

class cXmlNode;

class dIQCommandIF {
public:
    static constexpr const char* kPass = "PASS";
    static constexpr const char* kFail = "FAIL";
    static constexpr const char* kNoneSet = "None";
    static constexpr const char* kDefaultSet = "Default";
    static constexpr const char* kCustomSet = "Custom";
    static constexpr int kViewModes = 7;

    dIQCommandIF();
    virtual ~dIQCommandIF();
    dIQCommandIF(const dIQCommandIF&) = delete;
    dIQCommandIF& operator=(const dIQCommandIF&) = delete;

    void SetLogCallback(void* user, IQLogCallback callback);

    // ---- Commands ----
    std::string UseSetXML(const char* inputXML);
    std::string ViewModeXML(const char* inputXML);
    std::string GetSetNamesXML();
    std::string GetStainNamesXML();
    std::string GetCurrentSetXML();
    std::string AddIQSetXML(const char* inputXML);
    std::string DelIQSetXML(const char* inputXML);
    std::string AddStainXML(const char* inputXML);
    std::string DelStainXML(const char* inputXML);
    // The engine releases its work buffers.
    void Disable();
    // The reply of a measurement of R, G, B (order 1) or B, G, R (order 0) pixels, or "FAIL".
    std::string MeasureStain(const uint8_t* pixels, int width, int height, int order);
    // Processes a strip in the current view mode; nonzero when it was processed.
    int IQ(uint8_t* pixels, int width, int height, uint8_t* output, int order);

    // ---- Sets (dIQCommandIFSets.cpp) ----
    bool ReadIQSets();
    // With keepOld, an existing file is kept as "<name>.bak" before it is replaced.
    // Writes `list`, or this engine's sets when it is null.
    bool WriteIQSets(const std::filesystem::path& path, bool keepOld = false, const std::vector<IQSet>* list = nullptr);
    // Writes the sets to the user's file at once, merged with what the file holds now.
    bool SaveIQSets();
    void FormatSet(const IQSet& set, std::string& text) const;
    static void MakeNoneSet(IQSet& set);
    bool EnsureNoneSet();
    bool DefaultSets();
    bool GetCurrentSet(IQSet& set);
    // Index of the first set of this name (any case), or -1.
    int FindSet(std::string_view name) const;
    bool UseSet(int index);

    // ---- State ----
    int viewMode() const { return viewMode_; }
    const std::vector<IQSet>& sets() const { return sets_; }
    int currentIndex() const { return currentIndex_; }
    const std::string& currentName() const { return currentName_; }
    bool setsDirty() const { return setsDirty_; }
    const std::filesystem::path& setsPath() const { return setsPath_; }
    dIQCore& engine() const { return engine_.engine(); }

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ParseXML(const char* input, cXmlNode& node);
    // The text of the first child element `name`, or null (logged) when there is none.
    const char* selector(const cXmlNode& node, const char* name, const char* prefix);
    bool FindStainName(std::string_view name) const;
    // The usable sets of a sets file; with knownStainsOnly, only those of stains this engine knows.
    bool ReadSetsFile(const std::filesystem::path& path, std::vector<IQSet>& read, bool asAtStart);
    // A set record from an IQSet element; false (logged) when a field is missing or the set
    // does not hold three stains.
    bool setFromXml(const cXmlNode& element, IQSet& set, const char* prefix, const char* absentName = nullptr);

    cIQCore engine_;
    int viewMode_ = 0;
    std::vector<std::string> stainNames_;
    std::vector<IQSet> sets_;
    int currentIndex_ = -1;
    std::string currentName_;
    bool setsDirty_ = false;
    // Names deleted in this run, so that a merge with the file does not bring them back.
    std::vector<std::string> deletedSets_;
    // Names added or replaced in this run: their records here win over the file's.
    std::vector<std::string> changedSets_;
    std::filesystem::path setsPath_;
    IQLogCallback logCallback_ = nullptr;
    void* logUser_ = nullptr;
};
