#pragma once
// Command lines handed over by later starts of the program, kept until the main frame can
// carry them out: 50 slots, an empty text marking a free slot. The single-instance receiver
// fills them; the frame's timer drains them one text per tick, waiting while an image opens or
// a dialog is up. Everything runs on the user-interface thread, so nothing here is locked.
#include <array>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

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

// The frame's `tmrSingleInstance`: a stopped single-shot timer that `enable` starts with its
// current interval and that re-arms itself by what each drain tick answers.
class SingleInstanceTimer : public QObject {
    Q_OBJECT
public:
    // `busy` says whether an image is opening or a blocking dialog is open; `process` carries a
    // command line out (ProcessCommandLine).
    SingleInstanceTimer(CommandLineQueue& queue, std::function<bool()> busy,
                        std::function<void(const QString&)> process, QObject* parent = nullptr);

    // Starts the timer unless it is running; the interval stays what the last tick set.
    void enable();
    bool isActive() const { return timer_.isActive(); }
    int interval() const { return timer_.interval(); }

private:
    void tick();

    CommandLineQueue& queue_;
    std::function<bool()> busy_;
    std::function<void(const QString&)> process_;
    QTimer timer_;
    // A tick that comes while a command line is still being carried out (its processing runs
    // nested event loops) counts as busy, so the same slot is never carried out twice.
    bool processing_ = false;
};

} // namespace shell
