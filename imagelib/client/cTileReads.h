#pragma once
// The tile reads of one open image that are waiting on the image server, with the moment each
// began, so that the views can say that a tile is late while it is still awaited, and a retry
// can make the transport ask for a late tile again on a new connection (the old one may lead
// to a server that went away). Shared by the view's thread, the prefetch and decode threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class cRemoteConnection;

class cTileReads {
public:
    using Clock = std::chrono::steady_clock;
    // Reads in flight are bounded by the reading threads; beyond this they are not tracked.
    static constexpr size_t kMaxReads = 256;

    // One read through `connection` (may be null for a local file), from construction to
    // destruction.
    class Scope {
    public:
        Scope(cTileReads& reads, cRemoteConnection* connection);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        cTileReads& reads_;
        uint64_t id_ = 0; // 0: not tracked
    };

    // Reads waiting longer than `after`.
    int lateCount(Clock::duration after) const;
    // Shuts the socket of every read waiting longer than `after`: its transport asks again at
    // once on a new connection, and the read counts as begun now. How many were asked again.
    int askLateAgain(Clock::duration after);

private:
    struct Read {
        uint64_t id = 0;
        Clock::time_point start;
        cRemoteConnection* connection = nullptr;
    };

    mutable std::mutex lock_;
    std::vector<Read> reads_;
    uint64_t next_ = 1;
};
