#include "shell/RecentFiles.h"

#include <algorithm>

#include <QAction>

namespace shell {

namespace {

const QString kSection = QStringLiteral("Recent Files");

QString fileKey(int number)
{
    return QStringLiteral("File") + QString::number(number);
}

} // namespace

void AddToRecentFiles(Settings& settings, const QString& path)
{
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
    for (qsizetype i = 0; i < entries.size() && i < kRecentFilesShown; ++i)
        items.append({QString::number(i + 1) + QStringLiteral(": ") + RecentFileTitle(entries[i].second),
                      entries[i].second});
    return items;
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
