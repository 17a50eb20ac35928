#include "shell/ShellUtils.h"

#include <sys/stat.h>

#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

TEST(ShellUtils, FitRectToScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const struct {
        QRect in;
        QRect out;
    } cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},   // wholly on the screen: unchanged
        {{50, 10, 2500, 600}, {0, 10, 1920, 600}},      // wider than the screen
        {{-40, -10, 800, 600}, {0, 0, 800, 600}},       // left of or above the origin
        {{1500, 900, 800, 600}, {1120, 480, 800, 600}}, // past the right and bottom edges
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitRectToScreen(c.in, screen), c.out);
    // An area away from the origin is kept to by its own edges.
    EXPECT_EQ(FitRectToScreen({-500, 0, 800, 600}, QRect(-1000, 0, 2000, 1080)), QRect(-500, 0, 800, 600));
    EXPECT_EQ(FitRectToScreen({1500, 0, 800, 600}, QRect(-1000, 0, 2000, 1080)), QRect(200, 0, 800, 600));
    EXPECT_EQ(FitRectToScreen({100, 100, 500, 400}, QRect(1600, 300, 800, 600)), QRect(1600, 300, 500, 400));
    EXPECT_EQ(FitRectToScreen({2300, 800, 500, 400}, QRect(1600, 300, 800, 600)), QRect(1900, 500, 500, 400));
}

TEST(ShellUtils, FitFormToScreenMovesAWindowBack)
{
    settingstest::app();
    QWidget form;
    form.setGeometry(-300, -300, 200, 100);
    FitFormToScreen(&form);
    const QRect screen = form.screen()->virtualGeometry();
    EXPECT_GE(form.geometry().x(), screen.x());
    EXPECT_GE(form.geometry().y(), screen.y());
    FitFormToScreen(nullptr);
}

TEST(ShellUtils, HSVtoRGB)
{
    for (int hue : {0, 50, 100, 150, 200, 255})
        EXPECT_EQ(HSVtoRGB(hue, 0, 120), 120 + 256 * 120 + 65536 * 120) << hue;
    EXPECT_EQ(HSVtoRGB(256, 255, 255), 0);
    EXPECT_EQ(HSVtoRGB(-1, 255, 255), 0);
    // Full saturation at the start of a sector puts the value in that sector's channel.
    EXPECT_EQ(HSVtoRGB(0, 255, 255) & 0xFF, 255);            // red
    EXPECT_EQ((HSVtoRGB(128, 255, 255) >> 16) & 0xFF, 255);  // sector 3: blue
    EXPECT_EQ((HSVtoRGB(86, 255, 255) >> 8) & 0xFF, 255);    // sector 2: green
}

TEST(ShellUtils, MakeTempFileName)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    EXPECT_TRUE(GetTempFolder().endsWith(u'/'));

    const QString a = MakeTempFileName(QStringLiteral("kvd"), QStringLiteral("mkp"));
    const QString b = MakeTempFileName(QStringLiteral("kvd"), QStringLiteral("mkp"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    const QFileInfo info(a);
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(info.fileName().startsWith(QLatin1String("mkp")));
    EXPECT_EQ(info.suffix(), QStringLiteral("kvd"));
    EXPECT_EQ(QDir(info.absolutePath()).canonicalPath(), QDir(GetTempFolder()).canonicalPath());
    struct stat st {};
    ASSERT_EQ(stat(a.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString inFolder = MakeTempFileName(QStringLiteral("xml"), QStringLiteral("tmp"),
                                              QString::fromStdString(env.root().string()));
    EXPECT_TRUE(inFolder.startsWith(QString::fromStdString(env.root().string())));
    EXPECT_EQ(MakeTempFileName(QStringLiteral("kvd"), QStringLiteral("x"), QStringLiteral("/nonexistent/folder")),
              QString());
}

TEST(ShellUtils, ImageWindowTagMatches)
{
    const struct {
        const char* tag;
        const char* path;
        bool expected;
    } cases[] = {
        {" C:/Slides/A.kvd ", "c:/slides/a.KVD", true},
        {"/data/a.kvd", "/data/b.kvd", false},
        // A server path whose host carries a port finds the window by host and server path.
        {"//ImageServer/Slides/a.kvd?user=x", "//imageserver:8080/slides/a.kvd", true},
        {"http://imageserver/other/a.kvd", "//imageserver:8080/slides/a.kvd", false},
        {"//imageserver/Lib/set1/a.kvd", "//imageserver/lib/@@token/set1/a.kvd", true},
        // A marker right at the host's slash is not looked for.
        {"//imageserver/Lib/set1/a.kvd", "//imageserver/@@token/set1/a.kvd", false},
        {"//otherhost/slides/a.kvd", "//imageserver/slides/a.kvd", false},
        {"//imageserver", "//imageserver", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageWindowTagMatches(QString::fromLatin1(c.tag), QString::fromLatin1(c.path)), c.expected)
            << c.tag << " / " << c.path;
    EXPECT_EQ(FindImageWindow(QStringLiteral("b.kvd"), {QStringLiteral("a.kvd"), QStringLiteral("B.kvd")}), 1);
    EXPECT_EQ(FindImageWindow(QStringLiteral("c.kvd"), {QStringLiteral("a.kvd")}), -1);
}

TEST(ShellUtils, FindImageWindowAmongWidgets)
{
    settingstest::app();
    QWidget frame;
    auto* first = new QWidget(&frame);
    first->setObjectName(QStringLiteral("frmImage"));
    first->setProperty("Tag", QStringLiteral("/slides/one.kvd"));
    auto* second = new QWidget(&frame);
    second->setObjectName(QStringLiteral("frmImage"));
    second->setProperty("Tag", QStringLiteral("/slides/two.kvd"));
    auto* other = new QWidget(&frame);
    other->setObjectName(QStringLiteral("frmPlot"));
    other->setProperty("Tag", QStringLiteral("/slides/three.kvd"));
    EXPECT_EQ(FindImageWindow(QStringLiteral("/SLIDES/two.kvd")), second);
    EXPECT_EQ(FindImageWindow(QStringLiteral("/slides/three.kvd")), nullptr);
}

TEST(ShellUtils, LinksRegionsAndIds)
{
    const QList<AnnotationLink> links = {
        {QStringLiteral("source"), 2, 5}, {QStringLiteral("source"), 2, 5}, {QStringLiteral("target"), 2, 5},
        {QStringLiteral("source"), 0, 0}, {QStringLiteral("target"), 0, 0}, {QStringLiteral("target"), 0, 0},
        {QStringLiteral("source"), 3, 1},
    };
    EXPECT_EQ(CountRegionLinks(links, 2, 5, true), 2);
    EXPECT_EQ(CountRegionLinks(links, 2, 5, false), 1);
    // A region without links of its own counts the selected links of layer 0, region 0.
    EXPECT_EQ(CountRegionLinks(links, 4, 7, true), 1);
    EXPECT_EQ(CountRegionLinks(links, 4, 7, false), 2);
    EXPECT_EQ(CountRegionLinks(links, 0, 0, true), 1);
    EXPECT_EQ(CountLinksTo(links, 2, 0), 3);
    EXPECT_EQ(CountLinksTo(links, 2, 5), 3);
    EXPECT_EQ(CountLinksTo(links, 3, 9), 0);
    EXPECT_EQ(CountLinksTo(links, 0, 0), 7);

    const QList<AnnotationLayer> layers = {{1, {10, 11}}, {2, {10, 12}}, {2, {13}}};
    EXPECT_EQ(FindRegion(layers, 2, 13), std::make_pair(2, 0));
    EXPECT_EQ(FindRegion(layers, 2, 10), std::make_pair(1, 0));
    EXPECT_FALSE(FindRegion(layers, 3, 10).has_value());

    EXPECT_EQ(NextAnnotationId(0, {}).value, 1);
    EXPECT_EQ(NextAnnotationId(7, {3, 9}).value, 7);
    EXPECT_EQ(NextAnnotationId(0, {3, 9, 4}).value, 10);
    EXPECT_EQ(NextAnnotationId(0, {std::numeric_limits<int32_t>::max()}).hr, com::DISP_E_OVERFLOW);
}

TEST(ShellUtils, LocalImageAndScannerKind)
{
    EXPECT_TRUE(IsLocalImage(QStringLiteral("//127.0.0.1/slides/a.kvd"), QStringLiteral("server"), false));
    EXPECT_TRUE(IsLocalImage(QStringLiteral("//localhost:81/a.kvd"), QStringLiteral("server"), false));
    EXPECT_TRUE(IsLocalImage(QStringLiteral("/data/a.kvd"), QString(), false));
    EXPECT_FALSE(IsLocalImage(QStringLiteral("//LOCALHOST/a.kvd"), QStringLiteral("server"), false));
    EXPECT_FALSE(IsLocalImage(QStringLiteral("/data/a.kvd"), QString(), true));

    const struct {
        const char* tag;
        const char* description;
        const char* kind;
    } cases[] = {
        {"/s/a.NDPI", "", "NanoZoomer"},
        {"/s/a.vms", "Tessaron", "NanoZoomer"},
        {"/s/slide/Slidedat.ini", "", "Mirax"},
        {"/s/a.mrxs", "", "Mirax"},
        {"/s/a.kvd", "Aperio|Tessaron scanner", "Tessaron"},
        {"/s/a.tif", "Hamamatsu then Tessaron then Mirax", "Mirax"},
        {"/s/a.tif", "Tessaron, Hamamatsu", "NanoZoomer"},
        {"/s/a.tif", "BioImagene slide", "BioImagene iScan"},
        {"/s/a.tif", "no scanner named", "Unknown (TIF)"},
        {"/s/noextension", "", "Unknown"},
        {"/s/a.tif", "tessaron in lower case", "Unknown (TIF)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetScannerKind(QString::fromLatin1(c.tag), QString::fromLatin1(c.description)).toStdString(), c.kind)
            << c.tag << " / " << c.description;
}

TEST(ShellUtils, TextHelpers)
{
    EXPECT_EQ(Base64Decode(QStringLiteral("TWFu")), QStringLiteral("Man"));
    EXPECT_EQ(Base64Decode(QStringLiteral("TWE=")), QStringLiteral("Ma"));
    EXPECT_EQ(Base64Decode(QStringLiteral("TQ==")), QStringLiteral("M"));
    EXPECT_EQ(Base64Decode(QStringLiteral("TWFuT")), QString());
    EXPECT_EQ(Base64Decode(QStringLiteral("dXNlcjpwYXNz")), QStringLiteral("user:pass"));
    const QString line(76, u'A');
    EXPECT_EQ(Base64Decode(line + QStringLiteral("\r\nTWFu")), Base64Decode(line + QStringLiteral("TWFu")));
    EXPECT_EQ(Base64Decode(QStringLiteral("/w==")), QString(QChar(0xFF)));

    EXPECT_EQ(UnescapeUrl(QStringLiteral("a%2Fb%2fc%20d")), QStringLiteral("a/b/c%20d"));
    EXPECT_EQ(UnescapeUrl(QStringLiteral("%24%26%2B%2c%3a%3B%3d%3F%40%25")), QStringLiteral("$&+,:;=?@%25"));

    EXPECT_TRUE(HasAtPathMarker(QStringLiteral("//host/@user/a.kvd")));
    EXPECT_FALSE(HasAtPathMarker(QStringLiteral("//host/@@token/a.kvd")));
    EXPECT_TRUE(HasAtPathMarker(QStringLiteral("//host/@@token/@user/a.kvd")));
    EXPECT_FALSE(HasAtPathMarker(QStringLiteral("//host/a.kvd")));

    EXPECT_EQ(StripQuery(QStringLiteral("//h/a.kvd?INFO?x")), QStringLiteral("//h/a.kvd"));
    EXPECT_EQ(StripQuery(QStringLiteral("/a.kvd")), QStringLiteral("/a.kvd"));

    EXPECT_EQ(XmlEscape(QStringLiteral("<a & 'b' \"c\">")),
              QStringLiteral("&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;"));
    EXPECT_EQ(XmlEscape(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
}

TEST(ShellUtils, ProxyOfTheEnvironment)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    env.unsetVariable("http_proxy");
    env.unsetVariable("HTTP_PROXY");
    EXPECT_EQ(GetWindowsProxyServer(), QString());
    env.setVariable("HTTP_PROXY", "proxy.example:8080");
    EXPECT_EQ(GetWindowsProxyServer(), QStringLiteral("proxy.example:8080"));
    env.setVariable("http_proxy", "http://user:secret@cache.example:3128/");
    EXPECT_EQ(GetWindowsProxyServer(), QStringLiteral("cache.example:3128"));
    env.setVariable("http_proxy", "http=host:81;https=secure:443");
    EXPECT_EQ(GetWindowsProxyServer(), QStringLiteral("host:81"));
}

} // namespace
