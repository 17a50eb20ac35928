// Log calls on the callers' threads: 100,000 passing calls of a typical line through the queued
// file logger (its writer thread running and appending to a file in a temporary folder) against
// formatting the same stamped lines with snprintf. Each repetition measures both sides, in
// alternating order, and keeps their ratio; the median ratio is reported. Goal: at most 3 x on
// one thread, since callers do no file work. The four-thread figure is 4 x 25,000 calls made
// at once, against the same 100,000 lines formatted on one thread.
//
// The queue limit is raised so that the 100,000 lines fit: the figure is the callers' own cost,
// not the writer's pace (which the back-pressure would otherwise pass on to them).
//
// A stream of malformed video messages as the receive thread meets it: 100,000 messages read
// one by one from memory, each failure logged with the parser's line and the thread's through a
// logger with the default settings (its writer's pace passed on by the queue's limit, and the
// queue written out before the clock stops), against reading the same stream without them.
// Each repetition measures both sides, in alternating order, and keeps their ratio; the median
// is reported. Goal: at most 4 x: what is left of each line is its log call's own formatting on
// the reader's thread (the goal above), about what reading the message costs; the writer's
// pace no longer shows.
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "messaging/QvkLogger.h"
#include "messaging/QvkServerFactory.h"
#include "messaging/ZRef.h"
#include "testing/MemoryTransport.h"

namespace {

constexpr int kCalls = 100000;
constexpr const char* kText = "Received reply GetState3 for client 17, 4212 bytes";
constexpr const char* kSource = ".\\transport\\QvkSocketTransport";
constexpr int kLine = 412;
const QvkStringTable kTable{{201, "%s"}};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// The same stamped line as the logger writes, formatted in one snprintf per line.
double formatWithSnprintf(int calls)
{
    char buffer[512];
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        const QvkLogTime t = QvkLogger::LocalTime();
        std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d.%03d  (%d) N %s (%s - %d)", t.month,
                      t.day, t.year, t.hour, t.minute, t.second, t.millisecond, 2216, kText, "QvkSocketTransport",
                      kLine);
        benchmark::DoNotOptimize(buffer);
    }
    return since(start);
}

double logCalls(QvkLogger& logger, int threads)
{
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kCalls / threads; ++i)
                logger.Log(&kTable, 0, 201, kSource, kLine, kText);
        });
    for (auto& w : workers)
        w.join();
    return since(start);
}

void BM_LogCallsAgainstSnprintf(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/lucivue-logbench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    ZRef<QvkLogger> logger(new QvkLogger("bench.log", 0));
    logger->SetFolder(folder.c_str());
    logger->SetConsoleEcho(false);
    logger->SetMaxQueueBytes(64 * 1024 * 1024);
    logger->WriteLine("writer started");
    logger->Flush();

    std::vector<double> ratios;
    double logSeconds = 0.0, formatSeconds = 0.0;
    bool logFirst = true;
    for (auto _ : state) {
        double logged = 0.0, formatted = 0.0;
        if (logFirst) {
            logged = logCalls(*logger, threads);
            formatted = formatWithSnprintf(kCalls);
        } else {
            formatted = formatWithSnprintf(kCalls);
            logged = logCalls(*logger, threads);
        }
        logFirst = !logFirst;
        state.PauseTiming();
        logger->Flush(600000); // the writer catches up outside the measured time
        state.ResumeTiming();
        logSeconds += logged;
        formatSeconds += formatted;
        ratios.push_back(logged / formatted);
    }
    const double n = double(ratios.size());
    state.counters["log ns/call"] = n > 0 ? logSeconds / n / kCalls * 1e9 : 0.0;
    state.counters["snprintf ns/line"] = n > 0 ? formatSeconds / n / kCalls * 1e9 : 0.0;
    state.counters["ratio"] = median(ratios);
    std::printf("%d thread(s): log calls / snprintf, median of %zu: %.2f (goal on one thread: at most 3), "
                "load average %.2f\n",
                threads, ratios.size(), median(ratios), loadAverage());
    if (threads == 1)
        bench::printGoal("log calls / snprintf, one thread (bench_logger)", median(ratios), bench::Better::Lower, 3);
    logger.Reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogCallsAgainstSnprintf)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(9);

constexpr int kGarbageMessages = 100000;
constexpr const char* kVideoSource = "ControllerVideo";

// Reads the whole stream; each message that fails is logged as the receive thread logs it
// when `logger` is given. The number of failures.
int readGarbage(iServerFactory& factory, fixture::MemoryTransport& transport, QvkLogger* logger)
{
    transport.Rewind();
    int failed = 0;
    for (int i = 0; i < kGarbageMessages; ++i) {
        ZRef<iMessage> message(factory.CreateMessage(kKindReceiving));
        if (message->ReadFrom(&transport) == kMsgOk)
            continue;
        ++failed;
        if (logger)
            logger->LogError(&kTable, 0, 201, kVideoSource, 55, "Error receiving message");
    }
    if (logger)
        logger->Flush(600000);
    return failed;
}

void BM_MalformedMessagesWithTheirLogLines(benchmark::State& state)
{
    char pattern[] = "/tmp/lucivue-logbench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    std::string stream;
    for (int i = 0; i < kGarbageMessages; ++i)
        stream += "<Response><MessageType>NextVideoCapture</MessageType><Stat>0</Sta></Response>";
    ZRef<fixture::MemoryTransport> transport(new fixture::MemoryTransport(stream));
    ZRef<QvkLogger> logger(new QvkLogger("controllervideo.log", 0));
    logger->SetFolder(folder.c_str());
    logger->SetConsoleEcho(false);
    // The messages of the logged side carry the logger too, so that the parser's own line of
    // each failure is written as in the control.
    ZRef<iServerFactory> loggingFactory(new QvkServerFactory(logger.Get()));
    ZRef<iServerFactory> silentFactory(new QvkServerFactory(nullptr));

    std::vector<double> ratios;
    double loggedSeconds = 0.0, readSeconds = 0.0;
    bool logFirst = true;
    for (auto _ : state) {
        double logged = 0.0, read = 0.0;
        for (int side = 0; side < 2; ++side) {
            const bool withLines = (side == 0) == logFirst;
            const auto start = Clock::now();
            if (readGarbage(withLines ? *loggingFactory : *silentFactory, *transport, withLines ? logger.Get() : nullptr) !=
                kGarbageMessages) {
                state.SkipWithError("a malformed message was read");
                return;
            }
            (withLines ? logged : read) = since(start);
        }
        logFirst = !logFirst;
        loggedSeconds += logged;
        readSeconds += read;
        ratios.push_back(logged / read);
    }
    const double n = double(ratios.size());
    state.counters["logged ns/message"] = n > 0 ? loggedSeconds / n / kGarbageMessages * 1e9 : 0.0;
    state.counters["read ns/message"] = n > 0 ? readSeconds / n / kGarbageMessages * 1e9 : 0.0;
    state.counters["ratio"] = median(ratios);
    std::printf("malformed messages, read and logged / read, median of %zu: %.2f (goal: at most 4), "
                "%.0f ns a logged message, load average %.2f\n",
                ratios.size(), median(ratios), n > 0 ? loggedSeconds / n / kGarbageMessages * 1e9 : 0.0,
                loadAverage());
    bench::printGoal("malformed messages read and logged / read (bench_logger)", median(ratios), bench::Better::Lower,
                     4);
    logger.Reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MalformedMessagesWithTheirLogLines)->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

BENCHMARK_MAIN();
