#include "shell/SmtpMail.h"

#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>

#include <QDateTime>
#include <QLocale>

namespace shell {

namespace {

struct Upload {
    std::string data;
    size_t offset = 0;
};

size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const size_t room = size * count;
    const size_t left = upload->data.size() - upload->offset;
    const size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->data.data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// A header value is one line: a line break in it would start a header of the sender's choosing.
std::string headerText(const QString& text)
{
    QString line = text;
    line.remove(u'\r');
    line.remove(u'\n');
    return line.toStdString();
}

std::string messageText(const MailMessage& m)
{
    const QString date = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
    std::string text = "Date: " + date.toStdString() + "\r\n";
    text += "From: " + headerText(m.from) + "\r\n";
    text += "To: " + headerText(m.to) + "\r\n";
    text += "Subject: " + headerText(m.subject) + "\r\n";
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    QString body = m.textBody;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\n', QStringLiteral("\r\n"));
    text += body.toStdString();
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        text += "\r\n";
    return text;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

bool SendMail(const MailMessage& m, QString* error)
{
    if (m.server.isEmpty() || m.port < 1 || m.port > 65535 || m.to.isEmpty()) {
        if (error)
            *error = QStringLiteral("incomplete mail settings");
        return false;
    }
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return false;
    const bool implicitTls = m.useSsl && m.port == 465;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + m.server.toStdString() + ":" +
                            std::to_string(m.port);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without SSL a server that offers no TLS is still used, but then a password is never sent
    // to it, unless the user chose a plain login.
    const bool tlsRequired = m.useSsl || (!m.userId.isEmpty() && !m.allowPlainLogin);
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string user = m.userId.toStdString();
    const std::string password = m.password.toStdString();
    if (!m.userId.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    const std::string from = "<" + headerText(m.from) + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    std::unique_ptr<curl_slist, ListDeleter> recipients(
        curl_slist_append(nullptr, ("<" + headerText(m.to) + ">").c_str()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    Upload upload{messageText(m), 0};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK && error)
        *error = QString::fromLatin1(curl_easy_strerror(result));
    return result == CURLE_OK;
}

} // namespace shell
