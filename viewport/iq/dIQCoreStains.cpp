// The stain list: built-in stains, the start-up list, the stain definitions file and the
// edits of the list.
#include "viewport/iq/dIQCore.h"

#include <cmath>

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "viewport/iq/IQFiles.h"

namespace {

struct BuiltInStain {
    const char* name;
    double r, g, b;
};

// Optical density per unit concentration, before scaling to the stain vector length.
constexpr BuiltInStain kBuiltInStains[] = {
    {"Hematoxylin HE", 0.644211, 0.716556, 0.266844},
    {"Eosin", 0.092789, 0.954111, 0.28311},
    {"Hematoxylin IHC", 1.32736, 1.084321, 0.39794},
    {"DAB", 0.268, 0.57, 0.776},
    {"EGFR", 0.3496, 0.587, 0.6905},
    {"AEC", 0.2743, 0.6796, 0.6803},
    {"Fast Red", 0.21393921, 0.85112669, 0.47794022},
    {"Fast Blue", 0.74890292, 0.60624161, 0.26731082},
    {"Alcian blue", 0.874622, 0.457711, 0.158256},
    {"PAS", 0.175411, 0.972178, 0.154589},
    {"Methyl Green", 0.98003, 0.144316, 0.133146},
    {"Crystal Green", 0.9304, 0.2562, 0.2622},
};

// The start-up needs two stains besides Null for slots 0 and 1.
constexpr size_t kFewestStains = 2;

double lengthOf(const StainRec& s)
{
    return std::sqrt(s.ODr * s.ODr + s.ODg * s.ODg + s.ODb * s.ODb);
}

// Scales the vector to `length`; false (vector unchanged) when it has no usable length, so a
// white colour or an empty file entry never divides by zero or turns into NaN.
bool scaleStain(StainRec& s, double length)
{
    const double current = lengthOf(s);
    if (!(current > 0.0) || !std::isfinite(current))
        return false;
    s.ODr *= length / current;
    s.ODg *= length / current;
    s.ODb *= length / current;
    return true;
}

bool isNullName(const char* name)
{
    return !name || !*name || platform::iequals(name, dIQCore::kNullStain);
}

} // namespace

void dIQCore::LoadBuiltInStains()
{
    for (const BuiltInStain& s : kBuiltInStains)
        stainList_.push_back({s.name, s.r, s.g, s.b});
}

void dIQCore::LoadStains()
{
    if (!ReadStainXml()) {
        stainList_.clear();
        LoadBuiltInStains();
        writeStainsOnExit_ = true;
    } else if (stainList_.size() < kFewestStains) {
        LogInfo("%s '%s' holds fewer than two stains: using the built-in stains", "LoadStains: ",
                iqfiles::readPath(iqfiles::kStainsBaseName).c_str());
        stainList_.clear();
        LoadBuiltInStains();
        writeStainsOnExit_ = true;
        keepOldStainFile_ = true;
    }
    for (StainRec& s : stainList_)
        scaleStain(s, kStainVectorLength);
    stainList_.push_back({kNullStain, 0.0, 0.0, 0.0});
    slotNames_ = {stainList_[0].name, stainList_[1].name, kNullStain};
    SetConcentration(10, 0, 0);
    SetBoost(20, 0, 0);
    SetGain(1.1);
    matrixDirty_ = true;
    ResetRecStainRGB();
    ConstructStainMatrix();
}

int dIQCore::ReadStainXml()
{
    constexpr const char* prefix = "ReadStainXml: ";
    const std::filesystem::path path = iqfiles::readPath(iqfiles::kStainsBaseName);
    // A user copy that cannot be used is kept when the built-in stains replace it.
    keepOldStainFile_ = path == iqfiles::userCopy(iqfiles::kStainsBaseName);
    std::string text;
    switch (iqfiles::readWholeFile(path, text)) {
    case iqfiles::ReadResult::NotOpened:
        return LogError("%s Could not open file '%s'.", prefix, path.c_str());
    case iqfiles::ReadResult::ShortRead:
        return LogError("%s Read error in '%s'\n", prefix, path.c_str());
    case iqfiles::ReadResult::Read:
        break;
    }
    cXmlNode root;
    if (!root.parse(text.c_str()))
        return LogError("%s Invalid XML in '%s'", prefix, path.c_str());
    for (int i = 0, count = root.getChildCount("Stain"); i < count; ++i) {
        const cXmlNode* element = root.getChild("Stain", i);
        const char* name = element->getChildText("Name");
        if (!name || !*name)
            continue;
        const char* r = element->getChildText("ODr");
        const char* g = element->getChildText("ODg");
        const char* b = element->getChildText("ODb");
        StainRec stain{name, r ? platform::cAtof(r) : 0.0, g ? platform::cAtof(g) : 0.0, b ? platform::cAtof(b) : 0.0};
        if (!r || !g || !b || !(lengthOf(stain) > 0.0) || !std::isfinite(lengthOf(stain))) {
            LogInfo("%s Stain '%s' has no usable density vector: skipped", prefix, name);
            continue;
        }
        stainList_.push_back(std::move(stain));
    }
    keepOldStainFile_ = false;
    return 1;
}

void dIQCore::MergeStainFile()
{
    // Stains another control added to the file since it was read are kept; those deleted here
    // stay deleted.
    const std::filesystem::path path = iqfiles::userCopy(iqfiles::kStainsBaseName);
    std::string text;
    if (!std::filesystem::exists(path) || iqfiles::readWholeFile(path, text) != iqfiles::ReadResult::Read)
        return;
    cXmlNode root;
    if (!root.parse(text.c_str()))
        return;
    for (int i = 0, count = root.getChildCount("Stain"); i < count; ++i) {
        const cXmlNode* element = root.getChild("Stain", i);
        const char* name = element->getChildText("Name");
        const char* r = element->getChildText("ODr");
        const char* g = element->getChildText("ODg");
        const char* b = element->getChildText("ODb");
        if (isNullName(name) || !r || !g || !b || FindStain(name) >= 0)
            continue;
        bool deleted = false;
        for (const std::string& gone : deletedStains_)
            deleted = deleted || platform::iequals(gone, name);
        StainRec stain{name, platform::cAtof(r), platform::cAtof(g), platform::cAtof(b)};
        if (deleted || !scaleStain(stain, kStainVectorLength))
            continue;
        stainList_.insert(stainList_.end() - 1, std::move(stain));
    }
}

int dIQCore::WriteStainXml()
{
    if (!writeStainsOnExit_ && !stainsChanged_)
        return 1;
    MergeStainFile();
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?> <StainDefn>\n";
    for (const StainRec& s : stainList_) {
        if (platform::iequals(s.name, kNullStain))
            continue;
        text += platform::cFormat("<Stain> <Name>%s</Name> <ODr>%.4f</ODr> <ODg>%.4f</ODg> <ODb>%.4f</ODb> </Stain> \n",
                                  iqfiles::escaped(s.name).c_str(), s.ODr, s.ODg, s.ODb);
    }
    text += "</StainDefn>";
    const std::filesystem::path path = iqfiles::userCopy(iqfiles::kStainsBaseName);
    if (!iqfiles::writeFile(path, iqfiles::withCrLf(text), keepOldStainFile_))
        return LogError("%s Could not open file '%s'.", "WriteStainXml: ", path.c_str());
    // A copy of the unusable file was kept once; later writes replace the new file.
    keepOldStainFile_ = false;
    return 1;
}

int dIQCore::AddStain(const char* name, int r, int g, int b)
{
    constexpr const char* prefix = "AddStain: ";
    if (isNullName(name))
        return LogError("%s Null stain name", prefix);
    StainRec stain{name, ODFromIntensity(r), ODFromIntensity(g), ODFromIntensity(b)};
    if (!scaleStain(stain, kStainVectorLength))
        return LogError("%s Colour %d,%d,%d of '%s' has no optical density", prefix, r, g, b, name);
    const int i = FindStain(name);
    if (i < 0) {
        // "Null" stays last.
        stainList_.insert(stainList_.end() - 1, std::move(stain));
        LogInfo("%s '%s' added", prefix, name);
    } else {
        stainList_[size_t(i)] = std::move(stain);
        if (isSlotName(name))
            matrixDirty_ = true;
        LogInfo("%s '%s' vector replaced", prefix, name);
    }
    std::erase_if(deletedStains_, [name](const std::string& gone) { return platform::iequals(gone, name); });
    stainsChanged_ = true;
    // Written at once, so that a control made afterwards knows it.
    WriteStainXml();
    return 1;
}

int dIQCore::DelStain(const char* name)
{
    constexpr const char* prefix = "DelStain: ";
    if (isNullName(name))
        return LogError("%s Null stain name", prefix);
    const int i = FindStain(name);
    if (i < 0) {
        LogInfo("%s Unrecognized stain '%s'", prefix, name);
        return 1;
    }
    if (isSlotName(name))
        return LogError("%s Error: Attempt to delete a stain that is in use.", prefix);
    stainList_.erase(stainList_.begin() + i);
    // A deletion alone is not written; but a later write must not bring the stain back.
    deletedStains_.emplace_back(name);
    return 1;
}
