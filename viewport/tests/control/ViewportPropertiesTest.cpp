// The properties verb of a shown viewport control: its frame with the one "General" page,
// which carries no control bound to a property, closed again with the mouse.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/PropertyFrame.h"
#include "platform/ui/PropertyPage.h"
#include "viewport/control/CViewportPropPage.h"
#include "viewport/tests/control/ViewportTestSupport.h"

namespace {

using viewporttest::ViewportTest;

// Opens the properties frame of a shown viewport control, checks its single page and its buttons,
// and closes it with a simulated click on Cancel. The frame is followed through a guarded pointer,
// so its deletion can be observed. A separate test checks the conversion from dialog units to
// pixels without any control.
class ViewportPropertiesTest : public ViewportTest {
protected:
    // Declared before control: members are built in declaration order, and a widget needs the
    // application object to exist first.
    QCoreApplication* app = viewporttest::ensureApp();
    CViewportCtrl control;
};

TEST_F(ViewportPropertiesTest, TheVerbShowsTheGeneralPageAndCancelClosesIt)
{
    showAt(control, 200, 150);
    QPointer<ui::PropertyFrame> frame = control.OnProperties();
    ASSERT_TRUE(frame);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isModal());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Viewport Control Properties"));
    ASSERT_EQ(frame->tabs()->count(), 1);
    EXPECT_EQ(frame->tabs()->tabText(0), QStringLiteral("General"));

    ui::PropertyPage* page = frame->page(0);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(dynamic_cast<CViewportPropPage*>(page), nullptr);
    EXPECT_TRUE(page->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(page->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(page->sizeHint(), ui::PropertyPage::pixelsForDialogUnits(QSize(250, 62), page->font()));
    EXPECT_FALSE(frame->buttons()->button(QDialogButtonBox::Apply)->isEnabled());

    QTest::mouseClick(frame->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    // Cancel leaves a deferred delete pending. This call delivers it at once, so the guarded
    // pointer has become null by the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
}

TEST(PropertyPageUnits, DialogUnitsFollowTheFont)
{
    viewporttest::ensureApp();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    // Four horizontal units make one average character width and eight vertical units one font
    // height, so 8 by 16 gives 8 / 4 = 2 widths and 16 / 8 = 2 heights.
    const QSize pixels = ui::PropertyPage::pixelsForDialogUnits(QSize(8, 16), font);
    EXPECT_EQ(pixels.width(), 2 * metrics.averageCharWidth());
    EXPECT_EQ(pixels.height(), 2 * metrics.height());
}

} // namespace
