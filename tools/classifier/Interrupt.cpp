#include "tools/classifier/Interrupt.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace classifier_tool {
namespace {

volatile std::sig_atomic_t interrupts = 0;
// A plain buffer: the handler may only call async-signal-safe functions on it.
char pendingOutput[4096] = {0};
volatile std::sig_atomic_t pendingOutputSet = 0;

void onInterrupt(int)
{
    if (interrupts > 0) {
        if (pendingOutputSet)
            ::unlink(pendingOutput);
        static const char text[] = "\nlucivue-classifier: stopped\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(130);
    }
    interrupts = interrupts + 1;
    static const char text[] = "\nlucivue-classifier: stopping at the next step (press Ctrl-C again to quit now)\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
}

} // namespace

void installInterruptHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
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
    pendingOutputSet = 0;
    if (path.empty() || path.size() >= sizeof pendingOutput)
        return;
    std::memcpy(pendingOutput, path.c_str(), path.size() + 1);
    pendingOutputSet = 1;
}

} // namespace classifier_tool
