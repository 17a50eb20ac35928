#pragma once
// The classifier solutions that the application hands to the framework, by name, for plug-ins
// to read back by position or by name. One cache per process, shared by every proxy and run;
// names are unique and ordered byte by byte, so positions follow that order.
#include <map>
#include <shared_mutex>
#include <string>

class cClassifierDefinitionCache {
public:
    static cClassifierDefinitionCache& instance();

    // Adds the pair, or replaces the definition of that name.
    void add(const std::string& name, const std::string& definition);
    void clear();
    // 0 with both texts, or -1011 (outputs untouched) for a position outside the cache.
    int getByIndex(int position, std::string& name, std::string& definition) const;
    // 0 with the definition (exact name), or -1011.
    int getByName(const std::string& name, std::string& definition) const;
    int count() const;

private:
    // The application adds and clears on its thread while a run's plug-ins read on theirs.
    mutable std::shared_mutex lock_;
    std::map<std::string, std::string> entries_; // byte order of unsigned characters
};

// The application's side (ZeltAlgorithm's addClassifierDefinition and clear); always 0.
int cacheClassifierDefinition(const char* name, const char* definition);
int clearClassifierDefinitions();
