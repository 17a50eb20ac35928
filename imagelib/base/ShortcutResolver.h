#pragma once
// Shortcut resolution: a path component X for which "X.lnk" (or a component that itself ends
// in ".lnk") is a symbolic link is replaced, together with everything before it, by the
// link's target, so that a folder or slide reached through a shortcut opens like any other.
// Both '/' and '\' separate components; the result uses '/'.
#include "base/cString.h"

#include <cstddef>

// Longest path handled, terminator included.
constexpr size_t kMaxShortcutPath = 4096;

// Writes the resolved path into out (outSize bytes). False when a shortcut exists but cannot
// be resolved (not a link, or its target is missing), or when the path or the result is too
// long; a component that is no shortcut never fails.
bool resolveShortcuts(const char* path, char* out, size_t outSize);
// In place: the string becomes the resolved path only when resolution succeeds.
bool resolveShortcuts(cString& path);
bool resolveShortcuts(const char* path, cString& resolved);
