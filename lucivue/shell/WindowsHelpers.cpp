#include "shell/WindowsHelpers.h"

#include <algorithm>
#include <system_error>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace fs = std::filesystem;

namespace shell {

QString GetFileVersion(const QString& file)
{
    if (file.isEmpty() || QFileInfo(file).canonicalFilePath() != QFileInfo(GetExePath()).canonicalFilePath())
        return QString();
    QStringList parts = QCoreApplication::applicationVersion().split(u'.', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.mid(0, 4).join(u'.');
}

QUrl ShellUrl(const QString& fileOrUrl)
{
    // A scheme of two letters or more ("C:" is a drive); the rest may hold blanks, as a mail
    // subject does, which the tolerant parse encodes.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(fileOrUrl).hasMatch()) {
        const QUrl url(fileOrUrl, QUrl::TolerantMode);
        if (url.isValid())
            return url;
    }
    return QUrl::fromLocalFile(fileOrUrl);
}

bool ShellOpen(const QString& fileOrUrl, const std::function<void(const QString&)>& report)
{
    if (QDesktopServices::openUrl(ShellUrl(fileOrUrl)))
        return true;
    if (report)
        report(QStringLiteral("Launch File Error: cannot open \"%1\"").arg(fileOrUrl));
    return false;
}

void ShellRun(const QString& verb, const QString& file, const QString&, const QString&, int32_t)
{
    if (verb.compare(QLatin1String("open"), Qt::CaseInsensitive) == 0)
        QDesktopServices::openUrl(ShellUrl(file));
}

bool IsValidFileName(const QString& name)
{
    if (name.size() >= 256)
        return false;
    for (const QChar c : name) {
        if (QStringView(u"*?<>\"/\\|:").contains(c))
            return false;
    }
    static const char* const devices[] = {"CON",  "AUX",  "COM1", "COM2", "COM3", "COM4",
                                          "LPT1", "LPT2", "LPT3", "PRN",  "NUL"};
    for (const char* device : devices) {
        if (name.compare(QLatin1String(device), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QString GetFolderOfPath(const QString& path)
{
    const QString trimmed = TrimAtNull(path);
    const qsizetype sep = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    const QChar separator = (trimmed.contains(u'\\') && !trimmed.contains(u'/')) ? QChar(u'\\') : QChar(u'/');
    QString folder;
    if (sep >= 0) {
        folder = trimmed.left(sep);
        // A root keeps its separator: "/" and "C:\".
        if (folder.isEmpty() || (folder.size() == 2 && folder[1] == u':'))
            folder = trimmed.left(sep + 1);
    } else if (trimmed.size() >= 2 && trimmed[1] == u':') {
        folder = trimmed.left(2);
    }
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += separator;
    return folder;
}

QString TrimAtNull(const QString& text)
{
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    return zero < 0 ? text : text.left(zero);
}

RegKey RegOpenKeyRead(platform::RegRoot root, const QString& subKey)
{
    RegKey key;
    key.root = root;
    key.path = subKey.toStdString();
    key.valid = platform::Registry::keyExists(root, key.path);
    return key;
}

QString RegQueryString(const RegKey& key, const QString& name)
{
    if (!key.valid)
        return QString();
    const auto value = platform::Registry::getValue(key.root, key.path, name.toStdString());
    if (!value)
        return QString();
    switch (value->type) {
    case platform::RegType::String:
        return TrimAtNull(QString::fromStdString(value->text));
    case platform::RegType::DWord:
        return QString::number(value->dword);
    case platform::RegType::Binary: {
        QByteArray bytes(reinterpret_cast<const char*>(value->binary.data()), static_cast<qsizetype>(value->binary.size()));
        if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
            bytes.truncate(zero);
        return QString::fromLatin1(bytes);
    }
    }
    return QString();
}

uint32_t RegQueryDword(const RegKey& key, const QString& name)
{
    if (!key.valid)
        return 0;
    const auto value = platform::Registry::getValue(key.root, key.path, name.toStdString());
    if (!value)
        return 0;
    switch (value->type) {
    case platform::RegType::DWord:
        return value->dword;
    case platform::RegType::Binary: {
        uint32_t v = 0;
        for (size_t i = 0; i < 4 && i < value->binary.size(); ++i)
            v |= uint32_t(value->binary[i]) << (8 * i);
        return v;
    }
    case platform::RegType::String:
        return QString::fromStdString(value->text).trimmed().toUInt();
    }
    return 0;
}

int32_t CreateFolderPath(const QString& input)
{
    QString path = QDir::fromNativeSeparators(input);
    if (path.isEmpty())
        return 0;
    if (!path.endsWith(u'/'))
        path += u'/';
    QString prefix;
    if (path.startsWith(u'/'))
        prefix = TakeLeadingPart(path, u'/');
    int32_t levels = 0;
    QString built = prefix;
    while (!path.isEmpty()) {
        built += TakeLeadingPart(path, u'/');
        ++levels;
        // Errors (a level that exists, no right to create) are not examined: the caller only
        // needs to know the path was tried.
        QDir().mkdir(built);
    }
    return levels;
}

QString TakeLeadingPart(QString& text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0) {
        QString all = text;
        text.clear();
        return all;
    }
    const QString lead = text.left(at + 1);
    text.remove(0, at + 1);
    return lead;
}

namespace {

// The platform's standard dialogs: message and input boxes and the common dialogs. The
// program's own windows, dialogs or not, count only by their captions.
bool isStandardDialog(const QWidget* window)
{
    for (const char* kind : {"QMessageBox", "QFileDialog", "QInputDialog", "QColorDialog", "QFontDialog",
                             "QProgressDialog", "QErrorMessage"}) {
        if (window->inherits(kind))
            return true;
    }
    return false;
}

} // namespace

bool FindModalDialogProc(QWidget* window, QWidget* mainWindow, bool& found)
{
    if (!window)
        return true;
    const bool standard = isStandardDialog(window);
    const QString caption = window->windowTitle();
    // The file dialog is cancelled whoever owns it, so the command line can open its image.
    if (standard && caption == QLatin1String("Open Image")) {
        found = true;
        QMetaObject::invokeMethod(window, "reject", Qt::QueuedConnection);
        return false;
    }
    static const char* const blocking[] = {"Options",          "GoTo",
                                           "Login Required",   "Image Adjustments",
                                           "Image Resolution", "Select an Algorithm",
                                           "Image Information"};
    // A box raised over one of the frame's image windows belongs to the frame too.
    const QWidget* owner = window->parentWidget();
    const bool ownedByMain = mainWindow && owner && owner->window() == mainWindow;
    bool captionBlocks = false;
    for (const char* c : blocking)
        captionBlocks = captionBlocks || caption == QLatin1String(c);
    if (ownedByMain && (standard || captionBlocks)) {
        found = true;
        return false;
    }
    return true;
}

bool FindModalDialog(QWidget* mainWindow)
{
    bool found = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == mainWindow)
            continue;
        if (!FindModalDialogProc(window, mainWindow, found))
            break;
    }
    return found;
}

QString GetExePath()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? QCoreApplication::applicationFilePath() : QString::fromStdString(program.string());
}

int GetTextWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

bool SetWindowTransparency(QWidget* window, bool on, int alpha)
{
    if (window)
        window->setWindowOpacity(on ? std::clamp(alpha, 0, 255) / 255.0 : 1.0);
    return true;
}

QString GetDesktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString GetInstallPath()
{
    return QString::fromStdString(platform::Registry::installPath());
}

QString UiPluginFolder(const QString& exePath)
{
    const QDir beside(QFileInfo(exePath).absolutePath() + QStringLiteral("/../Plugins"));
    if (!exePath.isEmpty() && beside.exists())
        return QDir::cleanPath(beside.absolutePath());
    return QDir(GetInstallPath()).filePath(QStringLiteral("Plugins"));
}

} // namespace shell
