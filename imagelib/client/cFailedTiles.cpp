#include "client/cFailedTiles.h"

void cFailedTiles::recount()
{
    int givenUp = 0;
    for (const auto& [tile, reads] : failures_)
        givenUp += reads >= kReadsBeforeGivingUp ? 1 : 0;
    givenUp_.store(givenUp);
    empty_.store(failures_.empty());
}

int cFailedTiles::noteFailure(int levelEntry, int column, int row)
{
    std::lock_guard<std::mutex> guard(lock_);
    const Key key{levelEntry, column, row};
    auto at = failures_.find(key);
    if (at == failures_.end()) {
        if (failures_.size() >= kMaxTiles)
            return 0;
        at = failures_.emplace(key, 0).first;
    }
    // Counted no further than needed: a tile read by a waiting caller again and again stays given up.
    if (at->second < kReadsBeforeGivingUp)
        ++at->second;
    recount();
    return at->second;
}

bool cFailedTiles::contains(int levelEntry, int column, int row) const
{
    // Most views have no failed tile: the walk then never takes the lock.
    if (givenUp_.load() == 0)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    const auto at = failures_.find({levelEntry, column, row});
    return at != failures_.end() && at->second >= kReadsBeforeGivingUp;
}

void cFailedTiles::remove(int levelEntry, int column, int row)
{
    if (empty_.load())
        return;
    std::lock_guard<std::mutex> guard(lock_);
    if (failures_.erase({levelEntry, column, row}) != 0)
        recount();
}

int cFailedTiles::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    const int had = givenUp_.load();
    failures_.clear();
    recount();
    return had;
}
