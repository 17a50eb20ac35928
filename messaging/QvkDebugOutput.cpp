/*
 * Prints trace text only if an environment variable was present at the first check; later changes
 * go unseen.
 */
#include "messaging/QvkDebugOutput.h"

#include <cstdio>
#include <cstdlib>

bool QvkDebugOutputEnabled()
{
    static const bool enabled = std::getenv("LUCIVUE_DEBUG_OUTPUT") != nullptr;
    return enabled;
}

void QvkOutputDebugString(const char* text)
{
    if (QvkDebugOutputEnabled() && text)
        std::fputs(text, stderr);
}
