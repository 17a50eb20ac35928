#pragma once
// The frame's view of the settings store beyond the options themselves: which stored texts of
// the main settings do not convert to their type, and the seven tool-window flags with the
// menu items that show them.
#include <array>

#include <QStringList>

#include "mainframe/MainState.h"

namespace shell {
class Settings;
}

namespace mainframe {

// One tool-window flag: where it is stored, the menu item that carries its check mark and its
// field in ToolWindowFlags.
struct ToolWindowFlagRow {
    const char* section;
    const char* key;
    const char* menuItem;
    bool ToolWindowFlags::*flag;
};

// In the order the frame writes them when it closes.
const std::array<ToolWindowFlagRow, 7>& ToolWindowFlagRows();

// Reads the seven flags; a stored text that is not a boolean reads False and is listed in
// `failures` as "Section/Key".
ToolWindowFlags ReadToolWindowFlags(const shell::Settings& settings, QStringList* failures = nullptr);

// The main settings ("Section/Key", in reading order) whose stored text does not convert to the
// key's type or lies outside its range. Missing keys are never listed.
QStringList CheckStoredSettings(const shell::Settings& settings);

} // namespace mainframe
