/*
 * Turns SIGINT and SIGTERM into a stop request that running code polls, and a second signal into
 * an immediate exit. installInterruptHandler picks a handler whose message is fixed at compile
 * time; that handler counts the first signal, and interruptRequested reads the count.
 * setPendingOutput passes a path to the handler through a fixed buffer and a flag, so that the
 * second signal can unlink that file.
 */
#include "tools/classifier/Interrupt.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace classifier_tool {
namespace {

// Nothing here resets this, so a stop request holds for the rest of the process.
volatile std::sig_atomic_t interrupts = 0;
// A plain buffer: the handler may only call async-signal-safe functions on it.
char pendingOutput[4096] = {0};
volatile std::sig_atomic_t pendingOutputSet = 0;

constexpr char kNextStep[] = "\nlucivue-classifier: stopping at the next step (press Ctrl-C again to quit now)\n";
constexpr char kNoTrainingFile[] = "\nlucivue-classifier: stopping: label reads no further rows and writes no training "
                                   "file (press Ctrl-C again to quit now)\n";
constexpr char kNoResult[] = "\nlucivue-classifier: stopping: apply classifies no further strip and writes no result "
                             "(press Ctrl-C again to quit now)\n";
constexpr char kEndsNow[] = "\nlucivue-classifier: stopping: info reads no further and ends (press Ctrl-C again to "
                            "quit now)\n";

// One handler per first line: the handler may only call async-signal-safe functions, and
// reads nothing that the program sets.
template <const char* Text, size_t Size>
void onInterrupt(int)
{
    // Either signal counts: SIGINT followed by SIGTERM also ends here. Status 130 is 128 + 2, the
    // number of SIGINT.
    if (interrupts > 0) {
        if (pendingOutputSet)
            ::unlink(pendingOutput);
        static const char text[] = "\nlucivue-classifier: stopped\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(130);
    }
    interrupts = interrupts + 1;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, Text, Size - 1);
}

using Handler = void (*)(int);

Handler handlerFor(FirstInterrupt what)
{
    switch (what) {
    case FirstInterrupt::NoTrainingFile:
        return onInterrupt<kNoTrainingFile, sizeof kNoTrainingFile>;
    case FirstInterrupt::NoResult:
        return onInterrupt<kNoResult, sizeof kNoResult>;
    case FirstInterrupt::EndsNow:
        return onInterrupt<kEndsNow, sizeof kEndsNow>;
    case FirstInterrupt::NextStep:
        break;
    }
    return onInterrupt<kNextStep, sizeof kNextStep>;
}

} // namespace

void installInterruptHandler(FirstInterrupt what)
{
    struct sigaction action;
    // sa_flags stays 0, without SA_RESTART, so a blocking read returns with EINTR instead of being
    // resumed.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handlerFor(what);
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested()
{
    return interrupts > 0;
}

void setPendingOutput(const std::string& path)
{
    // Lowered before the buffer changes and raised after the copy, so that the handler does not
    // unlink a half-copied path.
    pendingOutputSet = 0;
    // A path of 4096 bytes or more leaves no room for the terminating zero; the flag then stays
    // down and nothing is removed.
    if (path.empty() || path.size() >= sizeof pendingOutput)
        return;
    std::memcpy(pendingOutput, path.c_str(), path.size() + 1);
    pendingOutputSet = 1;
}

} // namespace classifier_tool
