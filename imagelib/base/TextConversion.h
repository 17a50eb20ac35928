#pragma once
// Latin-1 <-> UTF-8 for texts that go to and come from the image server.
#include "base/cString.h"

// Each byte of 0x80 or more becomes its two-byte UTF-8 form. A new text the caller frees with
// free(); a null text counts as empty.
char* toUtf8(const char* latin1);
// UTF-8 to Latin-1, ending before the first character without a one-byte form (above U+00FF
// or malformed). A new text the caller frees with free(); a null text counts as empty.
char* fromUtf8(const char* utf8);

// The same conversions with a cString result.
cString toUtf8Text(const char* latin1);
cString fromUtf8Text(const char* utf8);
