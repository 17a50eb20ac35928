// The mail sender against the fake mail server: attachments as MIME parts read back with a MIME
// library, an untrusted server certificate refused, header fields that carry line breaks refused before anything is sent, non-ASCII
// headers in encoded words, several recipients, and no login over a plain connection unless
// the user allowed it.
#include <fstream>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "shell/SmtpMail.h"
#include "testing/FakeSmtpServer.h"
#include "testing/TempEnv.h"

namespace {

// Gives each test a ready mail addressed to its own fake server, and real files under the
// temporary environment for attachments.
class SmtpMailTest : public fixture::TempEnvTest {
protected:
    // Starts from a mail without credentials, attachments or a Reply-To. A test changes only the
    // fields it is about, so a refusal can be traced to that change.
    shell::MailMessage message(const fixture::FakeSmtpServer& server)
    {
        shell::MailMessage m;
        m.server = QString::fromStdString(server.host());
        m.port = server.port();
        m.from = QStringLiteral("me@example.org");
        m.to = QStringLiteral("you@example.org");
        m.subject = QStringLiteral("slides");
        // SMTP ends the mail at a line holding a lone dot, so a sender doubles a dot that starts a
        // line and the receiver removes the extra one. The second line shows whether both happen.
        // The last line has no line break of its own.
        m.textBody = QStringLiteral("first line\r\n.a line with a leading dot\r\nlast line");
        return m;
    }

    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the path is returned. Binary mode keeps "\r\n" as given on systems that translate
    // line ends.
    QString file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(env.path(name), std::ios::binary) << bytes;
        return QString::fromStdString(env.path(name).string());
    }
};

} // namespace

TEST_F(SmtpMailTest, AttachmentsFollowTheTextInTheirOrderWithTheirBytes)
{
    fixture::FakeSmtpServer server;
    ASSERT_TRUE(server.ok());
    shell::MailMessage m = message(server);
    std::string binary;
    // 37 is odd, so i * 37 % 256 passes through all 256 byte values in every 256 steps (0, 37, 74,
    // ... with i = 7 giving 3). The 5000 bytes thus include 0, CR, LF and values above 127.
    for (int i = 0; i < 5000; ++i)
        binary += char(i * 37 % 256);
    // The names are out of alphabetical order, so a sorted list would fail the checks below. The
    // second file contains a line with a lone dot, which would cut the mail short if it were sent
    // raw.
    m.attachments = {file("b.jpg", binary), file("a.bin", "\r\n.\r\nnot the end\r\n")};
    m.replyTo = m.from;
    QString error;
    ASSERT_TRUE(shell::SendMail(m, &error)) << error.toStdString();
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mailFrom, "me@example.org");
    const fixture::ParsedMail mail = fixture::parseMail(messages[0].data);
    ASSERT_TRUE(mail.ok) << mail.error;
    EXPECT_EQ(mail.subject, "slides");
    EXPECT_EQ(mail.replyTo, std::vector<std::string>{"me@example.org"});
    ASSERT_EQ(mail.parts.size(), 3u);
    EXPECT_EQ(mail.parts[0].mimeType, "text/plain");
    // The dot comes back single, and the text part ends with a line break that message() did not
    // supply.
    EXPECT_EQ(mail.parts[0].content, "first line\r\n.a line with a leading dot\r\nlast line\r\n");
    EXPECT_EQ(mail.parts[1].mimeType, "image/jpeg");
    EXPECT_EQ(mail.parts[1].fileName, "b.jpg");
    EXPECT_EQ(mail.parts[1].content, binary);
    EXPECT_EQ(mail.parts[2].fileName, "a.bin");
    EXPECT_EQ(mail.parts[2].content, "\r\n.\r\nnot the end\r\n");
}

TEST_F(SmtpMailTest, AMissingAttachmentSendsNothing)
{
    fixture::FakeSmtpServer server;
    shell::MailMessage m = message(server);
    // The path is only composed, never written through file(), so there is nothing to open.
    m.attachments = {QString::fromStdString(env.path("gone.jpg").string())};
    EXPECT_FALSE(shell::SendMail(m));
    // No connection at all means the attachment is looked at before the server is contacted, not
    // in the middle of a mail.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(SmtpMailTest, ALineBreakInAHeaderFieldIsRefusedBeforeAnythingIsSent)
{
    fixture::FakeSmtpServer server;
    // The pointer to member lets one loop put the bad text into a different field each time. The
    // texts use CR LF, a lone LF and a lone CR, since each of them counts as a line break here.
    const struct {
        const char* field;
        QString shell::MailMessage::*member;
        const char* text;
    } cases[] = {
        {"From", &shell::MailMessage::from, "me@example.org\r\nBcc: spy@example.org"},
        {"To", &shell::MailMessage::to, "you@example.org\nBcc: spy@example.org"},
        {"Subject", &shell::MailMessage::subject, "hello\rBcc: spy@example.org"},
        {"Reply-To", &shell::MailMessage::replyTo, "me@example.org\nX-Evil: 1"},
    };
    for (const auto& c : cases) {
        shell::MailMessage m = message(server);
        // The member access binds tighter than ".*", so this reads as m.*(c.member).
        m.*c.member = QString::fromLatin1(c.text);
        QString error;
        EXPECT_FALSE(shell::SendMail(m, &error)) << c.field;
        EXPECT_FALSE(error.isEmpty()) << c.field;
    }
    // Counted after the loop, so one connection from any of the four cases would fail it.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(SmtpMailTest, NonAsciiHeadersAreEncodedAndEveryRecipientIsAddressed)
{
    fixture::FakeSmtpServer server;
    shell::MailMessage m = message(server);
    m.from = QStringLiteral("\"Jörg Bär\" <joerg@example.org>");
    // The comma inside the quoted name belongs to the name: the list holds three recipients, and
    // splitting at every comma would make four.
    m.to = QStringLiteral("Zoë <zoe@example.org>, plain@example.org, \"Smith, John\" <js@example.org>");
    // With 77 characters the subject exceeds the 75 that a single encoded word may take up, so it
    // has to be split and must come back joined without gaps or broken characters.
    m.subject = QStringLiteral("Schnitt Nr. 7 – Färbung überprüfen, ein recht langer Betreff mit Umlauten äöü");
    ASSERT_TRUE(shell::SendMail(m));
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The envelope carries bare addresses; the display names appear only in the header fields
    // checked further down.
    EXPECT_EQ(messages[0].mailFrom, "joerg@example.org");
    EXPECT_EQ(messages[0].recipients,
              (std::vector<std::string>{"zoe@example.org", "plain@example.org", "js@example.org"}));
    // The header block is plain ASCII.
    const std::string header = messages[0].data.substr(0, messages[0].data.find("\r\n\r\n"));
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 128.
    for (char ch : header)
        EXPECT_LT(static_cast<unsigned char>(ch), 128u) << header;
    const fixture::ParsedMail mail = fixture::parseMail(messages[0].data);
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, m.subject.toStdString());
    EXPECT_EQ(mail.from, std::vector<std::string>{"Jörg Bär <joerg@example.org>"});
    EXPECT_EQ(mail.to, (std::vector<std::string>{"Zoë <zoe@example.org>", "plain@example.org",
                                                 "Smith, John <js@example.org>"}));
}

TEST_F(SmtpMailTest, NoLoginOverAPlainConnectionUnlessAllowed)
{
    // The server offers a login without any encryption, so holding the password back is entirely
    // up to the client.
    fixture::FakeSmtpServer server(fixture::SmtpOptions{.offerAuth = true});
    shell::MailMessage m = message(server);
    m.userId = QStringLiteral("alice");
    m.password = QStringLiteral("secret");
    EXPECT_FALSE(shell::SendMail(m));
    EXPECT_FALSE(server.sawAuth());
    EXPECT_TRUE(server.messages().empty());
    // Finds the password only in clear. SMTP logins usually send it in base64, so the sawAuth()
    // check above is needed as well.
    EXPECT_EQ(server.conversation(0).find("secret"), std::string::npos);

    // Same mail and same server with only the permission changed. The single message counted below
    // therefore comes from this second attempt.
    m.allowPlainLogin = true;
    EXPECT_TRUE(shell::SendMail(m));
    EXPECT_TRUE(server.sawAuth());
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_TRUE(server.messages()[0].authenticated);
}

TEST_F(SmtpMailTest, ARefusedSessionOrMessageIsAFailure)
{
    // A new server for each option keeps the two refusals apart, one of the session and one of the
    // message.
    for (const fixture::SmtpOptions& options :
         {fixture::SmtpOptions{.refuseSession = true}, fixture::SmtpOptions{.refuseMessage = true}}) {
        fixture::FakeSmtpServer server(options);
        EXPECT_FALSE(shell::SendMail(message(server)));
        EXPECT_TRUE(server.messages().empty());
    }
}

TEST_F(SmtpMailTest, AnUntrustedServerCertificateEndsTheMailBeforeTheLogin)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QString certificate = QString::fromStdString(env.path("cert.pem").string());
    const QString key = QString::fromStdString(env.path("key.pem").string());
    QProcess openssl;
    // Merged channels put what openssl writes to its error output into the text shown when the
    // exit code is not 0.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

    fixture::SmtpOptions options;
    options.offerAuth = true;
    options.tlsCertificate = certificate.toStdString();
    options.tlsKey = key.toStdString();
    fixture::FakeSmtpServer server(options);
    shell::MailMessage m = message(server);
    // The credentials are set so that a login attempted despite the failed handshake would show up
    // in the checks below.
    m.useSsl = true;
    m.userId = QStringLiteral("alice");
    m.password = QStringLiteral("secret");
    EXPECT_FALSE(shell::SendMail(m));
    // The handshake was reached and broken off by the client: the certificate is its own.
    ASSERT_TRUE(server.conversation(0).find("STARTTLS") != std::string::npos);
    EXPECT_EQ(server.tlsHandshakes(), 1);
    EXPECT_FALSE(server.tlsFailure().empty());
    EXPECT_FALSE(server.sawAuth());
    EXPECT_TRUE(server.messages().empty());
    EXPECT_EQ(server.conversation(0).find("secret"), std::string::npos);
}
