#pragma once
// The output compressor: turns an image that an image access client can read (a slide, or
// the in-memory markup image of an analysis) into a new pyramid image file. It reads the
// input in blocks through the client, compresses and writes them on up to ten worker threads
// through one writer (tiled TIFF / Kvd, JPEG 2000, JFIF or tile folder), builds every reduced
// level on the way and accumulates a thumbnail, and finally has the writer add thumbnail,
// label, macro and description.
//
// Messages go to the client's log; failures are numbered errors of the client's error channel
// (GetLastErrorCode / GetLastError). The output appears under its final name only when it is
// complete: until then it is written under a temporary name beside it.
//
// Threads: the owner's thread configures, opens, starts, aborts and closes. Start runs the
// first-block step on the caller's thread, then a coordinating worker (number 1) starts the
// others; each worker takes the next block in block order, reads it (and codes it, where the
// writer can, and reduces it for the level above) through a client of its own (copies made by
// Start). Blocks are written strictly in block order: finished blocks wait in a
// table under one lock and whichever worker finishes the next one to write writes it and every
// consecutive finished one, so no worker sleeps waiting for a turn of its own. Worker 1 joins
// the others and finishes the file. Abort and Close join every worker; Abandon (any thread)
// ends the run's reads without waiting.
#include "output/cOutputFile.h"
#include "output/cPemBody.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class cKov;

class cPem {
public:
    static constexpr int kMaxMembers = 12;
    explicit cPem(cKov* client);
    ~cPem();
    cPem(const cPem&) = delete;
    cPem& operator=(const cPem&) = delete;

    void SetOutputWidth(int width);
    void SetOutputHeight(int height);
    void SetCompType(int type);
    // Keep the input's aspect when one output side is set (the default).
    void SetKeepAspect(bool keep) { body_.keepAspect = keep; }
    // Whether the input's colour profile is written into the output (the default).
    void SetEmbedProfile(bool embed) { body_.embedProfile = embed; }
    void SetCompQuality(int quality);
    void SetRowFirst(bool flag);
    void SetThreadPriority(int delta);
    // Requested tile size (0 x 0: stripped); rounded as the pyramid needs.
    void SetTileSize(int width, int height);
    // Workers (1 to 10); by default the processors the process may run on, at most 10.
    void SetThreadCount(int count);
    void AddDescription(const char* name, const char* value);
    // Whether the input's label and macro go into the output (each only when the input has one).
    void SetWriteLabel(bool flag);
    void SetWriteMacro(bool flag);
    bool GetWriteLabel() const { return body_.labelWanted; }
    bool GetWriteMacro() const { return body_.macroWanted; }
    // A paused run takes no further block until it is resumed (or aborted); blocks already
    // taken are finished and written. A pause set before Start holds the run after its first
    // block.
    void Pause(bool paused);
    bool IsPaused() const;
    bool Open(const char* path, bool allowOverwrite = true);
    // A folder where the writers may put the output when its own path cannot be opened; it is
    // moved to its path when complete. Empty: none.
    void SetTempDirectory(const char* folder);
    const char* GetOutputPath() const { return body_.outputPath.c_str(); }
    bool Start();
    bool IsRunning() const;
    // Stops the run and joins its workers. Their image-server reads are cut first, so the join
    // waits for no server; the compressor's own client reads again once the run has ended.
    void Abort();
    // Stops the run from any thread without waiting for it: the workers take no further block
    // and every image-server read of the run's clients fails at once, one in progress too. No
    // run starts after it; Abort (or Close) still joins the workers.
    void Abandon();
    void Close();

    // The geometry as configured (for the writers' callers and tests).
    int GetOutputWidth() const { return body_.outputWidth; }
    int GetOutputHeight() const { return body_.outputHeight; }
    int GetCompType() const { return body_.compType; }
    int GetCompQuality() const { return body_.quality; }
    int GetTileWidth() const { return body_.tileWidth; }
    int GetTileHeight() const { return body_.tileHeight; }
    int GetLevelCount() const { return body_.levelCount; }
    bool GetRowFirst() const { return body_.rowFirst; }
    const cPemLevel& GetLevel(int k) const { return body_.levels[static_cast<size_t>(k)]; }
    bool GetThumbnailFlag() const { return body_.thumbnail; }
    int GetThumbWidth() const { return body_.thumbWidth; }
    int GetThumbHeight() const { return body_.thumbHeight; }
    int GetOutputLayers() const { return body_.outputLayers; }
    int GetThreadCount() const { return threadCount_; }
    bool GetStripped() const { return body_.stripped(); }
    double GetOutputSize() const { return body_.outputSize; }
    int64_t GetBlocksWritten() const { return body_.blocksWritten; }
    int64_t GetTotalBlocks() const { return body_.totalBlocks; }
    // Whether the last run ended with its file complete under the final name (of a fused set:
    // every member's).
    bool Succeeded() const;

    // A fused set read without RGB output is written member by member: one output per member
    // image (its own channels and depth), named after the output with "_" and the member's dye,
    // and a fused-set list (".kzq") at the output path naming them. At most 12 members.
    int GetMemberCount() const { return static_cast<int>(members_.size()); }
    const cPem* GetMember(int i) const;
    const char* GetMemberDye(int i) const;
    int GetMemberDisplayColor(int i) const;

    // The names a run gives its output until it is complete (beside the output or in the
    // temporary directory; the members' too): what a run that is left to end on its own, when
    // its owner cannot wait for it, may still leave behind.
    std::vector<std::string> PartialOutputPaths() const;

    // Fault injection for the failure paths: the read of this block number fails (-1: none).
    void InjectBlockFailure(int64_t block) { failBlock_ = block; }

    // Recomputes levels and ratios from output and thumbnail size.
    void CalcPyramid();

private:
    // One worker thread: its number (1 is the coordinator), the client it reads through (the
    // compressor's own for number 1, a copy for the others) and its scratch buffers.
    struct Worker {
        int number = 1;
        cKov* client = nullptr;
        std::unique_ptr<cKov> ownClient;
        std::vector<uint8_t> block;
        std::vector<uint8_t> scratch;
        cCodedBytes coded;
        cCodedBytes parentCoded;
        std::vector<uint8_t> reduced;       // this block's share of its parent
        std::vector<uint8_t> parentReduced; // a parent's share of the level above (writing)
        platform::Thread thread;
        ~Worker();
    };

    struct Member {
        cKov* client = nullptr; // the set's member client (owned by the set)
        std::unique_ptr<cPem> pem;
        std::string dye;
        int displayColor = 0;
        int offsetX = 0, offsetY = 0;
    };
    // Members of the client's fused set when it is read without RGB output; none otherwise.
    void setupMembers();
    bool openMembers(bool allowOverwrite);
    bool startMembers();
    // A member's failure reported with the member client's error code and text.
    void reportMemberError(const Member& member);

    static void clientEvent(void* data, int code);
    void onImageOpened();
    void readInputFormat();
    void onRotation();
    // The client's read transform from the rotation table, and the row-first flag with it
    // unless `takeRowFirst` is false.
    void applyRotation(bool takeRowFirst = true);
    bool imageOpen() const;
    bool running() const { return running_; }
    void defThumb();
    void calcLevelCount();
    void checkTileSizes();
    void compressionCheck();
    void chooseWriter();
    void applyZoom();
    // After one output side was set: the zooms, the other side (keeping the aspect), the tiles
    // of a JPEG 2000 output and the thumbnail.
    void setOutputSide(bool horizontal);
    void buildDescription();

    // Workers (cPemWorkers.cpp).
    bool firstBlock();
    void coordinate();
    void workerRun(int number);
    // A worker's end: one fewer running, logged with how many remain.
    void workerEnded(int number);
    bool takeBlock(Worker& worker, int64_t& n);
    bool processBlock(Worker& worker, int64_t n);
    bool readBlock(Worker& worker, int x, int y, int layer, int w, int h);
    void accumulateThumbnail(const uint8_t* pixels, int x, int y, int w, int h);
    // A block's sums per thumbnail cell (`local`: the block's cells, 4 values each) for 8-bit
    // RGB, and for the first sample of other pixels.
    void accumulateRgbCells(const uint8_t* pixels, size_t stride, int oy, int w, int h, int cy0, int cw,
                            const std::vector<int>& runEnd, std::vector<uint32_t>& local) const;
    void accumulateSampleCells(const uint8_t* pixels, size_t stride, int oy, int h, int cy0, int cw,
                               const std::vector<int>& runEnd, std::vector<uint32_t>& local) const;
    bool writeLevelBlock(Worker& worker, const uint8_t* pixels, int level, int x, int y, int layer,
                         const cCodedBytes* coded, const std::vector<uint8_t>* reduced);
    // A block averaged over ratio x ratio squares (its share of the parent block, rows packed),
    // and that share copied into the parent's row buffer.
    void reduceBlock(const uint8_t* pixels, int level, int x, int y, std::vector<uint8_t>& reduced) const;
    void placeReduced(const std::vector<uint8_t>& reduced, int level, int x, int y, int layer);
    // Block `n` has been read: an image in memory lets go of the strips that lie wholly before
    // the lowest block not read yet.
    void noteRead(int64_t n);
    void lastBlock();
    void finishRun();
    // Puts an output written at the temporary location at its final path; false, with the
    // error reported and the written output kept, when it cannot.
    // Copies one output file in chunks, logging which side failed.
    bool copyOutputFile(const std::filesystem::path& from, const std::filesystem::path& to);
    bool copyFromTemporaryLocation(const std::filesystem::path& working, const std::filesystem::path& final);
    void stopWorkers();
    void releaseRunState();
    // The clients the run's workers read through, whose reads Abort and Abandon cut; at the
    // run's end they read again and are forgotten before the copies among them go.
    void addReaders();
    void cutReads();
    void cutReadsLocked(); // readersLock_ held
    void dropReaders();

    cPemBody body_;
    std::vector<Member> members_;
    int threadCount_ = 1;
    int threadPriority_ = -1;
    int64_t failBlock_ = -1;
    bool succeeded_ = false;
    bool turned_ = false; // the parity the output geometry was made for

    // Run state.
    std::atomic<bool> running_{false};
    std::atomic<int> runningWorkers_{0};
    platform::Thread coordinator_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex readersLock_; // guards readers_ and readsCut_ (Abandon comes from any thread)
    std::vector<cKov*> readers_;
    bool readsCut_ = false;
    std::atomic<bool> abandoned_{false};
    // Blocks read (and coded) but not yet written, by block number; their buffers go back to
    // the spares once written.
    struct ReadyBlock {
        int x = 0, y = 0, layer = 0;
        bool coded = false;
        bool hasReduced = false;
        std::vector<uint8_t> pixels;
        cCodedBytes codedBytes;
        std::vector<uint8_t> reduced;
    };
    mutable std::mutex turnLock_;
    std::condition_variable turn_;
    int64_t nextToRead_ = 0;
    int64_t nextToWrite_ = 0;
    int64_t lookAhead_ = 1;
    bool writing_ = false;
    // Blocks read so far (of an image in memory), the lowest not read yet, and where the strips
    // were last let go (all under the turn lock).
    std::vector<uint8_t> readDone_;
    int64_t lowestUnread_ = 0;
    int releasedLayer_ = -1;
    int releasedPosition_ = -1;
    bool paused_ = false;
    std::map<int64_t, ReadyBlock> ready_;
    std::vector<ReadyBlock> spare_;
    std::mutex thumbLock_;
    // Block-row buffers: [level - 1][layer][block across (down with row-first)].
    std::vector<std::vector<std::vector<std::vector<uint8_t>>>> rowBuffers_;
};
