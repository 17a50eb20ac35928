#include "client/cMemoryStream.h"

#include <algorithm>
#include <cstring>

cMemoryStream::cMemoryStream(int width, int height, int depth, int marginAcross, int marginDown, int layers,
                             bool rowFirst, bool layerFirst, int channels, int bits)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), depth_(std::max(depth, 1)),
      marginAcross_(marginAcross + kMarginExtra), marginDown_(marginDown + kMarginExtra),
      layers_(std::clamp(layers, 1, kMaxLayers)), rowFirst_(rowFirst), layerFirst_(layerFirst),
      channels_(std::max(channels, 1)), bits_(bits), storageBits_(bits == 8 ? 8 : 16),
      pixelBytes_(std::max(channels, 1) * ((storageBits_ + 7) / 8)), slotStep_(layerFirst ? std::clamp(layers, 1, kMaxLayers) : 1)
{
}

cMemoryStream::~cMemoryStream()
{
    Released released;
    {
        std::lock_guard lock(lock_);
        while (pending_ > 0)
            releaseOldestLocked(released);
    }
    giveBack(released);
}

void cMemoryStream::setReleaseRoutine(ReleaseRoutine routine)
{
    std::lock_guard lock(lock_);
    release_ = routine;
}

int cMemoryStream::write(void* owner, uint8_t* pixels, int x, int y, int layer, int width, int rows, int bytesPerRow)
{
    std::unique_lock lock(lock_);
    if (!pixels) {
        currentLayer_ = layers_; // end of data: every layer is complete
        changed_.notify_all();
        return 1;
    }
    if (pending_ >= kMaxPending || layer < 0 || layer >= layers_ || width <= 0 || rows <= 0 ||
        bytesPerRow < width * pixelBytes_)
        return 0;
    const int d = (firstPending_ + pending_) % kSlots;
    Layer& state = layerState_[layer];
    slots_[d] = Slot{owner, pixels, x, y, width, rows, layer, bytesPerRow, state.lastSlot};
    if (!layerFirst_)
        currentLayer_ = layer;
    // A strip that does not move on along its band begins a new band, also one narrower (or
    // lower) than the margin, whose end never lies beyond the margin. A strip that reaches the
    // image's edge ends its band: nothing newer can overlap it there.
    if (rowFirst_) {
        if (y < state.finalRow || (state.lastSlot >= 0 && y <= state.lastPosition)) {
            // A new column band has begun: everything left of it is final.
            state.finalColumn = x - marginAcross_;
        }
        state.finalRow = y + rows >= height_ ? height_ : y + rows - marginDown_;
        state.bandBottom = x + width;
        state.lastPosition = y;
    } else {
        if (x < state.finalColumn || (state.lastSlot >= 0 && x <= state.lastPosition)) {
            // A new row band has begun: everything above it is final.
            state.finalRow = y - marginDown_;
        }
        state.finalColumn = x + width >= width_ ? width_ : x + width - marginAcross_;
        state.bandBottom = y + rows;
        state.lastPosition = x;
    }
    trimLocked(d);
    if (state.pendingCount++ == 0)
        state.firstPending = d;
    state.lastSlot = d;
    ++pending_;
    // Only readers already waiting can have missed this strip; they are woken after the lock is
    // left, so that they do not wake into it while the producer still holds it.
    const bool waiting = waitingReaders_ > 0;
    lock.unlock();
    if (waiting)
        changed_.notify_all();
    return 1;
}

void cMemoryStream::trimLocked(int d)
{
    const Slot& n = slots_[d];
    for (int i = 0; i < pending_; ++i) {
        const int index = (firstPending_ + i) % kSlots;
        Slot& e = slots_[index];
        if (e.layer != n.layer || !e.pixels)
            continue;
        const bool previous = index == d - slotStep_;
        if (rowFirst_) {
            if (previous && e.y < n.y && n.y < e.y + e.rows) {
                e.rows = n.y - e.y;
            } else if (((n.y < e.y && e.y < n.y + n.rows) || (e.y <= n.y && n.y < e.y + e.rows)) && e.x < n.x &&
                       n.x < e.x + e.width) {
                e.width = n.x - e.x;
            }
        } else {
            if (previous && e.x < n.x && n.x < e.x + e.width) {
                e.width = n.x - e.x;
            } else if (((n.x < e.x && e.x < n.x + n.width) || (e.x <= n.x && n.x < e.x + e.width)) && e.y < n.y &&
                       n.y < e.y + e.rows) {
                e.rows = n.y - e.y;
            }
        }
    }
}

bool cMemoryStream::regionFinalLocked(int layer, int x, int y, int width, int height) const
{
    if (currentLayer_ >= layers_)
        return true;
    if (layer < 0 || layer >= layers_)
        return false;
    const Layer& state = layerState_[layer];
    // Pixels beyond the image are never written: only the image's part has to be final.
    const int right = std::min(x + width, width_);
    const int bottom = std::min(y + height, height_);
    if (right <= x || bottom <= y)
        return true;
    // The band being written is final up to its margin, or to the image's edge when it reaches it.
    if (rowFirst_) {
        const int bandLimit = state.bandBottom >= width_ ? width_ : state.bandBottom - marginAcross_;
        return right <= state.finalColumn || (right <= bandLimit && bottom <= state.finalRow);
    }
    const int bandLimit = state.bandBottom >= height_ ? height_ : state.bandBottom - marginDown_;
    return bottom <= state.finalRow || (bottom <= bandLimit && right <= state.finalColumn);
}

bool cMemoryStream::waitForRegion(int layer, int x, int y, int width, int height, const std::atomic<bool>* stop,
                                  std::chrono::milliseconds timeout)
{
    std::unique_lock lock(lock_);
    const auto ready = [&] { return regionFinalLocked(layer, x, y, width, height) || (stop && *stop); };
    if (ready())
        return regionFinalLocked(layer, x, y, width, height);
    // The producer may be holding back for its bound on strips in flight: it learns that a
    // reader needs more before any strip can go back.
    ++waitingReaders_;
    const bool woken = changed_.wait_for(lock, timeout, ready);
    --waitingReaders_;
    if (!woken)
        return false;
    return regionFinalLocked(layer, x, y, width, height);
}

void cMemoryStream::wakeReaders()
{
    std::lock_guard lock(lock_);
    changed_.notify_all();
}

void cMemoryStream::readRegion(uint8_t* destination, int layer, int x, int y, int width, int height) const
{
    if (!destination || width <= 0 || height <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes_;
    auto copy = [&](const Slot& s) {
        const int left = std::max(x, s.x), right = std::min(x + width, s.x + s.width);
        const int top = std::max(y, s.y), bottom = std::min(y + height, s.y + s.rows);
        if (left >= right || top >= bottom)
            return;
        const size_t bytes = static_cast<size_t>(right - left) * pixelBytes_;
        for (int row = top; row < bottom; ++row)
            std::memcpy(destination + (row - y) * rowBytes + static_cast<size_t>(left - x) * pixelBytes_,
                        s.pixels + static_cast<size_t>(row - s.y) * s.bytesPerRow +
                            static_cast<size_t>(left - s.x) * pixelBytes_,
                        bytes);
    };
    std::unique_lock lock(lock_);
    if (!releaseByProgress_) {
        for (int i = 0; i < pending_; ++i) {
            const Slot& s = slots_[(firstPending_ + i) % kSlots];
            if (s.pixels && s.layer == layer)
                copy(s);
        }
        return;
    }
    // Released by progress, no strip that a rectangle not yet written meets can leave the ring,
    // and a final rectangle is trimmed no further: the strips are noted under the lock and
    // copied outside it, so that the producer's hand-over and the other readers do not wait
    // for the copy.
    std::vector<Slot> strips;
    for (int i = 0; i < pending_; ++i) {
        const Slot& s = slots_[(firstPending_ + i) % kSlots];
        if (s.pixels && s.layer == layer && s.x < x + width && x < s.x + s.width && s.y < y + height &&
            y < s.y + s.rows)
            strips.push_back(s);
    }
    lock.unlock();
    for (const Slot& s : strips)
        copy(s);
}

void cMemoryStream::regionHint(int layer, int x, int y, int width, int height)
{
    Released released;
    {
        std::lock_guard lock(lock_);
        if (releaseByProgress_)
            return;
        // A rectangle clipped at the image's edge is shorter (narrower) than its neighbours, one
        // of which may still be read a full rectangle before it: the distance kept is the
        // largest rectangle hinted so far.
        hintSpan_ = std::max(hintSpan_, rowFirst_ ? width : height);
        while (pending_ > 0) {
            const Slot& head = slots_[firstPending_];
            if (head.layer != layer)
                break;
            const bool passed = rowFirst_ ? int64_t(head.x) + head.width + hintSpan_ <= x
                                          : int64_t(head.y) + head.rows + hintSpan_ <= y;
            if (!passed)
                break;
            releaseOldestLocked(released);
        }
    }
    giveBack(released);
}

void cMemoryStream::setReleaseByProgress(bool on)
{
    std::lock_guard lock(lock_);
    releaseByProgress_ = on;
}

void cMemoryStream::releaseBefore(int layer, int position)
{
    Released released;
    takeBefore(layer, position, released);
    giveBack(released);
}

void cMemoryStream::takeBefore(int layer, int position, Released& released)
{
    std::lock_guard lock(lock_);
    while (pending_ > 0) {
        const Slot& head = slots_[firstPending_];
        if (head.layer != layer)
            break;
        const int64_t end = rowFirst_ ? int64_t(head.x) + head.width : int64_t(head.y) + head.rows;
        if (end > position)
            break;
        releaseOldestLocked(released);
    }
}

void cMemoryStream::releaseOldestLocked(Released& released)
{
    Slot& s = slots_[firstPending_];
    released.emplace_back(s.owner, s.pixels);
    Layer& state = layerState_[std::clamp(s.layer, 0, kMaxLayers - 1)];
    if (--state.pendingCount <= 0) {
        state.pendingCount = 0;
        state.firstPending = -1;
    } else {
        state.firstPending = (state.firstPending + slotStep_) % kSlots;
    }
    s = Slot{};
    firstPending_ = (firstPending_ + 1) % kSlots;
    --pending_;
}

void cMemoryStream::giveBack(Released& released) const
{
    ReleaseRoutine routine;
    {
        std::lock_guard lock(lock_);
        routine = release_;
    }
    // Outside the lock: the producer's routine takes locks of its own.
    for (auto [owner, pixels] : released) {
        if (routine)
            routine(owner, pixels);
        else
            delete[] pixels;
    }
    released.clear();
}

bool cMemoryStream::slotPixels(int slot, uint8_t** pixels, int* bytes) const
{
    std::lock_guard lock(lock_);
    if (slot < 0 || slot >= kSlots || !slots_[slot].pixels)
        return false;
    *pixels = slots_[slot].pixels;
    *bytes = slots_[slot].rows * slots_[slot].bytesPerRow;
    return true;
}

std::vector<cMemoryStream::Strip> cMemoryStream::pendingStrips() const
{
    std::lock_guard lock(lock_);
    std::vector<Strip> strips;
    for (int i = 0; i < pending_; ++i) {
        const Slot& s = slots_[(firstPending_ + i) % kSlots];
        strips.push_back({s.x, s.y, s.width, s.rows, s.layer});
    }
    return strips;
}

int cMemoryStream::waitingReaders() const
{
    std::lock_guard lock(lock_);
    return waitingReaders_;
}

int cMemoryStream::pendingCount() const
{
    std::lock_guard lock(lock_);
    return pending_;
}

int cMemoryStream::finalColumn(int layer) const
{
    std::lock_guard lock(lock_);
    return layerState_[std::clamp(layer, 0, kMaxLayers - 1)].finalColumn;
}

int cMemoryStream::finalRow(int layer) const
{
    std::lock_guard lock(lock_);
    return layerState_[std::clamp(layer, 0, kMaxLayers - 1)].finalRow;
}

bool cMemoryStream::ended() const
{
    std::lock_guard lock(lock_);
    return currentLayer_ >= layers_;
}
