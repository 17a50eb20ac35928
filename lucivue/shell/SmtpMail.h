#pragma once
// Sending one plain-text mail through an SMTP server (the test mail of the Options dialog and the
// mail snapshot). Port 465 with SSL speaks TLS from the start; any other port asks for STARTTLS,
// required when SSL is chosen and taken whenever the server offers it otherwise. A user id turns
// on authentication. Nothing of the password is ever logged.
#include <QString>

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
    QString from;
    QString to;
    QString subject;
    QString textBody;
};

// True when the server took the message.
bool SendMail(const MailMessage& message, QString* error = nullptr);

} // namespace shell
