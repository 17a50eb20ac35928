// Viewer options and session credentials handed to the navigation control of a new window.
#include <gtest/gtest.h>

#include <QString>

#include "adjust/Gamma.h"
#include "imagewindow/ViewerSettings.h"
#include "pindral/control/CPindric.h"
#include "shell/MainSettings.h"
#include "shell/ShellState.h"
#include "tests/FrameFixture.h"

namespace {

using imagewindow::ApplyViewerSettings;

// Runs the settings functions against a control of its own, without an image window around it. The
// stored settings, the session state and the dialogs come from the base fixture.
class ViewerSettingsTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        fixture::FrameTest::SetUp();
        control = std::make_unique<pindral::CPindric>();
        // A fixed scale and size, set before a slide is opened, keep the view independent of the
        // machine's screen.
        control->setTwipsScale({15, 15});
        control->resize(600, 450);
        control->setDialogService(&dialogs);
        control->setSuppressErrorMsgs(true);
    }

    void TearDown() override
    {
        // The control holds a pointer to the fixture's dialogs and may have a slide open, so it
        // goes before the base fixture is torn down.
        control.reset();
        fixture::FrameTest::TearDown();
    }

    // Builds the options anew from the stored settings, so a test must call write() before it and
    // load again after a later write.
    shell::MainOptions load() { return shell::LoadMainOptions(settings, cipher); }

    // Stores the value as text, the form in which the loader finds it. The assertion ends this
    // helper only, not the test that called it.
    void write(const char* key, const char* value, const char* section = "General")
    {
        ASSERT_TRUE(settings.WriteSetting(QString::fromLatin1(section), QString::fromLatin1(key),
                                          QString::fromLatin1(value)));
    }

    // Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void; the
    // control's own message explains a failure.
    QString openSlide(const fixture::SlidePlan& plan = {})
    {
        const QString path = writeSlide("slide.tif", plan);
        EXPECT_TRUE(control->OpenImage(path)) << control->ErrorMessage().toStdString();
        return path;
    }

    // The server that the tokens below are given for. The leading double slash with a host marks a
    // remote path, whereas "/slides/a.tif" counts as a local image.
    static const QString serverPath() { return QStringLiteral("//images.example.org:8080/slides/a.kvd"); }

    std::unique_ptr<pindral::CPindric> control;
};

TEST_F(ViewerSettingsTest, AxesFromTheStoredShowAxesText)
{
    struct Case {
        const char* showAxes; // nullptr: never stored
        bool visible;
        int16_t type;
    };
    // A missing value is a third state, equal to neither text: the axes are visible as for "True",
    // but the type is 1 as for "False".
    for (const Case& c : {Case{"True", true, 0}, Case{"False", false, 1}, Case{nullptr, true, 1}}) {
        SCOPED_TRACE(c.showAxes ? c.showAxes : "(none)");
        // Settings persist between the rounds, so the value is removed first; otherwise the
        // nullptr case would read the "False" stored before it.
        settings.RemoveSetting(QStringLiteral("General"), QStringLiteral("ShowAxes"));
        if (c.showAxes)
            write("ShowAxes", c.showAxes);
        ApplyViewerSettings(*control, load(), shell, QStringLiteral("/x.tif"), false);
        EXPECT_EQ(control->axesVisible(), c.visible);
        EXPECT_EQ(control->AxesType(), c.type);
    }
}

TEST_F(ViewerSettingsTest, ViewOptionsReachTheControl)
{
    write("MaximumMag", "40");
    write("ScrollSpeed", "7");
    write("PanDirection", "1");
    write("PanSpeed", "3");
    write("MagnifierMag", "3.5");
    write("ShowGrid", "True");
    write("Thumbnail", "False");
    write("MagAsX", "False");
    write("CacheMemory", "64");
    // Logging is taken from the session state and not from the stored settings.
    shell.LoggingEnabled = true;
    ApplyViewerSettings(*control, load(), shell, QStringLiteral("/x.tif"), false);
    EXPECT_DOUBLE_EQ(control->MaxZoom(), 1.0); // below 100 counts as 100
    EXPECT_EQ(control->ScrollSpeed(), 7);
    EXPECT_EQ(control->PanDirection(), 1);
    EXPECT_EQ(control->PanSpeed(), 3);
    EXPECT_FLOAT_EQ(control->MagnifierMag(), 3.5f);
    EXPECT_TRUE(control->GridVisible());
    EXPECT_FALSE(control->ThumbnailVisible());
    EXPECT_FALSE(control->DisplayMagAsX());
    EXPECT_TRUE(control->Log());
    EXPECT_EQ(control->CacheMemory(), 64);
    EXPECT_TRUE(control->LabelVisible());
    // The version and system release differ between machines, so just the fixed parts are
    // compared. The control's text has "; Linux " where UserAgentText alone gives "(Linux ".
    EXPECT_TRUE(control->UserAgent().startsWith(QStringLiteral("Lucivue "))) << control->UserAgent().toStdString();
    EXPECT_TRUE(control->UserAgent().contains(QStringLiteral("; Linux "))) << control->UserAgent().toStdString();
}

TEST_F(ViewerSettingsTest, NoInfoHidesTheLabel)
{
    shell::MainOptions options = load();
    // The option itself asks for the label, so the hidden label can come only from the last
    // argument.
    ASSERT_TRUE(options.LabelImage);
    ApplyViewerSettings(*control, options, shell, QStringLiteral("/x.tif"), true);
    EXPECT_FALSE(control->LabelVisible());
}

TEST_F(ViewerSettingsTest, SessionTokenAndPassword)
{
    // Each row pairs a login and a token with the path being opened. Rows for another server have
    // no user id; what happens to a login there is checked in the next test.
    struct Case {
        const char* name;
        QString user;
        QString password;
        QString token;
        QString tokenFor; // the location the token was given for
        QString path;
        QString expected; // what the control's Password reads; "*" for a value of the password
    };
    const QString other = QStringLiteral("//other.example.org:8080/slides/b.kvd");
    const QString withMarker = QStringLiteral("//images.example.org:8080/@@own/slides/a.kvd");
    // Same server as the token, but the path already carries a "/@@" part of its own, so the
    // session's token must not be added and the password reads empty. The marker is not part of
    // what Password returns: "tok" and "/@@tok" both read back as "tok".
    const std::vector<Case> cases = {
        {"ready token replaces the password", "u", "pw", "Basic dTpw", serverPath(), serverPath(), "Basic dTpw"},
        {"Vkt token without password", "", "", "Vkt abc", serverPath(), serverPath(), "Vkt abc"},
        {"bare token sent with its marker", "", "", "tok", serverPath(), serverPath(), "tok"},
        {"marked token gets no second marker", "", "", "/@@tok", serverPath(), serverPath(), "tok"},
        {"a known password wins over a bare token", "u", "pw", "tok", serverPath(), serverPath(), "*"},
        {"a path with its own token", "", "", "tok", withMarker, withMarker, ""},
        {"token of another server", "", "", "Basic dTpw", other, serverPath(), ""},
        {"token of another server, bare", "", "", "tok", other, serverPath(), ""},
        {"local image", "", "", "Basic dTpw", serverPath(), QStringLiteral("/slides/a.tif"), ""},
    };
    const shell::MainOptions options = load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each row, so a password left by an earlier row cannot pass for a
        // result.
        pindral::CPindric fresh;
        shell.SessionUserId = c.user;
        shell.SessionPassword = c.password;
        shell.SessionAuthToken.set(c.token, c.tokenFor);
        ApplyViewerSettings(fresh, options, shell, c.path, false);
        EXPECT_EQ(fresh.Userid(), c.user);
        // The value made from a known password is not spelled out here: it must start with "Vkt "
        // and differ from the bare token.
        if (c.expected == QLatin1String("*")) {
            EXPECT_TRUE(fresh.Password().startsWith(QStringLiteral("Vkt "))) << fresh.Password().toStdString();
            EXPECT_NE(fresh.Password(), c.token);
        } else {
            EXPECT_EQ(fresh.Password(), c.expected);
        }
    }
}

TEST_F(ViewerSettingsTest, LoginOfOneServerIsNotHandedToAnother)
{
    const shell::MainOptions options = load();
    shell.SessionUserId = QStringLiteral("alice");
    shell.SessionPassword = QStringLiteral("secret");
    shell.SessionAuthToken.set(QStringLiteral("Vkt abc"), serverPath());

    pindral::CPindric same;
    // Another file on the same host and port still gets the login and the token.
    ApplyViewerSettings(same, options, shell, QStringLiteral("//images.example.org:8080/slides/b.kvd"), false);
    EXPECT_EQ(same.Userid(), QStringLiteral("alice"));
    EXPECT_EQ(same.Password(), QStringLiteral("Vkt abc"));

    pindral::CPindric other;
    ApplyViewerSettings(other, options, shell, QStringLiteral("//other.example.org/slides/b.kvd"), false);
    EXPECT_TRUE(other.Userid().isEmpty());
    EXPECT_TRUE(other.Password().isEmpty());

    // Without a token of a server the server of a login is not known: the values are handed
    // over.
    for (const QString& location : {QString(), QStringLiteral("/local/set.tif")}) {
        // Covers both ways of not knowing the server: no token at all, and a token that was given
        // for a local path.
        shell.SessionAuthToken.set(location.isEmpty() ? QString() : QStringLiteral("Vkt abc"), location);
        pindral::CPindric unknown;
        ApplyViewerSettings(unknown, options, shell, QStringLiteral("//other.example.org/slides/b.kvd"), false);
        EXPECT_EQ(unknown.Userid(), QStringLiteral("alice"));
        EXPECT_TRUE(unknown.Password().startsWith(QStringLiteral("Vkt ")));
        // The password value is made from the login here. The token itself must not go along,
        // since it was not given for this server.
        EXPECT_NE(unknown.Password(), QStringLiteral("Vkt abc"));
    }
}

TEST_F(ViewerSettingsTest, UserAgentText)
{
    EXPECT_EQ(imagewindow::UserAgentText(QStringLiteral("1.2.3.4"), 6, 1), QStringLiteral("Lucivue 1.2.3.4 (Linux 6.1)"));
    // An empty version leaves its place empty, hence the two spaces. Major and minor are separate
    // integers, so 5 and 10 read "5.10" and not 5.1.
    EXPECT_EQ(imagewindow::UserAgentText(QString(), 5, 10), QStringLiteral("Lucivue  (Linux 5.10)"));
    struct Release {
        const char* text;
        int major;
        int minor;
    };
    // Parsing takes the first two numbers and ignores the rest: "6.1.0-18-amd64" gives 6 and 1. A
    // part that is absent or not a number counts as 0.
    for (const Release& r : {Release{"6.1.0-18-amd64", 6, 1}, Release{"5.15", 5, 15}, Release{"4", 4, 0},
                             Release{"", 0, 0}, Release{"x.y", 0, 0}}) {
        // Starting at -1 shows that the function writes both values even when the text is empty.
        int major = -1;
        int minor = -1;
        imagewindow::ParseOsRelease(QString::fromLatin1(r.text), major, minor);
        EXPECT_EQ(major, r.major) << r.text;
        EXPECT_EQ(minor, r.minor) << r.text;
    }
}

TEST_F(ViewerSettingsTest, FixedRegionSizesInMicronsOrPixels)
{
    openSlide();
    shell::MainOptions options = load();
    options.AnnotationFRMicrons = true;
    // At 0.5 microns per pixel a size in microns becomes twice as many pixels: 640 / 0.5 = 1280,
    // 480 / 0.5 = 960 and 100 / 0.5 = 200.
    control->setMicronsPerPixel(0.5);
    imagewindow::ApplyRegionSizes(*control, options);
    EXPECT_FLOAT_EQ(control->FixedRegionWidth(), 1280.0f);
    EXPECT_FLOAT_EQ(control->FixedRegionHeight(), 960.0f);
    EXPECT_FLOAT_EQ(control->FixedRegionLength(), 200.0f);
    EXPECT_FLOAT_EQ(control->reportRegionWidth, 160.0f);
    EXPECT_FLOAT_EQ(control->reportRegionHeight, 120.0f);
    EXPECT_EQ(control->reportRegionOptions, 2);

    // Without a known scale microns cannot be converted, so the fixed sizes become 0 instead of
    // the result of a division by zero.
    control->setMicronsPerPixel(0.0);
    imagewindow::ApplyRegionSizes(*control, options);
    EXPECT_FLOAT_EQ(control->FixedRegionWidth(), 0.0f);
    EXPECT_FLOAT_EQ(control->FixedRegionHeight(), 0.0f);
    EXPECT_FLOAT_EQ(control->FixedRegionLength(), 0.0f);

    // The same numbers now count as pixels and pass through unchanged, even though the scale is
    // still 0.
    options.AnnotationFRMicrons = false;
    imagewindow::ApplyRegionSizes(*control, options);
    EXPECT_FLOAT_EQ(control->FixedRegionWidth(), 640.0f);
    EXPECT_FLOAT_EQ(control->FixedRegionHeight(), 480.0f);
    EXPECT_FLOAT_EQ(control->FixedRegionLength(), 100.0f);
}

TEST_F(ViewerSettingsTest, TrackingOptions)
{
    openSlide();
    write("MinMapResolution", "0", "Tracking");
    write("Granule", "9", "Tracking");
    write("WhiteThreshold", "200", "Tracking");
    write("MapDisplayed", "False", "Tracking");
    ASSERT_EQ(imagewindow::ApplyTrackingOptions(*control, load()), com::S_OK);
    // The stored 0 does not reach the control; 2.5 takes its place.
    EXPECT_FLOAT_EQ(control->TrackMinResolution().value, 2.5f);
    EXPECT_EQ(control->TrackGranule(), 9);
    EXPECT_EQ(control->TrackWhiteThreshold(), 200);
    EXPECT_FALSE(control->TrackMapping());
    EXPECT_FALSE(control->Tracking());

    // The one call both sets the options and starts the recording when this option is on. Without
    // it, tracking stayed off above.
    write("TrackOnOpen", "True", "Tracking");
    ASSERT_EQ(imagewindow::ApplyTrackingOptions(*control, load()), com::S_OK);
    EXPECT_TRUE(control->Tracking());
}

TEST_F(ViewerSettingsTest, RefusedTargetProfileIsDroppedFromTheOptions)
{
    openSlide();
    const QString bad = QString::fromStdString(env.path("not-a-profile.icc").string());
    ASSERT_TRUE(fixture::writeFile(env.path("not-a-profile.icc"), "no profile here"));
    write("TargetProfileFile", bad.toUtf8().constData(), "ColorManage");
    // Not const, because ApplyColorManagement changes the options it is given.
    shell::MainOptions options = load();
    ASSERT_EQ(options.TargetProfileFile, bad);
    // A refused profile is not reported as a failure: the call still returns S_OK, and the emptied
    // option is the sign that the file was dropped.
    ASSERT_EQ(imagewindow::ApplyColorManagement(*control, options), com::S_OK);
    EXPECT_TRUE(options.TargetProfileFile.isEmpty());
    // The stored setting stays.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("ColorManage"), QStringLiteral("TargetProfileFile")), bad);
    // Colour management stays on without the target profile.
    EXPECT_TRUE(control->ICMState());
}

TEST_F(ViewerSettingsTest, DefaultGammaTablesReachTheView)
{
    openSlide();
    adjust::gamma image;
    adjust::gamma zStack;
    // Taken from the control before any table is applied, as the reference for red and, further
    // down, for green too.
    const QString identity = control->GetGammaR();
    // Tables that were never filled in must leave the view as it was.
    ASSERT_EQ(imagewindow::ApplyDefaultGamma(*control, image, zStack), com::S_OK);
    EXPECT_EQ(control->GetGammaR(), identity);
    // Inverts channel 0 alone, so that 0 becomes 255 and 255 becomes 0. Red must then differ from
    // the reference while green still equals it, which shows that the channels are not mixed up.
    for (int i = 0; i < 256; ++i)
        image.setGammaValue(0, i, uint8_t(255 - i));
    ASSERT_EQ(imagewindow::ApplyDefaultGamma(*control, image, zStack), com::S_OK);
    EXPECT_NE(control->GetGammaR(), identity);
    EXPECT_EQ(control->GetGammaG(), identity);
}

} // namespace
