#pragma once
// Tiles of one open image whose reads keep failing after the transport's own attempts (three
// per exchange). Once a tile has failed kReadsBeforeGivingUp reads in a row it is given up: the
// read-ahead does not try it once more in the same pass, the decode threads leave it to the
// view's own read, and the status line counts it until the user retries. Every read asked for
// (a waiting view, a read-ahead pass) still asks for it; a tile read after all is forgotten,
// and so are the tiles whose server could not be reached, once a read reaches it again.
//
// Shared by the view's thread, the prefetch threads and the decode threads.
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <tuple>

class cFailedTiles {
public:
    // One failed read may be a connection that broke between two passes; a second one in a row
    // says that the server cannot deliver the tile now.
    static constexpr int kReadsBeforeGivingUp = 2;
    // What one image keeps at most: a server that fails every tile of a large slide must not
    // make this record grow without end. Tiles beyond it are asked for again as before.
    static constexpr size_t kMaxTiles = 4096;

    // Why a read failed, as far as the reader can tell.
    enum class Cause {
        Broken,      // the data is at fault (a damaged file, bytes that do not decode)
        Undelivered, // the image server did not deliver it (held, late, a broken connection)
        Unreachable, // the image server could not be reached at all: the tile is asked for
                     // again once the server answers (forgetUnreachable)
    };

    // Counts a failed read of the tile: the failed reads in a row so far, 0 when the record is
    // full and the tile is not counted.
    int noteFailure(int levelEntry, int column, int row, Cause cause);
    // The tile is given up.
    bool contains(int levelEntry, int column, int row) const;
    // The last failed read of the tile was the data's fault (false for a tile not recorded).
    bool broken(int levelEntry, int column, int row) const;
    // A tile that was read after all.
    void remove(int levelEntry, int column, int row);
    // Tiles given up since the last clear.
    int count() const { return givenUp_.load(); }
    // Forgets every tile (the user retries, or another image opens); the number given up.
    int clear();
    // Forgets the tiles whose last failure was an unreachable server; how many there were.
    int forgetUnreachable();

private:
    using Key = std::tuple<int, int, int>;
    struct Record {
        int reads = 0; // failed reads in a row
        Cause cause = Cause::Undelivered;
    };
    void recount();

    mutable std::mutex lock_;
    std::map<Key, Record> failures_;
    std::atomic<int> givenUp_{0};
    std::atomic<bool> empty_{true};
    std::atomic<bool> anyUnreachable_{false};
};
