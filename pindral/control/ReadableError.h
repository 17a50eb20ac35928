#pragma once
// What an error box tells the user about a failure of the image library or an image server:
// the reason in words, without the channel's internal tokens (the reporting object's prefix
// such as "cKov: ", attempt counters, "error=0", a server's "Unknown command: ..."). The log
// keeps the technical text; only what a person reads goes through here.
#include <QString>

namespace pindral {

// The reason for `message` reported under `code` (the image library's error codes).
QString ReadableError(int code, const QString& message);

} // namespace pindral
