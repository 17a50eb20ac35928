/*
 * Maps registry keys and values onto one INI file per root, where a section stands for a key path
 * and its entries for the values. Reads go through readRoot, which loads the file and works on a
 * private copy; changes go through updateRoot, which runs a callback on the content inside
 * IniFile::update. Both bring section names to the form of normalizeKey first, and the public
 * methods do the same with the caller's key, so that lookups on either side agree. The two helpers
 * also maintain the thread's error text that lastErrorText returns.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace platform {
namespace {

// One text per thread, so a failure in one thread does not replace what another is about to read.
// readRoot and updateRoot clear it before they open the file.
thread_local std::string tLastError;

// The trailing separator does not matter, because getString passes the key through normalizeKey.
constexpr std::string_view kInstallKey = "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\";
constexpr std::string_view kInstallValue = "InstallPath";

// True only for keys strictly below `key`. For the key "A\B", the section "A\B\C" matches, while
// "A\BC" fails because the character at index 3 is "C" and not a separator. The size test comes
// first so that this index exists. An empty key matches no normalized name, so callers that accept
// the root handle it themselves.
bool isUnder(std::string_view section, std::string_view key)
{
    return section.size() > key.size() && section[key.size()] == '\\' && istartsWith(section, key);
}

// Section names written by hand may carry stray separators; fold them to the normal form so
// lookups by the normal form find them (sections that then coincide are merged).
IniFile normalized(const IniFile& ini)
{
    IniFile out;
    for (const IniFile::Section& s : ini.sections()) {
        const std::string name = Registry::normalizeKey(s.name);
        IniFile::Section& section = out.addSection(name);
        // When several sections fold into one name, the first class text that is not empty stays.
        if (section.keyClass.empty())
            section.keyClass = s.keyClass;
        for (const IniFile::Entry& e : s.entries)
            out.setEntry(name, e);
    }
    return out;
}

// Saves readRoot the rebuild when all names are in normal form already, and tells updateRoot
// whether folding them is a change of its own.
bool needsNormalizing(const IniFile& ini)
{
    return std::any_of(ini.sections().begin(), ini.sections().end(),
                       [](const IniFile::Section& s) { return Registry::normalizeKey(s.name) != s.name; });
}

std::optional<IniFile> readRoot(RegRoot root)
{
    tLastError.clear();
    std::string error;
    auto ini = IniFile::load(Registry::fileFor(root), &error);
    if (!ini) {
        tLastError = error;
        return std::nullopt;
    }
    if (needsNormalizing(*ini))
        return normalized(*ini);
    return ini;
}

// Runs `change` on the root's current content under the file lock; `change` returns whether
// it changed anything. `result` receives what the operation reports when the file is fine.
template <class F>
bool updateRoot(RegRoot root, F&& change)
{
    tLastError.clear();
    bool result = false;
    std::string error;
    const bool ok = IniFile::update(
        Registry::fileFor(root),
        [&](IniFile& ini) {
            bool dirty = false;
            // Folding happens inside the update, before `change` runs, so the callback can look
            // keys up by their normal form. `dirty` reports the folded names as a change even if
            // the callback itself alters nothing.
            if (needsNormalizing(ini)) {
                ini = normalized(ini);
                dirty = true;
            }
            // The two outcomes are separate: creating a key that exists sets `result` to true but
            // returns false here, as the content stays the same.
            const bool changed = change(ini, result);
            return changed || dirty;
        },
        &error);
    // A failed update overrides `result`, which the callback may have set to true before the
    // failure.
    if (!ok) {
        tLastError = error;
        return false;
    }
    return result;
}

// Creates the key and every missing key above it, parents first, so that each key has its
// own section and children follow their parents in creation order. Returns the key's path as
// stored: components that exist keep the spelling they were created with.
std::string ensureKey(IniFile& ini, const std::string& key, bool* added = nullptr)
{
    std::string stored;
    // Walks the path one component at a time. For "A\B\C" with only "a" stored, and found by the
    // lookup of "A", `stored` becomes "a", then "a\B" and "a\B\C" are added below it. An empty key
    // skips the loop and gives an empty path.
    for (size_t pos = 0; pos < key.size();) {
        size_t next = key.find('\\', pos);
        if (next == std::string::npos)
            next = key.size();
        std::string candidate = stored.empty() ? std::string() : stored + '\\';
        candidate.append(key, pos, next - pos);
        // Continuing from the stored name rather than the caller's keeps new children under the
        // parent's existing spelling.
        if (const IniFile::Section* s = ini.section(candidate)) {
            stored = s->name;
        } else {
            ini.addSection(candidate);
            stored = std::move(candidate);
            if (added)
                *added = true;
        }
        pos = next + 1;
    }
    return stored;
}

RegValue toRegValue(const IniFile::Entry& e)
{
    RegValue v;
    v.name = e.name;
    switch (e.type) {
    case IniFile::Type::Text: v.type = RegType::String; v.text = e.text; break;
    case IniFile::Type::DWord: v.type = RegType::DWord; v.dword = e.dword; break;
    case IniFile::Type::Binary:
        v.type = RegType::Binary;
        v.binary = e.binary;
        v.binaryType = e.binaryType;
        break;
    }
    return v;
}

// Common path of the typed setters. The setter receives the path that ensureKey returns, so the
// value goes into the section as it is stored, and the call succeeds unless the update fails.
template <class Setter>
bool setValue(RegRoot root, std::string_view key, Setter&& set)
{
    const std::string k = Registry::normalizeKey(key);
    return updateRoot(root, [&](IniFile& ini, bool& result) {
        set(ini, ensureKey(ini, k));
        result = true;
        return true;
    });
}

} // namespace

std::string Registry::normalizeKey(std::string_view key)
{
    std::string out;
    out.reserve(key.size());
    size_t pos = 0;
    // For "\A\\B" the empty pieces before "A" and before "B" have next == pos and are skipped,
    // giving "A\B". A separator is written only ahead of a later component, so the result never
    // begins or ends with one. A key of separators alone becomes empty, which stands for the root.
    while (pos < key.size()) {
        size_t next = key.find('\\', pos);
        if (next == std::string_view::npos)
            next = key.size();
        if (next > pos) {
            if (!out.empty())
                out.push_back('\\');
            out.append(key.substr(pos, next - pos));
        }
        pos = next + 1;
    }
    return out;
}

fs::path Registry::fileFor(RegRoot root)
{
    switch (root) {
    case RegRoot::LocalMachine: return paths::machineDir() / "HKEY_LOCAL_MACHINE.ini";
    case RegRoot::ClassesRoot: return paths::machineDir() / "HKEY_CLASSES_ROOT.ini";
    case RegRoot::Users: return paths::machineDir() / "HKEY_USERS.ini";
    // Leaves the switch for the return below it, which also gives the function a result after the
    // switch.
    case RegRoot::CurrentUser: break;
    }
    return paths::userDir() / "HKEY_CURRENT_USER.ini";
}

std::string Registry::lastErrorText()
{
    return tLastError;
}

bool Registry::createKey(RegRoot root, std::string_view key, std::string_view keyClass)
{
    const std::string k = normalizeKey(key);
    return updateRoot(root, [&](IniFile& ini, bool& result) {
        result = true;
        // Has to be determined before ensureKey adds the section, or a new key would look like an
        // old one and lose its class text. The root counts as existing, so an empty key succeeds
        // without a change.
        const bool existed = k.empty() || ini.section(k);
        bool added = false;
        const std::string stored = ensureKey(ini, k, &added);
        // Only the deepest key receives the class text; parents created on the way get none.
        if (!existed && !keyClass.empty())
            ini.addSection(stored).keyClass.assign(keyClass);
        return added;
    });
}

std::string Registry::keyClass(RegRoot root, std::string_view key)
{
    const auto ini = readRoot(root);
    const IniFile::Section* s = ini ? ini->section(normalizeKey(key)) : nullptr;
    return s ? s->keyClass : std::string();
}

bool Registry::keyExists(RegRoot root, std::string_view key)
{
    const std::string k = normalizeKey(key);
    const auto ini = readRoot(root);
    if (!ini)
        return false;
    // The root exists whenever its file loads, even with no sections in it.
    if (k.empty() || ini->section(k))
        return true;
    // A hand-written file may name only the deepest keys.
    return std::any_of(ini->sections().begin(), ini->sections().end(),
                       [&](const IniFile::Section& s) { return isUnder(s.name, k); });
}

std::optional<std::string> Registry::getString(RegRoot root, std::string_view key, std::string_view name)
{
    const auto ini = readRoot(root);
    return ini ? ini->text(normalizeKey(key), name) : std::nullopt;
}

std::optional<uint32_t> Registry::getDWord(RegRoot root, std::string_view key, std::string_view name)
{
    const auto ini = readRoot(root);
    return ini ? ini->dword(normalizeKey(key), name) : std::nullopt;
}

std::optional<std::vector<uint8_t>> Registry::getBinary(RegRoot root, std::string_view key, std::string_view name)
{
    const auto ini = readRoot(root);
    return ini ? ini->binary(normalizeKey(key), name) : std::nullopt;
}

std::optional<RegValue> Registry::getValue(RegRoot root, std::string_view key, std::string_view name)
{
    const auto ini = readRoot(root);
    if (!ini)
        return std::nullopt;
    const IniFile::Entry* e = ini->entry(normalizeKey(key), name);
    if (!e)
        return std::nullopt;
    return toRegValue(*e);
}

bool Registry::setString(RegRoot root, std::string_view key, std::string_view name, std::string_view value)
{
    return setValue(root, key, [&](IniFile& ini, const std::string& k) { ini.setText(k, name, value); });
}

bool Registry::setDWord(RegRoot root, std::string_view key, std::string_view name, uint32_t value)
{
    return setValue(root, key, [&](IniFile& ini, const std::string& k) { ini.setDWord(k, name, value); });
}

bool Registry::setBinary(RegRoot root, std::string_view key, std::string_view name, const std::vector<uint8_t>& value,
                         uint32_t binaryType)
{
    return setValue(root, key, [&](IniFile& ini, const std::string& k) { ini.setBinary(k, name, value, binaryType); });
}

bool Registry::deleteValue(RegRoot root, std::string_view key, std::string_view name)
{
    const std::string k = normalizeKey(key);
    return updateRoot(root, [&](IniFile& ini, bool& result) {
        // Here both outcomes coincide: nothing removed means nothing changed, and the caller gets
        // false with an empty error text.
        result = ini.removeEntry(k, name);
        return result;
    });
}

bool Registry::deleteKey(RegRoot root, std::string_view key)
{
    const std::string k = normalizeKey(key);
    // Stops a key such as "\" as well, since it normalizes to the root.
    if (k.empty())
        return false;
    return updateRoot(root, [&](IniFile& ini, bool& result) {
        // The key's own section and those below it need separate tests, because isUnder excludes
        // the key itself. A key that exists only through its subkeys is therefore deleted too.
        result = ini.removeSections([&](const std::string& s) { return iequals(s, k) || isUnder(s, k); }) > 0;
        return result;
    });
}

std::vector<std::string> Registry::subKeys(RegRoot root, std::string_view key)
{
    const std::string k = normalizeKey(key);
    std::vector<std::string> out;
    const auto ini = readRoot(root);
    if (!ini)
        return out;
    for (const IniFile::Section& s : ini->sections()) {
        std::string_view rest;
        if (k.empty()) {
            rest = s.name;
        } else if (isUnder(s.name, k)) {
            rest = std::string_view(s.name).substr(k.size() + 1);
        } else {
            continue;
        }
        // Cuts the path below the key to its first component: under "A", the section "A\B\C"
        // yields "B" even if "A\B" has no section. Without a further separator, find gives npos
        // and the whole rest is taken.
        const std::string_view child = rest.substr(0, rest.find('\\'));
        if (child.empty())
            continue;
        // Several sections can lead to the same child, such as "A\B" and "A\b\C"; the spelling met
        // first is the one returned.
        const bool known = std::any_of(out.begin(), out.end(), [&](const std::string& c) { return iequals(c, child); });
        if (!known)
            out.emplace_back(child);
    }
    return out;
}

std::vector<RegValue> Registry::values(RegRoot root, std::string_view key)
{
    std::vector<RegValue> out;
    const auto ini = readRoot(root);
    if (!ini)
        return out;
    const IniFile::Section* s = ini->section(normalizeKey(key));
    if (!s)
        return out;
    out.reserve(s->entries.size());
    for (const IniFile::Entry& e : s->entries)
        out.push_back(toRegValue(e));
    return out;
}

std::string Registry::installPath()
{
    // An empty value is treated like a missing one, and a file that cannot be read also leads to
    // the fallback.
    if (auto path = getString(RegRoot::LocalMachine, kInstallKey, kInstallValue); path && !path->empty())
        return *path;
    return paths::installDir().string();
}

} // namespace platform
