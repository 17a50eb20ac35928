#include "shell/ShellImageWindows.h"

#include <algorithm>

#include "shell/ShellServices.h"

namespace shell {

ImagePermissions PermissionsFromRights(const QString& rights)
{
    ImagePermissions permissions;
    permissions.bCanRunAnalysis = rights.contains(u"RunAnalysis=1", Qt::CaseSensitive);
    permissions.bCanSaveAnnotations = rights.contains(u"SaveAnnotations=1", Qt::CaseSensitive);
    permissions.bCanSaveMacro = rights.contains(u"SaveMacro=1", Qt::CaseSensitive);
    permissions.bCanViewLabel = rights.contains(u"ViewLabel=1", Qt::CaseSensitive);
    return permissions;
}

void ApplyUserRights(ImageWindowApi& window)
{
    window.setPermissions(PermissionsFromRights(window.userRights()));
}

QString GetAuthTokenSegment(const QString& text)
{
    const qsizetype start = text.indexOf(u"/@@", 0, Qt::CaseSensitive);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(u'/', start + 1);
    if (end < 0)
        return {};
    return text.mid(start, end - start);
}

QString StripAuthToken(const QString& text)
{
    // A segment also ends where the path does inside a longer text (an error message, a path
    // followed by its data URL).
    const auto endsSegment = [](QChar c) { return c == u'/' || c == u'|' || c == u'"' || c.isSpace(); };
    QString out = text;
    for (qsizetype start = out.indexOf(u"/@@"); start >= 0; start = out.indexOf(u"/@@", start)) {
        qsizetype end = start + 3;
        while (end < out.size() && !endsSegment(out[end]))
            ++end;
        out.remove(start, end - start);
    }
    return out;
}

QString GetFileName(const QString& path)
{
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

QString ReopenPath(const ImageWindowApi& window)
{
    const QString server = window.serverName();
    if (server.isEmpty())
        return window.imagePath();
    return window.tag().isEmpty() ? QStringLiteral("//") + server + window.imagePath() : window.tag();
}

QString FilmStripText(const ImageWindowApi& window)
{
    const QString caption = window.caption();
    return caption.isEmpty() ? GetFileName(window.imagePath()) : caption;
}

void RebuildFilmStrip(MainFrameApi& frame)
{
    FilmStripApi& strip = frame.filmStrip();
    strip.clear();
    for (ImageWindowApi* window : frame.imageWindows()) {
        if (window->isUnloading())
            continue;
        FilmStripItemApi* item = strip.addNewItem(window->thumbnail(false));
        if (!item)
            continue;
        item->setDescriptionText(FilmStripText(*window));
        item->setTag(window);
        window->setFilmStripItem(item);
    }
}

} // namespace shell
