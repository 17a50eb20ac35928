#include "testing/LoopbackServer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fixture {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `end` for a wait of `timeoutMs` (negative: no limit -> -1).
int remaining(int timeoutMs, Clock::time_point end) {
    if (timeoutMs < 0)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// ---- LoopbackConnection ----

LoopbackConnection::LoopbackConnection(LoopbackServer& server, platform::Socket socket, int index)
    : server_(server), socket_(std::move(socket)), index_(index) {}

bool LoopbackConnection::fill(int timeoutMs) {
    if (eof_ || closed_)
        return false;
    char chunk[16384];
    ptrdiff_t n = socket_.receive(chunk, sizeof chunk, timeoutMs);
    if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
        std::lock_guard lock(receivedMutex_);
        received_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // A time-out leaves the stream usable; anything else (end, reset, shutdown) ends it.
    if (n < 0 && socket_.lastError() == ETIMEDOUT)
        return false;
    eof_ = true;
    return false;
}

std::string LoopbackConnection::read(size_t maxBytes, int timeoutMs) {
    if (buffer_.empty())
        fill(timeoutMs);
    std::string out = buffer_.substr(0, maxBytes);
    buffer_.erase(0, out.size());
    return out;
}

std::optional<std::string> LoopbackConnection::readUntil(std::string_view delimiter, int timeoutMs, size_t maxBytes) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t searchFrom = 0;
    for (;;) {
        size_t at = buffer_.find(delimiter, searchFrom);
        if (at != std::string::npos && at + delimiter.size() <= maxBytes) {
            std::string out = buffer_.substr(0, at + delimiter.size());
            buffer_.erase(0, out.size());
            return out;
        }
        if (buffer_.size() >= maxBytes)
            return std::nullopt;
        // Only the tail can still complete a delimiter split across reads.
        searchFrom = buffer_.size() >= delimiter.size() ? buffer_.size() - delimiter.size() + 1 : 0;
        int wait = remaining(timeoutMs, end);
        if (wait == 0 || !fill(wait))
            return std::nullopt;
    }
}

std::optional<std::string> LoopbackConnection::readLine(int timeoutMs, size_t maxBytes) {
    auto line = readUntil("\n", timeoutMs, maxBytes);
    if (!line)
        return std::nullopt;
    line->pop_back();
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return line;
}

std::optional<std::string> LoopbackConnection::readExactly(size_t count, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (buffer_.size() < count) {
        int wait = remaining(timeoutMs, end);
        if (wait == 0 || !fill(wait))
            return std::nullopt;
    }
    std::string out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return out;
}

void LoopbackConnection::drainUntilClosed() {
    while (fill(-1))
        buffer_.clear();
    buffer_.clear();
}

bool LoopbackConnection::write(std::string_view data, int timeoutMs) {
    if (closed_)
        return false;
    return socket_.sendAll(data, timeoutMs);
}

bool LoopbackConnection::cut(std::string_view data, size_t keep) {
    bool sent = write(data.substr(0, std::min(keep, data.size())));
    close();
    return sent;
}

void LoopbackConnection::close() {
    std::lock_guard lock(socketMutex_);
    if (closed_)
        return;
    closed_ = true;
    socket_.shutdown();
    socket_.close();
}

void LoopbackConnection::reset() {
    std::lock_guard lock(socketMutex_);
    if (closed_)
        return;
    closed_ = true;
    linger off{1, 0};
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    socket_.close();
}

void LoopbackConnection::shutdownFromServer() {
    std::lock_guard lock(socketMutex_);
    if (!closed_)
        socket_.shutdown();
}

bool LoopbackConnection::delay(int ms) {
    std::unique_lock lock(server_.mutex_);
    return !server_.changed_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                      [this] { return server_.stopping_.load(); });
}

bool LoopbackConnection::stopping() const { return server_.stopping(); }

std::string LoopbackConnection::received() const {
    std::lock_guard lock(receivedMutex_);
    return received_;
}

// ---- LoopbackServer ----

LoopbackServer::LoopbackServer(Handler handler, int port) : handler_(std::move(handler)) {
    if (!listener_.listen("127.0.0.1", port, 64)) {
        error_ = "listen on 127.0.0.1 failed, errno " + std::to_string(listener_.lastError());
        return;
    }
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = "pipe failed, errno " + std::to_string(errno);
        listener_.close();
        return;
    }
    port_ = listener_.localPort();
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    stop();
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || fds[1].revents || stopping_)
            return;
        platform::Socket client = listener_.accept(0);
        if (!client.isOpen())
            continue;
        // Replies are often written in pieces; do not let Nagle hold the later ones back.
        client.setNoDelay(true);
        joinFinishedThreads();
        std::lock_guard lock(mutex_);
        auto slot = std::make_unique<Slot>();
        slot->connection = std::make_unique<LoopbackConnection>(*this, std::move(client), static_cast<int>(slots_.size()));
        Slot* raw = slot.get();
        slots_.push_back(std::move(slot));
        raw->thread = std::thread([this, raw] { runConnection(raw); });
        changed_.notify_all();
    }
}

// A server that runs for long accepts many connections: the thread of each one that ended is
// joined as the next comes, so finished threads do not keep their stacks until stop().
void LoopbackServer::joinFinishedThreads() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_)
            if (slot->finished && slot->thread.joinable())
                ended.push_back(std::move(slot->thread));
    }
    for (std::thread& thread : ended)
        thread.join();
}

void LoopbackServer::runConnection(Slot* slot) {
    LoopbackConnection& conn = *slot->connection;
    try {
        if (handler_)
            handler_(conn);
        else
            conn.drainUntilClosed();
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        errors_.push_back("connection " + std::to_string(conn.index()) + ": " + e.what());
    } catch (...) {
        std::lock_guard lock(mutex_);
        errors_.push_back("connection " + std::to_string(conn.index()) + ": unknown exception");
    }
    conn.close();
    std::lock_guard lock(mutex_);
    slot->finished = true;
    changed_.notify_all();
}

void LoopbackServer::stop() {
    std::lock_guard stopLock(stopMutex_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (acceptThread_.joinable()) {
        char wake = 1;
        [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &wake, 1);
        acceptThread_.join();
    }
    listener_.close();
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_)
            slot->connection->shutdownFromServer();
    }
    // No new slots can appear once the accept thread is gone.
    for (auto& slot : slots_)
        if (slot->thread.joinable())
            slot->thread.join();
}

int LoopbackServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(slots_.size());
}

int LoopbackServer::finishedCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& slot : slots_)
        n += slot->finished ? 1 : 0;
    return n;
}

std::string LoopbackServer::received(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= slots_.size())
        return {};
    return slots_[static_cast<size_t>(index)]->connection->received();
}

std::vector<std::string> LoopbackServer::receivedAll() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& slot : slots_)
        all.push_back(slot->connection->received());
    return all;
}

std::vector<std::string> LoopbackServer::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

bool LoopbackServer::waitFor(const std::function<bool()>& done, int timeoutMs) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (done())
            return true;
        auto now = Clock::now();
        if (now >= end)
            return false;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::min<Clock::duration>(end - now, std::chrono::milliseconds(10)));
    }
}

bool LoopbackServer::waitForConnections(int count, int timeoutMs) const {
    return waitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

bool LoopbackServer::waitForFinished(int count, int timeoutMs) const {
    return waitFor([&] { return finishedCount() >= count; }, timeoutMs);
}

int unusedLoopbackPort() {
    platform::Socket probe;
    if (!probe.listen("127.0.0.1", 0, 1))
        return 0;
    return probe.localPort();
}

} // namespace fixture
