#pragma once
// The process's crash filter: a handler of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) that writes one line about the crash into the process log, when there is one, and
// then lets the signal's earlier disposition (in the end the default action) go on.

namespace viewport {

// Installs the handler for every fatal signal whose handler is not this one; the disposition
// found is the one the handler hands the signal on to. Every control construction calls it.
// The earlier dispositions come back when the module is unloaded. The calling thread gets its
// alternate signal stack (PrepareViewportCrashStack).
void InstallViewportExceptionFilter();

// Gives the calling thread an alternate signal stack, unless it has one, so that a crash by an
// overflow of its own stack still writes its line, naming the overflow. The stack goes with the
// thread. For threads the program did not start (its main thread); the others have one from
// their start (platform/Thread.h).
void PrepareViewportCrashStack();

// The descriptor of the process log that the handler writes to (-1: no process log), and the
// local time's offset from UTC in seconds, for the time stamp of its line.
void SetViewportCrashLog(int descriptor, long utcOffsetSeconds);

} // namespace viewport
