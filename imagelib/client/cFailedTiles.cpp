#include "client/cFailedTiles.h"

bool cFailedTiles::add(int levelEntry, int column, int row)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (tiles_.size() >= kMaxTiles)
        return false;
    if (tiles_.emplace(levelEntry, column, row).second)
        count_.store(static_cast<int>(tiles_.size()));
    return true;
}

bool cFailedTiles::contains(int levelEntry, int column, int row) const
{
    // Most views have no failed tile: the walk then never takes the lock.
    if (count_.load() == 0)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    return tiles_.count({levelEntry, column, row}) != 0;
}

void cFailedTiles::remove(int levelEntry, int column, int row)
{
    if (count_.load() == 0)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    tiles_.erase({levelEntry, column, row});
    count_.store(static_cast<int>(tiles_.size()));
}

int cFailedTiles::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    const int had = static_cast<int>(tiles_.size());
    tiles_.clear();
    count_.store(0);
    return had;
}
