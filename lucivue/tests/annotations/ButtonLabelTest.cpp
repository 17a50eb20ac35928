// The annotation window's buttons show their whole captions: at the window's first size, wider,
// and with the panes stacked.
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>

#include "annotations/AnnotationWindow.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"

namespace {

using annotationwindows::AnnotationWindow;

class ButtonLabelTest : public imagewindow_test::ImageWindowTestBase {};

// Every shown button is as wide as its caption needs and wholly inside the window.
void expectWholeCaptions(AnnotationWindow& form, const std::string& what)
{
    int checked = 0;
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&form) || button->text().isEmpty())
            continue;
        ++checked;
        const int needed = qobject_cast<QCheckBox*>(button)
                               ? button->sizeHint().width()
                               : QFontMetrics(button->font()).horizontalAdvance(button->text()) + 8;
        EXPECT_GE(button->width(), needed) << what << ": " << button->objectName().toStdString();
        // Not cut by the pane that holds it.
        EXPECT_EQ(button->visibleRegion().boundingRect().size(), button->size())
            << what << ": " << button->objectName().toStdString();
    }
    EXPECT_GT(checked, 20) << what;
}

TEST_F(ButtonLabelTest, CaptionsAreWholeAtEverySize)
{
    openWindow(writeSlide("slide.tif"));
    frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"))->trigger();
    auto* host = dynamic_cast<annotationwindows::AnnotationWindowHost*>(frame->neighbours.annotations.get());
    ASSERT_NE(host, nullptr);
    AnnotationWindow* form = host->form();
    ASSERT_NE(form, nullptr);
    QCoreApplication::processEvents();
    expectWholeCaptions(*form, "first size");

    form->resize(1250, form->height());
    QCoreApplication::processEvents();
    expectWholeCaptions(*form, "1250 wide");

    QTest::mouseClick(form->chkVerticalLayout, Qt::LeftButton);
    QCoreApplication::processEvents();
    expectWholeCaptions(*form, "stacked panes");
}

} // namespace
