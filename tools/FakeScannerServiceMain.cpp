// A scanner-controller service to try the live-scanner windows against by hand:
//   fake_scanner_service [--port N] [--rules rules.xml]
// Every request is answered with an interim and a final reply unless a rule says otherwise
// (see testing/FakeScannerService.h for the rules file). Runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "testing/FakeScannerService.h"
#include "testing/TempEnv.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
} // namespace

int main(int argc, char** argv)
{
    std::string rulesPath;
    int wantedPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rules") == 0 && i + 1 < argc) {
            rulesPath = argv[++i];
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            wantedPort = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--rules rules.xml]\n", argv[0]);
            return 2;
        }
    }
    fixture::FakeScannerService service(wantedPort);
    if (!service.ok()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", wantedPort);
        return 1;
    }
    if (!rulesPath.empty()) {
        const auto text = fixture::readFile(rulesPath);
        std::string error;
        if (!text || !service.loadRules(*text, &error)) {
            std::fprintf(stderr, "%s: %s\n", rulesPath.c_str(), text ? error.c_str() : "cannot read");
            return 1;
        }
    }
    std::printf("scanner-controller service on %s:%d\n", service.host().c_str(), service.port());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!gStop)
        ::pause();
    service.stop();
    return 0;
}
