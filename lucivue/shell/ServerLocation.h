#pragma once
// The image server a path or URL names, and credentials bound to one such server: a token
// given for one host and port is never handed to an image on another.
#include <optional>

#include <QString>

namespace shell {

struct ServerEndpoint {
    QString host; // lower case
    int port = 0;

    bool operator==(const ServerEndpoint&) const = default;
};

// The server of "//host[:port]/path", "http://host[:port]/path" (port 80 when none is given)
// or "https://host[:port]/path" (port 443); a "|" and a data URL behind the location are not
// part of it. Nothing for a local path, for an empty host or for a port that is not 1 to 65535.
std::optional<ServerEndpoint> serverEndpointOf(const QString& location);

// A credential text of the session together with the server it was given for.
class BoundCredential {
public:
    // Binds `text` to the server `location` names. A credential given for a local path (no
    // server) belongs to no server and is never handed out.
    void set(const QString& text, const QString& location);
    void clear();

    const QString& text() const { return text_; }
    const std::optional<ServerEndpoint>& server() const { return server_; }
    bool isEmpty() const { return text_.isEmpty(); }
    // The text when `location` names the server it was given for, else an empty text.
    QString forLocation(const QString& location) const;

private:
    QString text_;
    std::optional<ServerEndpoint> server_;
};

} // namespace shell
