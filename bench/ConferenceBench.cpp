// Conference request/reply: `SendReceiveOrlMsg` round trips of the conference client control
// (an "Update Conference Attribute" with about 300 bytes of Data, and a 100 KB annotations
// update) to a loopback peer that answers at once with a reply of the same size, against plain
// blocking send/recv of the same framed bytes to the same peer. Each repetition runs both sides
// alternately, round trip by round trip, and keeps their ratio; the median ratio is the counter
// "ratio", printed with the load average. Goal: at most 2 x, for both kinds together and for the
// 100 KB round trip alone (each repetition's 100 KB times against its plain 100 KB times).
#include "BenchGoal.h"
#include "ProgramMain.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "conference/tolvane/control/COrlc.h"
#include "conference/tolvane/xml/ORL_XMLBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string frame(const std::string& type, const std::string& data)
{
    ORL_XMLBuilder b;
    b.Create(type, 7, 0);
    b.AddData(data);
    b.SetLength();
    std::string text;
    b.GetText(text);
    return text;
}

bool receiveAll(int fd, char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool sendAll(int fd, const std::string& s)
{
    for (size_t off = 0; off < s.size();) {
        const ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        off += size_t(r);
    }
    return true;
}

// Reads one framed message; its length, 0 at the end.
size_t readFramed(int fd, std::string& text)
{
    text.assign(30, '\0');
    if (!receiveAll(fd, text.data(), 30))
        return 0;
    const size_t length = std::stoul(text.substr(text.find("Length=\"") + 8, 7));
    text.resize(length);
    return receiveAll(fd, text.data() + 30, length - 30) ? length : 0;
}

// Answers every framed request at once with the prepared reply of the same size. One thread
// serves both connections, the control's and the plain socket's, so that both sides' requests
// wake the same thread the same way.
class Responder {
public:
    Responder(std::vector<std::pair<size_t, std::string>> replies) : replies_(std::move(replies))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Responder()
    {
        ::shutdown(listener_, SHUT_RDWR);
        {
            // A side that is left open (a skipped run) must not keep the thread waiting.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (int fd : fds_)
                ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    void serve()
    {
        for (int i = 0; i < 2; ++i) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                break;
            std::lock_guard lock(mutex_);
            fds_.push_back(fd);
            if (stopping_)
                ::shutdown(fd, SHUT_RDWR);
        }
        std::vector<pollfd> polled;
        {
            std::lock_guard lock(mutex_);
            for (int fd : fds_)
                polled.push_back({fd, POLLIN, 0});
        }
        std::string text;
        while (!polled.empty()) {
            if (::poll(polled.data(), nfds_t(polled.size()), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (size_t i = 0; i < polled.size();) {
                if (polled[i].revents == 0) {
                    ++i;
                    continue;
                }
                const size_t n = readFramed(polled[i].fd, text);
                if (n == 0) {
                    polled.erase(polled.begin() + std::ptrdiff_t(i));
                    continue;
                }
                // By type: the control's own id may make its request a byte longer or shorter.
                for (const auto& [size, reply] : replies_)
                    if ((n > 50000) == (size > 50000))
                        sendAll(polled[i].fd, reply);
                ++i;
            }
        }
        std::lock_guard lock(mutex_);
        for (int fd : fds_)
            ::close(fd);
    }
    std::vector<std::pair<size_t, std::string>> replies_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> fds_;
    bool stopping_ = false;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void BM_RequestReplyAgainstPlainSocket(benchmark::State& state)
{
    // The filler of each reply is 9 bytes shorter, for the " Response" its type adds: a reply of
    // the request's size.
    const auto smallData = [](size_t filler) {
        return "<Data><Attribute_List><Image><Position X=\" 1234\" Y=\" 5678\" Zoom=\" .25\" "
               "Rotation=\" 0\"/><Marker X=\" 10\" Y=\" 20\" Visible=\"1\"/></Image></Attribute_List>"
               "<Path_List><Path>//Attribute_List/Image[1]/Position</Path><Path>//Attribute_List/"
               "Image[1]/Marker</Path></Path_List><Extra>" + std::string(filler, 'x') + "</Extra></Data>";
    };
    const auto bigData = [](size_t filler) {
        return "<Data><Annotations>" + std::string(filler, 'a') + "</Annotations></Data>";
    };
    const std::string smallRequest = frame("Update Conference Attribute", smallData(40));
    const std::string bigRequest = frame("Update Annotations", bigData(100 * 1024));
    const std::string smallReply = frame("Update Conference Attribute Response", smallData(40 - 9));
    const std::string bigReply = frame("Update Annotations Response", bigData(100 * 1024 - 9));
    if (smallReply.size() != smallRequest.size() || bigReply.size() != bigRequest.size()) {
        state.SkipWithError("replies not of the requests' sizes");
        return;
    }
    Responder responder({{smallRequest.size(), smallReply}, {bigRequest.size(), bigReply}});

    tolvane::COrlc orlc;
    int32_t pVal = 0;
    orlc.Connect("127.0.0.1", responder.port(), pVal);
    const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(responder.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (pVal != 1 || ::connect(plain, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no loopback peer");
        return;
    }
    const QString smallQ = QString::fromStdString(smallData(40)), bigQ = QString::fromStdString(bigData(100 * 1024));
    std::vector<double> ratios, bigRatios, smallRatios;
    std::string reply;
    double cs = 0, cb = 0, ps = 0, pb = 0; // seconds of each kind of round trip, for the split
    for (auto _ : state) {
        // The two sides take turns round trip by round trip, so that a moment of load on the
        // shared machine falls on both alike.
        double control[2] = {}, direct[2] = {}; // small, 100 KB
        for (int i = 0; i < 20; ++i) {
            QString type, data;
            auto t0 = Clock::now();
            orlc.SendReceiveOrlMsg("Update Conference Attribute", smallQ, type, data, 5000);
            auto t1 = Clock::now();
            control[0] += seconds(t1 - t0);
            sendAll(plain, smallRequest);
            readFramed(plain, reply);
            t0 = Clock::now();
            direct[0] += seconds(t0 - t1);
            QString bigType, bigReplyData;
            orlc.SendReceiveOrlMsg("Update Annotations", bigQ, bigType, bigReplyData, 5000);
            t1 = Clock::now();
            control[1] += seconds(t1 - t0);
            sendAll(plain, bigRequest);
            readFramed(plain, reply);
            direct[1] += seconds(Clock::now() - t1);
            if (type.isEmpty() || bigType.isEmpty() || bigReplyData.size() < 100 * 1024) {
                state.SkipWithError("no reply");
                return;
            }
            benchmark::DoNotOptimize(bigReplyData.size());
            benchmark::DoNotOptimize(reply.size());
        }
        cs += control[0];
        cb += control[1];
        ps += direct[0];
        pb += direct[1];
        ratios.push_back((control[0] + control[1]) / (direct[0] + direct[1]));
        bigRatios.push_back(control[1] / direct[1]);
        smallRatios.push_back(control[0] / direct[0]);
    }
    ::close(plain);
    orlc.Disconnect();
    const double count = 20.0 * double(ratios.size()) / 1e6;
    std::printf("microseconds a round trip: control %.0f (small) %.0f (100 KB), plain %.0f (small) %.0f (100 KB)\n",
                cs / count, cb / count, ps / count, pb / count);
    state.counters["ratio"] = median(ratios);
    std::printf("SendReceiveOrlMsg / plain send+recv, median of %zu: %.2f (goal: at most 2); load average %s\n",
                ratios.size(), median(ratios), loadAverage().c_str());
    std::printf("100 KB round trip alone, median of %zu: %.2f; small alone: %.2f\n", bigRatios.size(),
                median(bigRatios), median(smallRatios));
    state.counters["ratio_100KB"] = median(bigRatios);
    bench::printGoal("SendReceiveOrlMsg / plain send+recv (bench_conference)", median(ratios), bench::Better::Lower, 2);
    bench::printGoal("SendReceiveOrlMsg / plain send+recv, 100 KB alone (bench_conference)", median(bigRatios),
                     bench::Better::Lower, 2);
}
BENCHMARK(BM_RequestReplyAgainstPlainSocket)->Unit(benchmark::kMillisecond)->Iterations(31);

} // namespace

int main(int argc, char** argv)
{
    bench::setUpAsTheProgram();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
