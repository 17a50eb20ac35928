/*
 * Checks the shell's helper functions one group at a time: file names, addresses, paths, folders,
 * registry reads, modal windows and program data. The text helpers run on tables of inputs and
 * expected results. Tests that touch folders or the registry first create a temporary environment
 * and build their state in steps, checking the fallback before the data that replaces it exists.
 * Tests with widgets call settingstest::app() first, because Qt needs an application object before
 * any widget.
 */
#include "shell/WindowsHelpers.h"

#include <memory>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

TEST(WindowsHelpers, IsValidFileName)
{
    // Reserved device names are refused in either case but only as the whole name: "Nul" fails
    // while "con.txt" passes. LPT3 is reserved here and LPT4 is not. A name may have 255
    // characters but not 256, and an empty name counts as valid.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("aux"), false},       {QStringLiteral("LPT3"), false},     {QStringLiteral("LPT4"), true},
        {QStringLiteral("con.txt"), true},    {QString(), true},                   {QStringLiteral("a?.kvd"), false},
        {QString(256, u'x'), false},          {QString(255, u'x'), true},          {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},      {QStringLiteral("c:"), false},       {QStringLiteral("Nul"), false},
        {QStringLiteral("slide 1.kvd"), true}, {QStringLiteral("a|b"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name.toStdString();
}

TEST(WindowsHelpers, WhatShellOpenOpens)
{
    // Spaces are percent-encoded in every kind of address. A path without a scheme becomes a file
    // address, and the "C:" of a drive must not be taken for a scheme.
    const struct {
        const char* text;
        const char* scheme;
        const char* shown; // the address as the desktop gets it
    } cases[] = {
        {"mailto:viewer@example.org?subject=Velmora Lucivue v. 10.02", "mailto",
         "mailto:viewer@example.org?subject=Velmora%20Lucivue%20v.%2010.02"},
        {"mailto:?subject=a b", "mailto", "mailto:?subject=a%20b"},
        {"http://127.0.0.1:81/slides/a b.tif", "http", "http://127.0.0.1:81/slides/a%20b.tif"},
        {"/data/my slide.tif", "file", "file:///data/my%20slide.tif"},
        {"C:/slides/a.tif", "file", nullptr},
    };
    for (const auto& c : cases) {
        const QUrl url = ShellUrl(QString::fromUtf8(c.text));
        EXPECT_EQ(url.scheme().toStdString(), c.scheme) << c.text;
        // A null expected address limits the case to its scheme, as for the drive path.
        if (c.shown)
            EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.shown) << c.text;
    }
}

TEST(WindowsHelpers, PathParts)
{
    // The folder keeps its closing separator, so a file name can be appended directly, and a file
    // in the root gives the root itself. Both kinds of slash work.
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("C:\\dir\\file.ext")), QStringLiteral("C:\\dir\\"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("C:\\file.ext")), QStringLiteral("C:\\"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("/data/slides/a.kvd")), QStringLiteral("/data/slides/"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("/a.kvd")), QStringLiteral("/"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("/data/a.kvd") + QChar(u'\0') + QStringLiteral("junk")),
              QStringLiteral("/data/"));

    EXPECT_EQ(TrimAtNull(QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("def")), QStringLiteral("abc"));
    EXPECT_EQ(TrimAtNull(QStringLiteral("abc")), QStringLiteral("abc"));

    // TakeLeadingPart() changes its argument: it returns the text up to and including the first
    // separator and leaves the rest, so repeated calls walk down a path. "C:\a\b\" gives "C:\" and
    // then "a\", with "b\" left over.
    QString text = QStringLiteral("C:\\a\\b\\");
    EXPECT_EQ(TakeLeadingPart(text, u'\\'), QStringLiteral("C:\\"));
    EXPECT_EQ(text, QStringLiteral("a\\b\\"));
    EXPECT_EQ(TakeLeadingPart(text, u'\\'), QStringLiteral("a\\"));
    EXPECT_EQ(text, QStringLiteral("b\\"));
}

TEST(WindowsHelpers, CreateFolderPath)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const QString root = QString::fromStdString(env.root().string());
    // The result counts all levels of the path, not just the new ones, so the depth of the
    // temporary root is added. With a root of two levels, "/a/b/c" below it gives 5.
    const int rootLevels = static_cast<int>(root.split(u'/', Qt::SkipEmptyParts).size());
    EXPECT_EQ(CreateFolderPath(root + QStringLiteral("/a/b/c")), rootLevels + 3);
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b/c")).exists());
    // Existing levels and a trailing separator are fine.
    EXPECT_EQ(CreateFolderPath(root + QStringLiteral("/a/b/d/")), rootLevels + 3);
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b/d")).exists());
    // An empty path has no levels, so the count is 0.
    EXPECT_EQ(CreateFolderPath(QString()), 0);
}

TEST(WindowsHelpers, UiPluginFolderBesideTheProgramElseInTheInstall)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const QString root = QString::fromStdString(env.root().string());
    const QString program = root + QStringLiteral("/tree/bin/Lucivue");
    // Only the program's folder exists at first, which forces the fallback. Creating Plugins
    // before the first check would hide it.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/tree/bin")));
    // No folder beside the program: the install's.
    EXPECT_EQ(UiPluginFolder(program), QDir(GetInstallPath()).filePath(QStringLiteral("Plugins")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/tree/Plugins")));
    // The folder is looked for next to "bin", one level above the program file, and then wins over
    // the install's.
    EXPECT_EQ(UiPluginFolder(program), root + QStringLiteral("/tree/Plugins"));
}

TEST(WindowsHelpers, RegistryReads)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    using platform::RegRoot;
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    // The key has not been written yet. Reading through the invalid handle is allowed and gives an
    // empty string or 0, so callers see the same as for a missing value.
    const RegKey missing = RegOpenKeyRead(RegRoot::CurrentUser, QString::fromLatin1(key));
    EXPECT_FALSE(missing.valid);
    EXPECT_EQ(RegQueryString(missing, QStringLiteral("ProxyServer")), QString());
    EXPECT_EQ(RegQueryDword(missing, QStringLiteral("ProxyEnable")), 0u);

    ASSERT_TRUE(platform::Registry::setDWord(RegRoot::CurrentUser, key, "ProxyEnable", 1));
    ASSERT_TRUE(platform::Registry::setString(RegRoot::CurrentUser, key, "ProxyServer", "http=h:81;https=s:443"));
    // One value serves both conversions. As a number its first four bytes are read lowest first: 2
    // + 1 * 256 = 0x0102, and the 7 is ignored. As text it ends at the first 0 byte, leaving the
    // characters 2 and 1.
    ASSERT_TRUE(platform::Registry::setBinary(RegRoot::CurrentUser, key, "Blob", {2, 1, 0, 0, 7}));
    const RegKey open = RegOpenKeyRead(RegRoot::CurrentUser, QString::fromLatin1(key));
    ASSERT_TRUE(open.valid);
    // The value was written as "ProxyEnable", so names are found regardless of case.
    EXPECT_EQ(RegQueryDword(open, QStringLiteral("proxyenable")), 1u);
    EXPECT_EQ(RegQueryString(open, QStringLiteral("ProxyServer")), QStringLiteral("http=h:81;https=s:443"));
    EXPECT_EQ(RegQueryDword(open, QStringLiteral("Blob")), 0x0102u);
    EXPECT_EQ(RegQueryString(open, QStringLiteral("Blob")), QString(QChar(2)) + QChar(1));
    EXPECT_EQ(RegQueryString(open, QStringLiteral("Missing")), QString());

    ASSERT_TRUE(platform::Registry::setString(RegRoot::LocalMachine,
                                              "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\",
                                              "InstallPath", "/opt/velmora"));
    EXPECT_EQ(GetInstallPath(), QStringLiteral("/opt/velmora"));
}

TEST(WindowsHelpers, FindModalDialogProc)
{
    settingstest::app();
    QWidget mainWindow;
    QWidget child(&mainWindow); // an image window inside the frame
    struct Case {
        const char* kind; // "box", "dialog" or "window"
        QWidget* owner;
        const char* caption;
        bool blocks;
    };
    // Ownership alone does not decide: a dialog of the frame blocks as "Options" but not as "Image
    // Quality", and "Options" without an owner does not block either.
    const Case cases[] = {
        {"box", &mainWindow, "Lucivue", true},
        {"box", &child, "Lucivue", true},     // a box over an image window is the frame's
        {"box", nullptr, "Lucivue", false},
        {"dialog", &mainWindow, "Options", true},
        {"window", &mainWindow, "Image Resolution", true},
        {"dialog", nullptr, "Options", false},
        // The frame's own tool windows hold nothing back unless their captions are listed.
        {"dialog", &mainWindow, "Image Fusion Adjustments", false},
        {"dialog", &mainWindow, "Image Quality", false},
        {"window", &mainWindow, "Annotations", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.caption + (c.owner ? " owned" : ""));
        // Declared inside the loop, so each window is destroyed before the owner it is a child of,
        // and the owner never deletes it a second time.
        std::unique_ptr<QWidget> window;
        if (QLatin1String(c.kind) == QLatin1String("box"))
            window = std::make_unique<QMessageBox>(c.owner);
        else if (QLatin1String(c.kind) == QLatin1String("dialog"))
            window = std::make_unique<QDialog>(c.owner);
        else
            window = std::make_unique<QWidget>(c.owner, Qt::Window);
        window->setWindowTitle(QString::fromLatin1(c.caption));
        bool found = false;
        // The return value means "go on looking": it is false, with found set, once a window that
        // holds the frame back turns up, and true otherwise.
        EXPECT_EQ(FindModalDialogProc(window.get(), &mainWindow, found), !c.blocks);
        EXPECT_EQ(found, c.blocks);
    }

    // The open-image file dialog is cancelled whatever owns it, the frame included.
    for (QWidget* owner : {static_cast<QWidget*>(nullptr), &mainWindow}) {
        QFileDialog openImage(owner, QStringLiteral("Open Image"));
        // Keeps the dialog a Qt widget on every platform, so that it can be shown and rejected
        // without the system's own file dialog.
        openImage.setOption(QFileDialog::DontUseNativeDialog, true);
        openImage.show();
        bool rejected = false;
        QObject::connect(&openImage, &QDialog::rejected, [&] { rejected = true; });
        bool found = false;
        EXPECT_FALSE(FindModalDialogProc(&openImage, &mainWindow, found));
        EXPECT_TRUE(found);
        // Lets a rejection that was only queued arrive before the flag is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(rejected);
    }
}

TEST(WindowsHelpers, ProgramAndWindows)
{
    settingstest::app();
    EXPECT_TRUE(GetExePath().endsWith(QLatin1String("lucivue_shell_tests")));
    QCoreApplication::setApplicationVersion(QStringLiteral("10.2"));
    EXPECT_EQ(GetFileVersion(GetExePath()), QStringLiteral("10.2.0.0"));
    EXPECT_EQ(GetFileVersion(QStringLiteral("/etc/hostname")), QString());
    // Clears the process-wide version so that it does not reach tests that run later.
    QCoreApplication::setApplicationVersion(QString());

    QWidget window;
    EXPECT_TRUE(SetWindowTransparency(&window, true, 51));
    // The level runs from 0 to 255, so 51 means 51 / 255 = 0.2. The tolerance leaves room for
    // rounding.
    EXPECT_NEAR(window.windowOpacity(), 0.2, 0.01);
    // With transparency switched off the level is ignored and the window becomes fully opaque.
    EXPECT_TRUE(SetWindowTransparency(&window, false, 51));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
}

} // namespace
