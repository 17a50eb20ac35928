// Image-quality sets on the toolbars, on a real frame over a real slide: the set names come
// from the window's engine, the IQ button switches every window's engine, a set chosen from the
// button's menu is applied to the view exactly as the engine computes it.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/iq/cIQCommandIF.h"

namespace {

class IQToolbarTest : public fixture::FrameTest {
protected:
    QImage view(imagewindow::ImageWindow* window)
    {
        fixture::settleView(window->control());
        return window->control().vpViewer().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QStringList menuTexts(mainframe::ToolbarId id)
    {
        QStringList texts;
        QAction* button = frame->toolbarButton(id, QStringLiteral("IQ"));
        if (button && button->menu()) {
            for (QAction* entry : button->menu()->actions())
                texts << entry->text();
        }
        return texts;
    }

    void clickIQ()
    {
        QAction* button = frame->toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("IQ"));
        ASSERT_NE(button, nullptr);
        auto* widget = qobject_cast<QToolButton*>(frame->findChild<QToolBar*>(QStringLiteral("Toolbar1"))
                                                      ? frame->findChild<QToolBar*>(QStringLiteral("Toolbar1"))->widgetForAction(button)
                                                      : nullptr);
        if (widget) {
            // The main part of a menu button, away from its arrow.
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
        } else {
            button->trigger();
        }
    }

    // The share of pixels equal in both pictures.
    static double sameShare(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size() || a.isNull())
            return 0.0;
        int64_t same = 0, total = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x, ++total)
                same += a.pixel(x, y) == b.pixel(x, y) ? 1 : 0;
        return double(same) / double(total);
    }

    // The engine's own result for set `name` on a picture.
    static QImage processed(const QImage& plain, const char* name)
    {
        std::vector<uint8_t> bgr;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QRgb p = plain.pixel(x, y);
                bgr.insert(bgr.end(), {uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))});
            }
        dIQCommandIF reference;
        EXPECT_EQ(reference.UseSetXML((std::string("<UseSetXML><SetName>") + name + "</SetName></UseSetXML>").c_str()), "PASS");
        EXPECT_EQ(reference.IQ(bgr.data(), plain.width(), plain.height(), nullptr, 0), 1);
        QImage out(plain.size(), QImage::Format_RGB32);
        size_t i = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x, i += 3)
                out.setPixel(x, y, qRgb(bgr[i + 2], bgr[i + 1], bgr[i]));
        return out;
    }
};

TEST_F(IQToolbarTest, SetChosenFromTheMenuIsAppliedToEveryWindowsView)
{
    makeFrame();
    frame->show();
    fixture::SlidePlan plan;
    plan.compression = fixture::TiffCompression::None;
    imagewindow::ImageWindow* first = openSlide("one.tif", plan);
    ASSERT_NE(first, nullptr);
    imagewindow::ImageWindow* window = openSlide("two.tif", plan);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(frame->ActiveForm(), window);
    const QImage plain = view(window);

    // The tool enabling read the engine's set names; only a set named "None" is marked.
    QAction* iq = frame->toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("IQ"));
    ASSERT_TRUE(iq && iq->isEnabled());
    const QStringList names = menuTexts(mainframe::ToolbarId::Standard);
    ASSERT_GE(shell.IQSetCount, 1);
    ASSERT_EQ(names.size(), shell.IQSetCount);
    EXPECT_EQ(menuTexts(mainframe::ToolbarId::Clinical), names);
    const int defaultEntry = int(names.indexOf(QStringLiteral("   Default"))) + 1;
    ASSERT_GT(defaultEntry, 0);

    // Choosing "Default": both buttons down, the active window shows it, the view is the
    // engine's result of the plain view.
    iq->menu()->actions()[defaultEntry - 1]->trigger();
    EXPECT_TRUE(iq->isChecked());
    EXPECT_TRUE(frame->toolbarButton(mainframe::ToolbarId::Clinical, QStringLiteral("IQ"))->isChecked());
    EXPECT_EQ(shell.CurrentIQSet, defaultEntry - 1);
    EXPECT_EQ(window->sIQSetName, QStringLiteral("Default"));
    EXPECT_EQ(menuTexts(mainframe::ToolbarId::Standard)[defaultEntry - 1], QStringLiteral("* Default"));
    const QImage enhanced = view(window);
    EXPECT_LT(sameShare(enhanced, plain), 0.5);
    EXPECT_GT(sameShare(enhanced, processed(plain, "Default")), 0.95);
    // The inactive window keeps its own set, "None".
    EXPECT_EQ(first->sIQSetName, QStringLiteral("None"));

    // A click on the pressed button switches every engine off: the plain view again.
    clickIQ();
    EXPECT_FALSE(iq->isChecked());
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuImageQuality"))->isEnabled());
    EXPECT_GT(sameShare(view(window), plain), 0.99);
    // And on again with each window's own set.
    clickIQ();
    EXPECT_TRUE(iq->isChecked());
    EXPECT_GT(sameShare(view(window), processed(plain, "Default")), 0.95);
}

TEST_F(IQToolbarTest, InvalidReplyKeepsTheListAndNoWindowChangesNothing)
{
    makeFrame();
    // No image window: a click changes nothing.
    frame->mnuIQSelect_Click();
    EXPECT_FALSE(frame->toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("IQ"))->isChecked());
    frame->GetIQSets();
    EXPECT_EQ(shell.IQSetCount, 0);
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
