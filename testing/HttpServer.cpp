#include "testing/HttpServer.h"

#include <charconv>
#include <chrono>

namespace fixture {

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr long long kMaxBody = 64LL * 1024 * 1024;

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The Content-Length of a request: 0 without one, -1 when it is not a sane number.
long long contentLength(const HttpRequest& request) {
    auto value = request.header("Content-Length");
    if (!value)
        return 0;
    std::string_view text = trim(*value);
    long long n = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > kMaxBody)
        return -1;
    return n;
}

} // namespace

// ---- HttpRequest ----

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equalsNoCase(h.name, name))
            return h.value;
    return std::nullopt;
}

std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::query() const {
    size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

bool parseHttpRequestHead(std::string_view head, HttpRequest& request) {
    size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return false;
    std::string_view line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1)
        return false;
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    request.version = std::string(line.substr(sp2 + 1));
    if (request.version.rfind("HTTP/1.", 0) != 0 || request.target.find(' ') != std::string::npos)
        return false;

    size_t pos = lineEnd + 2;
    for (;;) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos)
            return false;
        if (end == pos)
            return true; // the blank line
        std::string_view field = head.substr(pos, end - pos);
        size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        request.headers.push_back({std::string(field.substr(0, colon)), std::string(trim(field.substr(colon + 1)))});
        pos = end + 2;
    }
}

// ---- HttpReply ----

HttpReply HttpReply::ok(std::string body) {
    HttpReply r;
    r.body = std::move(body);
    return r;
}

HttpReply HttpReply::withStatus(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpReply HttpReply::rawBytes(std::string bytes) {
    HttpReply r;
    r.raw = std::move(bytes);
    return r;
}

HttpReply HttpReply::stalled() {
    HttpReply r;
    r.stall = true;
    return r;
}

std::string HttpReply::serialize(const std::vector<HttpHeader>& defaults) const {
    if (raw)
        return *raw;
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? reasonPhrase(status) : reason) + "\r\n";
    if (withDefaultHeaders) {
        for (const auto& d : defaults) {
            bool replaced = false;
            for (const auto& h : headers)
                replaced = replaced || equalsNoCase(h.name, d.name);
            if (!replaced)
                out += d.name + ": " + d.value + "\r\n";
        }
    }
    for (const auto& h : headers)
        out += h.name + ": " + h.value + "\r\n";
    if (withContentLength)
        out += contentLengthName + ": " + std::to_string(announcedLength ? *announcedLength : static_cast<long long>(body.size())) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

// ---- HttpServer ----

HttpServer::HttpServer()
    : fallback_(HttpReply::withStatus(404)),
      server_(std::make_unique<LoopbackServer>([this](LoopbackConnection& c) { serve(c); }))
{
    port_ = server_->port();
}

HttpServer::~HttpServer() { server_->stop(); }

bool HttpServer::restart()
{
    server_->stop();
    if (port_ == 0)
        return false;
    server_ = std::make_unique<LoopbackServer>([this](LoopbackConnection& c) { serve(c); }, port_);
    return server_->ok();
}

std::string HttpServer::hostPort() const { return host() + ":" + std::to_string(port()); }

std::string HttpServer::url(std::string_view pathAndQuery) const { return "http://" + hostPort() + std::string(pathAndQuery); }

void HttpServer::enqueue(HttpReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void HttpServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void HttpServer::route(std::string targetPrefix, HttpReply reply) {
    routeIf([prefix = std::move(targetPrefix)](const HttpRequest& r) { return r.target.rfind(prefix, 0) == 0; },
            std::move(reply));
}

void HttpServer::routeIf(std::function<bool(const HttpRequest&)> match, HttpReply reply) {
    std::lock_guard lock(mutex_);
    routes_.push_back({std::move(match), std::move(reply)});
}

void HttpServer::setFallback(HttpReply reply) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(reply);
}

void HttpServer::setDefaultHeaders(std::vector<HttpHeader> headers) {
    std::lock_guard lock(mutex_);
    defaultHeaders_ = std::move(headers);
}

void HttpServer::setIdleTimeout(int ms) {
    std::lock_guard lock(mutex_);
    idleTimeoutMs_ = ms;
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t HttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool HttpServer::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                             [&] { return requests_.size() >= count; });
}

HttpReply HttpServer::choose(const HttpRequest& request, std::optional<HttpReply> queued) {
    if (queued)
        return std::move(*queued);
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    // The handler runs unlocked: it may well ask the server for its recorded requests.
    if (handler) {
        if (auto r = handler(request))
            return *r;
    }
    std::lock_guard lock(mutex_);
    for (const auto& route : routes_)
        if (route.match(request))
            return route.reply;
    return fallback_;
}

void ReplyGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool ReplyGate::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool ReplyGate::waitOpen(const std::function<bool()>& stopping) const {
    std::unique_lock lock(mutex_);
    while (!open_) {
        if (stopping())
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool HttpServer::send(LoopbackConnection& conn, const HttpReply& reply) {
    if (reply.gate && !reply.gate->waitOpen([&conn] { return conn.stopping(); }))
        return false;
    if (reply.stall) {
        conn.drainUntilClosed();
        return false;
    }
    if (reply.delayMs > 0 && !conn.delay(reply.delayMs))
        return false;
    std::vector<HttpHeader> defaults;
    {
        std::lock_guard lock(mutex_);
        defaults = defaultHeaders_;
    }
    const std::string bytes = reply.serialize(defaults);
    if (reply.cutAfter) {
        conn.cut(bytes, *reply.cutAfter);
        return false;
    }
    if (reply.splitAfter && *reply.splitAfter < bytes.size()) {
        if (!conn.write(std::string_view(bytes).substr(0, *reply.splitAfter)) || !conn.delay(reply.splitDelayMs))
            return false;
        if (!conn.write(std::string_view(bytes).substr(*reply.splitAfter)))
            return false;
    } else if (!conn.write(bytes)) {
        return false;
    }
    return !reply.closeAfter;
}

void HttpServer::serve(LoopbackConnection& conn) {
    int idle;
    {
        std::lock_guard lock(mutex_);
        idle = idleTimeoutMs_;
    }
    for (int sequence = 0;; ++sequence) {
        auto head = conn.readUntil("\r\n\r\n", idle, kMaxHead);
        if (!head)
            return;
        HttpRequest request;
        request.connection = conn.index();
        request.sequence = sequence;
        request.raw = *head;
        request.malformed = !parseHttpRequestHead(*head, request);
        long long length = request.malformed ? 0 : contentLength(request);
        if (length < 0)
            request.malformed = true;
        bool complete = true;
        if (length > 0) {
            auto body = conn.readExactly(static_cast<size_t>(length), idle);
            complete = body.has_value();
            if (body) {
                request.body = *body;
                request.raw += *body;
            }
        }
        // The queued reply is taken as the request is recorded: a client that hears of the
        // request and sends the next one on another connection must not get this one's reply.
        std::optional<HttpReply> queued;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (complete && !request.malformed && !queue_.empty()) {
                queued = std::move(queue_.front());
                queue_.pop_front();
            }
            changed_.notify_all();
        }
        if (!complete)
            return;
        if (request.malformed) {
            conn.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        HttpReply reply = choose(request, std::move(queued));
        if (!send(conn, reply))
            return;
        auto connection = request.header("Connection");
        if (connection && equalsNoCase(trim(*connection), "close"))
            return;
    }
}

} // namespace fixture
