/*
 * Keeps a list of the remote reads in flight, entered by a Scope's constructor and removed by its
 * destructor. lateCount() and askLateAgain() compare each entry's start with the current time,
 * under the lock that guards the list.
 */
#include "client/cTileReads.h"

#include "remote/cRemoteConnection.h"

#include <algorithm>

cTileReads::Scope::Scope(cTileReads& reads, cRemoteConnection* connection) : reads_(reads)
{
    if (!connection || !connection->remote)
        return;
    std::lock_guard<std::mutex> hold(reads_.lock_);
    // When the list is full, id_ stays 0: the read goes on untracked and the destructor has
    // nothing to remove.
    if (reads_.reads_.size() >= kMaxReads)
        return;
    id_ = reads_.next_++;
    reads_.reads_.push_back({id_, Clock::now(), connection});
}

cTileReads::Scope::~Scope()
{
    if (id_ == 0)
        return;
    // Under the lock: a retry never reaches a connection whose read has ended.
    std::lock_guard<std::mutex> hold(reads_.lock_);
    auto& reads = reads_.reads_;
    reads.erase(std::remove_if(reads.begin(), reads.end(), [this](const Read& r) { return r.id == id_; }), reads.end());
}

int cTileReads::lateCount(Clock::duration after) const
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count_if(reads_.begin(), reads_.end(), [&](const Read& r) { return now - r.start >= after; }));
}

int cTileReads::askLateAgain(Clock::duration after)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> hold(lock_);
    int asked = 0;
    for (Read& read : reads_) {
        if (now - read.start < after)
            continue;
        read.connection->dropSocket();
        // Without the restart, the next call would drop the read's new connection too, however
        // young.
        read.start = now;
        ++asked;
    }
    return asked;
}
