#pragma once
// A fake mail server on the loopback harness: a small ESMTP dialogue (greeting, EHLO/HELO,
// AUTH PLAIN or LOGIN when offered, MAIL, RCPT, DATA, RSET, NOOP, QUIT) that keeps every message
// it takes with its envelope. It can refuse the session at the greeting or refuse the message
// after DATA. Captured messages are read back with GMime (parseMail), not with the sender's
// own code.
#include <mutex>
#include <string>
#include <vector>

#include "testing/LoopbackServer.h"

namespace fixture {

struct SmtpOptions {
    bool offerAuth = false;     // EHLO lists "AUTH PLAIN LOGIN"
    bool refuseSession = false; // the greeting is "554"
    bool refuseMessage = false; // the end of DATA is answered "554"
    // PEM files of a certificate and its key: EHLO offers STARTTLS and the server answers it
    // with a TLS handshake. The session ends after the handshake, whatever its outcome.
    std::string tlsCertificate{};
    std::string tlsKey{};
};

struct SmtpMessage {
    std::string mailFrom;                // the address of MAIL FROM, without brackets
    std::vector<std::string> recipients; // those of RCPT TO
    std::string data;                    // the message as sent, dot-stuffing removed
    bool authenticated = false;          // an AUTH came before it
};

class FakeSmtpServer {
public:
    explicit FakeSmtpServer(SmtpOptions options = {});
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    bool ok() const { return server_.ok(); }
    int port() const { return server_.port(); }
    std::string host() const { return server_.host(); }
    void stop() { server_.stop(); }

    std::vector<SmtpMessage> messages() const;
    // Everything the client sent on connection `index`.
    std::string conversation(int index) const { return server_.received(index); }
    int connectionCount() const { return server_.connectionCount(); }
    bool sawAuth() const;
    // STARTTLS handshakes begun, and the reason of the last one that failed (OpenSSL's text).
    int tlsHandshakes() const;
    std::string tlsFailure() const;

private:
    void session(LoopbackConnection& c);
    void startTls(LoopbackConnection& c);

    SmtpOptions options_;
    mutable std::mutex mutex_;
    std::vector<SmtpMessage> messages_;
    bool sawAuth_ = false;
    int tlsHandshakes_ = 0;
    std::string tlsFailure_;
    LoopbackServer server_; // last: its threads stop before the state above goes
};

// One part of a parsed message.
struct MailPart {
    std::string mimeType; // "text/plain", "image/jpeg", ...
    std::string fileName; // of an attachment, decoded
    std::string content;  // transfer encoding removed
};

// A message as a MIME reader sees it: decoded headers and the leaf parts in order.
struct ParsedMail {
    bool ok = false;
    std::string error;
    std::string subject;              // decoded (UTF-8)
    std::vector<std::string> from;    // each mailbox "name <address>" or "address", decoded
    std::vector<std::string> to;
    std::vector<std::string> replyTo;
    std::vector<std::string> headerNames; // of the top-level header, in order
    std::vector<MailPart> parts;
};

ParsedMail parseMail(const std::string& data);

} // namespace fixture
