/*
 * Adds paths with AddToRecentFiles and checks the outcome twice: as raw values of the "Recent
 * Files" section, and as the captions, tags and QAction states that the menu functions build from
 * it. The fixture offers two views of the section, one in storage order and one by key number, so
 * that a difference between the two would show. Tests that create QAction objects call
 * settingstest::app() first. The plain TEST cases cover the title functions, which work on path
 * text alone and need no settings.
 */
#include "shell/RecentFiles.h"

#include <memory>
#include <vector>

#include <QAction>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

class RecentFilesTest : public fixture::TempEnvTest {
protected:
    // Drops the keys and keeps the order in which ReadSection returns the entries.
    QStringList stored() const
    {
        QStringList values;
        for (const auto& [key, value] : settings.ReadSection(QStringLiteral("Recent Files")))
            values.append(value);
        return values;
    }
    // Key numbers start at 1, which is the newest entry.
    QString file(int n) const
    {
        return settings.ReadSetting(QStringLiteral("Recent Files"), QStringLiteral("File") + QString::number(n));
    }

    Settings settings;
};

TEST_F(RecentFilesTest, AMatchMovesToTheTop)
{
    // Added oldest first: each new path goes in front, so the list reads 1 to 6 afterwards.
    for (const char* path : {"/s/6.kvd", "/s/5.kvd", "/s/4.kvd", "/s/3.kvd", "/s/2.kvd", "/s/1.kvd"})
        AddToRecentFiles(settings, QString::fromLatin1(path));
    EXPECT_EQ(stored(), QStringList({"/s/1.kvd", "/s/2.kvd", "/s/3.kvd", "/s/4.kvd", "/s/5.kvd", "/s/6.kvd"}));
    // The fourth entry again, in other letter case.
    AddToRecentFiles(settings, QStringLiteral("/S/4.KVD"));
    // The new spelling replaces the old one at the top. Entries 1 to 3 move down one place; 5 and
    // 6 keep theirs.
    EXPECT_EQ(stored(), QStringList({"/S/4.KVD", "/s/1.kvd", "/s/2.kvd", "/s/3.kvd", "/s/5.kvd", "/s/6.kvd"}));
    // Keys and creation order agree.
    EXPECT_EQ(file(1), QStringLiteral("/S/4.KVD"));
    // The former third entry now answers to File4, so the values are renumbered along with the
    // move.
    EXPECT_EQ(file(4), QStringLiteral("/s/3.kvd"));
    EXPECT_EQ(file(6), QStringLiteral("/s/6.kvd"));
}

TEST_F(RecentFilesTest, AccessTokensAreNeitherStoredNorShown)
{
    AddToRecentFiles(settings, QStringLiteral("//host:86/@@SECRET/slides/a.kvd"));
    AddToRecentFiles(settings, QStringLiteral("/s/1.kvd"));
    // The same slide reached again through another token is the same entry.
    AddToRecentFiles(settings, QStringLiteral("//host:86/@@OTHER/slides/a.kvd"));
    // The @@ segment is dropped before storing and comparing, so the third call moves the first
    // entry up instead of adding a second one.
    EXPECT_EQ(stored(), QStringList({"//host:86/slides/a.kvd", "/s/1.kvd"}));
}

TEST_F(RecentFilesTest, TheStoreKeepsTenAndTheMenuOffersNine)
{
    settingstest::app();
    // One more than the store keeps: slide1, the oldest, falls off the end and slide2 becomes the
    // last.
    for (int i = 1; i <= 11; ++i)
        AddToRecentFiles(settings, QStringLiteral("/slides/slide%1.kvd").arg(i));
    const QStringList values = stored();
    ASSERT_EQ(values.size(), 10);
    EXPECT_EQ(values.front(), QStringLiteral("/slides/slide11.kvd"));
    EXPECT_EQ(values.back(), QStringLiteral("/slides/slide2.kvd"));

    // The tenth entry, slide2, stays stored but gets no menu place, so the ninth item is slide3.
    const QList<RecentFileItem> items = RecentFilesMenuItems(settings);
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0].caption, QStringLiteral("1: slide11.kvd"));
    EXPECT_EQ(items[8].caption, QStringLiteral("9: slide3.kvd"));
    // The caption is for reading; the tag keeps the full path.
    EXPECT_EQ(items[8].tag, QStringLiteral("/slides/slide3.kvd"));

    // Owns the actions until the test ends; the menu list holds plain pointers to them.
    std::vector<std::unique_ptr<QAction>> owned;
    QList<QAction*> menu;
    for (int i = 0; i < 9; ++i) {
        owned.push_back(std::make_unique<QAction>());
        menu.append(owned.back().get());
    }
    UpdateRecentFilesMenu(settings, menu);
    for (QAction* item : menu)
        EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(menu[1]->text(), QStringLiteral("2: slide10.kvd"));
    EXPECT_EQ(menu[1]->data().toString(), QStringLiteral("/slides/slide10.kvd"));
}

TEST_F(RecentFilesTest, MenuWithFewOrNoFiles)
{
    settingstest::app();
    std::vector<std::unique_ptr<QAction>> owned;
    QList<QAction*> menu;
    for (int i = 0; i < 9; ++i) {
        owned.push_back(std::make_unique<QAction>());
        menu.append(owned.back().get());
    }
    // A new QAction is visible, so with nothing stored the update has to hide each one.
    UpdateRecentFilesMenu(settings, menu);
    for (QAction* item : menu)
        EXPECT_FALSE(item->isVisible());

    AddToRecentFiles(settings, QStringLiteral("//server:8080/slides/R&D.kvd"));
    UpdateRecentFilesMenu(settings, menu);
    EXPECT_TRUE(menu[0]->isVisible());
    // Qt reads a single & in an action's text as a mnemonic mark, so it is doubled to appear as
    // R&D.
    EXPECT_EQ(menu[0]->text(), QStringLiteral("1: R&&D.kvd"));
    EXPECT_FALSE(menu[1]->isVisible());
}

TEST(RecentFiles, RecentFileTitle)
{
    // Backslash and slash both separate folders; a path that ends in one has an empty title.
    EXPECT_EQ(RecentFileTitle(QStringLiteral("C:\\slides\\a.kvd")), QStringLiteral("a.kvd"));
    EXPECT_EQ(RecentFileTitle(QStringLiteral("//host:80/lib/@@t/b.jp2")), QStringLiteral("b.jp2"));
    EXPECT_EQ(RecentFileTitle(QStringLiteral("plain.kvd")), QStringLiteral("plain.kvd"));
    EXPECT_EQ(RecentFileTitle(QStringLiteral("/folder/")), QString());
}

TEST(RecentFiles, SameNamesInDifferentFoldersTakeFoldersUntilTheyDiffer)
{
    // The first two also share the folder "case", so case/slide.tif would not tell them apart and
    // the year is added. "/slide.tif" has no folder to take, and the two b.jp2 paths differ just
    // in their token, so these stay bare.
    const QStringList paths{
        QStringLiteral("/data/2025/case/slide.tif"), QStringLiteral("/data/2026/case/slide.tif"),
        QStringLiteral("/data/other.tif"),           QStringLiteral("/slide.tif"),
        QStringLiteral("//host:80/lib/@@token/b.jp2"), QStringLiteral("//host:80/lib/@@other/b.jp2"),
    };
    const QStringList titles = RecentFileTitles(paths);
    EXPECT_EQ(titles, (QStringList{"2025/case/slide.tif", "2026/case/slide.tif", "other.tif", "slide.tif",
                                   "b.jp2", "b.jp2"}));
    // A server token never shows, even when the names then stay alike.
    for (const QString& title : titles)
        EXPECT_FALSE(title.contains(QStringLiteral("@@"))) << title.toStdString();
}

TEST_F(RecentFilesTest, MenuTellsSlidesOfOneNameApart)
{
    AddToRecentFiles(settings, QStringLiteral("/slides/a/slide.tif"));
    AddToRecentFiles(settings, QStringLiteral("/slides/b/slide.tif"));
    const QList<RecentFileItem> items = RecentFilesMenuItems(settings);
    ASSERT_EQ(items.size(), 2);
    // One folder is enough here, and the path added last comes first.
    EXPECT_EQ(items[0].caption, QStringLiteral("1: b/slide.tif"));
    EXPECT_EQ(items[1].caption, QStringLiteral("2: a/slide.tif"));
}

} // namespace
