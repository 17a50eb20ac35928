#pragma once
// The credentials an outside writer reads a slide with: only those that belong to the slide's
// own server.
#include <QString>

namespace shell {
struct ShellState;
}

namespace remote {

class Garvel;

// Gives `writer` the session's token bound to the server of `path` (without its ready-token
// prefix) and, for a server location, the session's user and password.
void GiveSessionCredentials(Garvel& writer, const shell::ShellState& state, const QString& path);

} // namespace remote
