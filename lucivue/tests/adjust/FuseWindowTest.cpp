// The fused-image command texts and reply readers, and the image fusion window on a real frame
// over a real fused set of three members: opened with the set, its member rows, colour, position
// and tone changes reaching the view, its histogram chart drawn from the members' histograms.
#include <algorithm>
#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGroupBox>
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QChart>
#include <QImage>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <QApplication>
#include <map>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/FuseWindow.h"
#include "adjust/OffsetMarker.h"
#include "shell/BalloonToolTip.h"
#include "adjust/Fusion.h"
#include "tests/FrameFixture.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using adjust::cFusion;
namespace fuse = adjust::fuse;

cFusion probe(const char* name, int hue)
{
    cFusion m;
    m.Name = QString::fromLatin1(name);
    m.FalseHue = hue;
    m.FalseColor = true;
    return m;
}

TEST(FuseCommandTexts, AdjustmentsAndOneMemberAreWrittenExactly)
{
    std::vector<cFusion> members{probe("DAPI", 171), probe("FITC & co", 86), probe("Cy5", 255)};
    members[1].Visible = false;
    members[1].Brightness = -15;
    members[1].GammaVal = 1.25;
    members[2].XOffset = -3;
    members[2].InvertColors = true;
    const QString text = fuse::SetAdjustmentsText(members);
    const auto block = [](const char* name, int visible, int invert, int hue, int bright, const char* gamma, int x) {
        return QStringLiteral("<Image>\r<Name>%1</Name>\r<Visible>%2</Visible>\r<MakeGray>0</MakeGray>\r"
                              "<InvertColors>%3</InvertColors>\r<FalseColor>1</FalseColor>\r<FalseHue>%4</FalseHue>\r"
                              "<Brightness>%5</Brightness>\r<Contrast>0</Contrast>\r<Gamma>%6</Gamma>\r"
                              "<LowClip>0</LowClip>\r<HighClip>256</HighClip><OffsetX>%7</OffsetX>\r"
                              "<OffsetY>0</OffsetY>\r</Image>\r")
            .arg(QString::fromLatin1(name))
            .arg(visible)
            .arg(invert)
            .arg(hue)
            .arg(bright)
            .arg(QString::fromLatin1(gamma))
            .arg(x);
    };
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> <SetAdjustments> \r") +
                             block("DAPI", 1, 0, 171, 0, "1", 0) + block("FITC &amp; co", 0, 0, 86, -15, "1.25", 0) +
                             block("Cy5", 1, 1, 255, 0, "1", -3) + QStringLiteral("</SetAdjustments> ");
    EXPECT_EQ(text, expected);

    EXPECT_EQ(fuse::SetBCGText(2, members[1]),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> <SetBCG> <Image>1</Image><Brightness>-15</Brightness>"
                             "<Contrast>0</Contrast><Gamma>1.25</Gamma><LowClip>0</LowClip><HighClip>256</HighClip></SetBCG> "));
    EXPECT_EQ(fuse::GetHistoText(1),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> <GetHisto> <Image>0</Image></GetHisto> "));
    EXPECT_EQ(fuse::ThumbAutoConText(false),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> <ThumbAutoCon> <AutoConThumb>0</AutoConThumb></ThumbAutoCon> "));
    EXPECT_EQ(fuse::GammaText(0.3), QStringLiteral("0.3"));
}

// A member's name is written with entities for &, < and > only; quotes and apostrophes are
// plain text in an element.
TEST(FuseCommandTexts, TheNameEscapesOnlyTheMarkupCharacters)
{
    const QString text = fuse::SetAdjustmentsText({probe("O'Neil \"A\" <b> & c", 86)});
    EXPECT_TRUE(text.contains(QStringLiteral("<Name>O'Neil \"A\" &lt;b&gt; &amp; c</Name>\r"))) << text.toStdString();
}

TEST(FuseReplies, MembersCurvesAndFailures)
{
    QString reply = QStringLiteral("<GetMembers><AutoConThumb>1</AutoConThumb>");
    for (int i = 0; i < 14; ++i)
        reply += QStringLiteral("<Image><Name>m%1</Name><Visible>%2</Visible><G>0.75</G><B>-4</B><Channels>1</Channels>"
                                "<DefaultHue>86</DefaultHue></Image>")
                     .arg(i)
                     .arg(i % 2);
    reply += QStringLiteral("</GetMembers>");
    std::vector<cFusion> members;
    bool autoCon = false;
    ASSERT_EQ(fuse::ParseMembers(reply, autoCon, members), fuse::Reply::Ok);
    ASSERT_EQ(members.size(), 12u);
    EXPECT_TRUE(autoCon);
    EXPECT_FALSE(members[0].Visible);
    EXPECT_TRUE(members[1].Visible);
    EXPECT_EQ(members[1].GammaVal, 0.75);
    EXPECT_EQ(members[1].Brightness, -4);
    EXPECT_EQ(members[1].DefaultHue, 86);
    EXPECT_EQ(members[1].HighClip, 256);

    std::vector<cFusion> none;
    EXPECT_EQ(fuse::ParseMembers(QStringLiteral("FAIL"), autoCon, none), fuse::Reply::Fail);
    EXPECT_EQ(fuse::ParseMembers(QStringLiteral("PASS"), autoCon, none), fuse::Reply::InvalidXml);
    EXPECT_TRUE(none.empty());

    fuse::Curve curve{};
    curve.fill(7.0);
    EXPECT_EQ(fuse::ParseCurve(QStringLiteral("fail"), "bin", curve), fuse::Reply::Fail);
    EXPECT_EQ(curve[0], 7.0);
    QString bins = QStringLiteral("<GetHisto>");
    for (int i = 0; i < 300; ++i)
        bins += QStringLiteral("<bin>%1</bin>").arg(i);
    bins += QStringLiteral("</GetHisto>");
    ASSERT_EQ(fuse::ParseCurve(bins, "bin", curve), fuse::Reply::Ok);
    EXPECT_EQ(curve[260], 260.0);
    fuse::Curve shortCurve{};
    shortCurve.fill(7.0);
    ASSERT_EQ(fuse::ParseCurve(QStringLiteral("<a><gam>3</gam><gam>4.5</gam></a>"), "gam", shortCurve), fuse::Reply::Ok);
    EXPECT_EQ(shortCurve[1], 4.5);
    EXPECT_EQ(shortCurve[2], 7.0);
}

TEST(FuseHelpers, HuePresetsAndGammaPositions)
{
    for (int hue : {254, 255, 0, 1, -1})
        EXPECT_EQ(fuse::FindHuePreset(hue), 0) << hue;
    for (int hue : {127, 128, 129})
        EXPECT_EQ(fuse::FindHuePreset(hue), 4) << hue;
    for (int hue : {19, 20, 21})
        EXPECT_EQ(fuse::FindHuePreset(hue), 7) << hue;
    EXPECT_EQ(fuse::FindHuePreset(100), -1);
    EXPECT_EQ(fuse::FindHuePreset(84), -1);
    EXPECT_EQ(fuse::GammaOfPosition(0), 1.0);
    EXPECT_EQ(fuse::GammaOfPosition(1), 1.25);
    EXPECT_EQ(fuse::GammaOfPosition(20), 6.0);
    // The scale rises with the position below 0 too.
    for (int p = -19; p < 20; ++p)
        EXPECT_LT(fuse::GammaOfPosition(p), fuse::GammaOfPosition(p + 1)) << p;
    for (int p = -19; p <= 20; ++p)
        EXPECT_EQ(fuse::PositionOfGamma(fuse::GammaOfPosition(p)), p);
}

class FuseWindowTest : public fixture::FrameTest {
protected:
    // Three grey members with their dyes and display colours, and the set that lists them.
    QString writeFusedSet(const std::string& setName = "set.kzq", const char* firstDye = "DAPI")
    {
        const struct {
            const char* name;
            const char* dye;
            long colour;
            int patternX;
        } members[] = {{"dapi.tif", firstDye, 0x0000FF, 0}, {"fitc.tif", "FITC", 0x00FF00, 3000}, {"cy5.tif", "Cy5", 0xFF0000, 6000}};
        std::string list = "<ImageList>";
        for (const auto& m : members) {
            fixture::SlidePlan plan;
            plan.width = 512;
            plan.height = 384;
            plan.levels = 2;
            plan.tileWidth = 128;
            plan.tileHeight = 128;
            plan.samplesPerPixel = 1;
            plan.compression = fixture::TiffCompression::Lzw;
            plan.patternX = m.patternX;
            plan.thumbnail = fixture::PicturePlan{128, 96};
            plan.description = std::string("Member|MPP = 0.5|Dye = ") + m.dye + "|DisplayColor = " + std::to_string(m.colour);
            std::string error;
            EXPECT_TRUE(fixture::writeSlide(env.path(m.name), plan, &error)) << error;
            list += std::string("<Image><Path>") + m.name + "</Path></Image>";
        }
        list += "</ImageList>";
        const auto path = env.path(setName);
        EXPECT_TRUE(fixture::writeFile(path, list));
        return QString::fromStdString(path.string());
    }

    // The frame shown with the fused set open in a window, which brings the fusion window.
    imagewindow::ImageWindow* openFusedSet()
    {
        makeFrame();
        frame->show();
        shell::OpenImageRequest request;
        request.imagePath = writeFusedSet();
        return dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    }

    QImage view(imagewindow::ImageWindow* window)
    {
        fixture::settleView(window->control());
        return window->control().vpViewer().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static double sameShare(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size() || a.isNull())
            return 0.0;
        int64_t same = 0, total = 0;
        for (int y = 0; y < a.height(); y += 2)
            for (int x = 0; x < a.width(); x += 2, ++total)
                same += a.pixel(x, y) == b.pixel(x, y) ? 1 : 0;
        return double(same) / double(total);
    }
};

TEST_F(FuseWindowTest, FusedSetOpensTheWindowAndItsChangesReachTheView)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->control().IsFused());
    // The window of a local image became active before its image was open; the open brings the
    // fusion window all the same.
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->fuseWindow(), nullptr);
    EXPECT_TRUE(host->fuseWindow()->isVisible());
    // Closed, it comes back from Image > Adjustments... while the fused image is active.
    host->fuseWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(host->fuseWindow(), nullptr);
    frame->menuItem(QStringLiteral("mnuImageAdjustments"))->trigger();
    adjust::FuseWindow* form = host->fuseWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(host->adjustWindow(), nullptr);
    // Opening the Image menu over the fused (three-channel) image drops False Color, not this window.
    frame->mnuImage_Click();
    ASSERT_EQ(host->fuseWindow(), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(frame->menuItem(QStringLiteral("mnuImageAdjustments"))->text(), QStringLiteral("Fusion Adjustments"));

    // Rows ALL and 1-3.
    ASSERT_EQ(window->fuseSet.size(), 3u);
    for (int row = 0; row < adjust::FuseWindow::kRows; ++row)
        EXPECT_EQ(form->cmdHue[size_t(row)]->isVisibleTo(form), row <= 3) << row;
    EXPECT_EQ(form->lblProbe[2]->text(), window->fuseSet[1].Dye.isEmpty() ? window->fuseSet[1].Name : window->fuseSet[1].Dye);
    // Each colour button tells its file and scan parameters in a pale-yellow tip of two lines.
    const shell::TipWindow* tip = shell::ToolTipFactory::tipOf(form->cmdHue[1]);
    ASSERT_TRUE(tip);
    const QString tipText = tip->textLabel()->text();
    EXPECT_TRUE(tipText.startsWith(QStringLiteral("File=") + window->fuseSet[0].Name + QStringLiteral("\n  ")))
        << tipText.toStdString();
    EXPECT_EQ(tip->palette().color(QPalette::Window), QColor(0xff, 0xff, 0xc0));
    const QImage before = view(window);

    // A preset colour for member 1 reaches the view.
    QTest::mouseClick(form->cmdHue[1], Qt::LeftButton);
    EXPECT_EQ(form->iSelectedChannel(), 1);
    QTest::mouseClick(form->chkDispFrmHue, Qt::LeftButton);
    EXPECT_TRUE(form->frmHue->isVisible());
    QTest::mouseClick(form->cmdHuePreset[4], Qt::LeftButton); // cyan
    EXPECT_EQ(window->fuseSet[0].FalseHue, 128);
    EXPECT_TRUE(window->fuseSet[0].FalseColor);
    EXPECT_TRUE(form->lastCommand().contains(QStringLiteral("<FalseHue>128</FalseHue>")));
    const QImage coloured = view(window);
    EXPECT_LT(sameShare(before, coloured), 0.9);

    // Position: "Plus 100" moves member 1 and the view follows; the offset is held to half the width.
    QTest::mouseClick(form->chkDispFrmPos, Qt::LeftButton);
    EXPECT_TRUE(form->frmPosition->isVisible());
    EXPECT_FALSE(form->frmHue->isVisible());
    QTest::mouseClick(form->cmdPosX[6], Qt::LeftButton);
    EXPECT_EQ(window->fuseSet[0].XOffset, 100);
    const QImage moved = view(window);
    EXPECT_LT(sameShare(coloured, moved), 0.9);
    const int half = int(std::lround(window->control().ImageWidth() / 2.0));
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(form->cmdPosX[6], Qt::LeftButton);
    EXPECT_EQ(window->fuseSet[0].XOffset, half);

    // Hiding the selected member moves the selection to the next visible one.
    QTest::mouseClick(form->chkVisible[1], Qt::LeftButton);
    EXPECT_FALSE(window->fuseSet[0].Visible);
    EXPECT_EQ(form->iSelectedChannel(), 2);
    // With a member hidden the view still finishes.
    view(window);
    EXPECT_EQ(window->control().ViewProgress(), 100);
    // Cycle visible with members 2 and 3 of 3 visible: 3 and 1 visible.
    QTest::mouseClick(form->cmdCycleViz, Qt::LeftButton);
    EXPECT_TRUE(window->fuseSet[0].Visible);
    EXPECT_FALSE(window->fuseSet[1].Visible);
    EXPECT_TRUE(window->fuseSet[2].Visible);

    // Brightness with the keyboard: "SetBCG" for the selected member, and the histogram chart
    // shows the member's histogram as the engine counts it.
    form->SelectRow(3);
    QTest::mouseClick(form->chkDispFrmBCG, Qt::LeftButton);
    ASSERT_TRUE(form->frmBCG->isVisible());
    QTest::mouseClick(form->chkDispFormHisto, Qt::LeftButton);
    ASSERT_TRUE(form->frmHisto->isVisible());
    QTest::keyClick(form->sldBright, Qt::Key_PageUp);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->fuseSet[2].Brightness, 5);
    // A dragged handle applies its value when it is released.
    const QImage beforeDrag = view(window);
    form->sldBright->setSliderDown(true);
    form->sldBright->setValue(90);
    EXPECT_EQ(window->fuseSet[2].Brightness, 5);
    form->sldBright->setSliderDown(false);
    EXPECT_EQ(window->fuseSet[2].Brightness, 90);
    EXPECT_EQ(form->txtBright->text(), QStringLiteral("90"));
    EXPECT_LT(sameShare(beforeDrag, view(window)), 0.9);
    form->sldBright->setValue(5);
    EXPECT_EQ(window->fuseSet[2].Brightness, 90); // a value set by the program is no user change
    QTest::keyClick(form->sldBright, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->fuseSet[2].Brightness, 0);
    EXPECT_TRUE(form->lastCommand().contains(QStringLiteral("<GetHisto> <Image>2</Image>")));
    QString input = adjust::fuse::GetHistoText(3);
    const QString histo = window->control().DoFuseCmd(QStringLiteral("GetHisto"), input);
    adjust::fuse::Curve counts{};
    ASSERT_EQ(adjust::fuse::ParseCurve(histo, "bin", counts), adjust::fuse::Reply::Ok);
    double total = 0;
    for (int b = 0; b < 256; ++b)
        total += counts[size_t(b)];
    EXPECT_GT(total, 0.0);
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(form->histogram(3)[size_t(b)], counts[size_t(b)]) << b;
    bool drawn = false;
    for (QAbstractSeries* series : form->chart()->series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (line && line->count() == 256 && line->name() == QStringLiteral("Histo Data")) {
            drawn = true;
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(line->at(b).y(), counts[size_t(b)]) << b;
        }
    }
    EXPECT_TRUE(drawn);
    // The chart's texts: one selected member gives its histogram and its display curve.
    const auto names = [&] {
        QStringList list;
        for (QAbstractSeries* series : form->chart()->series())
            list << series->name();
        return list;
    };
    EXPECT_EQ(form->chart()->title(), QStringLiteral("Histogram"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Histo Data"), QStringLiteral("Gamma")}));
    // All members: one histogram per visible member (1 and 3 of 3), no curve.
    form->SelectRow(0);
    EXPECT_EQ(form->chart()->title(), QStringLiteral("Histogram"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Histo Data"), QStringLiteral("Histo Data")}));
    form->SelectRow(3);

    // "Th" stands in the frame "Auto Contrast ", whose caption is whole.
    auto* frameAutoCon = qobject_cast<QGroupBox*>(form->chkAutoConThumb->parentWidget());
    ASSERT_NE(frameAutoCon, nullptr);
    EXPECT_EQ(frameAutoCon->title(), QStringLiteral("Auto Contrast "));
    EXPECT_TRUE(frameAutoCon->isVisibleTo(form));
    EXPECT_GE(frameAutoCon->width(), QFontMetrics(frameAutoCon->font()).horizontalAdvance(frameAutoCon->title()));
    // Clearing "Th" sends the auto-contrast command with 0.
    if (!form->chkAutoConThumb->isChecked())
        QTest::mouseClick(form->chkAutoConThumb, Qt::LeftButton);
    QTest::mouseClick(form->chkAutoConThumb, Qt::LeftButton);
    EXPECT_TRUE(form->lastCommand().contains(QStringLiteral("<AutoConThumb>0</AutoConThumb>")));
}

// Before an analysis reads a fused image, the image stores the member settings the user chose,
// through the fusion window when it is open and without it when it is closed.
// Each panel closes with its "X" as with its toggle; a click on a member's inversion mark acts
// as one on its label; a dragged hue applies when released; Esc leaves the window open.
// Resting the mouse on a member's colour button shows one tip, the member's, in its own pale
// yellow whatever the button is painted with, its lines broken where the text breaks them.
TEST_F(FuseWindowTest, AColourButtonShowsOneTipOfItsOwnColours)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_TRUE(host && host->fuseWindow());
    adjust::FuseWindow* form = host->fuseWindow();
    QPushButton* button = form->cmdHue[1];
    ASSERT_TRUE(button->isVisible());
    const shell::TipWindow* tip = shell::ToolTipFactory::tipOf(button);
    ASSERT_TRUE(tip);
    // The tip comes only to the active window; on a busy machine the activation of a window
    // just shown may still be on its way when the mouse comes to rest.
    button->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(button->window(), 60000));
    // The moves go to the fusion window's own surface: by the pointer's place alone the
    // offscreen platform may hand them to the frame beneath it, which it does not stack under.
    QWindow* surface = button->window()->windowHandle();
    ASSERT_TRUE(surface);
    QTest::mouseMove(surface, button->mapTo(button->window(), QPoint(3, 3)));
    QTest::mouseMove(surface, button->mapTo(button->window(), button->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 60000));
    // The application asks the button for its own tip once the mouse has rested there.
    QHelpEvent help(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
    QApplication::sendEvent(button, &help);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();

    // The tip is pale yellow; none of it has the button's own colour.
    const QImage face = button->grab().toImage();
    const QRgb buttonColour = face.pixel(face.width() / 2, face.height() / 2);
    ASSERT_NE(QColor(buttonColour), tip->palette().color(QPalette::Window));
    const QImage picture = const_cast<shell::TipWindow*>(tip)->grab().toImage();
    std::map<QRgb, int> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++colours[picture.pixel(x, y)];
    const auto most = std::max_element(colours.begin(), colours.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(QColor(most->first), QColor(0xff, 0xff, 0xc0));
    EXPECT_EQ(colours[buttonColour], 0);
}

TEST_F(FuseWindowTest, TheFusionWindowStaysWhileAFusedImageIsOpen)
{
    imagewindow::ImageWindow* first = openFusedSet();
    ASSERT_NE(first, nullptr);
    shell::OpenImageRequest request;
    request.imagePath = writeFusedSet("second.kzq");
    auto* second = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->control().IsFused());
    ASSERT_TRUE(frame->neighbours.adjust->fuseLoaded());
    ASSERT_EQ(frame->ActiveForm(), second);

    // File > Close Image: the fusion window is the active window, the frame's keys do not reach it.
    QAction* closeImage = frame->menuItem(QStringLiteral("mnuFileCloseImage"));
    closeImage->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->loadedImageWindows().size(), 1u);
    EXPECT_TRUE(frame->neighbours.adjust->fuseLoaded());

    ASSERT_EQ(frame->ActiveForm(), first);
    closeImage->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_FALSE(frame->neighbours.adjust->fuseLoaded());
}

TEST_F(FuseWindowTest, PanelsCloseWithTheirXTheInversionMarkSelectsItsRowAndTheHueAppliesOnRelease)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(host, nullptr);
    adjust::FuseWindow* form = host->fuseWindow();
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->lblProbe[1], Qt::LeftButton);
    ASSERT_EQ(form->iSelectedChannel(), 1);

    const auto closeOf = [](QWidget* panel, const char* name) {
        return panel->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    const struct {
        QCheckBox* toggle;
        QWidget* panel;
        QPushButton* close;
    } panels[] = {{form->chkDispFrmHue, form->frmHue, closeOf(form->frmHue, "cmdCLoseHue")},
                  {form->chkDispFrmPos, form->frmPosition, closeOf(form->frmPosition, "cmdCLosePosition")},
                  {form->chkDispFrmBCG, form->frmBCG, closeOf(form->frmBCG, "cmdCloseBCG")}};
    for (const auto& p : panels) {
        ASSERT_NE(p.close, nullptr);
        QTest::mouseClick(p.toggle, Qt::LeftButton);
        ASSERT_TRUE(p.panel->isVisible());
        EXPECT_EQ(p.close->text(), QStringLiteral("X"));
        EXPECT_EQ(p.close->toolTip(), QStringLiteral("Close"));
        QTest::mouseClick(p.close, Qt::LeftButton);
        EXPECT_FALSE(p.panel->isVisible()) << p.panel->objectName().toStdString();
        EXPECT_FALSE(p.toggle->isChecked());
    }
    QTest::mouseClick(form->chkDispFrmBCG, Qt::LeftButton);
    QTest::mouseClick(form->chkDispFormHisto, Qt::LeftButton);
    ASSERT_TRUE(form->frmHisto->isVisible());
    QPushButton* closeHisto = closeOf(form->frmHisto, "cmdCloseHisto");
    ASSERT_NE(closeHisto, nullptr);
    QTest::mouseClick(closeHisto, Qt::LeftButton);
    EXPECT_FALSE(form->frmHisto->isVisible());
    EXPECT_FALSE(form->chkDispFormHisto->isChecked());

    // The hue of a dragged slider applies when the handle is released.
    QTest::mouseClick(form->chkDispFrmHue, Qt::LeftButton);
    const int hueBefore = window->fuseSet[0].FalseHue;
    form->sldFalseHue->setSliderDown(true);
    form->sldFalseHue->setValue(100);
    EXPECT_EQ(window->fuseSet[0].FalseHue, hueBefore);
    form->sldFalseHue->setSliderDown(false);
    EXPECT_EQ(window->fuseSet[0].FalseHue, 155);

    // Member 2 inverted, then hidden: a click on its mark shows it again and selects it.
    QTest::mouseClick(form->lblProbe[2], Qt::LeftButton);
    QTest::mouseClick(form->chkInvertColors, Qt::LeftButton);
    ASSERT_TRUE(window->fuseSet[1].InvertColors);
    ASSERT_TRUE(form->picInvert[2]->isVisible());
    QTest::mouseClick(form->chkVisible[2], Qt::LeftButton);
    ASSERT_FALSE(window->fuseSet[1].Visible);
    ASSERT_NE(form->iSelectedChannel(), 2);
    QTest::mouseClick(form->picInvert[2], Qt::LeftButton);
    EXPECT_TRUE(window->fuseSet[1].Visible);
    EXPECT_EQ(form->iSelectedChannel(), 2);

    // Esc closes nothing: the window has no Cancel.
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->fuseWindow(), form);
    EXPECT_TRUE(form->isVisible());
}

// With the last visible member hidden it stays selected: the position read-outs are disabled
// with the panel's title, and its step buttons still move it.
TEST_F(FuseWindowTest, AHiddenMembersPositionReadOutsAreDisabledAndItsStepsStillMoveIt)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    adjust::FuseWindow* form = host ? host->fuseWindow() : nullptr;
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->chkVisible[2], Qt::LeftButton);
    QTest::mouseClick(form->chkVisible[3], Qt::LeftButton);
    QTest::mouseClick(form->lblProbe[1], Qt::LeftButton);
    QTest::mouseClick(form->chkVisible[1], Qt::LeftButton);
    ASSERT_FALSE(window->fuseSet[0].Visible);
    ASSERT_EQ(form->iSelectedChannel(), 1);
    QTest::mouseClick(form->chkDispFrmPos, Qt::LeftButton);
    ASSERT_TRUE(form->frmPosition->isVisible());
    EXPECT_EQ(form->lblPosTitle->text(), QStringLiteral("Selection Is Not Visible"));
    EXPECT_FALSE(form->txtPosX->isEnabled());
    EXPECT_FALSE(form->txtPosY->isEnabled());
    QTest::mouseClick(form->cmdPosX[5], Qt::LeftButton); // +10
    EXPECT_EQ(window->fuseSet[0].XOffset, 10);
    EXPECT_EQ(form->txtPosX->text(), QStringLiteral("10"));
    EXPECT_FALSE(form->txtPosX->isEnabled());
    QTest::mouseClick(form->cmdPosReset, Qt::LeftButton);
    EXPECT_EQ(window->fuseSet[0].XOffset, 0);
    EXPECT_FALSE(form->txtPosX->isEnabled());
    // Shown again, the read-outs are enabled.
    QTest::mouseClick(form->chkVisible[1], Qt::LeftButton);
    EXPECT_TRUE(form->txtPosX->isEnabled());
}

// The outline around "Invert Dark and Light" shows an inverted member, and none for "ALL".
TEST_F(FuseWindowTest, TheInversionOutlineFollowsTheSelectedMember)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    adjust::FuseWindow* form = host ? host->fuseWindow() : nullptr;
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->lblProbe[2], Qt::LeftButton);
    QTest::mouseClick(form->chkDispFrmHue, Qt::LeftButton);
    ASSERT_TRUE(form->chkInvertColors->isVisible());
    EXPECT_EQ(form->shpInvertOutline->frameShape(), QFrame::NoFrame);
    QTest::mouseClick(form->chkInvertColors, Qt::LeftButton);
    ASSERT_TRUE(window->fuseSet[1].InvertColors);
    EXPECT_EQ(form->shpInvertOutline->frameShape(), QFrame::Box);
    QTest::mouseClick(form->lblProbe[1], Qt::LeftButton);
    EXPECT_EQ(form->shpInvertOutline->frameShape(), QFrame::NoFrame);
    QTest::mouseClick(form->lblProbe[2], Qt::LeftButton);
    EXPECT_EQ(form->shpInvertOutline->frameShape(), QFrame::Box);
    QTest::mouseClick(form->lblProbe[0], Qt::LeftButton);
    EXPECT_EQ(form->shpInvertOutline->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(form->chkInvertColors->isEnabled());
}

TEST_F(FuseWindowTest, ANarrowChannelFrameShortensTheCaption)
{
    imagewindow::ImageWindow* shortNames = openFusedSet();
    ASSERT_NE(shortNames, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(host, nullptr);
    adjust::FuseWindow* form = host->fuseWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Image Fusion Adj."));

    // A dye name wider than the row of buttons widens the frame: the whole caption fits.
    shell::OpenImageRequest request;
    request.imagePath = writeFusedSet("wide.kzq", "Alexa Fluor 647 conjugated anti-pan-cytokeratin antibody");
    auto* wide = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    ASSERT_NE(wide, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(host->fuseWindow(), form);
    ASSERT_EQ(form->lblProbe[1]->text().left(5), QStringLiteral("Alexa"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Image Fusion Adjustments"));
}

TEST_F(FuseWindowTest, SavingTheViewSetStoresTheChosenMemberSettingsWithOrWithoutTheWindow)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    adjust::FuseWindow* form = host ? host->fuseWindow() : nullptr;
    ASSERT_NE(form, nullptr);
    const auto stored = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(env.path("")))
            if (entry.path().filename().string().ends_with("_ADJ.xml"))
                return fixture::readFile(entry.path()).value_or(std::string());
        return std::string();
    };
    ASSERT_EQ(stored(), "");

    QTest::mouseClick(form->cmdHue[1], Qt::LeftButton);
    QTest::mouseClick(form->chkDispFrmHue, Qt::LeftButton);
    QTest::mouseClick(form->cmdHuePreset[4], Qt::LeftButton); // cyan
    frame->neighbours.adjust->SendSaveViewSet();
    EXPECT_NE(stored().find("<FalseHue>128</FalseHue>"), std::string::npos) << stored();

    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(host->fuseWindow(), nullptr);
    std::vector<cFusion> members = window->fuseSet;
    members[0].FalseHue = 20;
    QString input = fuse::SetAdjustmentsText(members);
    window->control().DoFuseCmd(QStringLiteral("SetAdjustments"), input);
    frame->neighbours.adjust->SendSaveViewSet();
    EXPECT_NE(stored().find("<FalseHue>20</FalseHue>"), std::string::npos) << stored();
}

TEST(OffsetMarkerScale, TheLargerOffsetChoosesTheFullScale)
{
    const struct {
        int32_t x, y, scale;
    } cases[] = {{0, 0, 1}, {0, -9, 10}, {10, 3, 100}, {-999, 5, 1000}, {1000, 0, 10000}, {INT32_MIN, 0, 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(adjust::OffsetMarker::FullScale(c.x, c.y), c.scale) << c.x << "," << c.y;
}

// Tile opens every member of the fused image in a window of its own at the fused view, next to
// the fused image's window; the position panel's marker follows the selected member's offset.
TEST_F(FuseWindowTest, TileOpensEveryMemberAtTheFusedViewAndTheMarkerShowsTheOffset)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    adjust::FuseWindow* form = host ? host->fuseWindow() : nullptr;
    ASSERT_NE(form, nullptr);

    QTest::mouseClick(form->cmdHue[1], Qt::LeftButton);
    QTest::mouseClick(form->chkDispFrmPos, Qt::LeftButton);
    adjust::OffsetMarker& marker = *form->shpPosRef;
    ASSERT_TRUE(marker.markerShown());
    const QPointF centre(marker.width() / 2.0, marker.height() / 2.0);
    EXPECT_EQ(marker.markerCentre(), centre);
    QTest::mouseClick(form->cmdPosX[6], Qt::LeftButton); // +100: scale 1000
    QTest::mouseClick(form->cmdPosY[2], Qt::LeftButton); // -1
    const double g = (adjust::OffsetMarker::kReferenceSize - adjust::OffsetMarker::kMarkerSize / 2.0) / 2.0 / 1000;
    EXPECT_DOUBLE_EQ(marker.markerCentre().x(), centre.x() + g * 100);
    EXPECT_DOUBLE_EQ(marker.markerCentre().y(), centre.y() + g * 1); // a negative offset is drawn downwards
    QTest::mouseClick(form->cmdPosReset, Qt::LeftButton);
    EXPECT_EQ(marker.markerCentre(), centre);

    QString text;
    ASSERT_TRUE(form->BuildMemberImageSet(text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<WMX Version=\"1.0\"><TileImages TileState=\"2\"/><Image><URL>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("CloseAllImages")));
    const pindral::CPindric& control = window->control();
    EXPECT_TRUE(text.contains(QStringLiteral("<X>%1</X><Y>%2</Y>")
                                  .arg(control.viewX() + control.ViewWidth() / 2)
                                  .arg(control.viewY() + control.ViewHeight() / 2)));

    QTest::mouseClick(form->cmdTile, Qt::LeftButton);
    const std::vector<imagewindow::ImageWindow*> windows = frame->loadedImageWindows();
    ASSERT_EQ(windows.size(), 4u);
    QStringList opened;
    for (imagewindow::ImageWindow* w : windows)
        if (w != window)
            opened << QFileInfo(w->Tag).fileName();
    opened.sort();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("cy5.tif"), QStringLiteral("dapi.tif"), QStringLiteral("fitc.tif")}));
}

// The program's end unloads the window with the last fused image window, as closing it does:
// the place it had is the one it opens at next time.
TEST_F(FuseWindowTest, TheProgramsEndStoresThePlace)
{
    imagewindow::ImageWindow* window = openFusedSet();
    ASSERT_NE(window, nullptr);
    auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
    ASSERT_NE(host, nullptr);
    adjust::FuseWindow* form = host->fuseWindow();
    ASSERT_NE(form, nullptr);
    expectPlaceStoredAtExit(*form, QStringLiteral("ImageFusion"), QStringLiteral("WindowLeft"),
                            QStringLiteral("WindowTop"));
}

} // namespace
