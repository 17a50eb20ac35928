/*
 * Keeps an application's settings as text entries in an INI file of its own. Each operation works
 * out the path anew through filePath, then either loads the file to read or passes a callback to
 * IniFile::update to change it. error_ is cleared at the start of each of these operations and
 * filled by IniFile, which is why the reading methods, though const, need it mutable.
 */
#include "platform/SettingsStore.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The application name becomes one file name: letters, digits, blank, '-', '_' and '.' are
// kept, anything else (a separator above all) is written as %XX, so no name leaves the folder.
std::string fileNameFor(const std::string& application)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : application) {
        // The shifts and the index below need an unsigned value, as a plain char may be negative
        // for bytes above 127.
        const auto b = static_cast<unsigned char>(c);
        // A dot is kept only after the first character, so ".." becomes "%2E." and no file is
        // hidden. The percent sign is escaped too, so "a/b" gives "a%2Fb" while the literal name
        // "a%2Fb" gives "a%252Fb".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
                        || c == '-' || c == '_' || (c == '.' && !out.empty());
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    if (out.empty())
        out = "%00";
    return out + ".ini";
}

} // namespace

SettingsStore::SettingsStore(std::string application) : application_(std::move(application)) {}

fs::path SettingsStore::filePath() const
{
    const fs::path folder = paths::userDir() / "settings";
    const std::string name = fileNameFor(application_);
    // If the folder does not exist yet, the search finds nothing and the path for a new file is
    // returned.
    if (auto existing = paths::findFileNoCase(folder, name))
        return *existing;
    return folder / name;
}

std::string SettingsStore::getSetting(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    error_.clear();
    const auto ini = IniFile::load(filePath(), &error_);
    if (!ini)
        return std::string(defaultValue);
    if (auto v = ini->text(section, key))
        return *v;
    // Only texts are written here; a value of another type (a hand edit) counts as missing.
    return std::string(defaultValue);
}

bool SettingsStore::saveSetting(std::string_view section, std::string_view key, std::string_view value)
{
    error_.clear();
    return IniFile::update(
        filePath(),
        [&](IniFile& ini) {
            ini.setText(section, key, value);
            return true;
        },
        &error_);
}

bool SettingsStore::deleteSetting(std::string_view section, std::string_view key)
{
    error_.clear();
    bool removed = false;
    const bool ok = IniFile::update(
        filePath(),
        [&](IniFile& ini) {
            removed = ini.removeEntry(section, key);
            return removed;
        },
        &error_);
    // Removal from the loaded content is not enough; the update must succeed as well. After false,
    // an empty errorText() means that there was nothing to delete.
    return ok && removed;
}

bool SettingsStore::deleteSection(std::string_view section)
{
    error_.clear();
    bool removed = false;
    const bool ok = IniFile::update(
        filePath(),
        [&](IniFile& ini) {
            removed = ini.removeSection(section);
            return removed;
        },
        &error_);
    return ok && removed;
}

std::vector<SettingsStore::KeyValue> SettingsStore::getAllSettings(std::string_view section) const
{
    error_.clear();
    std::vector<KeyValue> out;
    const auto ini = IniFile::load(filePath(), &error_);
    if (!ini)
        return out;
    const IniFile::Section* s = ini->section(section);
    if (!s)
        return out;
    for (const IniFile::Entry& e : s->entries) {
        // Entries of other types are skipped, which matches getSetting treating them as missing.
        if (e.type == IniFile::Type::Text)
            out.emplace_back(e.name, e.text);
    }
    return out;
}

} // namespace platform
