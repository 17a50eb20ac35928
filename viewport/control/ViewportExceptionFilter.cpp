#include "viewport/control/ViewportExceptionFilter.h"

#include "base/ExceptionText.h"
#include "platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

std::atomic<int> logDescriptor{-1};
std::atomic<long> utcOffset{0};
// The filter's own lock: one crashing thread writes its line at a time. A flag, since a
// handler may take no lock that can sleep; a second crash meanwhile writes nothing.
std::atomic_flag writing = ATOMIC_FLAG_INIT;

std::mutex installLock;
struct sigaction previous[kSignalCount];
bool saved[kSignalCount] = {};

void handleFatalSignal(int signal, siginfo_t* info, void* context);

bool isOurs(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &handleFatalSignal;
}

// The Windows exception code a fatal signal stands for, so the line reads as it always has.
uint32_t exceptionCode(int signal, const siginfo_t* info)
{
    const int code = info ? info->si_code : 0;
    switch (signal) {
    case SIGSEGV:
        if (info && platform::IsStackOverflow(info->si_addr))
            return 0xC00000FDu; // EXCEPTION_STACK_OVERFLOW
        return 0xC0000005u; // EXCEPTION_ACCESS_VIOLATION
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002u : 0xC0000006u; // misalignment, in-page error
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u; // invalid operation
        }
    default:
        return 0x40000015u; // STATUS_FATAL_APP_EXIT: what an abort ends a process with
    }
}

// The instruction that crashed, where the machine context tells it; else the faulting address.
const void* crashAddress(const siginfo_t* info, const void* context)
{
#if defined(__x86_64__)
    if (context)
        return reinterpret_cast<const void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context)
        return reinterpret_cast<const void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#endif
    return info ? info->si_addr : nullptr;
}

// A line built without the heap or the stream functions.
struct Line {
    char text[512];
    size_t length = 0;

    void add(const char* s)
    {
        while (s && *s && length < sizeof text)
            text[length++] = *s++;
    }
    void digits(unsigned value, int width)
    {
        char d[12];
        for (int i = width - 1; i >= 0; --i, value /= 10)
            d[i] = static_cast<char>('0' + value % 10);
        d[width] = '\0';
        add(d);
    }
    // Upper-case hexadecimal: `width` digits, or as many as the value needs when width is 0.
    void hex(uint64_t value, int width)
    {
        char d[17];
        int n = 0;
        do {
            d[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0 || n < width);
        while (n > 0 && length < sizeof text)
            text[length++] = d[--n];
    }
};

void writeCrashLine(int signal, const siginfo_t* info, const void* context)
{
    const int fd = logDescriptor.load();
    if (fd < 0)
        return;
    if (writing.test_and_set())
        return;
    // The log's own stamp: local time of day with milliseconds.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffset.load();
    const long long ofDay = ((local % 86400) + 86400) % 86400;
    Line line;
    line.digits(static_cast<unsigned>(ofDay / 3600), 2);
    line.digits(static_cast<unsigned>(ofDay / 60 % 60), 2);
    line.digits(static_cast<unsigned>(ofDay % 60), 2);
    line.add(".");
    line.digits(static_cast<unsigned>(now.tv_nsec / 1000000), 3);
    line.add(": ");

    const uint32_t code = exceptionCode(signal, info);
    line.add("E Unhandled Exceptiion at ");
    line.hex(reinterpret_cast<uintptr_t>(crashAddress(info, context)), 2 * sizeof(void*));
    line.add(", Code: ");
    line.hex(code, 0);
    line.add(", ");
    if (const char* name = exceptionCodeName(code)) {
        line.add("Description: ");
        line.add(name);
    } else {
        line.add("Description unavailable");
    }
    line.add(" \n"); // then the context text, which is empty, and the end of the log line
    line.add("\n");
    size_t at = 0;
    while (at < line.length) {
        const ssize_t n = ::write(fd, line.text + at, line.length - at);
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    writing.clear();
}

void handleFatalSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    writeCrashLine(signal, info, context);
    // The search for a handler goes on: the disposition found at installation takes the signal.
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kFatalSignals[i] != signal)
            continue;
        if (saved[i]) {
            sigaction(signal, &previous[i], nullptr);
        } else {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
        }
    }
    errno = savedErrno;
    // A fault comes again when the instruction runs again; a sent or raised signal is raised
    // anew, and arrives once this handler has returned.
    const bool fault = info && info->si_code > 0 && signal != SIGABRT;
    if (!fault)
        raise(signal);
}

// Gives the signals back to their earlier dispositions when the module goes.
struct Restorer {
    ~Restorer()
    {
        std::lock_guard<std::mutex> hold(installLock);
        for (size_t i = 0; i < kSignalCount; ++i) {
            struct sigaction current {};
            if (saved[i] && sigaction(kFatalSignals[i], nullptr, &current) == 0 && isOurs(current))
                sigaction(kFatalSignals[i], &previous[i], nullptr);
        }
    }
} restorer;

} // namespace

namespace viewport {

void PrepareViewportCrashStack()
{
    // A thread the program started has one already (platform::Thread); this serves the others.
    thread_local platform::CrashStack stack;
}

void InstallViewportExceptionFilter()
{
    PrepareViewportCrashStack();
    std::lock_guard<std::mutex> hold(installLock);
    for (size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kFatalSignals[i], nullptr, &current) != 0 || isOurs(current))
            continue;
        struct sigaction ours {};
        ours.sa_sigaction = &handleFatalSignal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        if (sigaction(kFatalSignals[i], &ours, &previous[i]) == 0)
            saved[i] = true;
    }
}

void SetViewportCrashLog(int descriptor, long utcOffsetSeconds)
{
    utcOffset.store(utcOffsetSeconds);
    logDescriptor.store(descriptor);
}

} // namespace viewport
