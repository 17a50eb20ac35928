/*
 * Filters a markup file name as text, then checks it on disk, and deletes the file only if its
 * resolved path lies under one of two folders.
 */
#include "imagewindow/MarkupFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shell/ShellUtils.h"

namespace imagewindow {

namespace {

bool insideFolder(const QString& canonicalPath, const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    QString base = QFileInfo(folder).canonicalFilePath();
    // A folder that does not exist resolves to an empty path; going on would make the base "/",
    // the start of every absolute Unix path.
    if (base.isEmpty())
        return false;
    // With the closing slash, "/data/markup" does not match "/data/markup2/a.png".
    if (!base.endsWith(u'/'))
        base += u'/';
    return canonicalPath.startsWith(base);
}

} // namespace

bool IsDeletableMarkupFile(const QString& name, const QString& markupFolder)
{
    const QString path = name.trimmed();
    if (path.isEmpty() || path.startsWith(u'@') || path.contains(QStringLiteral("://"))
        || path.startsWith(QStringLiteral("//")) || path.contains(u'|') || QDir::isRelativePath(path))
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return false;
    // Resolves ".." and linked parent folders, which isSymLink() misses because it tests only the
    // last path element.
    const QString canonical = info.canonicalFilePath();
    return insideFolder(canonical, markupFolder) || insideFolder(canonical, shell::GetTempFolder());
}

bool DeleteMarkupFile(const QString& path, const QString& markupFolder)
{
    if (!IsDeletableMarkupFile(path, markupFolder))
        return false;
    return QFile::remove(QFileInfo(path.trimmed()).canonicalFilePath());
}

} // namespace imagewindow
