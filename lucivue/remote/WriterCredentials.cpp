/*
 * Hands a writer the token found for the path and, when the path names a server, the session
 * login. Empty values are skipped, leaving the writer's own in place.
 */
#include "remote/WriterCredentials.h"

#include "remote/Garvel.h"
#include "shell/ShellState.h"

namespace remote {

void GiveSessionCredentials(Garvel& writer, const shell::ShellState& state, const QString& path)
{
    const QString token = state.SessionAuthToken.forLocation(path);
    if (!token.isEmpty()) {
        // "abc/@@xyz" is passed on as "xyz"; a token without the mark goes whole.
        const int at = token.indexOf(QStringLiteral("/@@"));
        writer.setAuthToken(at >= 0 ? token.mid(at + 3) : token);
    }
    if (path.startsWith(QStringLiteral("//")) || path.contains(QStringLiteral("://"))) {
        if (!state.SessionUserId.isEmpty())
            writer.setServerUserid(state.SessionUserId);
        if (!state.SessionPassword.isEmpty())
            writer.setServerPassword(state.SessionPassword);
    }
}

} // namespace remote
