// A file read whole from a named pipe: a stop request ends the wait for a writer that sends
// nothing or trickles, also when a signal interrupts the wait; a trickle that would never end
// is cut at the longest read; silence at the longest wait. The writer is a thread of the test.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "classifier/fenwar/BoundedFile.h"
#include "testing/TempEnv.h"

namespace {

using Fenwar::FileRead;

void ignoreSignal(int) {}

// SIGUSR1 interrupts a blocked call of this process (no restart) while the object lives.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }

private:
    struct sigaction previous {};
};

enum class Writer { Silent, Trickling };

struct Case {
    const char* name;
    Writer writer;
    bool stop;       // the test asks the read to stop once it waits
    int longestWaitMs;
    int longestReadMs;
    FileRead expected;
};

class BoundedPipeRead : public fixture::TempEnvTest, public ::testing::WithParamInterface<Case> {};

TEST_P(BoundedPipeRead, EndsAsTheWriterAndTheStopRequestSay)
{
    const Case& c = GetParam();
    const std::string fifo = env.path("pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held for reading and writing, the pipe has a writer from the start, and writes never fail
    // for want of a reader.
    const int writerEnd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writerEnd, 0);
    const InterruptingSignal signal;

    std::mutex mutex;
    std::condition_variable asked;
    bool waiting = false;
    std::atomic<bool> stop{false};
    Fenwar::FileReadLimits limits;
    limits.longestWaitMs = c.longestWaitMs;
    limits.longestReadMs = c.longestReadMs;
    limits.stopRequested = [&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            waiting = true;
        }
        asked.notify_all();
        return stop.load();
    };

    std::atomic<bool> writing{c.writer == Writer::Trickling};
    std::thread writer([&] {
        while (writing) {
            [[maybe_unused]] const ssize_t n = ::write(writerEnd, "x", 1);
            // The peer's pace, slower than any read of a byte: no assertion depends on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::promise<pthread_t> readerThread;
    std::string text = "earlier";
    std::future<FileRead> result = std::async(std::launch::async, [&] {
        readerThread.set_value(::pthread_self());
        return Fenwar::readBoundedFile(fifo, uint64_t(1) << 20, text, limits);
    });
    const pthread_t reader = readerThread.get_future().get();

    if (c.stop) {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(60), [&] { return waiting; }));
        stop = true;
        lock.unlock();
        // The request comes with a signal, as Ctrl-C's does: the interrupted wait looks at it.
        ::pthread_kill(reader, SIGUSR1);
    }
    const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A read that did not end is ended by the end of the data, so that the test ends.
    writing = false;
    writer.join();
    ::close(writerEnd);
    ASSERT_TRUE(ended) << c.name << ": the read did not end";
    EXPECT_EQ(result.get(), c.expected) << c.name;
    EXPECT_EQ(text, "") << c.name;
}

constexpr int kLong = 10 * 60 * 1000; // far beyond any wait of the test

const Case kCases[] = {
    {"StopWhileTheWriterIsSilent", Writer::Silent, true, kLong, kLong, FileRead::Stopped},
    {"StopWhileTheWriterTrickles", Writer::Trickling, true, kLong, kLong, FileRead::Stopped},
    {"TrickleCutAtTheLongestRead", Writer::Trickling, false, kLong, 300, FileRead::TooSlow},
    {"SilenceEndsAtTheLongestWait", Writer::Silent, false, 300, kLong, FileRead::NoData},
};

INSTANTIATE_TEST_SUITE_P(Cases, BoundedPipeRead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
