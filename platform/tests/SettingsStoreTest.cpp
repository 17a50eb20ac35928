/*
 * Checks that a settings store returns what was saved, falls back to the caller's default
 * otherwise, and reports damage without destroying the file. Each test opens stores by application
 * name inside a temporary environment; stores whose names differ just in case share one file.
 * Reads yield the default for missing and for unreadable data alike, so the tests also look at
 * errorText, which stays empty when something is merely absent.
 */
#include "platform/SettingsStore.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::SettingsStore;
using KeyValues = std::vector<SettingsStore::KeyValue>;

namespace {

class SettingsStoreTest : public fixture::TempEnvTest {};

TEST_F(SettingsStoreTest, MissingKeysSectionsAndFilesGiveTheDefault)
{
    // No file exists for this application yet, and opening the store and reading from it must work
    // all the same.
    SettingsStore store("Lucivue");
    EXPECT_EQ(store.getSetting("General", "ShowAxes", "True"), "True");
    EXPECT_EQ(store.getSetting("General", "ShowAxes"), "");
    EXPECT_TRUE(store.getAllSettings("Recent Files").empty());
    EXPECT_TRUE(store.errorText().empty());
    // From here on the file and the General section exist, so the next two reads cover a missing
    // key in a present section and a missing section in a present file.
    ASSERT_TRUE(store.saveSetting("General", "Other", "1"));
    EXPECT_EQ(store.getSetting("General", "ShowAxes", "False"), "False");
    EXPECT_EQ(store.getSetting("Tracking", "Granule", "5"), "5");
}

TEST_F(SettingsStoreTest, NamesMeetWhateverTheirCase)
{
    SettingsStore store("Lucivue");
    ASSERT_TRUE(store.saveSetting("MailSnapshot", "MailSnapshotWindowTop", "1200"));
    ASSERT_TRUE(store.saveSetting("3dRevisit", "ImageServerPort", "80"));
    EXPECT_EQ(store.getSetting("mailsnapshot", "MailSnapShotWindowTop", "0"), "1200");
    EXPECT_EQ(store.getSetting("3DREVISIT", "ImageserverPort", "0"), "80");
    ASSERT_TRUE(store.saveSetting("Extract", "LastName", "x"));
    EXPECT_TRUE(store.deleteSetting("extract", "lastname"));
    EXPECT_EQ(store.getSetting("Extract", "LastName", "gone"), "gone");

    // The application name is compared without regard to case as well.
    SettingsStore other("LUCIVUE");
    EXPECT_EQ(other.getSetting("MailSnapshot", "MailSnapshotWindowTop"), "1200");
    // Equal paths show that the two stores meet in one file, not that the value was copied.
    EXPECT_EQ(other.filePath(), store.filePath());
}

TEST_F(SettingsStoreTest, SectionsListKeysInCreationOrderWithFirstSpelling)
{
    SettingsStore store("Lucivue");
    for (const char* key : {"File1", "File2", "File3"})
        ASSERT_TRUE(store.saveSetting("Recent Files", key, std::string("/slides/") + key));
    ASSERT_TRUE(store.saveSetting("recent files", "FILE1", "/slides/new"));
    // Saving "FILE1" changed the text but neither the position nor the spelling of the first
    // entry.
    EXPECT_EQ(store.getAllSettings("RECENT FILES"),
              (KeyValues{{"File1", "/slides/new"}, {"File2", "/slides/File2"}, {"File3", "/slides/File3"}}));
    EXPECT_TRUE(store.deleteSetting("Recent Files", "File2"));
    EXPECT_EQ(store.getAllSettings("Recent Files"), (KeyValues{{"File1", "/slides/new"}, {"File3", "/slides/File3"}}));
}

TEST_F(SettingsStoreTest, DeleteKeyAndSection)
{
    SettingsStore store("Lucivue");
    ASSERT_TRUE(store.saveSetting("Plot1", "WindowLeft", "10"));
    ASSERT_TRUE(store.saveSetting("Plot1", "WindowTop", "20"));
    ASSERT_TRUE(store.saveSetting("Plot2", "WindowLeft", "30"));
    EXPECT_FALSE(store.deleteSetting("Plot1", "Missing"));
    EXPECT_FALSE(store.deleteSetting("Missing", "WindowLeft"));
    // Deleting something that is not there returns false but is not an error.
    EXPECT_TRUE(store.errorText().empty());
    EXPECT_TRUE(store.deleteSection("plot1"));
    EXPECT_FALSE(store.deleteSection("Plot1"));
    EXPECT_TRUE(store.getAllSettings("Plot1").empty());
    EXPECT_EQ(store.getSetting("Plot1", "WindowTop", "none"), "none");
    // The same key name in the neighbouring section must survive the deletion of Plot1.
    EXPECT_EQ(store.getSetting("Plot2", "WindowLeft"), "30");
}

TEST_F(SettingsStoreTest, TextsOfAnyLengthAndContentRoundTrip)
{
    SettingsStore store("Lucivue");
    // Each text tries something a line-based file could spoil: great length, outer spaces,
    // separator and comment characters, line breaks, a percent sign, a prefix that looks like
    // typed data, and backslashes.
    const std::string texts[] = {
        std::string(10 * 1024, 'q'),
        "  padded  ",
        "a=b;c#d[e]",
        "two\nlines\r\n",
        "50% off",
        "hex:00,01",
        "C:\\Slides\\case 1.svs",
        "",
    };
    int i = 0;
    for (const std::string& t : texts)
        ASSERT_TRUE(store.saveSetting("Texts", "Key" + std::to_string(i++), t));
    // Starts again at Key0 so that reading pairs the keys with the texts in the order they were
    // saved.
    i = 0;
    for (const std::string& t : texts)
        EXPECT_EQ(store.getSetting("Texts", "Key" + std::to_string(i++), "default"), t);
}

TEST_F(SettingsStoreTest, TwoStoresOnOneFileKeepBothWrites)
{
    // Two instances started side by side share the store; each key holds what was written last.
    SettingsStore first("Lucivue");
    SettingsStore second("Lucivue");
    ASSERT_TRUE(first.saveSetting("General", "MainLeft", "1000"));
    ASSERT_TRUE(second.saveSetting("General", "MainTop", "2000"));
    ASSERT_TRUE(first.saveSetting("General", "MainTop", "3000"));
    // first wrote MainLeft before second added MainTop, then wrote MainTop itself. Saving from a
    // copy made at its first write would be harmless here, but second must see 3000 in place of
    // its own 2000, so reads cannot rely on what an instance remembers.
    EXPECT_EQ(second.getAllSettings("General"), (KeyValues{{"MainLeft", "1000"}, {"MainTop", "3000"}}));
}

TEST_F(SettingsStoreTest, ApplicationsHaveTheirOwnOwnerOnlyFilesInsideTheUserFolder)
{
    SettingsStore main("Lucivue");
    SettingsStore other("Other App");
    // A name with ".." and slashes has to become a plain name below the user folder and must not
    // act as a path.
    SettingsStore hostile("../../escape/x");
    ASSERT_TRUE(main.saveSetting("S", "k", "main"));
    ASSERT_TRUE(other.saveSetting("S", "k", "other"));
    ASSERT_TRUE(hostile.saveSetting("S", "k", "hostile"));
    // Read after the three saves, so stores that shared a file would show the text saved last.
    EXPECT_EQ(main.getSetting("S", "k"), "main");
    EXPECT_EQ(other.getSetting("S", "k"), "other");
    EXPECT_EQ(hostile.getSetting("S", "k"), "hostile");
    for (const SettingsStore* s : {&main, &other, &hostile}) {
        const auto file = s->filePath();
        // Paths compare by their text, so the file must lie exactly one folder below the user
        // folder; a ".." left in the path would not match.
        EXPECT_EQ(file.parent_path().parent_path(), env.userDir()) << file;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(SettingsStoreTest, DamagedFileGivesDefaultsAndIsNotOverwritten)
{
    SettingsStore store("Lucivue");
    ASSERT_TRUE(fixture::writeFile(store.filePath(), "[General]\nShowAxes=True\nbroken line\n"));
    // ShowAxes stands before the broken line and could be read, but a damaged file is refused as a
    // whole, so the default comes back and not "True".
    EXPECT_EQ(store.getSetting("General", "ShowAxes", "dflt"), "dflt");
    EXPECT_FALSE(store.errorText().empty());
    // Saving over a file that could not be read would lose the rest of its content, so the save is
    // refused.
    EXPECT_FALSE(store.saveSetting("General", "ShowAxes", "False"));
    EXPECT_NE(store.errorText().find("line 3"), std::string::npos) << store.errorText();
    EXPECT_EQ(fixture::readFile(store.filePath()), "[General]\nShowAxes=True\nbroken line\n");
}

} // namespace
