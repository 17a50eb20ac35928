#pragma once
// The install folder as the machine registry records it.
#include "base/cString.h"

// True with a new, terminated text (the caller frees it with free()) holding the install
// folder: the machine registry's "InstallPath" under
// "SOFTWARE\Velmora Technologies, Inc.\Installed Software\", else the install prefix.
// False (and no text) when neither is known.
bool getInstallPath(char** path);
bool getInstallPath(cString& path);
