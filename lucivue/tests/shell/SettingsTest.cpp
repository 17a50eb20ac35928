/*
 * Writes settings through Settings and reads them back, as plain text and through the typed
 * functions. The text form is the common ground: integers, dates and singles are turned into text
 * on writing and parsed on reading, so several tests look at the stored text as well as the typed
 * value. Typed reads return a result with an hr and a value, and the value is checked where the
 * read is expected to succeed. The other tests cover name matching, order, file permissions and
 * two instances on the same store.
 */
#include "shell/Settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

class SettingsTest : public fixture::TempEnvTest {
protected:
    Settings settings;
};

TEST_F(SettingsTest, NamesMeetWithoutRegardToCase)
{
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("MailSnapshot"), QStringLiteral("MailSnapshotWindowTop"),
                                      QStringLiteral("1200")));
    // Section and key are both spelled differently from the write above.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("mailsnapshot"), QStringLiteral("MailSnapShotWindowTop")),
              QStringLiteral("1200"));
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("QuenmarPort"), QStringLiteral("82")));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("Quenmarport")), QStringLiteral("82"));
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("Extract"), QStringLiteral("AppName0"), QStringLiteral("viewer")));
    EXPECT_TRUE(settings.RemoveSetting(QStringLiteral("extract"), QStringLiteral("appname0")));
    // The third argument comes back when the key is absent, which shows that the removal under
    // other spelling took effect.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Extract"), QStringLiteral("AppName0"), QStringLiteral("none")),
              QStringLiteral("none"));
    // Removing a key that is already gone reports false.
    EXPECT_FALSE(settings.RemoveSetting(QStringLiteral("Extract"), QStringLiteral("AppName0")));
}

TEST_F(SettingsTest, SectionsKeepCreationOrder)
{
    // A section that was never written reads as an empty list.
    EXPECT_TRUE(settings.ReadSection(QStringLiteral("Recent Files")).isEmpty());
    for (const char* key : {"Zeta", "Alpha", "Mid"})
        ASSERT_TRUE(settings.WriteSetting(QStringLiteral("Order"), QString::fromLatin1(key), QString::fromLatin1(key)));
    // Writing under another spelling replaces the value in place: the key keeps its second
    // position and its first spelling, "Alpha".
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("ORDER"), QStringLiteral("alpha"), QStringLiteral("again")));
    const QList<Settings::KeyValue> section = settings.ReadSection(QStringLiteral("order"));
    ASSERT_EQ(section.size(), 3);
    EXPECT_EQ(section[0], Settings::KeyValue(QStringLiteral("Zeta"), QStringLiteral("Zeta")));
    EXPECT_EQ(section[1], Settings::KeyValue(QStringLiteral("Alpha"), QStringLiteral("again")));
    EXPECT_EQ(section[2].first, QStringLiteral("Mid"));
}

TEST_F(SettingsTest, TextsOfAnyLengthAndContentRoundTrip)
{
    // 10240 characters of repeating alphabet, so that a cut or a shifted piece would break the
    // comparison.
    QString big;
    for (int i = 0; i < 10240; ++i)
        big += QChar(u'a' + i % 26);
    // Holds line breaks, quotes, a tab, the signs = ; # [ ], letters outside ASCII and a trailing
    // space. A store that splits at lines, takes such signs as syntax or trims its values would
    // change it.
    const QString odd = QStringLiteral("<Algorithms>\n  <A name=\"x=1\">\t;#[]%</A>\n</Algorithms> \u00e9\u4e2d ");
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("Analysis"), QStringLiteral("Macro"), big));
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("Analysis"), QStringLiteral("Other"), odd));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Analysis"), QStringLiteral("Macro")), big);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Analysis"), QStringLiteral("Other")), odd);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Analysis"), QStringLiteral("Missing"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    // A missing section is treated like a missing key.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("NoSection"), QStringLiteral("Macro"), QStringLiteral("d")),
              QStringLiteral("d"));

    // The store holds enciphered passwords: private to the user.
    struct stat st {};
    // The writes above have created the file, so it can be examined here.
    ASSERT_EQ(stat(settings.store().filePath().c_str(), &st), 0);
    // The mask keeps the permission bits: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, SideBySideInstancesKeepEachOthersKeys)
{
    // Both are open at once and write in turn. An instance that wrote back an old copy of the
    // section would drop PanSpeed or bring back 6, and one that read from an old copy would miss
    // the 7.
    Settings first;
    Settings second;
    ASSERT_TRUE(first.WriteSetting(QStringLiteral("General"), QStringLiteral("PanSpeed"), QStringLiteral("2")));
    ASSERT_TRUE(second.WriteSetting(QStringLiteral("General"), QStringLiteral("ScrollSpeed"), QStringLiteral("6")));
    ASSERT_TRUE(first.WriteSetting(QStringLiteral("General"), QStringLiteral("ScrollSpeed"), QStringLiteral("7")));
    EXPECT_EQ(second.ReadSetting(QStringLiteral("General"), QStringLiteral("PanSpeed")), QStringLiteral("2"));
    EXPECT_EQ(second.ReadSetting(QStringLiteral("General"), QStringLiteral("ScrollSpeed")), QStringLiteral("7"));
}

TEST_F(SettingsTest, ValueForms)
{
    // Words match in any letter case and any number but 0 is true, so -1 and 2 both count. "yes"
    // is neither a word nor a number it knows.
    const struct {
        const char* text;
        com::HResult hr;
        bool value;
    } booleans[] = {
        {"True", com::S_OK, true},  {"false", com::S_OK, false}, {"TRUE", com::S_OK, true},
        {"0", com::S_OK, false},    {"-1", com::S_OK, true},     {"2", com::S_OK, true},
        {"yes", com::DISP_E_TYPEMISMATCH, false},
    };
    for (const auto& b : booleans) {
        const auto r = Settings::ParseBoolean(QString::fromLatin1(b.text));
        EXPECT_EQ(r.hr, b.hr) << b.text;
        // After a failure only the code counts, so the value is not looked at.
        if (r.succeeded()) {
            EXPECT_EQ(r.value, b.value) << b.text;
        }
    }
    // SyncPan is not stored here: the default is given as text and goes through the same parsing.
    EXPECT_TRUE(settings.ReadBoolean(QStringLiteral("General"), QStringLiteral("SyncPan"), QStringLiteral("true")).value);

    ASSERT_TRUE(settings.WriteInteger(QStringLiteral("General"), QStringLiteral("MaximumMag"), -40));
    EXPECT_EQ(settings.ReadInt16(QStringLiteral("General"), QStringLiteral("MaximumMag"), 100).value, -40);
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("General"), QStringLiteral("Big"), QStringLiteral("40000")));
    // 40000 is above 32767, the largest 16-bit value, so this read reports an overflow; the 32-bit
    // read of the same text succeeds.
    EXPECT_EQ(settings.ReadInt16(QStringLiteral("General"), QStringLiteral("Big"), 0).hr, com::DISP_E_OVERFLOW);
    EXPECT_EQ(settings.ReadInt32(QStringLiteral("General"), QStringLiteral("Big"), 0).value, 40000);
    EXPECT_EQ(settings.ReadInt16(QStringLiteral("General"), QStringLiteral("None"), 25).value, 25);

    ASSERT_TRUE(settings.WriteDate(QStringLiteral("News"), QStringLiteral("LastDisplayDate"), QDate(2024, 3, 14)));
    // Month, day, year without leading zeros, whatever the locale.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("LastDisplayDate")), QStringLiteral("3/14/2024"));
    EXPECT_EQ(settings.ReadDate(QStringLiteral("News"), QStringLiteral("LastDisplayDate"), QStringLiteral("1/1/1900")).value,
              QDate(2024, 3, 14));
    // The default date is text in the stored form and is parsed like a stored one.
    EXPECT_EQ(settings.ReadDate(QStringLiteral("News"), QStringLiteral("Missing"), QStringLiteral("1/1/1900")).value,
              QDate(1900, 1, 1));
    // Day first with dots is refused, not guessed at.
    EXPECT_EQ(Settings::ParseDate(QStringLiteral("14.03.2024")).hr, com::DISP_E_TYPEMISMATCH);
}

TEST_F(SettingsTest, SinglesAreLocaleNeutral)
{
    settingstest::app();
    // Switches the C library to a decimal comma until the end of the test, when the destructor
    // restores the old locale. The machine must have this locale installed, or the next check
    // stops the test.
    settingstest::CLocale commaLocale("de_DE.UTF-8");
    ASSERT_TRUE(commaLocale.ok());
    // Qt keeps its own default locale apart from the C one, so both are set to the comma; number
    // code that follows either of them would be caught.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(settings.WriteSingle(QStringLiteral("Tracking"), QStringLiteral("MinMapResolution"), 2.5f));
    ASSERT_TRUE(settings.WriteSingle(QStringLiteral("General"), QStringLiteral("MainLeft"), 1234.56f));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Tracking"), QStringLiteral("MinMapResolution")), QStringLiteral("2.5"));
    // The nearest float is about 1234.56006, so the text is a short form and not all the digits of
    // the binary value.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("General"), QStringLiteral("MainLeft")), QStringLiteral("1234.56"));
    EXPECT_FLOAT_EQ(settings.ReadSingle(QStringLiteral("Tracking"), QStringLiteral("MinMapResolution"), 0).value, 2.5f);
    EXPECT_FLOAT_EQ(settings.ReadSingle(QStringLiteral("Tracking"), QStringLiteral("Missing"), 2.5f).value, 2.5f);
    // The default applies to the whole process and would otherwise carry over into later tests.
    QLocale::setDefault(QLocale::c());
}

} // namespace
