#include "client/cFailedTiles.h"

void cFailedTiles::recount()
{
    int givenUp = 0;
    bool unreachable = false;
    for (const auto& [tile, record] : failures_) {
        givenUp += record.reads >= kReadsBeforeGivingUp ? 1 : 0;
        unreachable = unreachable || record.cause == Cause::Unreachable;
    }
    givenUp_.store(givenUp);
    empty_.store(failures_.empty());
    anyUnreachable_.store(unreachable);
}

int cFailedTiles::noteFailure(int levelEntry, int column, int row, Cause cause)
{
    std::lock_guard<std::mutex> guard(lock_);
    const Key key{levelEntry, column, row};
    auto at = failures_.find(key);
    if (at == failures_.end()) {
        if (failures_.size() >= kMaxTiles)
            return 0;
        at = failures_.emplace(key, Record{}).first;
    }
    // Counted no further than needed: a tile read by a waiting caller again and again stays given up.
    if (at->second.reads < kReadsBeforeGivingUp)
        ++at->second.reads;
    at->second.cause = cause;
    recount();
    return at->second.reads;
}

bool cFailedTiles::contains(int levelEntry, int column, int row) const
{
    // Most views have no failed tile: the walk then never takes the lock.
    if (givenUp_.load() == 0)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    const auto at = failures_.find({levelEntry, column, row});
    return at != failures_.end() && at->second.reads >= kReadsBeforeGivingUp;
}

bool cFailedTiles::broken(int levelEntry, int column, int row) const
{
    if (empty_.load())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    const auto at = failures_.find({levelEntry, column, row});
    return at != failures_.end() && at->second.cause == Cause::Broken;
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

int cFailedTiles::forgetUnreachable()
{
    // Checked on every read that succeeds: without such tiles the lock is not taken.
    if (!anyUnreachable_.load())
        return 0;
    std::lock_guard<std::mutex> guard(lock_);
    int forgotten = 0;
    for (auto at = failures_.begin(); at != failures_.end();) {
        if (at->second.cause == Cause::Unreachable) {
            at = failures_.erase(at);
            ++forgotten;
        } else {
            ++at;
        }
    }
    recount();
    return forgotten;
}
