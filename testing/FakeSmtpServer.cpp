// GMime comes first: its GLib headers name struct members "signals", which Qt would rewrite.
#include <gmime/gmime.h>

#include "testing/FakeSmtpServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace fixture {

namespace {

std::string upperWord(const std::string& line)
{
    // A line without a space is taken whole, since find then returns npos. "mail FROM:<a@b>" gives
    // "MAIL".
    std::string word = line.substr(0, line.find(' '));
    // The cast is needed because toupper is undefined for negative char values.
    for (char& c : word)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// The address between the angle brackets of "MAIL FROM:<a@b> SIZE=1".
std::string bracketed(const std::string& line)
{
    const size_t open = line.find('<');
    // The search starts at the opening bracket, so an earlier '>' is ignored. In the example '<'
    // is at 10 and '>' at 14, which leaves the three characters "a@b". A null sender "<>" gives an
    // empty text, just as missing brackets do.
    const size_t close = line.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    return line.substr(open + 1, close - open - 1);
}

} // namespace

FakeSmtpServer::FakeSmtpServer(SmtpOptions options)
    : options_(options), server_([this](LoopbackConnection& c) { session(c); })
{
}

FakeSmtpServer::~FakeSmtpServer()
{
    // Stopped before the members go, because the sessions use the mutex and the recorded messages.
    server_.stop();
}

std::vector<SmtpMessage> FakeSmtpServer::messages() const
{
    // Returns a copy made under the lock, so a test can read it while sessions add more.
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

bool FakeSmtpServer::sawAuth() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sawAuth_;
}

int FakeSmtpServer::tlsHandshakes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tlsHandshakes_;
}

std::string FakeSmtpServer::tlsFailure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tlsFailure_;
}

// Carries out the handshake and records its outcome; no SMTP follows over the encrypted link. The
// certificate and key are loaded anew for each attempt.
void FakeSmtpServer::startTls(LoopbackConnection& c)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    std::string failure;
    if (!context || SSL_CTX_use_certificate_chain_file(context.get(), options_.tlsCertificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), options_.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1) {
        failure = "server set-up failed";
    } else {
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
        SSL_set_fd(ssl.get(), c.nativeHandle());
        // ERR_get_error returns the oldest error in this thread's queue, so leftovers must go
        // first or they would be reported as the cause of this failure.
        ERR_clear_error();
        if (SSL_accept(ssl.get()) != 1) {
            char text[256] = {};
            ERR_error_string_n(ERR_get_error(), text, sizeof text);
            failure = text[0] ? text : "handshake failed";
        } else {
            // Tells the client that the TLS stream ends here in an orderly way.
            SSL_shutdown(ssl.get());
        }
    }
    // Locked only now, so the getters are not held up while a handshake waits for its client. The
    // count covers failed attempts as well, and the failure text describes the latest attempt,
    // being empty after a success.
    std::lock_guard<std::mutex> lock(mutex_);
    ++tlsHandshakes_;
    tlsFailure_ = failure;
}

void FakeSmtpServer::session(LoopbackConnection& c)
{
    if (options_.refuseSession) {
        c.write("554 no mail service here\r\n");
        return;
    }
    c.write("220 fake ESMTP\r\n");
    SmtpMessage current;
    bool authenticated = false;
    // The session ends as soon as readLine yields no line. The envelope and login state are local,
    // so each connection starts afresh.
    while (auto line = c.readLine(10000)) {
        const std::string verb = upperWord(*line);
        if (verb == "EHLO") {
            // In a multi-line reply "250-" announces another line and "250 " marks the last, so
            // the plain OK has to come at the end.
            std::string reply = "250-fake\r\n";
            if (!options_.tlsCertificate.empty())
                reply += "250-STARTTLS\r\n";
            if (options_.offerAuth)
                reply += "250-AUTH PLAIN LOGIN\r\n";
            c.write(reply + "250 OK\r\n");
        } else if (verb == "STARTTLS" && !options_.tlsCertificate.empty()) {
            // This must go out in plain text before the handshake, because the client begins TLS
            // only after reading it.
            c.write("220 go ahead\r\n");
            startTls(c);
            return;
        } else if (verb == "HELO") {
            c.write("250 fake\r\n");
        } else if (verb == "AUTH" && options_.offerAuth) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Noted as soon as the command arrives, even if the client leaves before the
                // exchange is complete.
                sawAuth_ = true;
            }
            const bool login = line->find("LOGIN") != std::string::npos;
            // Three words mean that the first answer came with the command. LOGIN then needs one
            // more line instead of two, and PLAIN none instead of one.
            const size_t words = size_t(std::count(line->begin(), line->end(), ' ')) + 1;
            // PLAIN may carry its credentials on the command line; LOGIN asks for two lines.
            int answers = login ? (words > 2 ? 1 : 2) : (words > 2 ? 0 : 1);
            bool gone = false;
            while (answers-- > 0) {
                // The answers are read but not examined, so whatever credentials the client sends
                // are accepted.
                c.write("334 \r\n");
                if (!c.readLine(10000)) {
                    gone = true;
                    break;
                }
            }
            if (gone)
                return;
            authenticated = true;
            c.write("235 welcome\r\n");
        } else if (verb == "MAIL") {
            // Starts a new envelope, so recipients of an earlier message on this connection do not
            // carry over. The login state lies outside it and lasts for the whole session.
            current = SmtpMessage{};
            current.mailFrom = bracketed(*line);
            c.write("250 OK\r\n");
        } else if (verb == "RCPT") {
            current.recipients.push_back(bracketed(*line));
            c.write("250 OK\r\n");
        } else if (verb == "DATA") {
            // Refused before the 354, so the client sends no body and the next line is read as a
            // command.
            if (current.recipients.empty()) {
                c.write("503 no recipients\r\n");
                continue;
            }
            c.write("354 go on\r\n");
            std::string data;
            bool ended = false;
            while (auto body = c.readLine(10000, 1 << 20)) {
                if (*body == ".") {
                    ended = true;
                    break;
                }
                // Undoes SMTP dot-stuffing: a body line sent as "..a" is stored as ".a". The line
                // end is put back because readLine returns the line without it.
                data += (body->rfind("..", 0) == 0 ? body->substr(1) : *body) + "\r\n";
            }
            // A body broken off before its closing dot is not recorded as a message.
            if (!ended)
                return;
            // The refusal comes only after the whole body has been read, as the reply to its
            // closing dot, and the message is not recorded.
            if (options_.refuseMessage) {
                c.write("554 message refused\r\n");
                continue;
            }
            current.data = std::move(data);
            current.authenticated = authenticated;
            {
                // Stored before the reply, so a client that has seen "250 queued" can count on the
                // message being in messages().
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(current);
            }
            c.write("250 queued\r\n");
        } else if (verb == "RSET" || verb == "NOOP") {
            c.write("250 OK\r\n");
        } else if (verb == "QUIT") {
            c.write("221 bye\r\n");
            return;
        } else {
            c.write("502 not here\r\n");
        }
    }
}

// ---- reading a message back -----------------------------------------------------------------

namespace {

// Deleter for unique_ptr, so that parseMail gives up its GObject references on each way out.
template <class T>
struct GUnref {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};

// A missing list gives an empty result. An entry reads "Ann <a@b>" with a display name and "a@b"
// without one.
std::vector<std::string> mailboxes(InternetAddressList* list)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        // An address group is skipped together with its members.
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        const char* name = internet_address_get_name(address);
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        const std::string a = addr ? addr : "";
        out.push_back(name && *name ? std::string(name) + " <" + a + ">" : a);
    }
    return out;
}

// Walks the tree depth first, so nested multiparts become one flat list in document order. The
// multipart containers get no entry of their own.
void collectParts(GMimeObject* object, std::vector<MailPart>& parts)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            collectParts(g_mime_multipart_get_part(multipart, i), parts);
        return;
    }
    // Leaves out objects that are not plain parts, such as an attached message (message/rfc822).
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    MailPart out;
    // GMime allocates this string for the caller, so it must be freed, unlike the file name below,
    // which stays the part's own.
    if (char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object))) {
        out.mimeType = type;
        g_free(type);
    }
    if (const char* name = g_mime_part_get_filename(part))
        out.fileName = name;
    if (GMimeDataWrapper* content = g_mime_part_get_content(part)) {
        GMimeStream* stream = g_mime_stream_mem_new();
        // Writes the content with its transfer encoding undone, so a base64 attachment ends up as
        // its original bytes.
        g_mime_data_wrapper_write_to_stream(content, stream);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
        // The bytes belong to the stream, so they are copied before it is released. The explicit
        // length keeps zero bytes inside the content.
        out.content.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(stream);
    }
    parts.push_back(std::move(out));
}

} // namespace

ParsedMail parseMail(const std::string& data)
{
    // A local static is initialised once even when threads get here together, so g_mime_init runs
    // before the first parse and is not repeated by later ones.
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
    ParsedMail mail;
    std::unique_ptr<GMimeStream, GUnref<GMimeStream>> stream(
        g_mime_stream_mem_new_with_buffer(data.data(), data.size()));
    std::unique_ptr<GMimeParser, GUnref<GMimeParser>> parser(g_mime_parser_new_with_stream(stream.get()));
    std::unique_ptr<GMimeMessage, GUnref<GMimeMessage>> message(
        g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        mail.error = "not a message";
        return mail;
    }
    if (const char* subject = g_mime_message_get_subject(message.get()))
        mail.subject = subject;
    mail.from = mailboxes(g_mime_message_get_from(message.get()));
    mail.to = mailboxes(g_mime_message_get_to(message.get()));
    mail.replyTo = mailboxes(g_mime_message_get_reply_to(message.get()));
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
    // Names come in message order and repeat when a header occurs more than once. Headers of the
    // individual parts are not among them.
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
        mail.headerNames.push_back(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));
    // A message without a body still counts as parsed, just with no parts.
    if (GMimeObject* body = g_mime_message_get_mime_part(message.get()))
        collectParts(body, mail.parts);
    mail.ok = true;
    return mail;
}

} // namespace fixture
