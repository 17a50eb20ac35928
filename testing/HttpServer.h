#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: it parses each request
// (request line, headers with names compared without regard to case, a body by
// Content-Length), records it with its exact bytes, and answers with a scripted reply that
// can also misbehave (no or a wrong length, cut mid-body, delayed, stalled, closed).
// Connections are kept alive until a reply says otherwise.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/LoopbackServer.h"

namespace fixture {

struct HttpHeader {
    std::string name{};
    std::string value{};
};

struct HttpRequest {
    std::string method{};
    std::string target{};  // as sent: path and query, or an absolute URL through a proxy
    std::string version{}; // "HTTP/1.1"
    std::vector<HttpHeader> headers{}; // in the order sent, names as spelt
    std::string body{};
    std::string raw{};    // exact bytes: request line, headers, blank line and body
    int connection = -1; // index of the connection it came on
    int sequence = 0;    // 0 for the first request on its connection
    bool malformed = false;

    // Value of the first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The target up to its first "?", and what follows it (empty without "?").
    std::string path() const;
    std::string query() const;
};

// A gate a reply waits at before anything of it is written: a test opens it when it has seen
// what it waits for, so that a reply comes late by an event rather than by a time. It opens
// for good; a server that stops ends the wait too.
class ReplyGate {
public:
    void open();
    bool isOpen() const;
    // Until open or `stopping()` holds, looking at `stopping` every few milliseconds; whether
    // it opened.
    bool waitOpen(const std::function<bool()>& stopping) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
};

struct HttpReply {
    int status = 200;
    std::string reason{}; // empty: the usual phrase of the status
    std::vector<HttpHeader> headers{}; // written in order, exactly as given
    std::string body{};
    // The length header: written unless turned off, with this spelling, announcing the
    // body's size unless `announcedLength` says otherwise (a wrong length).
    bool withContentLength = true;
    std::string contentLengthName = "Content-Length";
    std::optional<long long> announcedLength{};
    // The server's default headers (setDefaultHeaders) come first unless turned off; a
    // reply header of the same name replaces a default one.
    bool withDefaultHeaders = true;
    bool closeAfter = false; // close the connection after this reply
    int delayMs = 0;         // wait before writing anything
    std::optional<size_t> cutAfter{};   // write only this many bytes of the reply, then close
    std::optional<size_t> splitAfter{}; // write this many bytes, wait splitDelayMs, then the rest
    int splitDelayMs = 0;
    std::optional<std::string> raw{}; // write exactly these bytes instead of a composed reply
    bool stall = false; // answer nothing; hold the connection until the client closes or the server stops
    std::shared_ptr<const ReplyGate> gate{}; // wait here before anything is written

    static HttpReply ok(std::string body = {});
    static HttpReply withStatus(int status, std::string body = {});
    static HttpReply rawBytes(std::string bytes);
    static HttpReply stalled();

    // The bytes this reply writes (before any cut or split).
    std::string serialize(const std::vector<HttpHeader>& defaults = {}) const;
};

class HttpServer {
public:
    // Computes a reply, or nothing to let the routes and the fallback answer.
    using Handler = std::function<std::optional<HttpReply>(const HttpRequest&)>;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool ok() const { return server_->ok(); }
    int port() const { return port_; }
    std::string host() const { return server_->host(); }
    // "127.0.0.1:<port>"
    std::string hostPort() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string url(std::string_view pathAndQuery = "/") const;

    // A reply is chosen for each request in this order: the next queued reply; the handler;
    // the first route that matches; the fallback (404 with an empty body unless set).
    void enqueue(HttpReply reply);
    void setHandler(Handler handler);
    // Answers every request whose target begins with `targetPrefix`.
    void route(std::string targetPrefix, HttpReply reply);
    void routeIf(std::function<bool(const HttpRequest&)> match, HttpReply reply);
    void setFallback(HttpReply reply);
    // Headers written first in every reply (e.g. the server banner).
    void setDefaultHeaders(std::vector<HttpHeader> headers);
    // How long a kept-alive connection waits for its next request (negative: until the
    // client closes or the server stops, the default), and for the rest of a request.
    void setIdleTimeout(int ms);

    std::vector<HttpRequest> requests() const;
    size_t requestCount() const;
    bool waitForRequests(size_t count, int timeoutMs) const;
    // Connections since the server last started.
    int connectionCount() const { return server_->connectionCount(); }
    // Every byte received on connection `index`, requests and anything after them.
    std::string received(int index) const { return server_->received(index); }
    LoopbackServer& loopback() { return *server_; }

    // Stops the server (also done by the destructor): live connections are shut down, and
    // new ones are refused.
    void stop() { server_->stop(); }
    // After stop(): listens again on the same port, as a server does that was started anew.
    // The requests recorded so far and every script are kept. False when the port is taken.
    bool restart();

private:
    struct Route {
        std::function<bool(const HttpRequest&)> match;
        HttpReply reply;
    };
    void serve(LoopbackConnection& conn);
    // The reply to a request: `queued` when the queue had one for it, else the handler's,
    // a route's or the fallback.
    HttpReply choose(const HttpRequest& request, std::optional<HttpReply> queued);
    // False when the connection must end after this reply.
    bool send(LoopbackConnection& conn, const HttpReply& reply);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<HttpReply> queue_;
    Handler handler_;
    std::vector<Route> routes_;
    HttpReply fallback_;
    std::vector<HttpHeader> defaultHeaders_;
    int idleTimeoutMs_ = -1;
    std::vector<HttpRequest> requests_;
    int port_ = 0;
    // Last member: its threads use everything above and are joined before it goes.
    std::unique_ptr<LoopbackServer> server_;
};

// Parses the head of a request (request line and headers, ending with the blank line).
// False when it is not a well-formed HTTP/1.x request head.
bool parseHttpRequestHead(std::string_view head, HttpRequest& request);

} // namespace fixture
