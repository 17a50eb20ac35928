/*
 * Checks the control's conversions between twips and image pixels, its Min and Max, its viewport
 * error boxes and the two caption styles of the zoom buttons. The conversions are tried twice:
 * called directly they hold an overflowing result at the 32-bit limit, while through com::invoke
 * the same overflow comes back as an error code. The error boxes are read from a scripted dialog
 * service. The tests share the twips scale given in SetUp, and some replace it.
 */
#include <cmath>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/ShapeWidget.h"
#include "platform/ui/DialogService.h"
#include "testing/QtApp.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// The two axes get different scales, 15 across and 10 down, so a conversion that mixed them up
// would give a wrong number.
class PindricConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::qtApp();
        control.setTwipsScale({15, 10});
        control.setDialogService(&dialogs);
    }

    // Declared before the control, so it is destroyed after it; the control is handed its address
    // in SetUp.
    ui::ScriptedDialogService dialogs;
    QApplication* app = fixture::qtApp(); // before any widget
    CPindric control;
};

} // namespace

TEST_F(PindricConvertTest, TwipsAndImagePixelsRoundHalvesToEven)
{
    struct Case {
        double value, zoom;
        int axis;
        int32_t pixels, twips;
    };
    // Twips to pixels divides by the scale and by the zoom: 1500 / 15 / 0.5 = 200. The way back
    // multiplies: 1500 * 15 * 0.5 = 11250. With axis 2, 3 / 10 / 0.5 is 0.6 and rounds to 1, and 3
    // * 10 * 0.5 is 15.
    const Case cases[] = {
        // TwipsToImagePixels(value) = pixels; ImagePixelsToTwips(value) = twips.
        {1500, 0.5, 1, 200, 11250},
        {1500, 0.0, 1, 0, 0},     // no zoom: no pixels
        {45, 2.0, 1, 2, 1350},    // 1.5 rounds to 2
        {75, 2.0, 1, 2, 2250},    // 2.5 rounds to 2
        {3, 0.5, 1, 0, 22},       // 22.5 rounds to 22
        {3, 0.5, 2, 1, 15},       // any axis but 1 is vertical (10 twips per pixel)
        {3, 0.5, 0, 1, 15},
        {-45, 2.0, 1, -2, -1350},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(control.TwipsToImagePixels(c.value, c.zoom, c.axis), c.pixels)
            << c.value << " " << c.zoom << " " << c.axis;
        EXPECT_EQ(control.ImagePixelsToTwips(c.value, c.zoom, c.axis), c.twips)
            << c.value << " " << c.zoom << " " << c.axis;
    }
    control.setTwipsScale({15, 15});
    EXPECT_EQ(control.ImagePixelsToTwips(3, 0.5, 2), 22);
    // Results beyond 32 bits never wrap around.
    EXPECT_EQ(control.ImagePixelsToTwips(2e9, 100, 1), INT32_MAX);
}

TEST_F(PindricConvertTest, ConversionsBeyond32BitsFailAsOverflowForTheHost)
{
    control.setTwipsScale({15, 15});
    struct Case {
        com::DispId id;
        int32_t value;
        double zoom;
        int16_t axis;
        com::HResult hr;
        int32_t result;
    };
    // The first id is TwipsToImagePixels, the second ImagePixelsToTwips. 2000000000 / 15 / 0.001
    // is about 1.3e11, far beyond the 32-bit limit of about 2.1e9. A zoom of 0 is no overflow but
    // gives 0.
    const Case cases[] = {
        {0x600300fd, 1500, 0.5, 1, com::S_OK, 200},
        {0x600300fd, 1500, 0.0, 1, com::S_OK, 0},
        {0x600300fd, 2000000000, 0.001, 1, com::DISP_E_OVERFLOW, 0},
        {0x600300fe, 3, 0.5, 2, com::S_OK, 22},
        {0x600300fe, 2000000000, 100.0, 1, com::DISP_E_OVERFLOW, 0},
        {0x600300fe, -2000000000, 100.0, 2, com::DISP_E_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        std::vector<QVariant> args{QVariant(c.value), QVariant(c.zoom), QVariant(c.axis)};
        const auto reply = com::invoke(control, c.id, com::InvokeKind::Method, args);
        EXPECT_EQ(reply.hr, c.hr) << c.id << " " << c.value << " " << c.zoom;
        // The value is compared on success alone; after an overflow the error code is the whole
        // answer.
        if (c.hr == com::S_OK)
            EXPECT_EQ(reply.value.toInt(), c.result) << c.id << " " << c.value;
    }
}

// Positive and negative zero compare equal, so EXPECT_EQ could not tell which argument came back;
// the sign bit can.
TEST_F(PindricConvertTest, MinAndMaxPickTheSecondOnTies)
{
    EXPECT_EQ(CPindric::Min(1, 2), 1);
    EXPECT_EQ(CPindric::Min(2, 1), 1);
    EXPECT_EQ(CPindric::Max(1, 2), 2);
    EXPECT_EQ(CPindric::Max(2, 1), 2);
    // -0.0 and 0.0 compare equal: Min gives j, Max gives i.
    EXPECT_TRUE(std::signbit(CPindric::Min(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(CPindric::Max(0.0, -0.0)));
}

TEST_F(PindricConvertTest, ViewportErrorBoxes)
{
    struct Case {
        int code;
        QString message;
        QString title;
        ui::MsgIcon icon;
        QString text;
    };
    // Shared by codes 1001 and 119, which differ just in the number put in front of it.
    const QString colour = QStringLiteral(
        ": Lucivue requires a 24-bit color setting or higher. \r\n\r\nIn the Control Panel's Display settings, "
        "select an appropriate setting \r\nfrom the Colors list on the Settings tab.\r\n\r\nTo open Display "
        "Settings click Start, point to Settings, \r\nclick Control Panel, and then double-click the Display icon.");
    // 121, 1001 and 119 have texts of their own and drop the message passed in. Other codes,
    // negative ones too, show "Error", the code and that message.
    const Case cases[] = {
        {121, QStringLiteral("ignored"), QStringLiteral("Login Required"), ui::MsgIcon::Exclamation,
         QStringLiteral("Error 121: Viewing this image requires that you to login to the server.")},
        {5, QStringLiteral("Invalid file format."), QStringLiteral("Viewport Error"), ui::MsgIcon::Critical,
         QStringLiteral("Error 5: Invalid file format.")},
        {-7, QStringLiteral("x"), QStringLiteral("Viewport Error"), ui::MsgIcon::Critical,
         QStringLiteral("Error -7: x")},
        {1001, QStringLiteral("ignored"), QStringLiteral("System Color Requirements"), ui::MsgIcon::Exclamation,
         QStringLiteral("Error 1001") + colour},
        {119, QString(), QStringLiteral("System Color Requirements"), ui::MsgIcon::Exclamation,
         QStringLiteral("Error 119") + colour},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below means this call opened exactly one
        // box.
        dialogs.clear();
        control.ShowViewportError(c.code, c.message);
        ASSERT_EQ(dialogs.messages().size(), 1u) << c.code;
        const ui::MessageBoxRequest& box = dialogs.messages()[0];
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, ui::MsgButtons::Ok);
        EXPECT_EQ(box.text, c.text);
    }

    dialogs.clear();
    control.suppressErrorMsgs = true;
    control.ShowViewportError(121, QString());
    control.ShowViewportError(5, QStringLiteral("Invalid file format."));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(PindricConvertTest, DisplayMagAsXSwitchesTheCaptionStyle)
{
    // Fixes the magnification at 20, from which the X captions follow: 5% of 20 is 1X, 25% is 5X
    // and 100% is 20X.
    control.vpViewer().setImageAppMagOverride(20);
    auto captions = [this] {
        QStringList out;
        for (int i = 0; i < 6; ++i)
            out << pindral::buttonOf(control.cmdZoom[i])->text();
        return out;
    };

    control.setDisplayMagAsX(false);
    EXPECT_FALSE(control.DisplayMagAsX());
    EXPECT_EQ(captions(), QStringList({"5%", "10%", "20%", "25%", "50%", "100%"}));
    // Just the last character is checked, since the number in front depends on the current zoom.
    EXPECT_TRUE(control.lblZoom->text().endsWith(u'%')) << control.lblZoom->text().toStdString();

    control.setDisplayMagAsX(true);
    EXPECT_EQ(captions(), QStringList({"1X", "2X", "4X", "5X", "10X", "20X"}));
    EXPECT_TRUE(control.lblZoom->text().endsWith(u'X')) << control.lblZoom->text().toStdString();
}
