#pragma once
// A read held up until the test lets it go, as a disk or an image server that stalls holds the
// thread inside it: the local slide reader with one tile's read held at its start, and the hold
// itself, which a fake server's request observer can mark as entered too.
#include "local/cImageFileLocal.h"
#include "remote/cClientContext.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace heldread {

// Far beyond what any event of these tests takes on a loaded machine.
inline constexpr std::chrono::seconds kEventWait{60};

class HeldRead {
public:
    // The held thread's side: tells that it came, then waits (bounded) unless told not to.
    // Reads before the hold is armed pass as any other.
    void enter(bool wait = true)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!armed_)
            return;
        entered_ = true;
        changed_.notify_all();
        if (wait)
            changed_.wait_for(hold, 2 * kEventWait, [this] { return released_; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kEventWait, [this] { return entered_; });
    }
    // A hold made disarmed lets the slide's opens read the tile; it holds once armed.
    void arm(bool armed)
    {
        std::lock_guard<std::mutex> hold(lock_);
        armed_ = armed;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = true;
    bool entered_ = false;
    bool released_ = false;
};

// The local reader, whose read of tile (column, row) of a level of layer 0 waits for `held`;
// everything else is the reader's own.
class HeldLocalFile : public cImageFileLocal {
public:
    HeldLocalFile(cRemoteConnection* connection, HeldRead& held, int level, int column, int row)
        : cImageFileLocal(connection), held_(held), level_(level), column_(column), row_(row)
    {
    }
    bool getBlock(cClientContext& context, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                  int& size) override
    {
        if (entry == levelEntry(0, level_) && column == column_ && row == row_)
            held_.enter();
        return cImageFileLocal::getBlock(context, entry, column, row, pixels, size);
    }

private:
    HeldRead& held_;
    const int level_, column_, row_;
};

} // namespace heldread
