/*
 * Hands waiting command texts to a caller-supplied function one per tick, lowest taken slot first,
 * and answers how long to wait until the next tick.
 */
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
    // Emptied only after the processing, so the running text still counts as taken: a tick made
    // from within `process` finds the same text again unless it is told `busy`.
    queue.clearSlot(*index);
    return kCommandDrainIntervalMs;
}

} // namespace shell
