#pragma once
// The recent-files list of section "Recent Files": keys "File1" (the newest) to "File10", and
// the main frame's menu items that offer the first nine of them.
#include <QList>
#include <QString>
#include <QStringList>

#include "shell/Settings.h"

class QAction;

namespace shell {

inline constexpr int kRecentFilesKept = 10;
inline constexpr int kRecentFilesShown = 9;

// Puts `path` first; an entry equal to it apart from letter case leaves its old place, the
// entries before it move down one place, and without a match the tenth entry drops out.
void AddToRecentFiles(Settings& settings, const QString& path);

struct RecentFileItem {
    QString caption; // "1: name.kvd"
    QString tag;     // the path or URL to open
};
// The menu's items, newest first, at most nine.
QList<RecentFileItem> RecentFilesMenuItems(const Settings& settings);
// Hides every item of the menu array, then shows one per remembered file with its caption
// (ampersands doubled so they show) and its path as the action's data.
void UpdateRecentFilesMenu(const Settings& settings, const QList<QAction*>& mnuFileMRU);
// The file-name part of a path or URL: the text after the last "/" or "\".
QString RecentFileTitle(const QString& path);
// The titles of a list of paths: the file names, where two differ only in their folders with
// as many folders in front ("a/slide.tif", "b/slide.tif") as it takes to tell them apart.
QStringList RecentFileTitles(const QStringList& paths);

} // namespace shell
