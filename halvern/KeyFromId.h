#pragma once
// The key text of the id-keyed cipher functions: the id, padded with zero bytes to at least 10
// bytes, each byte combined by exclusive or with a 10-byte mask of the library. The result is
// used as a zero-terminated key text, so it ends at its first zero byte.
#include <string>
#include <string_view>

std::string deriveKeyFromId(std::string_view id);
