// Markup overlays opened by the frame over a slide, and the 3D-mouse panel driven by a device of
// the test's own.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QSlider>

#include "imagewindow/TDxWindow.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Annotations.h"

namespace {

class OverlayTest : public fixture::FrameTest {};

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

TEST_F(OverlayTest, MarkupImageOfTheSelectedLayerIsDrawnOverTheSlide)
{
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    fixture::settleView(control);
    const QImage before = control.grab().toImage();

    // The markup image: the same size, another part of the pattern.
    fixture::SlidePlan markupPlan;
    markupPlan.patternX = 5000;
    markupPlan.patternY = 3000;
    const QString markup = writeSlide("markup.tif", markupPlan);

    const auto layers = control.annotations();
    ASSERT_TRUE(layers);
    // No layer selected: nothing to show.
    EXPECT_FALSE(frame->OpenOverlay(window));
    const auto layer = layers->AddNew();
    ASSERT_TRUE(layer.succeeded() && layer.value);
    layer.value->setAnnotationId(7);
    ASSERT_FALSE(com::FAILED(layer.value->Select()));
    // A markup path of blanks is none.
    layer.value->setMarkupImagePath(QStringLiteral("   "));
    EXPECT_FALSE(frame->OpenOverlay(window));

    layer.value->setMarkupImagePath(markup);
    ASSERT_TRUE(frame->OpenOverlay(window));
    int16_t index = 0;
    EXPECT_TRUE(control.OverlayVisible(index));
    fixture::settleView(control);
    const QImage with = control.grab().toImage();
    EXPECT_GT(differingPixels(before, with), before.width() * before.height() / 16);

    // A hidden layer's markup is opened but not shown.
    layer.value->setVisible(0);
    ASSERT_TRUE(frame->OpenOverlay(window));
    EXPECT_FALSE(control.OverlayVisible(index));

    EXPECT_EQ(frame->FindLayer(7), layers->Count());
    EXPECT_EQ(frame->FindLayer(12345), -1);
}

// ---- 3D mouse ----

class FakeDevice : public imagewindow::TDxDevice {
public:
    explicit FakeDevice(int type) : type_(type) {}
    bool Connect() override { return connected = true; }
    void Disconnect() override { connected = false; }
    bool IsConnected() const override { return connected; }
    int Type() const override { return type_; }
    int Keys() const override { return 2; }
    bool IsKeyDown(int key) const override { return key == down; }
    void press(int key)
    {
        down = key;
        emit KeyDown(key);
    }
    void release(int key)
    {
        down = -1;
        emit KeyUp(key);
    }
    void move(double tx, double ty, double tz) { emit SensorInput(tx, ty, tz, 0, 0, 1, 0.1); }
    bool connected = false;
    int down = -1;

private:
    int type_;
};

class TDxTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The device is the test's from the load on, which offers the menu item for it.
        makeFrame(false);
        frame->createTDxDevice = [this]() -> std::unique_ptr<imagewindow::TDxDevice> {
            auto device = std::make_unique<FakeDevice>(deviceType);
            last = device.get();
            return device;
        };
        frame->Load();
        // The pans below are counted for this size of the frame.
        frame->resize(800, 600);
        frame->show();
    }

    imagewindow::TDxWindow* openPanel()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuViewTDxWin"));
        EXPECT_TRUE(item && item->isEnabled());
        item->trigger();
        return frame->frmTDX();
    }

    int deviceType = 6;
    FakeDevice* last = nullptr;
};

TEST_F(TDxTest, TranslationPansAndTheZoomAxisZooms)
{
    imagewindow::ImageWindow* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    control.setZoom(0.5f);
    bool centred = false;
    int32_t x0 = 100, y0 = 80;
    control.SetView(x0, y0, centred);
    const int32_t startX = control.viewX();
    const int32_t startY = control.viewY();

    imagewindow::TDxWindow* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->LabelStatus->text(), QStringLiteral("connected! - type = 6, keys = 2"));
    EXPECT_TRUE(frame->options.TDxWin);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isMinimized());

    panel->scrlXY->setValue(100);
    panel->scrlZoom->setValue(200);
    last->move(0.5, 0.0, 0.3); // x by 5, y (from the Z axis) by 3
    EXPECT_EQ(control.viewX(), startX + 5);
    EXPECT_EQ(control.viewY(), startY + 3);
    EXPECT_EQ(panel->LabelStatus->text(), QStringLiteral("sensor input!"));
    EXPECT_EQ(panel->TextTransX->text(), QStringLiteral("0.5"));

    const float zoom = control.zoom();
    last->move(0.0, -16.0, 0.0); // at the highest sensitivity, ty / 80 changes the zoom
    EXPECT_NEAR(control.zoom(), zoom + 0.2f, 1e-4);

    // Keys show while held.
    last->press(1);
    EXPECT_EQ(panel->TextKeyDown->text(), QStringLiteral("1"));
    EXPECT_EQ(panel->LabelStatus->text(), QStringLiteral("key down = 1!"));
    last->release(1);
    EXPECT_TRUE(panel->TextKeyDown->text().isEmpty());

    // Hiding the panel keeps the device: it still pans.
    frame->menuItem(QStringLiteral("mnuViewTDxWin"))->trigger();
    EXPECT_FALSE(panel->isVisible());
    const int32_t x1 = control.viewX();
    last->move(0.5, 0.0, 0.0);
    EXPECT_EQ(control.viewX(), x1 + 5);

    // A push past the smallest zoom ends at the smallest zoom the view offers.
    const float current = control.zoom();
    control.setZoom(1e-6f);
    const float smallest = control.zoom();
    control.setZoom(current);
    ASSERT_GT(current, smallest);
    last->move(0.0, 80.0 * (current + 1.0), 0.0);
    EXPECT_FLOAT_EQ(control.zoom(), smallest);
}

TEST_F(TDxTest, DeviceOfUnknownTypeIsLetGoAndNoImageOnlyShowsValues)
{
    deviceType = 0;
    imagewindow::TDxWindow* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->LabelStatus->text(), QStringLiteral("connected but type unknown"));
    EXPECT_FALSE(last->connected);
    last->move(0.25, 0.0, 0.0);
    EXPECT_EQ(panel->TextTransX->text(), QStringLiteral("0.25"));

    // Closing the panel lets the device go and turns the feature off.
    panel->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->options.TDxWin);
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewTDxWin"))->isChecked());
}

// The menu item is offered only when the space-navigator daemon answers at its socket.
class TDxDaemonTest : public fixture::FrameTest {};

TEST_F(TDxDaemonTest, TheMenuItemIsEnabledOnlyWithADaemonToReach)
{
    const QString socket = QString::fromStdString(env.path("spnav.sock").string());
    env.setVariable("SPNAV_SOCKET", socket.toStdString());
    QLocalServer daemon;
    for (const bool listening : {false, true}) {
        if (listening)
            ASSERT_TRUE(daemon.listen(socket));
        makeFrame();
        QAction* item = frame->menuItem(QStringLiteral("mnuViewTDxWin"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isEnabled(), listening);
        EXPECT_EQ(imagewindow::TDxWindow::IsInstalled(*frame), listening);
        if (listening) {
            // A daemon that says nothing about its device is let go again.
            item->trigger();
            ASSERT_NE(frame->frmTDX(), nullptr);
            EXPECT_EQ(frame->frmTDX()->LabelStatus->text(), QStringLiteral("connected but type unknown"));
            EXPECT_FALSE(frame->frmTDX()->Device()->IsConnected());
        }
        frame.reset();
    }
}

} // namespace
