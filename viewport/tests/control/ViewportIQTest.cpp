// The image-quality commands of the viewport control: DoIQCmd through the late-bound face, the
// IQ pass of the main client, the processed view and strips, the measurement of the view and the
// IQ messages in the control's log.
#include <fstream>
#include <sstream>

#include "ViewportTestSupport.h"
#include "platform/com/DispatchTable.h"
#include "viewport/iq/cIQCommandIF.h"

using namespace viewporttest;

namespace {

class ViewportIQTest : public ViewportTest {
protected:
    static QString command(CViewportCtrl& control, const char* method, const QString& input = QString())
    {
        std::array<QVariant, 2> args{QVariant(QString::fromLatin1(method)), QVariant(input)};
        const com::Result<QVariant> reply = com::invoke(control, 184, com::InvokeKind::Method, args);
        EXPECT_TRUE(reply.succeeded()) << method;
        return reply.value.toString();
    }

    static QString useSet(const char* name)
    {
        return QStringLiteral("<UseSetXML><SetName>%1</SetName></UseSetXML>").arg(QLatin1String(name));
    }

    // The picture as packed B, G, R rows, as the control's view buffer holds it.
    static std::vector<uint8_t> bgrOf(const QImage& picture)
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(size_t(picture.width()) * picture.height() * 3);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                bytes.insert(bytes.end(), {uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))});
            }
        return bytes;
    }
};

} // namespace

TEST_F(ViewportIQTest, ProcessedViewIsTheEngineAppliedToThePlainView)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));
    const QImage plain = control.grab().toImage();

    EXPECT_EQ(command(control, "Enable", useSet("Default")), QStringLiteral("PASS"));
    EXPECT_TRUE(control.mainClient().GetIQActive());
    EXPECT_FALSE(control.viewBufferValid());
    ASSERT_TRUE(settle(control));
    const QImage processed = control.grab().toImage();
    EXPECT_NE(bgrOf(processed), bgrOf(plain));

    // The same set applied by an engine of its own to the plain view.
    dIQCommandIF reference;
    ASSERT_EQ(reference.UseSetXML("<UseSetXML><SetName>Default</SetName></UseSetXML>"), "PASS");
    std::vector<uint8_t> expected = bgrOf(plain);
    ASSERT_EQ(reference.IQ(expected.data(), plain.width(), plain.height(), nullptr, 0), 1);
    EXPECT_EQ(bgrOf(processed), expected);

    // Off again: the plain view comes back.
    EXPECT_EQ(command(control, "Disable"), QStringLiteral("PASS"));
    EXPECT_FALSE(control.mainClient().GetIQActive());
    EXPECT_EQ(control.iqCommandIF()->engine().workCapacity(), 0u);
    ASSERT_TRUE(settle(control));
    EXPECT_EQ(bgrOf(control.grab().toImage()), bgrOf(plain));
}

TEST_F(ViewportIQTest, StripsAreProcessedWhileTheIQPassIsOn)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));
    // A view mode alone switches the pass on; the set decides what it does.
    EXPECT_EQ(command(control, "ViewModeXML", QStringLiteral("<ViewModeXML><ViewMode>1</ViewMode></ViewModeXML>")),
              QStringLiteral("PASS"));
    EXPECT_TRUE(control.mainClient().GetIQActive());
    ASSERT_EQ(command(control, "Enable", useSet("Default")), QStringLiteral("PASS"));
    ASSERT_TRUE(settle(control));
    const QRect buffer = control.viewBufferRect();

    std::vector<uint8_t> stripBytes(size_t(16) * 8 * 3);
    for (size_t i = 0; i < stripBytes.size(); i += 3) {
        stripBytes[i] = 150; // B, G, R: a purple stain
        stripBytes[i + 1] = 60;
        stripBytes[i + 2] = 110;
    }
    std::vector<uint8_t> expected = stripBytes;
    {
        dIQCommandIF reference;
        ASSERT_EQ(reference.UseSetXML("<UseSetXML><SetName>Default</SetName></UseSetXML>"), "PASS");
        ASSERT_EQ(reference.ViewModeXML("<ViewModeXML><ViewMode>1</ViewMode></ViewModeXML>"), "PASS");
        ASSERT_EQ(reference.IQ(expected.data(), 16, 8, nullptr, 0), 1);
    }
    auto* strip = new uint8_t[stripBytes.size()];
    std::copy(stripBytes.begin(), stripBytes.end(), strip);
    CViewportCtrl::OnStripReady(&control, strip, buffer.x() + 100, buffer.y() + 50, 16, 8, 1, 1);
    const QImage picture = control.grab().toImage();
    const QRgb shown = picture.pixel(104, 53);
    EXPECT_EQ((std::array<int, 3>{qBlue(shown), qGreen(shown), qRed(shown)}),
              (std::array<int, 3>{expected[0], expected[1], expected[2]}));
    EXPECT_NE(expected, stripBytes);
}

// A full redraw with IQ on processes the view once: the image engine's copy of the complete
// view, delivered afterwards, is the view the control already processed and drew.
TEST_F(ViewportIQTest, AFullRedrawProcessesTheViewOnce)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));
    ASSERT_EQ(command(control, "Enable", useSet("Default")), QStringLiteral("PASS"));
    ASSERT_TRUE(settle(control));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return control.mainClient().GetViewProgress() >= 100;
    }));
    const QImage before = control.grab().toImage();
    const int processed = control.stripsProcessedWithIQ();
    const int delivered = control.stripsDelivered();
    control.invalidateViewBuffer();
    const QImage redrawn = control.grab().toImage();
    EXPECT_EQ(control.stripsProcessedWithIQ(), processed + 1);
    ASSERT_TRUE(waitUntil([&] { return control.stripsDelivered() > delivered; }));
    pumpEvents(20);
    EXPECT_EQ(control.stripsProcessedWithIQ(), processed + 1);
    EXPECT_EQ(bgrOf(control.grab().toImage()), bgrOf(redrawn));
    EXPECT_EQ(bgrOf(redrawn), bgrOf(before));
}

TEST_F(ViewportIQTest, CommandsThatFailLeaveTheIQPassOff)
{
    CViewportCtrl control;
    EXPECT_EQ(command(control, "enable", useSet("Default")), QStringLiteral("FAIL"));
    EXPECT_EQ(command(control, "Enable", useSet("Nowhere")), QStringLiteral("FAIL"));
    EXPECT_EQ(command(control, "Enable", QString()), QStringLiteral("FAIL"));
    EXPECT_EQ(command(control, "ViewModeXML", QStringLiteral("<ViewModeXML><ViewMode>7</ViewMode></ViewModeXML>")),
              QStringLiteral("FAIL"));
    EXPECT_FALSE(control.mainClient().GetIQActive());
    EXPECT_EQ(control.iqCommandIF()->currentName(), "None");
    // Without an image no view can be composed: the reply is empty.
    EXPECT_EQ(command(control, "MeasureStain"), QString());
}

TEST_F(ViewportIQTest, MeasureStainMeasuresTheViewAsRgb)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 240, 160);
    ASSERT_TRUE(openSlide(control, path));
    ASSERT_TRUE(settle(control));
    const QString reply = command(control, "MeasureStain");
    ASSERT_TRUE(reply.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> <MeasureStain> <R>")))
        << reply.toStdString();
    // The centre pixel of the view, as R, G, B.
    const fixture::Rgb centre = base.at(control.mainClient().GetViewX() + 120, control.mainClient().GetViewY() + 80);
    EXPECT_TRUE(reply.contains(QStringLiteral("<cR>%1</cR><cG>%2</cG><cB>%3</cB>")
                                   .arg(centre.r)
                                   .arg(centre.g)
                                   .arg(centre.b)))
        << reply.toStdString();
}

TEST_F(ViewportIQTest, IQMessagesReachTheLogWhileItIsOn)
{
    CViewportCtrl control;
    control.setLogPath(QString::fromStdString(env.path("").string()));
    control.setLog(true);
    command(control, "Enable", useSet("Nowhere"));
    control.setLog(false);
    command(control, "Enable", useSet("Elsewhere"));
    std::ifstream in(control.LogPath().toStdString());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("dIQCommandIF: UseSetXML:  Unknown setname requested 'Nowhere'"), std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().find("Elsewhere"), std::string::npos);
}
