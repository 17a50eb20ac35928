// The per-user settings store and the registry files: INI text read whole, then looked up
// section by section as the programs do.
#include "FuzzSupport.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SettingsStore.h"

// Hands the same bytes to three readers: the INI parser straight from memory, the settings store
// through its own file, and the registry through the file behind the current user's root. Each
// file is written first and looked up only if the write succeeded. The two stores do not depend on
// each other, so a failed write of one still leaves the other to run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)platform::IniFile::parse(text);

    fuzzing::workFolder();
    platform::SettingsStore store("Lucivue");
    std::filesystem::create_directories(store.filePath().parent_path());
    if (fuzzing::writeBytes(store.filePath(), data, size)) {
        (void)store.getSetting("General", "MainLeft", "0");
        (void)store.getAllSettings("Recent Files");
        // Saving comes after the lookups, so that they meet the input as it was written.
        store.saveSetting("General", "Fuzzed", "1");
    }
    const auto registryFile = platform::Registry::fileFor(platform::RegRoot::CurrentUser);
    std::filesystem::create_directories(registryFile.parent_path());
    if (fuzzing::writeBytes(registryFile, data, size)) {
        using platform::RegRoot;
        // The key names come from the input itself, so the values are read under whatever names it
        // holds.
        for (const std::string& key : platform::Registry::subKeys(RegRoot::CurrentUser, "Software"))
            (void)platform::Registry::values(RegRoot::CurrentUser, "Software\\" + key);
        (void)platform::Registry::getString(RegRoot::CurrentUser, "Software\\Lucivue", "");
        (void)platform::Registry::getDWord(RegRoot::CurrentUser, "Software\\Lucivue", "Count");
        (void)platform::Registry::getBinary(RegRoot::CurrentUser, "Software\\Lucivue", "Blob");
        platform::Registry::setString(RegRoot::CurrentUser, "Software\\Lucivue", "Fuzzed", "1");
    }
    return 0;
}
