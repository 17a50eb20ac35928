// Scanner messages on the wire and as text. (a) A message sent with WriteTo over a
// QvkTransport to a loopback peer that echoes every byte and read back with ReadFrom, beside
// plain send/recv of the same bytes over the same connection; (b) ParseText and ToText of a
// document beside pugixml's load_buffer and raw save of it. For a 170-byte request and a
// 400 KB message with one Base64 field. Each repetition measures both sides in alternating
// order (the round trips in turns of short runs) and keeps the ratio of the times; the median
// ratio is reported. Goal: at most 2 x. (c) ReadFrom over a QvkTransport of 2 MB of small
// messages one after another against the same bytes as one large message of the same small
// elements: the time per byte of the stream over the time per byte of the large message, both
// sides in alternating order within each repetition. Goal: at most 2 x.
#include "BenchGoal.h"
#include "ProgramMain.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "messaging/QvkMessage.h"
#include "messaging/QvkTransport.h"

namespace {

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

void noDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A peer on 127.0.0.1 that sends back every byte it receives, one thread per connection.
class EchoPeer {
public:
    EchoPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
    }
    ~EchoPeer()
    {
        for (int fd : clients_)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : threads_)
            t.join();
        for (int fd : clients_)
            ::close(fd);
        ::close(listener_);
    }
    // A connected client descriptor; its far end echoes.
    int connect()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::abort();
        const int served = ::accept(listener_, nullptr, nullptr);
        noDelay(fd);
        noDelay(served);
        clients_.push_back(served);
        threads_.emplace_back([served] {
            std::vector<char> buffer(1 << 16);
            for (ssize_t n; (n = ::recv(served, buffer.data(), buffer.size(), 0)) > 0;) {
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::send(served, buffer.data() + done, size_t(n - done), MSG_NOSIGNAL);
                    if (w <= 0)
                        return;
                    done += w;
                }
            }
        });
        return fd;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
};

std::string randomBase64(size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(47);
    std::string text(length, 'A');
    for (char& c : text)
        c = alphabet[random() % 64];
    return text;
}

ZRef<QvkMessage> makeMessage(int which)
{
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    message->BeginElement("Request");
    message->AddField("MessageType", which == 0 ? "AddToLog" : "SetMacroImage", false);
    message->AddField("ClientId", "1234", false);
    message->AddField("SessionId", "", false);
    if (which == 0) {
        message->AddField("LogMessage", "Tray 2 <ready> & 'done'", false);
    } else {
        message->AddField("MacroSize", "400000", false);
        message->AddField("MacroData", randomBase64(400000).c_str(), true);
    }
    message->EndElement("Request");
    return message;
}

const char* const kNames[] = {"170-byte request", "400 KB Base64 message"};

template <class Ours, class Theirs>
double alternate(benchmark::State& state, Ours ours, Theirs theirs)
{
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        if (oursFirst) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        oursFirst = !oursFirst;
        ratios.push_back(a / b);
    }
    return median(ratios);
}

void BM_RoundTripAgainstPlainEcho(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const int rounds = which == 0 ? 2000 : 40;
    EchoPeer peer;
    // Both sides talk over the one connection, to the one echoing thread: two connections'
    // threads are placed apart by the scheduler, and their round trips differ by several times.
    const int plain = peer.connect();
    ZRef<QvkTransport> transport(new QvkTransport(plain, nullptr));
    auto request = makeMessage(which);
    std::string text;
    request->ToText(text);

    auto ours = [&](int count) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            if (request->WriteTo(transport.Get(), false) != 1)
                std::abort();
            ZRef<QvkMessage> back(new QvkMessage(nullptr));
            if (back->ReadFrom(transport.Get()) != 1)
                std::abort();
            benchmark::DoNotOptimize(back.Get());
        }
        return since(start);
    };
    std::vector<char> buffer(text.size());
    auto theirs = [&](int count) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = ::send(plain, text.data() + done, text.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    std::abort();
                done += size_t(n);
            }
            for (size_t got = 0; got < text.size();) {
                const ssize_t n = ::recv(plain, buffer.data() + got, buffer.size() - got, 0);
                if (n <= 0)
                    std::abort();
                got += size_t(n);
            }
            benchmark::DoNotOptimize(buffer.data());
        }
        return since(start);
    };
    // A round trip is two wake-ups, and how long one takes depends on where the scheduler has
    // put the two threads: a side timed over one long run right after the other side's run
    // waits longer than the side that follows it. The sides take turns in short runs instead,
    // each repetition summing its side's runs.
    const int turns = which == 0 ? 20 : 4;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        for (int turn = 0; turn < turns; ++turn) {
            if (turn % 2 == 0) {
                a += ours(rounds / turns);
                b += theirs(rounds / turns);
            } else {
                b += theirs(rounds / turns);
                a += ours(rounds / turns);
            }
        }
        ratios.push_back(a / b);
    }
    const double ratio = median(ratios);
    state.counters["ratio"] = ratio;
    std::printf("%s (%zu bytes): WriteTo + ReadFrom / plain send + recv echo, median: %.2f (goal: at most 2), "
                "load average %.2f\n",
                kNames[which], text.size(), ratio, loadAverage());
    bench::printGoal(std::string("message echo / plain echo, ") + kNames[which] + " (bench_message)", ratio,
                     bench::Better::Lower, 2);
    transport->Close();
}
BENCHMARK(BM_RoundTripAgainstPlainEcho)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15);

// A connected pair of loopback TCP descriptors: what the receive pumps read from.
std::pair<int, int> loopbackPair()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    const int near = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    const int far = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (far < 0)
        std::abort();
    noDelay(near);
    noDelay(far);
    return {near, far};
}

// Seconds for ReadFrom to take `messages` messages off a connection that a thread of the
// peer fills with `stream` meanwhile.
double readStream(const std::string& stream, int messages)
{
    const auto [near, far] = loopbackPair();
    ZRef<QvkTransport> transport(new QvkTransport(near, nullptr));
    std::thread writer([&stream, far = far] {
        for (size_t done = 0; done < stream.size();) {
            const ssize_t n = ::send(far, stream.data() + done, std::min<size_t>(stream.size() - done, 1 << 16),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    });
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
        ZRef<QvkMessage> message(new QvkMessage(nullptr));
        if (message->ReadFrom(transport.Get()) != 1)
            std::abort();
        benchmark::DoNotOptimize(message.Get());
    }
    const double seconds = since(start);
    writer.join();
    transport->Close();
    ::close(far);
    return seconds;
}

void BM_ManySmallMessagesAgainstOneLarge(benchmark::State& state)
{
    constexpr size_t kStreamBytes = size_t(2) << 20;
    const std::string small = "<Request><A/></Request>";
    const int count = int(kStreamBytes / small.size());
    std::string stream;
    stream.reserve(size_t(count) * small.size());
    for (int i = 0; i < count; ++i)
        stream += small;
    // The same bytes as one message: the elements of the small ones inside one root.
    std::string large = "<Request>";
    while (large.size() + 4 + 10 <= stream.size())
        large += "<A/>";
    large.append(stream.size() - large.size() - 10, ' ');
    large += "</Request>";
    if (large.size() != stream.size())
        std::abort();

    std::vector<double> ratios, smallTimes, largeTimes;
    bool smallFirst = true;
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        if (smallFirst) {
            a = readStream(stream, count);
            b = readStream(large, 1);
        } else {
            b = readStream(large, 1);
            a = readStream(stream, count);
        }
        smallFirst = !smallFirst;
        ratios.push_back(a / b);
        smallTimes.push_back(a);
        largeTimes.push_back(b);
    }
    const double ratio = median(ratios);
    state.counters["ratio"] = ratio;
    std::printf("ReadFrom of %d %zu-byte messages (%.1f ms) / of one %zu-byte message (%.1f ms), per byte, median: "
                "%.2f (goal: at most 2), load average %.2f\n",
                count, small.size(), median(smallTimes) * 1e3, large.size(), median(largeTimes) * 1e3, ratio,
                loadAverage());
    bench::printGoal("message stream of small messages / one large message, per byte (bench_message)", ratio,
                     bench::Better::Lower, 2);
}
BENCHMARK(BM_ManySmallMessagesAgainstOneLarge)->Unit(benchmark::kMillisecond)->Iterations(9);

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

void BM_TextAgainstPugixml(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const int rounds = which == 0 ? 20000 : 20;
    std::string text;
    makeMessage(which)->ToText(text);

    auto ours = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            ZRef<QvkMessage> message(new QvkMessage(nullptr));
            if (message->ParseText(text.data(), int32_t(text.size())) != 1)
                std::abort();
            std::string out;
            out.reserve(2048);
            message->ToText(out);
            benchmark::DoNotOptimize(out.data());
        }
        return since(start);
    };
    auto theirs = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            pugi::xml_document document;
            if (!document.load_buffer(text.data(), text.size()))
                std::abort();
            StringWriter writer;
            writer.out.reserve(2048);
            document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
            benchmark::DoNotOptimize(writer.out.data());
        }
        return since(start);
    };
    const double ratio = alternate(state, ours, theirs);
    state.counters["ratio"] = ratio;
    std::printf("%s (%zu bytes): ParseText + ToText / pugixml load + raw save, median: %.2f (goal: at most 2), "
                "load average %.2f\n",
                kNames[which], text.size(), ratio, loadAverage());
    bench::printGoal(std::string("message text / pugixml, ") + kNames[which] + " (bench_message)", ratio,
                     bench::Better::Lower, 2);
}
BENCHMARK(BM_TextAgainstPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) { return bench::runAsInTheProgram(argc, argv); }
