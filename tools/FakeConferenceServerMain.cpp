// Runs the test conference server until interrupted and prints its port, so the conference
// window can be tried without a real server.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "testing/FakeConferenceServer.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
} // namespace

int main()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    fixture::FakeConferenceServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "fake_conference_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("Conference server listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    while (!stopRequested)
        pause();
    return 0;
}
