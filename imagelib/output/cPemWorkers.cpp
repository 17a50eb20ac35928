// The output compressor's run: the first-block step, the workers that read, reduce and write
// the blocks strictly in block order, the thumbnail accumulation, the last-block and
// finishing steps, and Abort.
#include "output/cPem.h"

#include "client/cKov.h"
#include "output/cOutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

cPem::Worker::~Worker()
{
    if (thread.joinable())
        thread.join();
}

namespace {

// How long one wait for markup that has not arrived yet lasts before the abort flag is looked at
// again (a stop also wakes the wait at once).
constexpr std::chrono::milliseconds kMemoryWaitStep{1000};

// Block rows the readers of an image in memory may run ahead of the writing.
constexpr int64_t kMemoryLookAheadRows = 4;

// sums[i] += row[i] for n bytes. Chunks of a fixed 16 bytes let the compiler turn the inner
// loop into vector adds at the build's optimisation level.
void addRow(uint32_t* __restrict sums, const uint8_t* __restrict row, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (size_t k = 0; k < 16; ++k)
            sums[i + k] += row[i + k];
    for (; i < n; ++i)
        sums[i] += row[i];
}

void lowerPriority(int delta)
{
    // A negative delta lowers the worker below its creator (a higher nice value); refused
    // changes are of no consequence.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), current - delta);
}

} // namespace

// ---- starting --------------------------------------------------------------------------------

bool cPem::Start()
{
    cPemBody& b = body_;
    // A fused set is refused for the same reasons as one image; its members still running
    // count as a run of its own.
    const bool fused = !members_.empty();
    if (!imageOpen() || b.fileName.empty() || IsRunning() || (!fused && !b.writer) || abandoned_) {
        b.error(1001, "Invalid Start() request");
        return false;
    }
    b.client->GetMessenger().clearError();
    if (fused)
        return startMembers();
    if (coordinator_.joinable())
        coordinator_.join();
    b.abort = false;
    succeeded_ = false;
    nextToRead_ = 0;
    nextToWrite_ = 0;
    ready_.clear();
    spare_.clear();
    writing_ = false;
    releasedLayer_ = -1;
    releasedPosition_ = -1;
    readDone_.clear();
    lowestUnread_ = 0;
    b.blocksWritten = 0;

    // Readers run at most four blocks per worker ahead of the writing. Over an image in memory
    // they run up to a few block rows ahead, so that the blocks of a band of markup are read
    // and coded while its producer is still going along the band, not all at once after it;
    // the image lets go of its strips once every block meeting them has been read (noteRead),
    // not where the fastest reader is.
    int count = threadCount_;
    lookAhead_ = 4 * count;
    if (b.client->IsMemoryImage()) {
        const int across = b.stripped() ? 1 : std::max(1, b.levels[0].blocksAcross);
        lookAhead_ = int64_t{across} * kMemoryLookAheadRows;
        count = static_cast<int>(std::min<int64_t>(count, lookAhead_));
        b.client->SetMemoryReleaseByProgress(true);
    }
    b.workers = count;
    if (b.client->IsMemoryImage())
        readDone_.assign(static_cast<size_t>(std::max<int64_t>(0, int64_t(b.levels[0].blocksAcross) * b.levels[0].blocksDown * b.outputLayers)), 0);
    if (!firstBlock()) {
        b.abort = true;
        finishRun();
        return false;
    }
    workers_.clear();
    for (int i = 1; i <= count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->number = i;
        if (i == 1) {
            worker->client = b.client;
        } else {
            worker->ownClient = std::make_unique<cKov>(*b.client);
            worker->ownClient->SetPrefetch(false);
            // Every worker reads in the colours the compressor's own client reads in.
            worker->ownClient->SetICM(b.client->GetICM());
            worker->client = worker->ownClient.get();
        }
        workers_.push_back(std::move(worker));
    }
    addReaders();
    running_ = true;
    runningWorkers_ = count;
    try {
        coordinator_ = platform::Thread([this] { coordinate(); });
    } catch (const std::system_error& e) {
        b.error(1002, "Thread[%d] created failed, errno=%d", 1, e.code().value());
        running_ = false;
        b.abort = true;
        finishRun();
        dropReaders();
        workers_.clear();
        return false;
    }
    return true;
}

void cPem::addReaders()
{
    std::lock_guard hold(readersLock_);
    readers_.clear();
    readsCut_ = false;
    for (const auto& worker : workers_)
        readers_.push_back(worker->client);
    // Abandoned while the start made the workers' clients: the run ends before it reads.
    if (abandoned_) {
        body_.abort = true;
        cutReadsLocked();
    }
}

void cPem::cutReads()
{
    std::lock_guard hold(readersLock_);
    cutReadsLocked();
}

void cPem::cutReadsLocked()
{
    if (readsCut_)
        return;
    readsCut_ = true;
    for (cKov* reader : readers_)
        reader->CancelReads();
}

void cPem::dropReaders()
{
    std::lock_guard hold(readersLock_);
    if (readsCut_)
        for (cKov* reader : readers_)
            reader->ResumeReads();
    readers_.clear();
    readsCut_ = false;
}

bool cPem::IsRunning() const
{
    for (const Member& m : members_)
        if (m.pem->IsRunning())
            return true;
    return running_;
}

bool cPem::firstBlock()
{
    cPemBody& b = body_;
    const cPemLevel& base = b.levels[0];
    b.totalBlocks = int64_t(base.blocksAcross) * base.blocksDown * b.outputLayers;
    b.log("--- FirstBlock: %s -> %lld blocks", b.codecName.c_str(), static_cast<long long>(b.totalBlocks));
    const int L = std::max(1, b.levelCount);
    b.levels[0].quality = b.quality;
    for (int i = 0; i + 1 < L; ++i) {
        const int q = b.levels[i].quality;
        int next = q;
        switch (b.compType) {
        case 2: case 4: case 10: next = q / 2 + 50; break;
        case 3: next = q / 2 + 35; break;
        case 0: case 1: case 7: next = 100; break;
        default: next = q; break;
        }
        if (i == 0 && (b.compType == 0 || b.compType == 1 || b.compType == 7))
            b.levels[0].quality = 100;
        b.levels[i + 1].quality = next;
    }
    buildDescription();
    if (!b.writer->begin())
        return false;
    const size_t blockBytes = size_t(b.blockWidth()) * b.blockHeight() * b.bytesPerPixel();
    rowBuffers_.assign(static_cast<size_t>(std::max(0, L - 2)), {});
    for (int k = 1; k <= L - 2; ++k) {
        const cPemLevel& level = b.levels[k];
        const int count = b.rowFirst ? level.blocksDown : level.blocksAcross;
        rowBuffers_[k - 1].assign(static_cast<size_t>(b.outputLayers),
                                  std::vector<std::vector<uint8_t>>(static_cast<size_t>(count),
                                                                    std::vector<uint8_t>(blockBytes, 0)));
    }
    if (b.thumbnail) {
        b.thumbSums.assign(size_t(b.thumbWidth) * b.thumbHeight * 4, 0);
        b.log("Thumbnail initialized - %dx%d", b.thumbWidth, b.thumbHeight);
    }
    return true;
}

// ---- the workers -----------------------------------------------------------------------------

void cPem::coordinate()
{
    cPemBody& b = body_;
    lowerPriority(threadPriority_);
    for (size_t i = 1; i < workers_.size(); ++i) {
        try {
            workers_[i]->thread = platform::Thread([this, i] {
                lowerPriority(threadPriority_);
                workerRun(static_cast<int>(i) + 1);
                workerEnded(static_cast<int>(i) + 1);
            });
            b.log("Thread[%d] created", static_cast<int>(i) + 1);
        } catch (const std::system_error& e) {
            b.error(1002, "Thread[%d] created failed, errno=%d", static_cast<int>(i) + 1, e.code().value());
            // This worker and the ones after it never run.
            runningWorkers_ -= static_cast<int>(workers_.size() - i);
            stopWorkers();
            break;
        }
    }
    workerRun(1);
    for (auto& worker : workers_)
        if (worker->thread.joinable())
            worker->thread.join();
    if (!b.abort)
        lastBlock();
    finishRun();
    dropReaders();
    workerEnded(1);
    workers_.clear();
    running_ = false;
}

void cPem::workerEnded(int number)
{
    const int remain = --runningWorkers_;
    body_.log("Thread[%d] terminated (%d remain)", number, remain);
}

void cPem::stopWorkers()
{
    body_.abort = true;
    {
        std::lock_guard hold(turnLock_);
    }
    turn_.notify_all();
}

void cPem::workerRun(int number)
{
    Worker& worker = *workers_[static_cast<size_t>(number - 1)];
    int64_t n = 0;
    while (takeBlock(worker, n)) {
        if (!processBlock(worker, n)) {
            stopWorkers();
            break;
        }
    }
}

bool cPem::takeBlock(Worker& worker, int64_t& n)
{
    cPemBody& b = body_;
    // Blocks go to whichever worker asks next, so a worker the scheduler holds back delays only
    // its own block. No reader runs more than the look-ahead beyond the next block to write: it
    // bounds the blocks held, and an image in memory lets go of strips its readers have passed.
    std::unique_lock hold(turnLock_);
    turn_.wait(hold, [&] {
        return b.abort || nextToRead_ >= b.totalBlocks || (!paused_ && nextToRead_ < nextToWrite_ + lookAhead_);
    });
    if (b.abort || nextToRead_ >= b.totalBlocks)
        return false;
    n = nextToRead_++;
    if (nextToRead_ == b.totalBlocks)
        turn_.notify_all(); // nothing left: the waiting workers end
    if (!spare_.empty()) {
        worker.block = std::move(spare_.back().pixels);
        worker.coded = std::move(spare_.back().codedBytes);
        worker.reduced = std::move(spare_.back().reduced);
        spare_.pop_back();
    }
    return true;
}

bool cPem::processBlock(Worker& worker, int64_t n)
{
    cPemBody& b = body_;
    const cPemLevel& base = b.levels[0];
    const int64_t perLayer = int64_t(base.blocksAcross) * base.blocksDown;
    const int layer = static_cast<int>(n / perLayer);
    const int64_t index = n % perLayer;
    int x, y;
    if (b.rowFirst) {
        y = static_cast<int>(index % base.blocksDown);
        x = static_cast<int>(index / base.blocksDown);
    } else {
        x = static_cast<int>(index % base.blocksAcross);
        y = static_cast<int>(index / base.blocksAcross);
    }
    const int bw = b.blockWidth(), bh = b.blockHeight();
    const int w = std::min(bw, base.width - x * bw);
    const int h = std::min(bh, base.height - y * bh);

    bool ok = n != failBlock_ && readBlock(worker, x, y, layer, w, h);
    if (!ok && !b.abort)
        b.error(1020, "Block %d,%d,%d read failed", x, y, layer);
    if (ok)
        noteRead(n);
    if (ok && b.thumbnail && layer == b.outputLayers / 2)
        accumulateThumbnail(worker.block.data(), x * bw, y * bh, w, h);
    const bool ahead = ok && b.writer->codesAhead(0);
    if (ahead && !b.writer->encodeBlock(worker.block.data(), 0, x, y, layer, worker.number - 1, worker.coded))
        ok = false;
    if (!ok)
        return false; // the abort flag releases the workers waiting for later turns
    // The block's share of its parent is computed here, in parallel; the writing worker only
    // places it.
    const bool reduced = 0 < b.levelCount - 2;
    if (reduced)
        reduceBlock(worker.block.data(), 0, x, y, worker.reduced);

    // The block joins the finished ones; whichever worker finds the next block to write among
    // them writes every consecutive one it can, so no worker waits for a turn of its own.
    std::unique_lock hold(turnLock_);
    ReadyBlock& ready = ready_[n];
    ready.x = x;
    ready.y = y;
    ready.layer = layer;
    ready.coded = ahead;
    ready.hasReduced = reduced;
    ready.pixels = std::move(worker.block);
    ready.codedBytes = std::move(worker.coded);
    ready.reduced = std::move(worker.reduced);
    if (writing_)
        return true;
    writing_ = true;
    bool written = true;
    for (auto it = ready_.find(nextToWrite_); it != ready_.end() && !b.abort; it = ready_.find(nextToWrite_)) {
        ReadyBlock block = std::move(it->second);
        ready_.erase(it);
        hold.unlock();
        written = writeLevelBlock(worker, block.pixels.data(), 0, block.x, block.y, block.layer,
                                  block.coded ? &block.codedBytes : nullptr,
                                  block.hasReduced ? &block.reduced : nullptr);
        if (!written)
            b.abort = true;
        ++b.blocksWritten;
        hold.lock();
        ++nextToWrite_;
        spare_.push_back(std::move(block));
        // One more block may be read: one waiting reader is enough.
        turn_.notify_one();
    }
    writing_ = false;
    return written;
}

void cPem::noteRead(int64_t n)
{
    // Strips go as soon as every block that meets them has been read: the blocks hold copies
    // of their pixels, and the producer may be waiting for the strips. Every block before the
    // lowest one not read yet is read, and every later one lies at its row (column) or beyond:
    // strips that end before that row are needed by no reader.
    cPemBody& b = body_;
    if (!b.client->IsMemoryImage())
        return;
    int layer = 0, position = 0;
    {
        std::lock_guard hold(turnLock_);
        if (n < 0 || n >= static_cast<int64_t>(readDone_.size()))
            return;
        readDone_[static_cast<size_t>(n)] = 1;
        while (lowestUnread_ < static_cast<int64_t>(readDone_.size()) && readDone_[static_cast<size_t>(lowestUnread_)])
            ++lowestUnread_;
        if (lowestUnread_ >= b.totalBlocks)
            return;
        const cPemLevel& base = b.levels[0];
        const int64_t perLayer = int64_t(base.blocksAcross) * base.blocksDown;
        layer = static_cast<int>(lowestUnread_ / perLayer);
        const int64_t index = lowestUnread_ % perLayer;
        position = b.rowFirst ? static_cast<int>(index / base.blocksDown) * b.blockWidth()
                              : static_cast<int>(index / base.blocksAcross) * b.blockHeight();
        // Only a new block row (column) lets strips go: the blocks along one pass nothing new.
        if (layer == releasedLayer_ && position == releasedPosition_)
            return;
        releasedLayer_ = layer;
        releasedPosition_ = position;
    }
    // Outside the turn lock: the producer's routine frees the strips. Two readers may get here
    // out of order; the later position has then let go of everything the earlier one would.
    b.client->ReleaseMemoryBefore(layer, position);
}

bool cPem::readBlock(Worker& worker, int x, int y, int layer, int w, int h)
{
    cPemBody& b = body_;
    const int bw = b.blockWidth(), bh = b.blockHeight();
    const int bpp = b.bytesPerPixel();
    const size_t rowBytes = size_t(bw) * bpp;
    // Only a block clipped at the edge has bytes that nothing reads into: those are zero.
    worker.block.resize(rowBytes * bh);
    if (w < bw || h < bh)
        std::fill(worker.block.begin(), worker.block.end(), 0);
    if (w < 1 || h < 1)
        return true;
    cKov* client = worker.client;
    const size_t clippedRow = size_t(w) * bpp;
    uint8_t* target = w == bw ? worker.block.data() : nullptr;
    if (!target) {
        worker.scratch.resize(clippedRow * h);
        target = worker.scratch.data();
    }
    if (client->IsMemoryImage()) {
        bool got = false;
        while (!got && !b.abort)
            got = client->ReadMemory(target, layer, x * bw, y * bh, w, h, &b.abort, kMemoryWaitStep);
        if (!got)
            return false;
    } else {
        const double focus = b.outputLayers > 1 ? 2.0 * layer / (b.outputLayers - 1) - 1.0 : client->GetFocus();
        client->SetView(x * bw, y * bh, w, h, b.zoomX, b.zoomY, focus, 0);
        if (bpp == 3) {
            std::unique_ptr<uint8_t[]> pixels;
            if (!client->GetViewBitmap(pixels, 0, 0, w, h, false, true) || !pixels)
                return false;
            std::memcpy(target, pixels.get(), clippedRow * h);
        } else {
            std::vector<std::unique_ptr<uint8_t[]>> planes;
            if (!client->GetView(planes, 0, 0, w, h) || planes.empty() || !planes[0])
                return false;
            std::memcpy(target, planes[0].get(), clippedRow * h);
        }
    }
    if (target != worker.block.data())
        for (int r = 0; r < h; ++r)
            std::memcpy(worker.block.data() + r * rowBytes, target + r * clippedRow, clippedRow);
    return true;
}

void cPem::accumulateThumbnail(const uint8_t* pixels, int ox, int oy, int w, int h)
{
    cPemBody& b = body_;
    if (w < 1 || h < 1 || b.thumbSums.empty())
        return;
    const int64_t W = b.outputWidth, H = b.outputHeight, tw = b.thumbWidth, th = b.thumbHeight;
    const int bpp = b.bytesPerPixel();
    const bool rgb = b.samplesPerPixel == 3 && b.bitsPerSample == 8;
    // The block's cells first, then one short lock to add them in. Each row is cut into the
    // runs of pixels that share a thumbnail column.
    const int cx0 = static_cast<int>(int64_t(ox) * tw / W);
    const int cx1 = static_cast<int>(int64_t(ox + w - 1) * tw / W);
    const int cy0 = static_cast<int>(th * oy / H);
    const int cy1 = static_cast<int>(th * (oy + h - 1) / H);
    const int cw = cx1 - cx0 + 1, ch = cy1 - cy0 + 1;
    std::vector<uint32_t> local(size_t(cw) * ch * 4, 0);
    std::vector<int> runEnd(static_cast<size_t>(cw), 0); // one past the last pixel of each column
    for (int i = 0; i < w; ++i)
        runEnd[static_cast<size_t>(int64_t(ox + i) * tw / W - cx0)] = i + 1;
    const size_t stride = size_t(b.blockWidth()) * bpp;
    if (rgb)
        accumulateRgbCells(pixels, stride, oy, w, h, cy0, cw, runEnd, local);
    else
        accumulateSampleCells(pixels, stride, oy, h, cy0, cw, runEnd, local);
    std::lock_guard hold(thumbLock_);
    for (int j = 0; j < ch; ++j) {
        uint32_t* target = b.thumbSums.data() + (size_t(cy0 + j) * tw + cx0) * 4;
        const uint32_t* source = local.data() + size_t(j) * cw * 4;
        for (int i = 0; i < cw * 4; ++i)
            target[i] += source[i];
    }
}

void cPem::accumulateRgbCells(const uint8_t* pixels, size_t stride, int oy, int w, int h, int cy0, int cw,
                              const std::vector<int>& runEnd, std::vector<uint32_t>& local) const
{
    // The rows of one thumbnail row are first added up column by column (a plain loop the
    // compiler vectorises), then each run of columns of one thumbnail column is summed once.
    const cPemBody& b = body_;
    const int64_t H = b.outputHeight, th = b.thumbHeight;
    std::vector<uint32_t> columns(size_t(w) * 3);
    for (int j = 0; j < h;) {
        const int cy = static_cast<int>(th * (oy + j) / H) - cy0;
        int last = j + 1;
        while (last < h && static_cast<int>(th * (oy + last) / H) - cy0 == cy)
            ++last;
        std::fill(columns.begin(), columns.end(), 0u);
        for (int r = j; r < last; ++r)
            addRow(columns.data(), pixels + size_t(r) * stride, columns.size());
        uint32_t* cells = local.data() + size_t(cy) * cw * 4;
        int start = 0;
        for (int c = 0; c < cw; ++c) {
            const int end = runEnd[static_cast<size_t>(c)];
            if (end <= start)
                continue;
            uint32_t s0 = 0, s1 = 0, s2 = 0;
            for (const uint32_t* p = columns.data() + size_t(start) * 3; p < columns.data() + size_t(end) * 3; p += 3) {
                s0 += p[0];
                s1 += p[1];
                s2 += p[2];
            }
            uint32_t* cell = cells + size_t(c) * 4;
            cell[0] += s0;
            cell[1] += s1;
            cell[2] += s2;
            cell[3] += uint32_t(end - start) * uint32_t(last - j);
            start = end;
        }
        j = last;
    }
}

void cPem::accumulateSampleCells(const uint8_t* pixels, size_t stride, int oy, int h, int cy0, int cw,
                                 const std::vector<int>& runEnd, std::vector<uint32_t>& local) const
{
    // Grey and wide samples: the first sample of each pixel (the high byte of wider ones).
    const cPemBody& b = body_;
    const int64_t H = b.outputHeight, th = b.thumbHeight;
    const int bpp = b.bytesPerPixel();
    const int first = b.bitsPerSample > 8 ? 1 : 0;
    for (int j = 0; j < h; ++j) {
        const int cy = static_cast<int>(th * (oy + j) / H) - cy0;
        const uint8_t* row = pixels + j * stride;
        uint32_t* cells = local.data() + size_t(cy) * cw * 4;
        int start = 0;
        for (int c = 0; c < cw; ++c) {
            const int end = runEnd[static_cast<size_t>(c)];
            if (end <= start)
                continue;
            uint32_t s0 = 0;
            for (int i = start; i < end; ++i)
                s0 += row[size_t(i) * bpp + first];
            uint32_t* cell = cells + size_t(c) * 4;
            cell[0] += s0;
            cell[1] += s0;
            cell[2] += s0;
            cell[3] += uint32_t(end - start);
            start = end;
        }
    }
}

// ---- writing and reduction -------------------------------------------------------------------

bool cPem::writeLevelBlock(Worker& worker, const uint8_t* pixels, int level, int x, int y, int layer,
                           const cCodedBytes* coded, const std::vector<uint8_t>* reduced)
{
    cPemBody& b = body_;
    const cPemLevel& lv = b.levels[level];
    const int bw = b.blockWidth(), bh = b.blockHeight();
    const int w = std::min(bw, lv.width - x * bw);
    const int h = std::min(bh, lv.height - y * bh);
    if (w < 1 || h < 1)
        return true;
    if (level < b.levelCount - 2) {
        if (!reduced) {
            reduceBlock(pixels, level, x, y, worker.parentReduced);
            reduced = &worker.parentReduced;
        }
        placeReduced(*reduced, level, x, y, layer);
        const int r = b.levels[level + 1].ratio;
        const bool lastAcross = x % r == r - 1 || x == lv.blocksAcross - 1;
        const bool lastDown = y % r == r - 1 || y == lv.blocksDown - 1;
        if (lastAcross && lastDown) {
            std::vector<uint8_t>& parent = rowBuffers_[level][layer][b.rowFirst ? y / r : x / r];
            const cCodedBytes* parentCoded = nullptr;
            if (b.writer->codesAhead(level + 1)) {
                if (!b.writer->encodeBlock(parent.data(), level + 1, x / r, y / r, layer, worker.number - 1,
                                           worker.parentCoded))
                    return false;
                parentCoded = &worker.parentCoded;
            }
            // A copy of the coded parent: the recursion below may code a grandparent into the
            // same scratch.
            cCodedBytes keep;
            if (parentCoded) {
                keep = *parentCoded;
                parentCoded = &keep;
            }
            const bool ok =
                writeLevelBlock(worker, parent.data(), level + 1, x / r, y / r, layer, parentCoded, nullptr);
            std::fill(parent.begin(), parent.end(), 0);
            if (!ok)
                return false;
        }
    }
    return b.writer->writeBlock(pixels, level, x, y, layer, worker.number - 1, coded);
}

void cPem::reduceBlock(const uint8_t* pixels, int level, int x, int y, std::vector<uint8_t>& reduced) const
{
    const cPemBody& b = body_;
    const cPemLevel& lv = b.levels[level];
    const int r = b.levels[level + 1].ratio;
    const int bw = b.blockWidth(), bh = b.blockHeight();
    const int w = std::min(bw, lv.width - x * bw);
    const int h = std::min(bh, lv.height - y * bh);
    const int bpp = b.bytesPerPixel();
    const size_t stride = size_t(bw) * bpp;
    const int ow = std::max(0, w / r), oh = std::max(0, h / r);
    const uint32_t area = uint32_t(r) * r;
    const bool rgb = b.samplesPerPixel == 3 && b.bitsPerSample == 8;
    const bool wide = b.bitsPerSample > 8;
    reduced.resize(size_t(ow) * oh * bpp);
    if (rgb) {
        // The r rows of an output row are added column by column first (a plain loop the
        // compiler vectorises), then r columns at a time: the sums, so the means, are the same.
        std::vector<uint32_t> columns(size_t(ow) * r * 3);
        for (int j = 0; j < oh; ++j) {
            std::fill(columns.begin(), columns.end(), 0u);
            for (int v = 0; v < r; ++v)
                addRow(columns.data(), pixels + (size_t(j) * r + v) * stride, columns.size());
            uint8_t* out = reduced.data() + size_t(j) * ow * 3;
            const uint32_t* p = columns.data();
            for (int i = 0; i < ow; ++i) {
                uint32_t s0 = 0, s1 = 0, s2 = 0;
                for (int u = 0; u < r; ++u, p += 3) {
                    s0 += p[0];
                    s1 += p[1];
                    s2 += p[2];
                }
                out[i * 3] = static_cast<uint8_t>(s0 / area);
                out[i * 3 + 1] = static_cast<uint8_t>(s1 / area);
                out[i * 3 + 2] = static_cast<uint8_t>(s2 / area);
            }
        }
        return;
    }
    for (int j = 0; j < oh; ++j) {
        uint8_t* out = reduced.data() + size_t(j) * ow * bpp;
        const uint8_t* in = pixels + size_t(j) * r * stride;
        for (int i = 0; i < ow; ++i) {
            if (wide) {
                uint64_t s = 0;
                for (int v = 0; v < r; ++v)
                    for (int u = 0; u < r; ++u) {
                        const uint8_t* p = in + v * stride + size_t(i * r + u) * bpp;
                        s += uint32_t(p[0] | (p[1] << 8));
                    }
                const uint32_t mean = static_cast<uint32_t>(s / area);
                out[size_t(i) * bpp] = static_cast<uint8_t>(mean);
                out[size_t(i) * bpp + 1] = static_cast<uint8_t>(mean >> 8);
            } else {
                uint32_t s = 0;
                for (int v = 0; v < r; ++v)
                    for (int u = 0; u < r; ++u)
                        s += in[v * stride + size_t(i * r + u) * bpp];
                out[size_t(i) * bpp] = static_cast<uint8_t>(s / area);
            }
        }
    }
}

void cPem::placeReduced(const std::vector<uint8_t>& reduced, int level, int x, int y, int layer)
{
    cPemBody& b = body_;
    const cPemLevel& lv = b.levels[level];
    const int r = b.levels[level + 1].ratio;
    const int bw = b.blockWidth(), bh = b.blockHeight();
    const int w = std::min(bw, lv.width - x * bw);
    const int h = std::min(bh, lv.height - y * bh);
    std::vector<uint8_t>& parent = rowBuffers_[level][layer][b.rowFirst ? y / r : x / r];
    const int bpp = b.bytesPerPixel();
    const size_t stride = size_t(bw) * bpp;
    const int ox = (x % r) * bw / r, oy = (y % r) * bh / r;
    const size_t rowBytes = size_t(std::max(0, w / r)) * bpp;
    const int oh = std::max(0, h / r);
    if (rowBytes == 0 || reduced.size() < rowBytes * oh)
        return;
    for (int j = 0; j < oh; ++j)
        std::memcpy(parent.data() + size_t(oy + j) * stride + size_t(ox) * bpp, reduced.data() + j * rowBytes,
                    rowBytes);
}

// ---- the end ---------------------------------------------------------------------------------

void cPem::lastBlock()
{
    cPemBody& b = body_;
    b.log("--- LastBlock");
    cKov* c = b.client;
    if (b.labelWanted && !c->IsMemoryImage()) {
        int w = 0, h = 0;
        if (c->GetLabelImage(b.labelPixels, w, h, 0) && b.labelPixels) {
            b.labelWidth = w;
            b.labelHeight = h;
        } else {
            b.labelPixels.reset();
        }
    }
    if (b.macroWanted && !c->IsMemoryImage()) {
        int w = 0, h = 0;
        if (c->GetMacroImage(b.macroPixels, w, h, 0) && b.macroPixels) {
            b.macroWidth = w;
            b.macroHeight = h;
        } else {
            b.macroPixels.reset();
        }
    }
    if (!b.writer->finish())
        b.abort = true;
    b.labelPixels.reset();
    b.macroPixels.reset();
}

void cPem::finishRun()
{
    cPemBody& b = body_;
    if (b.writer)
        b.writer->close();
    rowBuffers_.clear();
    if (!b.writer)
        return;
    const fs::path working(b.writer->workingPath());
    const fs::path final(b.writer->finalPath());
    std::error_code ec;
    if (working == final) {
        succeeded_ = !b.abort;
        return;
    }
    if (b.abort) {
        fs::remove_all(working, ec);
        return;
    }
    if (b.tempInUse) {
        succeeded_ = copyFromTemporaryLocation(working, final);
        if (!succeeded_)
            b.abort = true;
        return;
    }
    // Complete: the file takes its final name in one step.
    fs::rename(working, final, ec);
    if (ec) {
        b.error(1003, "File %s open failed, error=%d", final.string().c_str(), ec.value());
        fs::remove(working, ec);
        b.abort = true;
        return;
    }
    b.log("--- output file completed as %s", final.string().c_str());
    succeeded_ = true;
}

bool cPem::copyOutputFile(const fs::path& from, const fs::path& to)
{
    cPemBody& b = body_;
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        b.log("--- open of %s for input failed, errno=%d", from.string().c_str(), errno);
        return false;
    }
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        const int error = errno;
        std::fclose(in);
        b.log("--- open of %s for output failed, errno=%d", to.string().c_str(), error);
        errno = error;
        return false;
    }
    char chunk[8192];
    bool ok = true;
    for (size_t got; ok && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        ok = std::fwrite(chunk, 1, got, out) == got;
    int error = ok && std::ferror(in) ? EIO : errno;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        b.log("--- write error copying output file, errno=%d", error);
        std::error_code ignored;
        fs::remove(to, ignored); // made by this copy
        errno = error;
    }
    return ok;
}

bool cPem::copyFromTemporaryLocation(const fs::path& working, const fs::path& final)
{
    cPemBody& b = body_;
    b.log("*** Copying output file from %s to %s", working.string().c_str(), final.string().c_str());
    std::error_code ec;
    const fs::path destination = final.parent_path();
    if (!destination.empty() && !fs::is_directory(destination) && !fs::create_directories(destination, ec)) {
        b.log("*** Path error on %s", destination.string().c_str());
        // Nothing is lost: the output stays where it was written.
        b.error(1003, "File %s open failed, error=%d", final.string().c_str(), ec ? ec.value() : ENOTDIR);
        return false;
    }
    // Beside the final name first, so that the output appears complete or not at all.
    const fs::path partial = final.string() + ".copy.tmp";
    if (fs::is_directory(working)) {
        fs::copy(working, partial, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    } else if (!copyOutputFile(working, partial)) {
        b.error(1003, "File %s open failed, error=%d", final.string().c_str(), errno);
        return false;
    }
    if (!ec)
        fs::rename(partial, final, ec);
    if (ec) {
        b.log("--- write error copying output file, errno=%d", ec.value());
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        b.error(1003, "File %s open failed, error=%d", final.string().c_str(), ec.value());
        return false;
    }
    b.log("--- output file copied to %s", final.string().c_str());
    fs::remove_all(working, ec);
    if (!ec)
        b.log("--- temp file %s removed", working.string().c_str());
    return true;
}

void cPem::Pause(bool paused)
{
    for (Member& m : members_)
        m.pem->Pause(paused);
    {
        std::lock_guard hold(turnLock_);
        paused_ = paused;
    }
    turn_.notify_all();
}

bool cPem::IsPaused() const
{
    std::lock_guard hold(turnLock_);
    return paused_;
}

void cPem::Abort()
{
    for (Member& m : members_)
        m.pem->Abort();
    if (running_) {
        // A worker's read may be held by its server: cut, it ends now, not when the server
        // answers, and the join below waits only for the work in hand.
        cutReads();
        stopWorkers();
        // Readers waiting for markup that will not come are woken by the end of the data.
        if (body_.client && body_.client->IsMemoryImage())
            body_.client->WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    }
    if (coordinator_.joinable())
        coordinator_.join();
}

void cPem::Abandon()
{
    for (Member& m : members_)
        m.pem->Abandon();
    abandoned_ = true;
    cutReads();
    stopWorkers();
}
