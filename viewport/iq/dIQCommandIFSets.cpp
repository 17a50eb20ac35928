// The IQ set records and the IQ sets file.
#include "viewport/iq/dIQCommandIF.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "viewport/iq/IQFiles.h"

namespace {

// The order matters: setFromXml reads these tags into values[0] to values[4] and assigns them by
// index, so a tag moved here lands in another member of StainAdj.
constexpr const char* kStainFields[] = {"Concen", "Boost", "r", "g", "b"};

} // namespace

// Replaces whatever text held, so WriteIQSets can reuse one buffer for set after set. Only the
// names are escaped, as the rest is numeric. The gain keeps four decimals: 1.23456 is stored as
// 1.2346 and comes back that way.
void dIQCommandIF::FormatSet(const IQSet& set, std::string& text) const
{
    text = platform::cFormat("<IQSet> <Name>%s</Name> <Gain>%.4f</Gain>\n", iqfiles::escaped(set.name).c_str(),
                             set.gain);
    for (const StainAdj& s : set.stains)
        text += platform::cFormat("<Stain> <Name>%s</Name> <Concen>%d</Concen> <Boost>%d</Boost><r>%d</r> <g>%d</g> "
                                  "<b>%d</b> </Stain>\n",
                                  iqfiles::escaped(s.name).c_str(), s.Concen, s.Boost, s.r, s.g, s.b);
    text += "</IQSet>\n";
}

void dIQCommandIF::MakeNoneSet(IQSet& set)
{
    set = IQSet{};
    set.name = kNoneSet;
    set.gain = 1.0;
    for (StainAdj& s : set.stains)
        s = StainAdj{"Null", 0, 0, 0, 0, 0};
}

// The set goes at the end, so indices already held into sets_, such as currentIndex_, still point
// at the same sets.
bool dIQCommandIF::EnsureNoneSet()
{
    if (FindSet(kNoneSet) < 0) {
        IQSet none;
        MakeNoneSet(none);
        sets_.push_back(std::move(none));
    }
    return true;
}

// Fills the gain and the three stains but leaves the name to the caller. When a slot fails, the
// gain and the earlier slots have already been overwritten.
bool dIQCommandIF::GetCurrentSet(IQSet& set)
{
    set.gain = engine_->GetGain();
    for (int slot = 0; slot < 3; ++slot)
        if (!engine_->GetStainAdj(slot, set.stains[size_t(slot)]))
            return false;
    return true;
}

// The engine's present settings go in first, which is why currentIndex_ becomes 0. The list counts
// as dirty because it did not come from the file.
bool dIQCommandIF::DefaultSets()
{
    sets_.clear();
    IQSet current;
    GetCurrentSet(current);
    current.name = kDefaultSet;
    sets_.push_back(std::move(current));
    IQSet none;
    MakeNoneSet(none);
    sets_.push_back(std::move(none));
    setsDirty_ = true;
    currentIndex_ = 0;
    return true;
}

// Ignores case, unlike dIQCore::FindStain, which wants the exact name.
bool dIQCommandIF::FindStainName(std::string_view name) const
{
    for (const std::string& known : stainNames_)
        if (platform::iequals(known, name))
            return true;
    return false;
}

// A null absentName makes the name compulsory, while "" lets a nameless set through. On failure
// the set may already hold a name, a gain and some stains, so the caller has to discard it.
bool dIQCommandIF::setFromXml(const cXmlNode& element, IQSet& set, const char* prefix, const char* absentName)
{
    const char* name = element.getChildText("Name");
    if (!name)
        name = absentName;
    const char* gain = element.getChildText("Gain");
    if (!name || !gain) {
        Log("%s Set without %s", prefix, name ? "Gain" : "Name");
        return false;
    }
    set.name = name;
    set.gain = platform::cAtof(gain);
    // Checked before the loop, which dereferences the children at 0, 1 and 2 without testing them.
    if (element.getChildCount("Stain") != 3) {
        Log("%s Number of stains != 3", prefix);
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        const cXmlNode* stain = element.getChild("Stain", k);
        const char* stainName = stain->getChildText("Name");
        const char* values[5];
        for (int f = 0; f < 5; ++f)
            values[f] = stain->getChildText(kStainFields[f]);
        for (int f = 0; f < 5; ++f)
            if (!values[f] || !stainName) {
                Log("%s Set '%s' has a stain without %s", prefix, set.name.c_str(), stainName ? kStainFields[f] : "Name");
                return false;
            }
        StainAdj& adj = set.stains[size_t(k)];
        adj.name = stainName;
        adj.Concen = platform::cAtoi(values[0]);
        adj.Boost = platform::cAtoi(values[1]);
        adj.r = platform::cAtoi(values[2]);
        adj.g = platform::cAtoi(values[3]);
        adj.b = platform::cAtoi(values[4]);
    }
    return true;
}

// The old list is gone even when the read fails, so after false sets_ is empty and the caller has
// to fill it, for instance with DefaultSets.
bool dIQCommandIF::ReadIQSets()
{
    sets_.clear();
    std::vector<IQSet> read;
    if (!ReadSetsFile(iqfiles::readPath(iqfiles::kSetsBaseName), read, true))
        return false;
    for (IQSet& set : read)
        sets_.push_back(std::move(set));
    return true;
}

// Read as at start (`asAtStart`), only sets of stains the engine knows are taken, and a set
// without exactly three stains spoils the whole file, which the default sets then replace (the
// file itself is kept beside them). The other read, of the file as another control left it,
// takes every set it can and passes over the ones it cannot.
bool dIQCommandIF::ReadSetsFile(const std::filesystem::path& path, std::vector<IQSet>& read, bool asAtStart)
{
    constexpr const char* prefix = "ReadIQSets: ";
    Log("%s: '%s'", prefix, path.c_str());
    std::string text;
    switch (iqfiles::readWholeFile(path, text)) {
    case iqfiles::ReadResult::NotOpened:
        Log("%s Could not open file '%s'.", prefix, path.c_str());
        return false;
    case iqfiles::ReadResult::ShortRead:
        Log("%s Read error in '%s'\n", prefix, path.c_str());
        return false;
    case iqfiles::ReadResult::Read:
        break;
    }
    cXmlNode root;
    if (!root.parse(text.c_str())) {
        Log("%s Invalid XML in '%s'", prefix, path.c_str());
        return false;
    }
    for (int i = 0, count = root.getChildCount("IQSet"); i < count; ++i) {
        const cXmlNode& element = *root.getChild("IQSet", i);
        // Tested ahead of setFromXml, whose failure would drop just this set. If two good sets are
        // followed by one with two stains, the result is false and an empty list.
        if (asAtStart && element.getChildCount("Stain") != 3) {
            Log("%s Number of stains != 3", prefix);
            read.clear();
            return false;
        }
        // A set that lacks a value it needs is dropped on its own; a set without a name has the empty one.
        IQSet set;
        if (!setFromXml(element, set, prefix, ""))
            continue;
        bool known = true;
        // Once known is false the test is skipped, so a set logs its first unknown stain only. In
        // the later read no stain is looked up, so SaveIQSets can carry sets over that this engine
        // cannot use.
        for (const StainAdj& s : set.stains)
            if (asAtStart && known && !FindStainName(s.name)) {
                Log("%s Set '%s' has an unknown stain '%s'", prefix, set.name.c_str(), s.name.c_str());
                known = false;
            }
        if (known)
            read.push_back(std::move(set));
    }
    return true;
}

bool dIQCommandIF::SaveIQSets()
{
    // Another control may have changed the file since it was read: the file as it is now is the
    // base, and only what was added or deleted here is applied to it. Sets of the file that this
    // engine can use are offered here too.
    auto named = [](const std::vector<std::string>& names, std::string_view name) {
        for (const std::string& n : names)
            if (platform::iequals(n, name))
                return true;
        return false;
    };
    std::vector<IQSet> onFile;
    // With no usable file there is nothing to merge into, so the list in memory becomes the base.
    if (!std::filesystem::exists(setsPath_) || !ReadSetsFile(setsPath_, onFile, false))
        onFile = sets_;
    std::vector<IQSet> merged;
    for (IQSet& set : onFile) {
        if (named(deletedSets_, set.name))
            continue;
        const int own = FindSet(set.name);
        // The version here wins only if it was changed here. Otherwise the file's version is
        // written, even where sets_ holds different values under that name.
        if (own >= 0 && named(changedSets_, set.name)) {
            merged.push_back(sets_[size_t(own)]);
            continue;
        }
        bool known = true;
        for (const StainAdj& stain : set.stains)
            known = known && FindStainName(stain.name);
        // The none set is left out because WriteIQSets adds its own. This copy has to precede the
        // move into merged below, which empties the set.
        if (own < 0 && known && !platform::iequals(set.name, kNoneSet))
            sets_.push_back(set);
        merged.push_back(std::move(set));
    }
    // Adds changed sets the file lacked. A set deleted and then made again under the same name is
    // in both lists: the loop above drops the file's copy, and this one appends the one from
    // sets_.
    for (const std::string& name : changedSets_) {
        bool present = false;
        for (const IQSet& set : merged)
            present = present || platform::iequals(set.name, name);
        const int own = FindSet(name);
        if (!present && own >= 0)
            merged.push_back(sets_[size_t(own)]);
    }
    // After a failed write setsDirty_ stays as it was, so the changes still count as unsaved.
    const bool written = WriteIQSets(setsPath_, false, &merged);
    if (written)
        setsDirty_ = false;
    return written;
}

// A null list means sets_. The custom set is never stored, and any none set in the list is skipped
// in favour of a fresh one at the end, so the file holds exactly one, even for an empty list.
bool dIQCommandIF::WriteIQSets(const std::filesystem::path& path, bool keepOld, const std::vector<IQSet>* list)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?> <IQSets>\n";
    std::string lines;
    for (const IQSet& set : list ? *list : sets_) {
        if (platform::iequals(set.name, kCustomSet) || platform::iequals(set.name, kNoneSet))
            continue;
        FormatSet(set, lines);
        text += lines;
    }
    IQSet none;
    MakeNoneSet(none);
    FormatSet(none, lines);
    text += lines;
    text += "</IQSets>";
    if (!iqfiles::writeFile(path, iqfiles::withCrLf(text), keepOld)) {
        Log("%s Could not open file '%s'.", "WriteIQSets: ", path.c_str());
        return false;
    }
    return true;
}
