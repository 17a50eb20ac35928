#pragma once
// Markup images named by annotation data. The names come from annotation documents (imported
// files, image servers), so only local regular files inside the markup folder or the program's
// private temporary folder are ever deleted, never server names, URLs or links.
#include <QString>

namespace imagewindow {

// The file exists and is one the program may delete.
bool IsDeletableMarkupFile(const QString& path, const QString& markupFolder);
// Deletes the file when it is deletable; true when it was deleted.
bool DeleteMarkupFile(const QString& path, const QString& markupFolder);

} // namespace imagewindow
