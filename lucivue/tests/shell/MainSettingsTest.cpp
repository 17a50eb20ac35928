/*
 * Checks how the program's options travel from the settings store into a MainOptions and back, and
 * where windows are placed by default. LoadMainOptions applies defaults and limits and deciphers
 * the proxy values. SaveSettings compares the options with a second MainOptions, the state last
 * stored, writes what differs and brings that second one up to date. Tests therefore keep such a
 * pair and must pass the same stored copy to each save. The fixture supplies the store, the cipher
 * and an environment without a proxy.
 */
#include "shell/MainSettings.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "shell/HalvernLibrary.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

const QString kProxy = QStringLiteral("ProxyServer");
const QString kGeneral = QStringLiteral("General");

// Shares one store and one cipher between the steps of a test. Expected values are checked twice
// in many tests: as raw text in the store, and as options after a fresh load.
class MainSettingsTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        settingstest::app();
        // A proxy set on the machine that runs the tests would otherwise fill in the empty proxy
        // name and change the defaults. Both spellings are removed for that reason.
        env.unsetVariable("http_proxy");
        env.unsetVariable("HTTP_PROXY");
        // The cipher works through this library, so a failed load stops the test here and not
        // later with puzzling proxy values.
        ASSERT_TRUE(halvern.load()) << halvern.errorText();
    }
    // Reads the text as it lies in the store, past the rules of LoadMainOptions. The marker
    // "<missing>" keeps an absent key apart from one that holds an empty text.
    QString stored(const QString& section, const char* key) const
    {
        return settings.ReadSetting(section, QLatin1String(key), QStringLiteral("<missing>"));
    }

    // Must stay declared before cipher, which is constructed from it; members are built in the
    // order of their declaration.
    HalvernLibrary halvern{settingstest::halvernPath()};
    SettingsCipher cipher{halvern, CipherKeyConstants{}};
    Settings settings;
};

TEST_F(MainSettingsTest, DefaultsOfAnEmptyStore)
{
    // The sizes passed in feed the defaults of the main window: 12000 comes back as MainWidth.
    const MainOptions o = LoadMainOptions(settings, cipher, 12000, 9000);
    EXPECT_FLOAT_EQ(o.MainLeft, 1000);
    EXPECT_FLOAT_EQ(o.MainWidth, 12000);
    EXPECT_EQ(o.MaximumMag, 100);
    EXPECT_EQ(o.ScrollSpeed, 4);
    EXPECT_TRUE(o.ShowAxes);
    EXPECT_EQ(o.AxesType, 1);
    EXPECT_EQ(o.AnnotationLineColor[3], 16776960);
    EXPECT_EQ(o.AlphaValue, 110);
    EXPECT_FALSE(o.ProxyServerUseWindows);
    EXPECT_EQ(o.ProxyServerPort, 80);
    EXPECT_EQ(o.SMTPServerPort, 25);
    EXPECT_FLOAT_EQ(o.MinMapResolution, 2.5f);
    EXPECT_TRUE(o.MarkupImagePath.endsWith(QLatin1String("Tessaron/Lucivue/Markup Images/")));
    // In the program's data folder, which follows its override.
    EXPECT_TRUE(o.MarkupImagePath.startsWith(QString::fromStdString(env.dataDir().string()) + u'/'))
        << o.MarkupImagePath.toStdString();

    // Only the environment changes between the two loads, so the option follows it as long as the
    // store holds no choice of its own.
    env.setVariable("http_proxy", "http://cache.example:3128/");
    EXPECT_TRUE(LoadMainOptions(settings, cipher).ProxyServerUseWindows);
}

TEST_F(MainSettingsTest, ReadRules)
{
    settings.WriteSetting(kGeneral, QStringLiteral("MaximumMag"), QStringLiteral("40"));
    settings.WriteSetting(kGeneral, QStringLiteral("CacheMemory"), QStringLiteral("-5"));
    settings.WriteSetting(kGeneral, QStringLiteral("PanSpeed"), QStringLiteral("fast"));
    settings.WriteSetting(kGeneral, QStringLiteral("ShowAxes"), QStringLiteral("true"));
    settings.WriteSetting(kGeneral, QStringLiteral("AxesType"), QStringLiteral("0"));
    settings.WriteSetting(QStringLiteral("Tracking"), QStringLiteral("MinMapResolution"), QStringLiteral("0"));
    settings.WriteSetting(QStringLiteral("ColorManage"), QStringLiteral("TargetProfileFile"), QStringLiteral("/no/such.icc"));
    MainOptions o = LoadMainOptions(settings, cipher);
    // Values out of range do not all end alike: a magnification of 40 gives the default 100, a
    // negative cache size becomes 0, and a resolution of 0 gives the default 2.5.
    EXPECT_EQ(o.MaximumMag, 100);
    EXPECT_EQ(o.CacheMemory, 0);
    EXPECT_EQ(o.PanSpeed, 1); // a text that does not convert gives the default
    // "true" in lower case is neither "True" nor "False": axes shown, type 1.
    EXPECT_TRUE(o.ShowAxes);
    EXPECT_EQ(o.AxesType, 1);
    EXPECT_FLOAT_EQ(o.MinMapResolution, 2.5f);
    // The profile named in the store does not exist on disk, so the option comes back empty.
    EXPECT_TRUE(o.TargetProfileFile.isEmpty());

    // The stored AxesType of 0 has been there all along; it counts only now that ShowAxes reads
    // exactly "True".
    settings.WriteSetting(kGeneral, QStringLiteral("ShowAxes"), QStringLiteral("True"));
    EXPECT_EQ(LoadMainOptions(settings, cipher).AxesType, 0);
    settings.WriteSetting(kGeneral, QStringLiteral("ShowAxes"), QStringLiteral("False"));
    settings.RemoveSetting(kGeneral, QStringLiteral("AxesType"));
    o = LoadMainOptions(settings, cipher);
    EXPECT_FALSE(o.ShowAxes);
    EXPECT_EQ(o.AxesType, 1);
}

TEST_F(MainSettingsTest, PlainProxyValuesAreEncipheredByTheNextSave)
{
    // ProxyServerMaxWin is absent at this point, so the load takes the four values as plain text.
    // Once it holds "42", they are read as enciphered.
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerName"), QStringLiteral("proxy.example"));
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerPort"), QStringLiteral("8080.7"));
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerUserId"), QStringLiteral("me"));
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerPassword"), QStringLiteral("s3cret"));

    const MainOptions first = LoadMainOptions(settings, cipher);
    EXPECT_EQ(first.ProxyServerName, QStringLiteral("proxy.example"));
    // The fraction is cut off, not rounded: "8080.7" gives 8080.
    EXPECT_EQ(first.ProxyServerPort, 8080);
    EXPECT_EQ(first.ProxyServerUserId, QStringLiteral("me"));
    EXPECT_EQ(first.ProxyServerPassword, QStringLiteral("s3cret"));

    // The stored copy equals the options, so no value has changed. The save must write the proxy
    // section all the same, because it still lies in the clear.
    MainOptions saved = first;
    EXPECT_EQ(SaveSettings(settings, first, saved), 0);
    EXPECT_FALSE(saved.ProxyServerStoredInClear);
    EXPECT_EQ(stored(kProxy, "ProxyServerMaxWin"), QStringLiteral("42"));
    // The user id is compared as a whole, since two letters such as "me" could turn up inside
    // enciphered text by chance.
    for (const char* key : {"ProxyServerName", "ProxyServerPort", "ProxyServerUserId", "ProxyServerPassword"}) {
        const QString value = stored(kProxy, key);
        EXPECT_FALSE(value.contains(QLatin1String("proxy.example")) || value.contains(QLatin1String("s3cret"))
                     || value == QLatin1String("me") || value.startsWith(QLatin1String("8080")))
            << key << " " << value.toStdString();
    }
    const MainOptions second = LoadMainOptions(settings, cipher);
    EXPECT_EQ(second.ProxyServerName, QStringLiteral("proxy.example"));
    EXPECT_EQ(second.ProxyServerPort, 8080);
    EXPECT_EQ(second.ProxyServerUserId, QStringLiteral("me"));
    EXPECT_EQ(second.ProxyServerPassword, QStringLiteral("s3cret"));
    // The stored form of the password must be the same in both loads, although the text in the
    // store went from plain to enciphered in between.
    EXPECT_EQ(second.StoredProxyServerPassword, first.StoredProxyServerPassword);
}

TEST_F(MainSettingsTest, EncipheredProxyValuesWithAHandEditedName)
{
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerMaxWin"), QStringLiteral("42"));
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerName"), QStringLiteral("edited.example"));
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerPassword"), cipher.EncryptProxyServerPassword(QStringLiteral("pw")));
    const MainOptions o = LoadMainOptions(settings, cipher);
    // The section counts as enciphered, yet this name is plain. A name that does not decipher is
    // used as it stands, so a user can edit it by hand without losing it.
    EXPECT_EQ(o.ProxyServerName, QStringLiteral("edited.example"));
    EXPECT_EQ(o.ProxyServerPassword, QStringLiteral("pw"));
    // No port was written at all, which gives the default 80. A port that is present but
    // unreadable gives 0, as the next test shows.
    EXPECT_EQ(o.ProxyServerPort, 80);
    EXPECT_EQ(o.StoredProxyServerName, QStringLiteral("edited.example"));
}

TEST_F(MainSettingsTest, EncipheredPortThatDoesNotDecipherIsZero)
{
    settings.WriteSetting(kProxy, QStringLiteral("ProxyServerMaxWin"), QStringLiteral("42"));
    const struct {
        QString stored;
        // The third case deciphers well but yields "abc", which is no number; the last is a key
        // present with an empty text. Both end at 0, like text that was never enciphered.
        int32_t port;
    } cases[] = {
        {cipher.EncryptProxyServerPort(QStringLiteral("3128")), 3128},
        {QStringLiteral("not enciphered"), 0},
        {cipher.EncryptProxyServerPort(QStringLiteral("abc")), 0},
        {QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        settings.WriteSetting(kProxy, QStringLiteral("ProxyServerPort"), c.stored);
        EXPECT_EQ(LoadMainOptions(settings, cipher).ProxyServerPort, c.port);
    }
}

TEST_F(MainSettingsTest, OverlongValues)
{
    MainOptions o = LoadMainOptions(settings, cipher);
    MainOptions saved = o;
    const QString longName = QStringLiteral("a-proxy-host-name-that-is-far-too-long-for-the-cipher-buffer.example.org");
    // Seventy characters are more than the cipher takes for a password.
    const QString longPassword(70, u'p');
    SetProxyServer(o, cipher, longName, 3128, QStringLiteral("me"), longPassword);
    EXPECT_EQ(SaveSettings(settings, o, saved), 0);
    // The name is stored in the clear; the password is not stored at all.
    EXPECT_EQ(stored(kProxy, "ProxyServerName"), longName);
    // The key is there with an empty text; had the save skipped it, stored would answer
    // "<missing>".
    EXPECT_EQ(stored(kProxy, "ProxyServerPassword"), QString());
    const MainOptions back = LoadMainOptions(settings, cipher);
    // The long name survives because the load accepts a name that does not decipher. The password
    // has no such way back and comes out empty.
    EXPECT_EQ(back.ProxyServerName, longName);
    EXPECT_EQ(back.ProxyServerPort, 3128);
    EXPECT_EQ(back.ProxyServerPassword, QString());
}

TEST_F(MainSettingsTest, TheEnvironmentProxyFillsAnEmptyName)
{
    env.setVariable("http_proxy", "http://cache.example:3128/");
    MainOptions o = LoadMainOptions(settings, cipher);
    EXPECT_TRUE(o.ProxyServerUseWindows);
    EXPECT_EQ(o.ProxyServerName, QStringLiteral("cache.example"));
    EXPECT_EQ(o.ProxyServerPort, 3128);
    env.setVariable("http_proxy", "cache.example");
    o = LoadMainOptions(settings, cipher);
    EXPECT_EQ(o.ProxyServerName, QStringLiteral("cache.example"));
    EXPECT_EQ(o.ProxyServerPort, 80);
    // "notset" is never stored: the save writes what was decided.
    MainOptions saved = o;
    EXPECT_EQ(SaveSettings(settings, o, saved), 0);
    EXPECT_EQ(stored(kProxy, "ProxyServerUseWindows"), QStringLiteral("True"));
}

TEST_F(MainSettingsTest, SaveAndLoadRoundTripUnderACommaLocale)
{
    settingstest::CLocale commaLocale("de_DE.UTF-8");
    ASSERT_TRUE(commaLocale.ok());
    // The C locale and Qt's default locale are separate settings, and number formatting could go
    // through either, so both are given a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    MainOptions o = LoadMainOptions(settings, cipher);
    MainOptions saved = o;
    o.MagnifierMag = 3.5f;
    o.MinMapResolution = 1.25f;
    o.ScrollSpeed = 9;
    o.SyncPan = false;
    o.AnnotationLineColor[0] = 123456;
    o.SMTPServerUseSSL = true;
    // The options carry this password only in its enciphered form; the caller enciphers it before
    // the save.
    o.StoredSMTPServerPassword = cipher.EncryptSMTPServerPassword(QStringLiteral("mail"));
    o.CurrentHue = 17;
    EXPECT_EQ(SaveSettings(settings, o, saved), 0);
    EXPECT_EQ(stored(kGeneral, "MagnifierMag"), QStringLiteral("3.5"));
    // The resolution is stored with one decimal, the half rounded up: 1.25 becomes "1.3". A plain
    // "%.1f" would usually give 1.2, as 1.25 is an exact tie. The reload below therefore expects
    // 1.3 and not the value that was set.
    EXPECT_EQ(stored(QStringLiteral("Tracking"), "MinMapResolution"), QStringLiteral("1.3"));
    // Flags are not all stored alike: this one is written as 1, while SyncPan is written as
    // "False".
    EXPECT_EQ(stored(QStringLiteral("SMTPServer"), "SMTPServerUseSSL"), QStringLiteral("1"));
    EXPECT_EQ(stored(kGeneral, "SyncPan"), QStringLiteral("False"));

    const MainOptions back = LoadMainOptions(settings, cipher);
    EXPECT_FLOAT_EQ(back.MagnifierMag, 3.5f);
    EXPECT_FLOAT_EQ(back.MinMapResolution, 1.3f);
    EXPECT_EQ(back.ScrollSpeed, 9);
    EXPECT_FALSE(back.SyncPan);
    EXPECT_EQ(back.AnnotationLineColor[0], 123456);
    EXPECT_TRUE(back.SMTPServerUseSSL);
    EXPECT_EQ(cipher.DecryptSMTPServerPassword(back.StoredSMTPServerPassword), QStringLiteral("mail"));
    EXPECT_EQ(back.CurrentHue, 17);
    // Qt's default locale belongs to the whole process and would carry over into the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

TEST_F(MainSettingsTest, TwoInstancesKeepWhatTheOtherSaved)
{
    // Two instances over one store, each with its own store object, as side by side with /M.
    Settings otherStore;
    MainOptions a = LoadMainOptions(settings, cipher);
    // Each instance has its own copy of what it last saw in the store. Comparing against that
    // copy, and not against the store, is what keeps one instance from undoing the other's
    // changes.
    MainOptions aStored = a;
    MainOptions b = LoadMainOptions(otherStore, cipher);
    MainOptions bStored = b;
    EXPECT_EQ(SaveSettings(settings, a, aStored), 0); // the first exit writes the proxy section

    b.SMTPServerName = QStringLiteral("mail.example");
    b.StoredSMTPServerPassword = cipher.EncryptSMTPServerPassword(QStringLiteral("pw"));
    EXPECT_EQ(SaveSettings(otherStore, b, bStored), 0);
    a.ShowGrid = true;
    a.AnnotationLineColor[2] = 4242;
    // Instance a still holds the old mail server name, but so does aStored, so the name is not
    // written and the value saved by b stays.
    EXPECT_EQ(SaveSettings(settings, a, aStored), 0);

    const MainOptions back = LoadMainOptions(settings, cipher);
    EXPECT_EQ(back.SMTPServerName, QStringLiteral("mail.example"));
    EXPECT_EQ(cipher.DecryptSMTPServerPassword(back.StoredSMTPServerPassword), QStringLiteral("pw"));
    EXPECT_TRUE(back.ShowGrid);
    EXPECT_EQ(back.AnnotationLineColor[2], 4242);

    // A key both changed holds the last save; a save with nothing changed writes nothing.
    b.ScrollSpeed = 9;
    EXPECT_EQ(SaveSettings(otherStore, b, bStored), 0);
    EXPECT_EQ(stored(kGeneral, "ScrollSpeed"), QStringLiteral("9"));
    // Someone else changes the key after b has saved 9. For b, options and stored copy now both
    // say 9, so its next save leaves the 7 alone.
    settings.WriteSetting(kGeneral, QStringLiteral("ScrollSpeed"), QStringLiteral("7"));
    EXPECT_EQ(SaveSettings(otherStore, b, bStored), 0);
    EXPECT_EQ(stored(kGeneral, "ScrollSpeed"), QStringLiteral("7"));
}

TEST_F(MainSettingsTest, NewsFrequency)
{
    const QString news = QStringLiteral("News");
    settings.WriteSetting(news, QStringLiteral("Frequency"), QStringLiteral("9"));
    EXPECT_EQ(ReadNewsFrequency(settings), 7);
    // The corrected value is also written back, so reading the frequency can change the store.
    EXPECT_EQ(stored(news, "Frequency"), QStringLiteral("7"));
    settings.WriteSetting(news, QStringLiteral("Frequency"), QStringLiteral("3"));
    EXPECT_EQ(ReadNewsFrequency(settings), 3);
    settings.RemoveSetting(news, QStringLiteral("Frequency"));
    EXPECT_EQ(ReadNewsFrequency(settings), 7); // the default 0 is outside 1 to 7
}

TEST(MainSettings, PlacementDefaults)
{
    // Centred halves the free space: 1000 + (12000 - 3000) / 2 = 5500 across and 2000 + (9000 -
    // 4000) / 2 = 4500 down. LeftOffset and RightUpper share the height 3250, a quarter of the
    // free 5000 below the top edge at 2000.
    const QRectF main(1000, 2000, 12000, 9000);
    const QSizeF own(3000, 4000);
    const struct {
        PlacementRule rule;
        QPointF place;
    } cases[] = {
        {PlacementRule::RightUpper, {9780, 3250}},  {PlacementRule::RightLower, {9780, 6500}},
        {PlacementRule::RightTop, {8500, 2100}},    {PlacementRule::RightZero, {8500, 0}},
        {PlacementRule::LeftOffset, {1800, 3250}},  {PlacementRule::Centred, {5500, 4500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementDefault(c.rule, main, own, 15.0), c.place) << static_cast<int>(c.rule);
    // The stepped rule starts from the centred place and moves right and down alike; the count 2
    // adds 1000 each way, from (5500, 4500) to (6500, 5500).
    EXPECT_EQ(PlacementDefault(PlacementRule::CentredStepped, main, own, 15.0, 2), QPointF(6500, 5500));
}

} // namespace
