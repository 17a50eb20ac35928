#pragma once
// The client end of the image-server transport: one parsed location (a slide or folder on an
// image server, on a plain web server or on a local disk) and, for remote locations, one
// keep-alive socket over which HTTP/1.1 requests go and their responses come back.
//
// The connection owns no credentials, proxy settings or error channel: every call takes the
// caller's cClientContext, reads them from it and reports errors to its messenger.
#include "base/cString.h"

#include <atomic>
#include <memory>
#include <string>

struct cClientContext;

class cRemoteConnection {
public:
    // Waits of one receive and of one connect in production.
    static constexpr int kReceiveTimeoutMs = 90000;
    static constexpr int kConnectTimeoutMs = 20000;
    // Announced body lengths above this are refused before anything is allocated.
    static constexpr long long kMaxBodyLength = 1LL << 30;
    // Commands whose request buffer would reach this size travel as a POST body.
    static constexpr int kRequestLimit = 4096;
    // Spare room in the request buffer beyond the command and the path.
    static constexpr int kRequestSpare = 1024;
    // Longest location parseUrl accepts.
    static constexpr int kMaxLocationLength = 4095;
    static constexpr int kDefaultPort = 80;
    // An exchange or connect ended because its context was cancelled.
    static constexpr int kErrorCancelled = 135;
    // The per-user registry key whose DWORD values "ReceiveTimeout" and "ConnectTimeout" (ms)
    // replace the production waits for connections made from then on; values are limited to
    // kMinTimeoutMs .. kMaxTimeoutMs.
    static constexpr const char* kSettingsKey = "Software\\Velmora Technologies, Inc.\\Image Server";
    static constexpr int kMinTimeoutMs = 50;
    static constexpr int kMaxTimeoutMs = 600000;

    cRemoteConnection();
    // Copies every field but the socket: the copy starts closed and connects by itself, so it
    // can be handed to another thread. Safe while another thread exchanges on `other`; not
    // while one parses a location into it or sets its time-outs.
    cRemoteConnection(const cRemoteConnection& other);
    cRemoteConnection& operator=(const cRemoteConnection&) = delete;
    // Closes the socket without logging.
    ~cRemoteConnection();

    // Parses "//host[:port]/path[?query]" or "http://..." (optionally followed by "|" and a
    // data URL of the same shape without query), or a local path with an optional query.
    // Fills the location fields and the context's query. Errors 105, 106, 134.
    bool parseUrl(cClientContext& context, const char* location);

    // Opens the socket to the proxy, the data URL or the image server (true at once for a
    // local location). Errors 107, 108, 209 per attempt, 109 after three, 110.
    bool connect(cClientContext& context);
    // Closes the socket when one is open; logs only when a context is given.
    void close(cClientContext* context = nullptr);

    // Sends one command and reads its response. True for status 200 with the body in `body`.
    // Otherwise false; `body` then holds the cleaned error body when a response arrived (empty
    // when none did). A connection broken since the last exchange is repaired: up to three
    // attempts. Status 401 reports 121, 404 reports 114, any other 115.
    bool exchange(cClientContext& context, const char* command, std::string& body,
                  bool withPath = true, bool post = false);
    // The code of an exchange that ended without a reply (no connect, a send or receive that
    // failed or timed out, a cut or garbled header: the attempt's error less 100) or that was
    // cancelled, as against a reply that reported an error.
    static bool isUndelivered(int code);
    // The code of an exchange whose server could not be reached at all: the reconnection itself
    // failed (unknown server, no socket, no connect, socket options refused).
    static bool isUnreachable(int code);
    // `exchange` addressed to the data URL (when one is set).
    bool request(cClientContext& context, const char* command, std::string& body,
                 bool withPath = true, bool post = false);

    // Waits for the socket to be readable (at most the receive time-out) and reads once.
    // Bytes read, 0 on time-out (socket error 10060) or close, negative on error.
    int receive(char* buffer, int size);

    // Percent-encodes bytes of 128 and above, the blank, the double quote and # $ % & ' + / = ?
    // unless they are in `keep`; every other byte is copied.
    static cString urlEncode(const char* text, const char* keep);
    // "Basic <Base64 of userid:password>" or, enciphered, "Vkt <enciphered Base64>" with the
    // shared cipher key text; the empty text for an empty user id.
    static cString makeAuthorization(const char* userid, const char* password, bool enciphered);

    // Makes an exchange that another thread is blocked in fail at once, and makes every later
    // connect fail without trying, until clearInterrupt(). Safe to call from any thread; the
    // owner of a worker calls it before asking the worker to stop.
    void interrupt();
    void clearInterrupt();
    // Shuts the socket down without more: an exchange waiting on it fails its attempt and
    // tries again on a new connection. Safe to call from any thread.
    void dropSocket();

    bool isConnected() const;
    // WinSock number of the last socket failure (10060 after a time-out), 0 when none.
    int socketError() const { return socketError_; }
    // Status of the last response that arrived, 0 when the last exchange got none.
    int lastStatus() const { return lastStatus_; }
    // Time-outs, shortened by tests; copies keep them.
    void setReceiveTimeout(int milliseconds) { receiveTimeoutMs_ = milliseconds; }
    void setConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }
    // The receive wait connections made from now on start with: the one set here, else the
    // per-user setting, else the production wait.
    static void setDefaultReceiveTimeout(int milliseconds);
    static int defaultReceiveTimeout();
    static int defaultConnectTimeout();

    // The location. `path` begins with "/" for remote locations and never holds the query.
    cString path;
    cString host;
    cString dataPath;
    cString dataHost;
    int port = 0;
    int dataPort = 0;
    bool remote = false;
    // What the responses tell, and the data-URL switch: an exchange writes them while other
    // threads may copy the connection (decode readers, prefetch and status threads), so they
    // are atomic. The version pair is not read as one: a copy may see it change half-way.
    // The peer is a plain web server: the last Server banner was not the image server's and
    // no data path is set.
    std::atomic<bool> webServer{false};
    // The next exchange addresses the data URL; cleared at the end of every exchange.
    std::atomic<bool> useDataUrl{false};
    // Image-server version from the last banner; 0 until one was seen.
    std::atomic<int> versionMajor{0};
    std::atomic<int> versionMinor{0};
    // Value of the last "QuorvelPlus" response header.
    std::atomic<int> quorvelPlus{0};

private:
    struct SocketRecord;
    enum class Attempt { Done, Failed };

    Attempt attemptExchange(cClientContext& context, const std::string& request, size_t headerRoom,
                            std::string& body, int attempt, bool& responded);
    std::string composeRequest(cClientContext& context, const char* command, bool withPath,
                               bool post) const;
    bool parseRemote(cClientContext& context, const std::string& text, bool dataPart);
    void reportError(cClientContext& context, int code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void finalFailure(cClientContext& context);

    std::unique_ptr<SocketRecord> socket_;
    std::atomic<bool> interrupted_{false};
    int socketError_ = 0;
    int lastStatus_ = 0;
    int receiveTimeoutMs_ = defaultReceiveTimeout();
    int connectTimeoutMs_ = defaultConnectTimeout();
    // The last error reported, kept without the messenger's prefix so that the final failure
    // of an exchange can report it again under its code minus 100.
    int lastErrorCode_ = 0;
    std::string lastErrorText_;
};

// The location text with the access token of an "/@@token/" segment replaced by "***", for
// log lines and error texts.
std::string maskAccessToken(const std::string& text);
