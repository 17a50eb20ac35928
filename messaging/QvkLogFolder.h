#pragma once
// The folder where the framework's components keep their log files: the program's state
// folder (LUCIVUE_STATE_DIR in tests), created private (0700) when missing. Empty when it
// cannot be made, which leaves a logger writing into the current directory.
#include <string>

std::string QvkLogFolder();
