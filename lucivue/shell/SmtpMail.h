#pragma once
// Sending one mail through an SMTP server (the test mail of the Options dialog and the mail
// snapshot): plain text, or the text followed by file attachments as a MIME multipart message. Port 465 with SSL speaks TLS from the start; any other port asks for STARTTLS,
// required when SSL is chosen and taken whenever the server offers it otherwise. A user id turns
// on authentication. Nothing of the password is ever logged.
#include <string>

#include <QString>
#include <QStringList>

namespace shell {

// The product's web address, written into the test mail.
inline constexpr const char* kProductWebAddress = "http://www.velmora.com";

struct MailMessage {
    QString server;
    int port = 25;
    bool useSsl = false;
    QString userId; // empty: no authentication
    QString password;
    // A login is sent only over TLS unless the user chose a plain login.
    bool allowPlainLogin = false;
    // From and To may hold several addresses separated by commas, each either a bare address or
    // a display name followed by the address in angle brackets.
    QString from;
    QString replyTo; // empty: none
    QString to;
    QString subject;
    QString textBody;
    // Files sent after the text, in this order, each under its own file name.
    QStringList attachments;
};

// The header fields that reach the server as lines of their own: a line break in one of them
// would start a header of the sender's choosing, so such a message is refused.
bool HasHeaderLineBreak(const MailMessage& message);

// A header value as it goes out: unchanged when it is plain ASCII, else in encoded words
// (UTF-8, Base64). Address fields keep their addresses readable; only display names are encoded.
std::string EncodedHeaderText(const QString& text);
std::string EncodedAddressList(const QString& list);
// The bare addresses of an address list, in order.
QStringList MailAddresses(const QString& list);

// True when the server took the message. Nothing is sent when a header field holds a line
// break or an attachment cannot be read.
bool SendMail(const MailMessage& message, QString* error = nullptr);

} // namespace shell
