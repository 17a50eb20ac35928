#include "pindral/control/ReadableError.h"

#include <cstring>

#include <QRegularExpression>

namespace pindral {

namespace {

// Server commands a user meets as a failed action: what the action was.
struct CommandAction {
    const char* command;
    const char* action;
};
constexpr CommandAction kCommandActions[] = {
    {"PUTANNOTATIONS", "saving annotations"},
    {"GETANNOTATIONS", "reading annotations"},
    {"PUTVIEWSETTINGS", "saving image adjustments"},
    {"GETVIEWSETTINGS", "reading image adjustments"},
    {"RUNALGORITHM", "running analyses on the server"},
    {"ALGORITHMSTATUS", "following analyses on the server"},
    {"DODBCALL", "database requests"},
    {"TITLE", "renaming images"},
    {"XINFO", "describing images"},
};

// "cKov: ", "dColorManage: ", "cPem: " ...: the names of the reporting objects.
QString withoutPrefixes(QString text)
{
    static const QRegularExpression prefix(QStringLiteral("^\\s*[cd][A-Z][A-Za-z0-9]*:\\s*"));
    for (;;) {
        const QRegularExpressionMatch match = prefix.match(text);
        if (!match.hasMatch())
            return text.trimmed();
        text.remove(0, match.capturedLength());
    }
}

// "error=0" says nothing; "error=2" becomes the system's words for 2, unless the text gives
// those words right behind it already.
QString withReadableErrorNumbers(QString text)
{
    static const QRegularExpression number(QStringLiteral(",?\\s*error=(-?\\d+)"));
    QRegularExpressionMatch match = number.match(text);
    while (match.hasMatch()) {
        const int value = match.captured(1).toInt();
        QString words = value == 0 ? QString() : QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(value));
        if (text.mid(match.capturedEnd()).startsWith(words))
            words.clear();
        text.replace(match.capturedStart(), match.capturedLength(), words);
        match = number.match(text, match.capturedStart() + words.size());
    }
    return text;
}

// A local reader's "File <path>(<entry>) open failed: <reason>": the error box names the path
// itself, so only the reason is left.
QString withoutLocalOpenHeading(const QString& text)
{
    static const QRegularExpression heading(QStringLiteral("^File .*\\(\\d+\\) open failed(?:[:;,]\\s*)?"));
    const QRegularExpressionMatch match = heading.match(text);
    if (!match.hasMatch())
        return text;
    return text.mid(match.capturedLength()).trimmed();
}

// libtiff's words for a file that is no TIFF at all.
QString withReadableLibraryWords(QString text)
{
    static const QRegularExpression magic(QStringLiteral("Not a TIFF(?: or MDI)? file, bad magic number[^;]*"));
    text.replace(magic, QStringLiteral("the file is neither a TIFF file nor another kind of slide this program reads"));
    static const QRegularExpression header(QStringLiteral("Cannot read TIFF header\\.?"));
    text.replace(header, QStringLiteral("the file is too short to be a slide"));
    // A directory that is not where the file says: a copy cut short or damaged.
    static const QRegularExpression directory(
        QStringLiteral("(?:Failed to read directory at offset \\d+|Can not read TIFF directory(?: count)?)\\.?"));
    text.replace(directory, QStringLiteral("the file is cut short or damaged: the layout of its images cannot be read"));
    return text;
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString unknownCommandReason(const QString& text)
{
    static const QRegularExpression unknown(QStringLiteral("Unknown command:\\s*([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = unknown.match(text);
    if (!match.hasMatch())
        return {};
    const QString command = match.captured(1).toUpper();
    for (const CommandAction& known : kCommandActions)
        if (command == QLatin1String(known.command))
            return QStringLiteral("The image server does not offer %1; it may be an older version.")
                .arg(QLatin1String(known.action));
    return QStringLiteral("The image server does not offer this function; it may be an older version.");
}

} // namespace

QString ReadableError(int code, const QString& message)
{
    const QString text = withoutPrefixes(message);
    if (const QString reason = unknownCommandReason(text); !reason.isEmpty())
        return reason;
    switch (code) {
    case 7: case 9: case 107: case 109: case 209:
        return QStringLiteral("The image server could not be reached.");
    case 11: case 111: case 211:
    case 12: case 112: case 212:
    case 17: case 117: case 217:
        return QStringLiteral("The image server did not answer in time, or it broke the connection.");
    case 13: case 113: case 213:
        return QStringLiteral("The image server sent a reply that could not be read.");
    case 121:
        return QStringLiteral("The image server asks for a login.");
    default:
        break;
    }
    const QString numbered = withReadableErrorNumbers(text);
    QString readable = withReadableLibraryWords(withoutLocalOpenHeading(numbered));
    // A reason cut out of a longer text starts a sentence of its own.
    if (readable != numbered)
        readable = capitalised(readable);
    // A trailing attempt counter, "(0)", is the transport's own.
    static const QRegularExpression counter(QStringLiteral("\\s*\\(\\d+\\)\\s*$"));
    readable.remove(counter);
    return readable.isEmpty() ? QStringLiteral("The reason is not known.") : readable;
}

} // namespace pindral
