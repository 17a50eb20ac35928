#pragma once
// Command lines handed over by later starts of the program, kept until the main frame can
// carry them out: 50 slots, an empty text marking a free slot. The single-instance receiver
// fills them; the frame's timer drains them one text per tick, waiting while an image opens or
// a dialog is up. Everything runs on the user-interface thread, so nothing here is locked.
#include <array>
#include <functional>
#include <optional>

#include <QString>

namespace shell {

class CommandLineQueue {
public:
    static constexpr int kSlots = 50;

    // Puts the text into the first free slot. False when the text is empty (an empty text is a
    // free slot) or when every slot is taken: the text is then dropped.
    bool add(const QString& text);
    // The first taken slot (0-based), or nothing when all are free.
    std::optional<int> firstTaken() const;
    const QString& slot(int index) const { return slots_.at(static_cast<size_t>(index)); }
    void clearSlot(int index) { slots_.at(static_cast<size_t>(index)).clear(); }
    // Empties every slot.
    void clear();
    int count() const;

private:
    std::array<QString, kSlots> slots_;
};

// Intervals of the drain: the next text after 20 ms, or again after 500 ms while busy.
inline constexpr int kCommandDrainIntervalMs = 20;
inline constexpr int kCommandBusyIntervalMs = 500;

// One tick of the drain. With no text queued: 0, the timer stays stopped. While `busy`: the
// text stays queued and the answer is the busy interval. Otherwise the first text is passed to
// `process`, its slot emptied afterwards (so a text arriving meanwhile takes another slot), and
// the answer is the drain interval.
int drainCommandQueue(CommandLineQueue& queue, bool busy, const std::function<void(const QString&)>& process);

} // namespace shell
