#pragma once
// Tiles of one open image whose read failed after the transport's own attempts (three per
// exchange). The reads the views make on their own (read-ahead, progressive drawing) do not ask
// for them again until the user retries: a server that holds or refuses a tile would otherwise
// be asked for it on every pass, and the view would never end. Views draw such a tile from a
// coarser level, or leave it out. A caller that waits for a tile still asks for it.
//
// Shared by the view's thread, the prefetch threads and the decode threads.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <tuple>

class cFailedTiles {
public:
    // What one image keeps at most: a server that fails every tile of a large slide must not
    // make this record grow without end. Tiles beyond it are asked for again as before.
    static constexpr size_t kMaxTiles = 4096;

    // Records a tile as given up; false when the record is full.
    bool add(int levelEntry, int column, int row);
    bool contains(int levelEntry, int column, int row) const;
    // A tile that was read after all.
    void remove(int levelEntry, int column, int row);
    // Tiles given up since the last clear.
    int count() const { return count_.load(); }
    // Forgets every tile (the user retries, or another image opens); the count they had.
    int clear();

private:
    mutable std::mutex lock_;
    std::set<std::tuple<int, int, int>> tiles_;
    std::atomic<int> count_{0};
};
