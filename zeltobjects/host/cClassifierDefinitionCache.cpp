/*
 * Keeps one process-wide map of definition texts behind a reader/writer lock: add and clear take
 * it exclusively, while lookups share it and copy the texts out before releasing it, so no caller
 * holds a reference into the map. The two free functions at the end feed that single instance.
 */
#include "zeltobjects/host/cClassifierDefinitionCache.h"

#include "zeltobjects/abi/zelt_plugin_abi.h"

#include <iterator>
#include <mutex>

cClassifierDefinitionCache& cClassifierDefinitionCache::instance()
{
    static cClassifierDefinitionCache cache;
    return cache;
}

void cClassifierDefinitionCache::add(const std::string& name, const std::string& definition)
{
    std::unique_lock lock(lock_);
    entries_[name] = definition;
}

void cClassifierDefinitionCache::clear()
{
    std::unique_lock lock(lock_);
    entries_.clear();
}

int cClassifierDefinitionCache::getByIndex(int position, std::string& name, std::string& definition) const
{
    std::shared_lock lock(lock_);
    if (position < 0 || position >= static_cast<int>(entries_.size()))
        return ZELT_E_NO_CLASSIFIER;
    // Walks from the first entry, so the cost grows with the position. With two entries, position
    // 1 gives the second and 2 was refused above; an add or clear between calls can shift
    // positions.
    auto it = std::next(entries_.begin(), position);
    name = it->first;
    definition = it->second;
    return ZELT_OK;
}

int cClassifierDefinitionCache::getByName(const std::string& name, std::string& definition) const
{
    std::shared_lock lock(lock_);
    auto it = entries_.find(name);
    if (it == entries_.end())
        return ZELT_E_NO_CLASSIFIER;
    definition = it->second;
    return ZELT_OK;
}

int cClassifierDefinitionCache::count() const
{
    std::shared_lock lock(lock_);
    return static_cast<int>(entries_.size());
}

int cacheClassifierDefinition(const char* name, const char* definition)
{
    // Null becomes empty text, as a std::string must not be built from null.
    cClassifierDefinitionCache::instance().add(name ? name : "", definition ? definition : "");
    return 0;
}

int clearClassifierDefinitions()
{
    cClassifierDefinitionCache::instance().clear();
    return 0;
}
