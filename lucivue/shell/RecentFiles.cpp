#include "shell/RecentFiles.h"

#include <algorithm>
#include <vector>

#include <QAction>

#include "shell/ShellImageWindows.h"

namespace shell {

namespace {

const QString kSection = QStringLiteral("Recent Files");

QString fileKey(int number)
{
    return QStringLiteral("File") + QString::number(number);
}

} // namespace

void AddToRecentFiles(Settings& settings, const QString& rawPath)
{
    // The list is stored and shown: a slide reached through an access token is kept without it.
    const QString path = StripAuthToken(rawPath);
    const QList<Settings::KeyValue> entries = settings.ReadSection(kSection);
    if (!entries.isEmpty()) {
        qsizetype n = entries.size();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].second.compare(path, Qt::CaseInsensitive) == 0) {
                n = i;
                break;
            }
        }
        // The values come from the list read above, so the shifts do not feed each other.
        for (qsizetype j = 1; j <= n && j < kRecentFilesKept; ++j)
            settings.WriteSetting(kSection, fileKey(static_cast<int>(j + 1)), entries[j - 1].second);
    }
    settings.WriteSetting(kSection, fileKey(1), path);
}

QList<RecentFileItem> RecentFilesMenuItems(const Settings& settings)
{
    QList<RecentFileItem> items;
    const QList<Settings::KeyValue> entries = settings.ReadSection(kSection);
    QStringList paths;
    for (qsizetype i = 0; i < entries.size() && i < kRecentFilesShown; ++i)
        paths.append(entries[i].second);
    const QStringList titles = RecentFileTitles(paths);
    for (qsizetype i = 0; i < paths.size(); ++i)
        items.append({QString::number(i + 1) + QStringLiteral(": ") + titles[i], paths[i]});
    return items;
}

namespace {

// The folders of a path from the nearest one up, ending before a server token ("@@...") so
// that a token never reaches a menu.
QStringList foldersUpward(const QString& path)
{
    QString slashes = path;
    slashes.replace(u'\\', u'/');
    QStringList parts = slashes.split(u'/');
    if (!parts.isEmpty())
        parts.removeLast();
    QStringList folders;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (parts[i].startsWith(QLatin1String("@@")))
            break;
        if (!parts[i].isEmpty())
            folders.append(parts[i]);
    }
    return folders;
}

} // namespace

QStringList RecentFileTitles(const QStringList& paths)
{
    QStringList titles;
    std::vector<QStringList> folders;
    for (const QString& path : paths) {
        titles.append(RecentFileTitle(path));
        folders.push_back(foldersUpward(path));
    }
    // Slides of one name from different folders take folders in front of the name, one more at a
    // time, until each tells itself apart or has no folder left.
    std::vector<qsizetype> depth(size_t(paths.size()), 0);
    for (bool changed = true; changed;) {
        std::vector<bool> clash(size_t(titles.size()), false);
        for (qsizetype i = 0; i < titles.size(); ++i) {
            for (qsizetype j = i + 1; j < titles.size(); ++j) {
                if (titles[j] == titles[i] && paths[j].compare(paths[i], Qt::CaseInsensitive) != 0)
                    clash[size_t(i)] = clash[size_t(j)] = true;
            }
        }
        changed = false;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const size_t k = size_t(i);
            if (!clash[k] || depth[k] >= folders[k].size())
                continue;
            titles[i] = folders[k][depth[k]] + u'/' + titles[i];
            ++depth[k];
            changed = true;
        }
    }
    return titles;
}

void UpdateRecentFilesMenu(const Settings& settings, const QList<QAction*>& mnuFileMRU)
{
    for (QAction* item : mnuFileMRU) {
        if (item)
            item->setVisible(false);
    }
    const QList<RecentFileItem> items = RecentFilesMenuItems(settings);
    for (qsizetype i = 0; i < items.size() && i < mnuFileMRU.size(); ++i) {
        QAction* item = mnuFileMRU[i];
        if (!item)
            continue;
        QString caption = items[i].caption;
        caption.replace(u'&', QLatin1String("&&"));
        item->setText(caption);
        item->setData(items[i].tag);
        item->setVisible(true);
    }
}

QString RecentFileTitle(const QString& path)
{
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(sep + 1);
}

} // namespace shell
