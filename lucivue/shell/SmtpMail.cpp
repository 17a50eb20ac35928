/*
 * Builds a mail message as MIME text in memory and sends it over SMTP with libcurl. SendMail
 * checks the settings and header fields, then has the whole text built, attachments included,
 * before any connection opens; the transfer pulls that text through readBody. Address lists take
 * two routes, with encoded display names into the header lines and as bare addresses into the
 * envelope, and both start from the same splitting into items. The calling thread blocks until the
 * transfer ends or times out. Between calls only the result of libcurl's global initialisation is
 * kept.
 */
#include "shell/SmtpMail.h"

#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QLocale>

namespace shell {

namespace {

struct Upload {
    std::string data;
    size_t offset = 0;
};

// libcurl calls this until it returns 0, which ends the message. With 100 bytes left and room for
// 64 it hands out 64, then 36, then 0.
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

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// Control characters other than tab, line breaks included, and code 127 count as not ASCII, so
// header text holding them goes out as Base64.
bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 126 || (c.unicode() < 32 && c != u'\t'))
            return false;
    }
    return true;
}

// One encoded word per piece of at most 45 bytes of UTF-8 (60 Base64 characters), cut between
// characters, so that no word passes the 75 characters a word may take.
std::string encodedWords(const QString& text)
{
    std::string out;
    const QByteArray bytes = text.toUtf8();
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = std::min<qsizetype>(start + 45, bytes.size());
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. For 25 two-byte characters (50 bytes) the cut at 45 moves to 44,
        // giving pieces of 44 and 6 bytes.
        while (end < bytes.size() && end > start && (uchar(bytes[end]) & 0xC0) == 0x80)
            --end;
        // The break and space fold the header line; a reader drops white space between adjacent
        // encoded words, so the text joins up again.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + bytes.mid(start, end - start).toBase64().toStdString() + "?=";
        start = end;
    }
    return out;
}

// The items of an address list, split at commas outside double quotes and angle brackets.
QStringList addressItems(const QString& list)
{
    QStringList items;
    QString item;
    bool quoted = false;
    int angle = 0;
    for (QChar c : list) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            ++angle;
        else if (!quoted && c == u'>' && angle > 0)
            --angle;
        // In the list "B, A" <x>, y the first comma is inside quotes and the second splits, giving
        // two items. Empty items are dropped, so a,,b also gives two.
        if (c == u',' && !quoted && angle == 0) {
            if (!item.trimmed().isEmpty())
                items.append(item.trimmed());
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.trimmed().isEmpty())
        items.append(item.trimmed());
    return items;
}

QString bodyLines(const QString& text)
{
    QString body = text;
    // Pairs must be reduced first: replacing a lone CR earlier would turn each CR LF into two line
    // breaks. An empty text ends up as a single CR LF.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\r', u'\n');
    body.replace(u'\n', QStringLiteral("\r\n"));
    if (!body.endsWith(QStringLiteral("\r\n")))
        body += QStringLiteral("\r\n");
    return body;
}

std::string base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    std::string out;
    // 100 bytes encode to 136 characters, written as lines of 76 and 60; with two line ends that
    // is the 140 bytes reserved here.
    out.reserve(size_t(encoded.size() + encoded.size() / 76 * 2 + 2));
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        out.append(encoded.constData() + at, size_t(std::min<qsizetype>(76, encoded.size() - at)));
        out += "\r\n";
    }
    return out;
}

// A file name fit for a quoted parameter: its own name without quotes, backslashes or breaks.
std::string parameterName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    name.remove(u'"');
    name.remove(u'\\');
    name.remove(u'\r');
    name.remove(u'\n');
    return isAscii(name) ? name.toStdString() : encodedWords(name);
}

// On failure text is left partly built and must not be sent. The error pointer may be null.
bool messageText(const MailMessage& m, std::string& text, QString* error)
{
    // The C locale keeps day and month names in English whatever the user's language.
    const QString date = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
    text = "Date: " + date.toStdString() + "\r\n";
    text += "From: " + EncodedAddressList(m.from) + "\r\n";
    if (!m.replyTo.isEmpty())
        text += "Reply-To: " + EncodedAddressList(m.replyTo) + "\r\n";
    text += "To: " + EncodedAddressList(m.to) + "\r\n";
    text += "Subject: " + EncodedHeaderText(m.subject) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    const std::string body = bodyLines(m.textBody).toStdString();
    if (m.attachments.isEmpty()) {
        text += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
        return true;
    }
    // No Base64 line and no text line can hold this: the boundary is unique to the message.
    const std::string boundary =
        "=_Lucivue_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    text += "This is a multi-part message in MIME format.\r\n";
    text += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // The line end before a boundary belongs to the boundary: one more keeps the text's own.
    text += body + "\r\n";
    for (const QString& path : m.attachments) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read the attachment ") + path;
            return false;
        }
        // The whole file is held in memory, and its Base64 form, over a third larger, is added to
        // the message text.
        const QByteArray data = file.readAll();
        const std::string name = parameterName(path);
        const char* type = path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ? "image/jpeg"
                                                                                     : "application/octet-stream";
        text += "--" + boundary + "\r\nContent-Type: " + type + "; name=\"" + name + "\"\r\n";
        text += "Content-Transfer-Encoding: base64\r\n";
        text += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        text += base64Lines(data);
    }
    // The two hyphens after the boundary mark the end of the last part.
    text += "--" + boundary + "--\r\n";
    return true;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

// These four fields end up in header lines, where a line break would start a new header.
bool HasHeaderLineBreak(const MailMessage& m)
{
    return hasLineBreak(m.from) || hasLineBreak(m.replyTo) || hasLineBreak(m.to) || hasLineBreak(m.subject);
}

std::string EncodedHeaderText(const QString& text)
{
    return isAscii(text) ? text.toStdString() : encodedWords(text);
}

std::string EncodedAddressList(const QString& list)
{
    std::string out;
    for (const QString& item : addressItems(list)) {
        if (!out.empty())
            out += ", ";
        const qsizetype open = item.lastIndexOf(u'<');
        // Bare addresses, items that start with the angle bracket and pure ASCII items are copied
        // unchanged; only a display name before the bracket is encoded.
        if (open <= 0 || isAscii(item)) {
            out += item.toStdString();
            continue;
        }
        QString name = item.left(open).trimmed();
        // The outer quotes are list syntax, not part of the name; inside an encoded word they
        // would be shown to the reader.
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
            name = name.mid(1, name.size() - 2);
        out += encodedWords(name) + " " + item.mid(open).toStdString();
    }
    return out;
}

QStringList MailAddresses(const QString& list)
{
    QStringList addresses;
    for (const QString& item : addressItems(list)) {
        const qsizetype open = item.lastIndexOf(u'<');
        const qsizetype close = item.lastIndexOf(u'>');
        // Ann <x> gives x; an item without a closed pair of brackets is taken whole. Searching
        // from the end skips brackets inside a quoted display name.
        addresses.append(open >= 0 && close > open ? item.mid(open + 1, close - open - 1).trimmed() : item);
    }
    return addresses;
}

bool SendMail(const MailMessage& m, QString* error)
{
    const QStringList recipientsOfTo = MailAddresses(m.to);
    const QStringList senders = MailAddresses(m.from);
    if (m.server.isEmpty() || m.port < 1 || m.port > 65535 || recipientsOfTo.isEmpty()) {
        if (error)
            *error = QStringLiteral("incomplete mail settings");
        return false;
    }
    if (HasHeaderLineBreak(m)) {
        if (error)
            *error = QStringLiteral("a line break in a header field");
        return false;
    }
    std::string text;
    if (!messageText(m, text, error))
        return false;
    // Runs once per process, at the first call that gets this far; a failure is remembered, so
    // later calls fail here too.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return false;
    // On port 465 TLS starts with the connection. On other ports, 587 for example, the session
    // starts in plain text and is upgraded by STARTTLS.
    const bool implicitTls = m.useSsl && m.port == 465;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + m.server.toStdString() + ":" +
                            std::to_string(m.port);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without SSL a server that offers no TLS is still used, but then a password is never sent
    // to it, unless the user chose a plain login.
    const bool tlsRequired = m.useSsl || (!m.userId.isEmpty() && !m.allowPlainLogin);
    // With useSsl off, a user id set and allowPlainLogin off, TLS is still required, so the
    // transfer fails before the login if the server offers none.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // The server's certificate and name are always checked.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    // The 60 seconds cover the whole transfer, connecting included, so a large attachment on a
    // slow line can run into them.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its time-outs, which is needed in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const std::string user = m.userId.toStdString();
    const std::string password = m.password.toStdString();
    if (!m.userId.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    // Only the first From address becomes the envelope sender; without one the sender is the empty
    // path <>.
    const std::string from = "<" + (senders.isEmpty() ? std::string() : senders.first().toStdString()) + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    std::unique_ptr<curl_slist, ListDeleter> recipients;
    for (const QString& address : recipientsOfTo) {
        curl_slist* list = curl_slist_append(recipients.get(), ("<" + address.toStdString() + ">").c_str());
        if (!list)
            return false;
        // Appending returns the same head once the list exists, so ownership is released first;
        // reset alone would free the list just extended. If appending fails, the old list is still
        // owned and gets freed.
        recipients.release();
        recipients.reset(list);
    }
    // libcurl keeps only the pointer to this list, and likewise to upload below, so both must
    // outlive curl_easy_perform.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    Upload upload{std::move(text), 0};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK && error)
        *error = QString::fromLatin1(curl_easy_strerror(result));
    return result == CURLE_OK;
}

} // namespace shell
