/*
 * Finds the host and port a location names and hands a credential out only for that same pair.
 * BoundCredential stores the endpoint parsed when the text is set and parses each asked location
 * the same way, so different spellings of one server compare equal.
 */
#include "shell/ServerLocation.h"

namespace shell {

std::optional<ServerEndpoint> serverEndpointOf(const QString& location)
{
    // Cut first, so that slashes and colons behind the "|" cannot affect the parsing.
    QString rest = location.left(location.indexOf(u'|') < 0 ? location.size() : location.indexOf(u'|'));
    int defaultPort = 80;
    if (rest.startsWith(u"http://", Qt::CaseInsensitive)) {
        rest = rest.mid(5);
    } else if (rest.startsWith(u"https://", Qt::CaseInsensitive)) {
        rest = rest.mid(6);
        defaultPort = 443;
    }
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.mid(2);

    qsizetype end = rest.size();
    for (const QChar stop : {u'/', u'\\', u'?'}) {
        const qsizetype at = rest.indexOf(stop);
        // The earliest stop character wins, whichever kind it is.
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = rest.left(end);

    QString host;
    QString portText;
    if (authority.startsWith(u'[')) {
        // A bracketed IPv6 literal.
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return std::nullopt;
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0)
            portText = authority.mid(colon + 1);
    }
    if (host.isEmpty())
        return std::nullopt;

    int port = defaultPort;
    // "h:" with nothing behind the colon keeps the scheme's default port.
    if (!portText.isEmpty()) {
        bool ok = false;
        port = portText.toInt(&ok, 10);
        if (!ok || port < 1 || port > 65535)
            return std::nullopt;
    }
    return ServerEndpoint{host.toLower(), port};
}

void BoundCredential::set(const QString& text, const QString& location)
{
    text_ = text;
    // Replaces the earlier binding too; a local path leaves no server.
    server_ = serverEndpointOf(location);
}

void BoundCredential::clear()
{
    text_.clear();
    server_.reset();
}

QString BoundCredential::forLocation(const QString& location) const
{
    if (text_.isEmpty() || !server_)
        return {};
    const std::optional<ServerEndpoint> target = serverEndpointOf(location);
    return target && *target == *server_ ? text_ : QString();
}

} // namespace shell
