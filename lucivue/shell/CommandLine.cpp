/*
 * Turns command text into actions on the shell: switches change its state, inline image set XML is
 * run, and what remains is opened as an image set file or an image. CommandTextFromArguments
 * builds such a text, quoting arguments that hold a blank or start with "<". ProcessCommandLine
 * stores the split pieces in the shared state, then works through them in order, so switches and
 * inline sets take effect before the file is opened. A quote anywhere in the text changes how its
 * pieces are read.
 */
#include "shell/CommandLine.h"

#include <algorithm>

#include "shell/ImageSet.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellServices.h"
#include "shell/ShellState.h"

namespace shell {

namespace {

// Blanks at both ends only (tabs and other white space stay).
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

void applySwitch(ShellContext& context, QChar letter)
{
    if (letter == u'L') {
        context.state.LoggingEnabled = true;
        context.frame.setStatusPanelText(4, QStringLiteral("LOGGING"));
    } else if (letter == u'T') {
        context.state.ShowTestingMenu = true;
    }
    // /M is read only at start; other letters do nothing.
}

} // namespace

// Splits at blanks outside quotes and leaves the quotes in the pieces: "a b" /L gives "a b", still
// quoted, and /L. An unclosed quote takes the rest of the text into its piece.
QStringList SplitCommandLine(const QString& text)
{
    QStringList pieces;
    bool inQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (c == u' ' && !inQuotes) {
            // Leading blanks and runs of blanks give no empty pieces.
            if (i > start)
                pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

void SplitCommandLine(ShellState& state, const QString& text)
{
    state.CommandArgs = SplitCommandLine(text);
}

QChar SwitchLetter(const QString& piece)
{
    if (piece.size() != 2 || piece.at(0) != u'/')
        return {};
    const QChar letter = piece.at(1).toUpper();
    if (letter == u'M' || letter == u'L' || letter == u'T')
        return letter;
    return {};
}

// Wider than SwitchLetter: a lone "/" or an unknown "/x" also counts, so it is skipped instead of
// becoming part of a path. "//" does not count.
bool IsSwitch(const QString& piece)
{
    if (piece == QLatin1String("/"))
        return true;
    return piece.size() == 2 && piece.at(0) == u'/' && piece.at(1) != u'/';
}

QString CommandTextFromArguments(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // An argument that carries its own quotes (a slide and its annotation file) keeps them.
        const bool quoted = argument.size() >= 2 && argument.startsWith(u'"') && argument.endsWith(u'"');
        if (!quoted && (argument.contains(u' ') || argument.startsWith(u'<')))
            parts.append(u'"' + argument + u'"');
        else
            parts.append(argument);
    }
    return parts.join(u' ');
}

QString PathExtension(const QString& path)
{
    // Only the name after the last separator is searched, so a dot in a folder name is no
    // extension: "a.b/slide" gives an empty one.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

void ProcessCommandLine(ShellContext& context, const QString& text)
{
    SplitCommandLine(context.state, text);
    // A copy: inline image sets run from here may split other command lines meanwhile.
    const QStringList pieces = context.state.CommandArgs;
    const bool quotedForm = text.contains(u'"');

    QString imagePath;
    QString annotationFile;
    for (const QString& piece : pieces) {
        if (IsSwitch(piece)) {
            applySwitch(context, SwitchLetter(piece));
            continue;
        }
        // Without quotes the pieces are joined again as one path, so C:\My Slides\a.tif needs
        // none. This puts a blank in front, which trimBlanks removes later, and shrinks a run of
        // blanks to one.
        if (!quotedForm) {
            imagePath += u' ' + piece;
            continue;
        }
        QString part = piece;
        if (part.startsWith(u'"'))
            part.remove(0, 1);
        if (part.endsWith(u'"'))
            part.chop(1);
        if (part.startsWith(u'<')) {
            ReportImageSetRunError(context, ParseImageSetXml(context, part, QString()));
            continue;
        }
        // The first part left is the image, the second its annotation file; further ones are
        // ignored.
        if (imagePath.isEmpty())
            imagePath = part;
        else if (annotationFile.isEmpty())
            annotationFile = part;
    }

    // A start without arguments hands over a lone NUL: that names no file (no path holds one),
    // so there is nothing to open and no failure to report.
    if (std::all_of(imagePath.begin(), imagePath.end(), [](QChar c) { return c == u' ' || c.isNull(); }))
        return;

    // Reached only with a file to open; a text of switches or inline sets alone has returned
    // above.
    context.frame.unloadRemoteAnalyze();

    if (PathExtension(imagePath).compare(u"wmx", Qt::CaseInsensitive) == 0) {
        const QString setPath = trimBlanks(imagePath);
        if (OpenImageSetFileForUser(context, setPath) && !imagePath.contains(u"Temp", Qt::CaseSensitive))
            context.frame.addToRecentFiles(setPath);
        return;
    }

    OpenImageRequest request;
    request.imagePath = trimBlanks(imagePath);
    request.annotationFile = trimBlanks(annotationFile);
    request.centerX = -1;
    request.centerY = -1;
    request.zoom = -1;
    request.focus = 0;
    request.windowState = 2;
    request.transform = 0;
    request.noInfo = false;
    if (ImageWindowApi* window = context.opener.OpenImageWindow(request))
        context.frame.addToRecentFiles(ReopenPath(*window));
}

} // namespace shell
