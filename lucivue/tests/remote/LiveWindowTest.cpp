// The live video window with its real video control: the focus arithmetic of the coarse and fine
// sliders driven by mouse and keys, the scanner's reports, presses and releases kept in pairs,
// the camera mode sizes, the place kept in the settings, the unload that disconnects the scanner,
// and a drag whose focus values reach the fake scanner service.
#include <functional>
#include <memory>

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/VbConvert.h"
#include "remote/LiveWindow.h"
#include "scanner/vistrel/tests/VideoTestSupport.h"
#include "shell/Settings.h"
#include "shell/TwipsPlacer.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"

namespace {

using remote::LiveWindow;

// What the live scanner window answers the live window.
struct ScannerLink : remote::LiveScannerLink {
    bool buttons = true;
    bool connected = true;
    int disconnects = 0;
    std::function<void()> onDisconnect;
    bool bButtonsEnabled() const override { return buttons; }
    bool LiveConnected() const override { return connected; }
    void Disconnect() override
    {
        ++disconnects;
        connected = false;
        if (onDisconnect)
            onDisconnect();
    }
};

// Reaches the slider's protected style option through a member pointer; the slider itself is
// a plain QSlider, so it must not be cast to this type.
struct SliderProbe : QSlider {
    using QSlider::initStyleOption;
};

QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider option;
    void (QSlider::*const initStyleOption)(QStyleOptionSlider*) const = &SliderProbe::initStyleOption;
    (slider->*initStyleOption)(&option);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

QString fLine(float value)
{
    return QString::number(double(value), 'f', 6);
}

class LiveFocus : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        window = std::make_unique<LiveWindow>(link, nullptr);
        ASSERT_TRUE(window->created()) << window->creationError().toStdString();
        window->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { window.reset(); }

    void reportFocus(float value)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(window->videoControl(), "FocusChanged", Q_ARG(float, value)));
    }
    QString shown() const { return window->lblFocus->text(); }

    ScannerLink link;
    std::unique_ptr<LiveWindow> window;
};

TEST_F(LiveFocus, NewLimitsCentreBothSlidersWithoutManualFocus)
{
    window->SetFocusLimits(-0.5f, 0.5f);
    EXPECT_EQ(window->sldrLiveFocus->value(), 500);
    EXPECT_EQ(shown(), QStringLiteral("0.000"));
    EXPECT_EQ(window->sldrLiveFineFocus->value(), 0);
    EXPECT_FLOAT_EQ(window->FineLow(), -0.05f);
    EXPECT_FLOAT_EQ(window->FineHigh(), 0.05f);
    EXPECT_FALSE(window->inManualFocus());

    // The control's event takes the same way.
    ASSERT_TRUE(QMetaObject::invokeMethod(window->videoControl(), "FocusLimitsChanged", Q_ARG(float, 0.0f),
                                          Q_ARG(float, 0.4f)));
    EXPECT_EQ(window->sldrLiveFocus->value(), 500);
    EXPECT_EQ(shown(), QStringLiteral("0.200"));
    EXPECT_FLOAT_EQ(window->CurrentFocus(), 0.2f);
}

TEST_F(LiveFocus, CoarseKeysMoveTheFocusAndTheFineSliderMovesAroundIt)
{
    window->SetFocusLimits(-0.5f, 0.5f);
    for (int i = 0; i < 50; ++i)
        QTest::keyClick(window->sldrLiveFocus, Qt::Key_PageUp);
    ASSERT_EQ(window->sldrLiveFocus->value(), 750);
    EXPECT_EQ(shown(), QStringLiteral("0.250"));
    EXPECT_FLOAT_EQ(window->CurrentFocus(), 0.25f);
    EXPECT_NEAR(window->FineLow(), 0.20f, 1e-6);
    EXPECT_NEAR(window->FineHigh(), 0.30f, 1e-6);
    EXPECT_FALSE(window->inManualFocus());

    QTest::keyClick(window->sldrLiveFineFocus, Qt::Key_End);
    EXPECT_EQ(window->sldrLiveFineFocus->value(), 500);
    EXPECT_EQ(shown(), QStringLiteral("0.300"));
    QTest::keyClick(window->sldrLiveFineFocus, Qt::Key_Home);
    EXPECT_EQ(window->sldrLiveFineFocus->value(), -500);
    EXPECT_EQ(shown(), QStringLiteral("0.200"));
    // The fine slider leaves the base of its band alone.
    EXPECT_FLOAT_EQ(window->CurrentFocus(), 0.25f);
    EXPECT_EQ(window->sldrLiveFocus->value(), 750);
}

TEST_F(LiveFocus, ReportedFocusMovesTheCoarseSlider)
{
    const struct {
        float min, max, value;
        int position;
        const char* text;
    } cases[] = {{-0.5f, 0.5f, 0.25f, 750, "0.250"}, {0.0f, 0.4f, 0.1f, 250, "0.100"},
                 {0.0f, 0.4f, 9.0f, 1000, "9.000"}};  // beyond the range: the slider's end
    for (const auto& c : cases) {
        window->SetFocusLimits(c.min, c.max);
        reportFocus(c.value);
        EXPECT_EQ(window->sldrLiveFocus->value(), c.position) << c.text;
        EXPECT_EQ(shown(), QString::fromLatin1(c.text));
        EXPECT_FLOAT_EQ(window->CurrentFocus(), c.value);
    }
    // A range of no width has no slider position; the report is still shown.
    window->SetFocusLimits(2.0f, 2.0f);
    reportFocus(1.5f);
    EXPECT_EQ(window->sldrLiveFocus->value(), 500);
    EXPECT_EQ(shown(), QStringLiteral("1.500"));
}

TEST_F(LiveFocus, CoarseSliderFollowsTheScannerCommandsAndTheFineSliderStaysUsable)
{
    window->SetFocusLimits(-0.5f, 0.5f);
    link.buttons = false;
    window->EnableSliders();
    EXPECT_FALSE(window->sldrLiveFocus->isEnabled());
    EXPECT_TRUE(window->sldrLiveFineFocus->isEnabled());
    QTest::mousePress(window->sldrLiveFocus, Qt::LeftButton, {}, handleCentre(window->sldrLiveFocus));
    EXPECT_FALSE(window->inManualFocus());
    QTest::mouseRelease(window->sldrLiveFocus, Qt::LeftButton, {}, handleCentre(window->sldrLiveFocus));
    QTest::keyClick(window->sldrLiveFineFocus, Qt::Key_End);
    EXPECT_EQ(shown(), QStringLiteral("0.050"));

    link.buttons = true;
    window->EnableSliders();
    EXPECT_TRUE(window->sldrLiveFocus->isEnabled());
    // Disabled under the user's hand: the hold ends, as no release will come.
    QTest::mousePress(window->sldrLiveFocus, Qt::LeftButton, {}, handleCentre(window->sldrLiveFocus));
    EXPECT_TRUE(window->inManualFocus());
    link.buttons = false;
    window->EnableSliders();
    EXPECT_FALSE(window->inManualFocus());
    QTest::mouseRelease(window->sldrLiveFocus, Qt::LeftButton, {}, handleCentre(window->sldrLiveFocus));
    EXPECT_FALSE(window->inManualFocus());

    // A key held on the fine slider while the focus goes to another window comes up there.
    QTest::keyPress(window->sldrLiveFineFocus, Qt::Key_Down);
    EXPECT_TRUE(window->inManualFocus());
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(window->sldrLiveFineFocus, &away);
    EXPECT_FALSE(window->inManualFocus());
    QTest::keyRelease(window->sldrLiveFineFocus, Qt::Key_Down);
    EXPECT_FALSE(window->inManualFocus());
}

TEST_F(LiveFocus, AutoRepeatedKeysAreOneHold)
{
    window->SetFocusLimits(0.0f, 1.0f);
    QTest::keyPress(window->sldrLiveFocus, Qt::Key_Up);
    EXPECT_TRUE(window->inManualFocus());
    for (int i = 0; i < 3; ++i) {
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(window->sldrLiveFocus, &up);
        EXPECT_TRUE(window->inManualFocus());
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(window->sldrLiveFocus, &down);
    }
    QTest::keyRelease(window->sldrLiveFocus, Qt::Key_Up);
    EXPECT_FALSE(window->inManualFocus());
    EXPECT_EQ(window->sldrLiveFocus->value(), 504);
    EXPECT_EQ(shown(), QStringLiteral("0.504"));
}

TEST_F(LiveFocus, CameraModesSizeTheWindowTheVideoAndTheFocusPanel)
{
    const shell::TwipsPlacer t(window.get());
    const double tx = vb::TwipsPerPixelX(window->screen()), ty = vb::TwipsPerPixelY(window->screen());
    const struct {
        int width, height;
        double panel, slider, labelTop;
    } cases[] = {{1280, 960, 2385, 1905, 2160}, {160, 120, 120 * ty + 400 - 500, 120 * ty + 400 - 980, 120 * ty + 400 - 720},
                 {640, 480, 2385, 1905, 2160}};
    for (const auto& c : cases) {
        window->applyCameraMode(c.width, c.height);
        // Beside a 160 x 120 picture stands the Focus panel, which would cover a third of it.
        const bool beside = c.width == 160;
        const double panelRoom = beside ? remote::LiveWindow::kPanelWidthTwips : 0.0;
        EXPECT_EQ(window->size(), QSize(t.px(c.width * tx + 120 + panelRoom), t.py(c.height * ty + 400))) << c.width;
        EXPECT_EQ(window->picFocus->x(), beside ? c.width : 0) << c.width;
        EXPECT_EQ(window->videoWidget()->geometry(), QRect(0, 0, c.width, c.height));
        EXPECT_EQ(window->picFocus->height(), t.py(c.panel)) << c.width;
        EXPECT_EQ(window->sldrLiveFocus->height(), t.py(c.slider));
        EXPECT_EQ(window->sldrLiveFineFocus->height(), t.py(c.slider));
        EXPECT_EQ(window->lblFocus->y(), t.py(c.labelTop));
    }
    window->setFocusPanelVisible(false);
    EXPECT_FALSE(window->picFocus->isVisible());
    window->setFocusPanelVisible(true);
    EXPECT_TRUE(window->picFocus->isVisible());
}

TEST_F(LiveFocus, UnloadDisconnectsTheScannerOnceAndKeepsThePlace)
{
    const shell::TwipsPlacer t(window.get());
    // Closed by hand while connected; the scanner window's Disconnect unloads the window again.
    int reentered = 0;
    link.onDisconnect = [&] {
        ++reentered;
        window->close();
    };
    QSignalSpy unloaded(window.get(), &LiveWindow::unloaded);
    window->move(t.px(1500), t.py(1200));
    window->close();
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_EQ(reentered, 1);
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_TRUE(window->isUnloaded());
    EXPECT_FALSE(window->isVisible());
    shell::Settings settings;
    const QString section = QStringLiteral("LiveWindow");
    EXPECT_EQ(settings.ReadInt32(section, QStringLiteral("LiveWindowLeft"), -1).value, 1500);
    EXPECT_EQ(settings.ReadInt32(section, QStringLiteral("LiveWindowTop"), -1).value, 1200);
    EXPECT_GT(settings.ReadInt32(section, QStringLiteral("LiveWindowWidth"), -1).value, 0);

    // The next window comes back there, with the stored size; unloading it while the scanner
    // window is already disconnected asks nothing of it.
    settings.WriteSetting(section, QStringLiteral("LiveWindowWidth"), QStringLiteral("6000"));
    settings.WriteSetting(section, QStringLiteral("LiveWindowHeight"), QStringLiteral("4500"));
    ScannerLink gone;
    gone.connected = false;
    LiveWindow next(gone, nullptr);
    EXPECT_EQ(next.pos(), QPoint(t.px(1500), t.py(1200)));
    EXPECT_EQ(next.size(), QSize(t.px(6000), t.py(4500)));
    next.show();
    next.close();
    EXPECT_EQ(gone.disconnects, 0);
    EXPECT_TRUE(next.isUnloaded());
}

// The window against the fake scanner service through its real video control.
class LiveFocusService : public LiveFocus {
protected:
    void SetUp() override
    {
        LiveFocus::SetUp();
        ASSERT_TRUE(peer.service.ok());
        ASSERT_TRUE(window->videoControl()->setProperty("TimeOut", 5000));
        window->setConnection(QString::fromStdString(peer.service.host()), peer.service.port(), QString(), QString(),
                              QString());
        ASSERT_EQ(window->Connect(), 0);
        float min = 0, max = 0;
        window->GetFocusLimits(min, max);
        EXPECT_FLOAT_EQ(min, -3.5f);
        EXPECT_FLOAT_EQ(max, 812.25f);
        window->SetFocusLimits(min, max);
        window->StartVideo();
    }
    int starts() const
    {
        int count = 0;
        for (const auto& request : peer.service.requests(0))
            count += request.messageType == "StartManualFocus";
        return count;
    }
    bool lineSent(float value) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const auto& line : peer.service.focusLines(0))
                    if (QString::fromStdString(line) == fLine(value))
                        return true;
                return false;
            },
            5000);
    }

    videotest::VideoService peer;
};

TEST_F(LiveFocusService, DraggingTheCoarseSliderSendsItsFocusUntilTheRelease)
{
    QSlider* coarse = window->sldrLiveFocus;
    const QPoint start = handleCentre(coarse);
    QTest::mousePress(coarse, Qt::LeftButton, {}, start);
    EXPECT_TRUE(window->inManualFocus());
    EXPECT_EQ(starts(), 1);

    QTest::mouseMove(coarse, start - QPoint(0, 40));
    const int dragged = coarse->value();
    ASSERT_GT(dragged, 500);
    // The 50 ms timer sends the held position.
    EXPECT_TRUE(lineSent(window->coarseFocus(dragged)));

    QTest::mouseMove(coarse, start - QPoint(0, 70));
    const int last = coarse->value();
    ASSERT_GT(last, dragged);
    QTest::mouseRelease(coarse, Qt::LeftButton, {}, start - QPoint(0, 70));
    EXPECT_FALSE(window->inManualFocus());
    EXPECT_TRUE(peer.service.waitForFocusEnd(0, 5000));
    // The position let go at went out before the end of manual focus.
    const auto lines = peer.service.focusLines(0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(QString::fromStdString(lines.back()), fLine(window->coarseFocus(last)));
    EXPECT_FLOAT_EQ(window->CurrentFocus(), window->coarseFocus(last));

    // The scanner's own report of its focus moves the slider.
    peer.service.push(0, "Move", "<Stat>0</Stat><Z>404.375</Z>");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("404.375"); }, 5000));
    EXPECT_EQ(coarse->value(), vb::CLng((404.375 + 3.5) / (812.25 + 3.5) * 1000).value);
}

TEST_F(LiveFocusService, AReleaseWithoutAPressEndsNoManualFocus)
{
    // No press at all: nothing begins and nothing ends.
    QTest::keyRelease(window->sldrLiveFocus, Qt::Key_Up);
    QTest::keyRelease(window->sldrLiveFineFocus, Qt::Key_Down);
    EXPECT_FALSE(window->inManualFocus());
    EXPECT_EQ(starts(), 0);

    // A quick key tap on the fine slider sends the new focus before manual focus ends.
    QTest::keyClick(window->sldrLiveFineFocus, Qt::Key_End);
    const float tapped = float(double(window->FineRange()) * 500 / 1000 + window->CurrentFocus());
    EXPECT_TRUE(peer.service.waitForFocusEnd(0, 5000));
    EXPECT_TRUE(lineSent(tapped));
    EXPECT_EQ(starts(), 1);

    // Held by the mouse on the coarse slider, released keys that went down elsewhere are no end.
    QSlider* coarse = window->sldrLiveFocus;
    QTest::mousePress(coarse, Qt::LeftButton, {}, handleCentre(coarse));
    EXPECT_EQ(starts(), 2);
    QTest::keyRelease(window->sldrLiveFineFocus, Qt::Key_Up);
    QTest::keyRelease(coarse, Qt::Key_Down);
    EXPECT_TRUE(window->inManualFocus());
    QTest::keyClick(coarse, Qt::Key_PageUp);  // its own press and release do not end the mouse's hold
    EXPECT_TRUE(window->inManualFocus());
    const int position = coarse->value();
    QTest::mouseRelease(coarse, Qt::LeftButton, {}, handleCentre(coarse));
    EXPECT_FALSE(window->inManualFocus());
    // Still in manual focus at the release: the control passed its last value on.
    EXPECT_TRUE(lineSent(window->coarseFocus(position)));
    EXPECT_EQ(starts(), 2);
}

} // namespace
