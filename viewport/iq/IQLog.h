#pragma once
// The messages of the image-quality classes: the class prefix and the formatted message in one
// text of at most 2047 characters, handed to the log callback as (user, "%s", text).
#include <cstdarg>

#include "viewport/iq/IQTypes.h"

void iqLogV(IQLogCallback callback, void* user, const char* prefix, const char* format, va_list args);
