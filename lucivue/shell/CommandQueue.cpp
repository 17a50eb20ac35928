#include "shell/CommandQueue.h"

#include <utility>

namespace shell {

bool CommandLineQueue::add(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QString& slot : slots_) {
        if (slot.isEmpty()) {
            slot = text;
            return true;
        }
    }
    return false;
}

std::optional<int> CommandLineQueue::firstTaken() const
{
    for (int i = 0; i < kSlots; ++i) {
        if (!slots_[static_cast<size_t>(i)].isEmpty())
            return i;
    }
    return std::nullopt;
}

void CommandLineQueue::clear()
{
    for (QString& slot : slots_)
        slot.clear();
}

int CommandLineQueue::count() const
{
    int n = 0;
    for (const QString& slot : slots_)
        n += slot.isEmpty() ? 0 : 1;
    return n;
}

int drainCommandQueue(CommandLineQueue& queue, bool busy, const std::function<void(const QString&)>& process)
{
    const std::optional<int> index = queue.firstTaken();
    if (!index)
        return 0;
    if (busy)
        return kCommandBusyIntervalMs;
    // A copy: the processing may queue further texts into other slots meanwhile.
    const QString text = queue.slot(*index);
    if (process)
        process(text);
    queue.clearSlot(*index);
    return kCommandDrainIntervalMs;
}

SingleInstanceTimer::SingleInstanceTimer(CommandLineQueue& queue, std::function<bool()> busy,
                                         std::function<void(const QString&)> process, QObject* parent)
    : QObject(parent), queue_(queue), busy_(std::move(busy)), process_(std::move(process))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kCommandDrainIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &SingleInstanceTimer::tick);
}

void SingleInstanceTimer::enable()
{
    if (!timer_.isActive())
        timer_.start();
}

void SingleInstanceTimer::tick()
{
    int next = 0;
    if (processing_) {
        next = drainCommandQueue(queue_, true, process_);
    } else {
        const bool busy = busy_ && busy_();
        processing_ = true;
        next = drainCommandQueue(queue_, busy, process_);
        processing_ = false;
    }
    if (next > 0) {
        timer_.setInterval(next);
        timer_.start();
    }
}

} // namespace shell
