/*
 * Turns XML commands into changes to the list of adjustment sets and to the stain engine, and runs
 * image strips through that engine according to the chosen set and view mode. A command parses its
 * input, fetches the child elements it needs, and ends in PASS, FAIL or an XML reply. UseSet is
 * the step that carries a set's gain and three stain adjustments into the engine; IQ later reads
 * only the current set's name and the view mode to pick an engine call. Adding or deleting a set
 * also updates the lists of changed and deleted names before the sets are saved, because the save
 * merges with the file.
 */
#include "viewport/iq/dIQCommandIF.h"

#include <cstdarg>

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "viewport/iq/IQFiles.h"
#include "viewport/iq/IQLog.h"

namespace {

constexpr const char* kPrefix = " dIQCommandIF: ";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?> ";

} // namespace

// Leaves the object with a set list and "None" selected. The stain names and the file path are
// filled in before the sets are read. No log callback is registered yet at this point, so messages
// from here go out with a null callback.
dIQCommandIF::dIQCommandIF()
{
    engine_->GetStainNames(stainNames_);
    setsPath_ = iqfiles::userCopy(iqfiles::kSetsBaseName);
    currentIndex_ = -1;
    // A file that reads well but yields no sets is treated like a failed read: the defaults
    // replace it.
    if (ReadIQSets() && !sets_.empty()) {
        EnsureNoneSet();
    } else {
        DefaultSets();
        // The sets that could not be used stay beside the new file.
        WriteIQSets(setsPath_, true);
    }
    // Name and index are set before UseSet because UseSet assigns them only when it succeeds.
    currentName_ = kNoneSet;
    currentIndex_ = FindSet(kNoneSet);
    UseSet(currentIndex_);
}

dIQCommandIF::~dIQCommandIF()
{
    // Covers changes that are still marked unsaved when the control goes away.
    if (setsDirty_)
        SaveIQSets();
}

void dIQCommandIF::SetLogCallback(void* user, IQLogCallback callback)
{
    logUser_ = user;
    logCallback_ = callback;
    // The engine gets the same pair, so its messages reach the same receiver.
    engine_->SetLogCallback(user, callback);
}

void dIQCommandIF::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    iqLogV(logCallback_, logUser_, kPrefix, format, args);
    va_end(args);
}

bool dIQCommandIF::ParseXML(const char* input, cXmlNode& node)
{
    if (!input || !*input) {
        Log("Empty input xml string");
        return false;
    }
    if (!node.parse(input)) {
        Log("Invalid input xml string");
        return false;
    }
    return true;
}

// Callers keep the node in scope for as long as they use the returned text.
const char* dIQCommandIF::selector(const cXmlNode& node, const char* name, const char* prefix)
{
    if (const cXmlNode* child = node.getChild(name))
        return child->getText();
    Log("%s Missing element '%s'", prefix, name);
    return nullptr;
}

// ---- Sets ----

std::string dIQCommandIF::UseSetXML(const char* inputXML)
{
    constexpr const char* prefix = "UseSetXML: ";
    cXmlNode node;
    if (!ParseXML(inputXML, node))
        return kFail;
    const char* name = selector(node, "SetName", prefix);
    if (!name)
        return kFail;
    const int index = FindSet(name);
    if (index < 0) {
        Log("%s Unknown setname requested '%s'", prefix, name);
        // An unknown name still changes state: the selection falls back to "None" although the
        // reply is FAIL. Bad XML or a missing SetName leaves the current set as it was.
        UseSet(FindSet(kNoneSet));
        return kFail;
    }
    UseSet(index);
    return kPass;
}

// Index and name move together, and only after the engine has accepted all three stain slots. An
// index outside the list, such as the -1 of a failed FindSet, is refused before the engine is
// touched.
bool dIQCommandIF::UseSet(int index)
{
    if (index < 0 || index >= int(sets_.size())) {
        Log("%s: Illegal index (%d)", "UseSet: ", index);
        return false;
    }
    IQSet& set = sets_[size_t(index)];
    engine_->SetGain(set.gain);
    for (int slot = 0; slot < 3; ++slot)
        if (!engine_->SetStainAdj(slot, set.stains[size_t(slot)]))
            return false;
    currentIndex_ = index;
    currentName_ = set.name;
    return true;
}

int dIQCommandIF::FindSet(std::string_view name) const
{
    for (size_t i = 0; i < sets_.size(); ++i)
        if (platform::iequals(sets_[i].name, name))
            return int(i);
    return -1;
}

std::string dIQCommandIF::ViewModeXML(const char* inputXML)
{
    constexpr const char* prefix = "ViewModeXML: ";
    cXmlNode node;
    if (!ParseXML(inputXML, node))
        return kFail;
    const char* text = selector(node, "ViewMode", prefix);
    if (!text)
        return kFail;
    const int mode = platform::cAtoi(text);
    if (mode < 0 || mode >= kViewModes) {
        Log("%s Illegal view mode (%d)", prefix, mode);
        return kFail;
    }
    // Only stored here; the next call of IQ acts on it.
    viewMode_ = mode;
    return kPass;
}

std::string dIQCommandIF::GetSetNamesXML()
{
    std::string reply = std::string(kDeclaration) + "<SetNames>";
    for (const IQSet& set : sets_) {
        reply += "<Name>";
        iqfiles::appendEscaped(reply, set.name);
        reply += "</Name>";
    }
    reply += "</SetNames>";
    return reply;
}

std::string dIQCommandIF::GetStainNamesXML()
{
    // Fetched anew for each request, since AddStainXML and DelStainXML can change the engine's
    // stains.
    engine_->GetStainNames(stainNames_);
    std::string reply = std::string(kDeclaration) + "<StainNames>";
    for (const std::string& name : stainNames_) {
        double od[3];
        // One name without optical densities discards the whole reply, so a caller never gets a
        // partial list.
        if (!engine_->GetStainOD(name, od)) {
            Log("%s Unrecongnizaed stain name '%s'", "GetStainNamesXML: ", name.c_str());
            return kFail;
        }
        reply += platform::cFormat("<Stain> <Name>%s</Name> <ODr>%.3f</ODr> <ODg>%.3f</ODg> <ODb>%.3f</ODb> </Stain> ",
                                   iqfiles::escaped(name).c_str(), od[0], od[1], od[2]);
    }
    reply += "</StainNames>";
    return reply;
}

std::string dIQCommandIF::GetCurrentSetXML()
{
    std::string reply = std::string(kDeclaration) + "<CurrentSet>";
    // With no valid current index the reply is an empty CurrentSet element, not FAIL.
    if (currentIndex_ >= 0 && currentIndex_ < int(sets_.size())) {
        std::string set;
        FormatSet(sets_[size_t(currentIndex_)], set);
        reply += set;
    }
    reply += "</CurrentSet>";
    return reply;
}

std::string dIQCommandIF::AddIQSetXML(const char* inputXML)
{
    constexpr const char* prefix = "AddIQSetXML: ";
    cXmlNode node;
    if (!ParseXML(inputXML, node))
        return kFail;
    // The name decides first: a set called "None" is refused as such, whatever else it holds.
    const char* name = node.getChildText("Name");
    if (name && platform::iequals(name, kNoneSet)) {
        Log("%s It is illegal to add a set named 'None'.", prefix);
        return kFail;
    }
    IQSet set;
    if (!setFromXml(node, set, prefix))
        return kFail;
    // The name leaves the deleted list, or the merge on saving would drop the set just added.
    // Removing it from the changed list first keeps it there once, however often the set is
    // replaced.
    std::erase_if(deletedSets_, [&set](const std::string& name) { return platform::iequals(name, set.name); });
    std::erase_if(changedSets_, [&set](const std::string& name) { return platform::iequals(name, set.name); });
    // Must come before the moves below, which leave set.name unspecified.
    changedSets_.push_back(set.name);
    const int index = FindSet(set.name);
    // A new set goes to the end and a known one is replaced in place, so currentIndex_ stays right
    // in both cases.
    if (index < 0)
        sets_.push_back(std::move(set));
    else
        sets_[size_t(index)] = std::move(set); // the new spelling of the name too
    setsDirty_ = true;
    // Written at once, so that a control made afterwards offers it.
    SaveIQSets();
    return kPass;
}

std::string dIQCommandIF::DelIQSetXML(const char* inputXML)
{
    constexpr const char* prefix = "DelIQSetXML: ";
    cXmlNode node;
    if (!ParseXML(inputXML, node))
        return kFail;
    const char* name = selector(node, "SetName", prefix);
    if (!name)
        return kFail;
    if (platform::iequals(name, kNoneSet)) {
        Log("%s It is illegal to remove the set named 'None'.", prefix);
        return kFail;
    }
    if (platform::iequals(name, currentName_)) {
        Log("%s Cannot remove a set '%s' because it is in use.", prefix, currentName_.c_str());
        return kFail;
    }
    const int index = FindSet(name);
    if (index >= 0) {
        sets_.erase(sets_.begin() + index);
        // Erasing shifts later sets down by one: with current index 3, deleting index 1 makes it
        // 2. The current set itself cannot be the one erased, as its name was refused above.
        if (index < currentIndex_)
            --currentIndex_;
    }
    std::erase_if(changedSets_, [name](const std::string& n) { return platform::iequals(n, name); });
    // Recorded even when this list has no such set, and the reply is still PASS; the name may
    // exist in the file that the save merges with.
    deletedSets_.emplace_back(name);
    setsDirty_ = true;
    SaveIQSets();
    return kPass;
}

// ---- Stains ----

std::string dIQCommandIF::AddStainXML(const char* inputXML)
{
    constexpr const char* prefix = "AddStainXML: ";
    cXmlNode node;
    if (!ParseXML(inputXML, node))
        return kFail;
    const char* name = selector(node, "StainName", prefix);
    // Each lookup runs only if the one before succeeded, so just the first missing element is
    // logged, and a non-null b means all four texts are present.
    const char* r = name ? selector(node, "R", prefix) : nullptr;
    const char* g = r ? selector(node, "G", prefix) : nullptr;
    const char* b = g ? selector(node, "B", prefix) : nullptr;
    if (!b)
        return kFail;
    return engine_->AddStain(name, platform::cAtoi(r), platform::cAtoi(g), platform::cAtoi(b)) ? kPass : kFail;
}

std::string dIQCommandIF::DelStainXML(const char* inputXML)
{
    cXmlNode node;
    if (!ParseXML(inputXML, node))
        return kFail;
    const char* name = selector(node, "StainName", "DelStainXML: ");
    if (!name)
        return kFail;
    return engine_->DelStain(name) ? kPass : kFail;
}

void dIQCommandIF::Disable()
{
    engine_->FreeWorkBufs();
}

// ---- Measurement and strips ----

std::string dIQCommandIF::MeasureStain(const uint8_t* pixels, int width, int height, int order)
{
    int colour[3], centre[3];
    double od[3];
    std::string match;
    if (!engine_->MeasureStain(pixels, width, height, order, colour, od, match, centre))
        return kFail;
    // The escaped name is a temporary that lives until cFormat returns, so its c_str() is valid
    // for the call.
    return platform::cFormat("%s<MeasureStain> <R>%d</R><G>%d</G><B>%d</B> <ODr>%.3f</ODr><ODg>%.3f</ODg>"
                             "<ODb>%.3f</ODb> <MatchName>%s</MatchName> <cR>%d</cR><cG>%d</cG><cB>%d</cB> "
                             "</MeasureStain>",
                             kDeclaration, colour[0], colour[1], colour[2], od[0], od[1], od[2],
                             iqfiles::escaped(match).c_str(), centre[0], centre[1], centre[2]);
}

int dIQCommandIF::IQ(uint8_t* pixels, int width, int height, uint8_t* output, int order)
{
    // With "None" selected the engine is not called and nothing is written to output; the 0 tells
    // the caller that the strip was not processed.
    if (platform::iequals(currentName_, kNoneSet))
        return 0;
    dIQCore& engine = engine_.engine();
    switch (viewMode_) {
    case 0: return engine.Reconstruct(pixels, width, height, output, order);
    case 1:
    case 2:
    // Modes count stains from 1 and the engine from 0, so mode 2 extracts stain 1. Modes 4 to 6
    // cover the three possible pairs of stains.
    case 3: return engine.ExtractStain(viewMode_ - 1, pixels, width, height, output, order);
    case 4: return engine.CombinePartial(0, 1, pixels, width, height, output, order);
    case 5: return engine.CombinePartial(0, 2, pixels, width, height, output, order);
    case 6: return engine.CombinePartial(1, 2, pixels, width, height, output, order);
    // ViewModeXML admits only 0 to 6, which all have a case; raising kViewModes needs a new case
    // here too.
    default: Log("%s Illegal view mode (%d)", "IQ: ", viewMode_); return 0;
    }
}
