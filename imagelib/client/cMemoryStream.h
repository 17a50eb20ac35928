#pragma once
// The strip ring of an image held in memory: a producer in the same process (the analysis
// host) hands the image over strip by strip, readers on other threads (the output workers,
// each through its own client) read it where its pixels are final, and every strip goes back
// to the producer through the release routine, exactly once, when the readers have passed it.
//
// Strips are never copied: the ring holds the producer's buffers and only their descriptions
// are trimmed where a newer strip overlaps an older one, so that the newer pixels are used.
// Everything is guarded by the ring's lock; readers wait for their region on a condition
// variable that every write, the end of data and a stop request wake.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class cMemoryStream {
public:
    // Gets each strip back: (owner, pixels). Without one the ring frees the pixels (delete[]).
    using ReleaseRoutine = void (*)(void* owner, uint8_t* pixels);

    static constexpr int kSlots = 1000;
    static constexpr int kMaxPending = 999; // the next free slot must stay free
    static constexpr int kMaxLayers = 100;
    // The margins kept beside the given ones.
    static constexpr int kMarginExtra = 2;

    // rowFirst: strips run down a column band, then the next band to the right; otherwise
    // right along a row band, then the next band down. layerFirst: the strips of all layers
    // of one position follow each other.
    cMemoryStream(int width, int height, int depth, int marginAcross, int marginDown, int layers, bool rowFirst,
                  bool layerFirst, int channels, int bits);
    // Every strip still pending goes back through the release routine.
    ~cMemoryStream();
    cMemoryStream(const cMemoryStream&) = delete;
    cMemoryStream& operator=(const cMemoryStream&) = delete;

    // Hands over one strip (pixels null: end of data, every layer complete). 1 accepted;
    // 0 when 999 strips are pending (the producer waits for releases) or the layer is unknown.
    int write(void* owner, uint8_t* pixels, int x, int y, int layer, int width, int rows, int bytesPerRow);
    void setReleaseRoutine(ReleaseRoutine routine);

    // Waits until the rectangle of the layer is final (or the data has ended, or `stop` is
    // raised, or the time-out passes); true when it is final.
    bool waitForRegion(int layer, int x, int y, int width, int height, const std::atomic<bool>* stop,
                       std::chrono::milliseconds timeout);
    // Copies the pending strips' pixels of the rectangle into `destination` (width x height
    // pixels of pixelBytes()); pixels no pending strip covers are left as they are.
    void readRegion(uint8_t* destination, int layer, int x, int y, int width, int height) const;
    // A reader has moved on to this rectangle: the oldest strips that lie more than one
    // rectangle height (width, for column bands) before it are released; the largest height
    // hinted so far counts, so that a rectangle clipped at the edge releases no more.
    void regionHint(int layer, int x, int y, int width, int height);
    // Readers that report how far everything before them is done (releaseBefore) instead:
    // their hints release nothing, so they may read further ahead than one rectangle.
    void setReleaseByProgress(bool on);
    // The oldest strips of the layer that end at or before `position` (a row; a column, for
    // column bands) are released: no reader needs them any more.
    void releaseBefore(int layer, int position);
    // The same in two steps: the strips leave the ring (into `released`), and go back to the
    // producer later, so that a caller holding a lock of its own gives them back after leaving it.
    using Released = std::vector<std::pair<void*, uint8_t*>>;
    void takeBefore(int layer, int position, Released& released);
    void giveBack(Released& released) const;
    // Wakes every waiting reader (a stop of the readers' owner).
    void wakeReaders();

    // The strip of a slot, as the cache's lookups hand it out; false for an empty slot.
    bool slotPixels(int slot, uint8_t** pixels, int* bytes) const;

    struct Strip {
        int x = 0, y = 0, width = 0, rows = 0; // as trimmed
        int layer = 0;
    };
    std::vector<Strip> pendingStrips() const;
    int pendingCount() const;
    // Readers waiting for pixels that no strip handed over so far makes final.
    int waitingReaders() const;
    int finalColumn(int layer) const;
    int finalRow(int layer) const;
    bool ended() const;
    int marginAcross() const { return marginAcross_; }
    int marginDown() const { return marginDown_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int pixelBytes() const { return pixelBytes_; }
    int channels() const { return channels_; }
    int storageBits() const { return storageBits_; }
    bool rowFirst() const { return rowFirst_; }

private:
    struct Slot {
        void* owner = nullptr;
        uint8_t* pixels = nullptr;
        int x = 0, y = 0;
        int width = 0, rows = 0; // the description, trimmed by newer strips
        int layer = 0;
        int bytesPerRow = 0;
        int previousInLayer = -1; // the layer's strip before this one (its slot), -1 none
    };
    struct Layer {
        int firstPending = -1;
        int pendingCount = 0;
        int finalColumn = 0;
        int finalRow = 0;
        int bandBottom = 0; // bottom (right, for column bands) of the band being written
        int lastSlot = -1;
        int lastPosition = 0; // x (y, for column bands) of the layer's last strip
    };
    bool regionFinalLocked(int layer, int x, int y, int width, int height) const;
    void trimLocked(int d);
    // Takes the oldest pending strip out of the ring; its pixels go into `released`.
    void releaseOldestLocked(Released& released);

    const int width_, height_, depth_;
    const int marginAcross_, marginDown_;
    const int layers_;
    const bool rowFirst_, layerFirst_;
    const int channels_, bits_, storageBits_, pixelBytes_;
    const int slotStep_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::array<Slot, kSlots> slots_{};
    std::array<Layer, kMaxLayers> layerState_{};
    int firstPending_ = 0;
    int pending_ = 0;
    int currentLayer_ = 0; // the layer written last; the layer count once the data has ended
    ReleaseRoutine release_ = nullptr;
    int hintSpan_ = 0; // the largest rectangle height (width) hinted
    bool releaseByProgress_ = false;
    int waitingReaders_ = 0;
};
