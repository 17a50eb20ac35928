#pragma once
// Checks of how a window looks to a user: it lies inside its screen's available area, and the
// captions of its buttons, labels and frames are whole in their own fonts.
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

namespace fixture {

// The window, frame included, inside the available area of its screen; one that its content
// makes larger than the screen starts at the screen's edge, its title bar in reach.
inline void expectInsideScreen(const QWidget& window, const std::string& what)
{
    const QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr) << what;
    const QRect a = screen->availableGeometry();
    const QRect f = window.frameGeometry();
    const std::string place = what + ": window " + std::to_string(f.x()) + "," + std::to_string(f.y()) + " " +
                              std::to_string(f.width()) + "x" + std::to_string(f.height()) + " on a screen of " +
                              std::to_string(a.width()) + "x" + std::to_string(a.height());
    EXPECT_GE(f.left(), a.left()) << place;
    EXPECT_GE(f.top(), a.top()) << place;
    if (f.width() <= a.width()) {
        EXPECT_LE(f.right(), a.right()) << place;
    } else {
        EXPECT_EQ(f.left(), a.left()) << place;
    }
    if (f.height() <= a.height()) {
        EXPECT_LE(f.bottom(), a.bottom()) << place;
    } else {
        EXPECT_EQ(f.top(), a.top()) << place;
    }
}

// Every shown button, check box, option, label and frame title has the width its text needs in
// its own font, and a button is wholly inside its window.
inline void expectWholeCaptions(QWidget& window, const std::string& what)
{
    int checked = 0;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics(w->font());
        const std::string name = what + ": " + w->objectName().toStdString();
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            const QString caption = button->text().remove(u'&');
            EXPECT_GE(button->width(), metrics.horizontalAdvance(caption) + 8) << name << " " << caption.toStdString();
            EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(QRect(button->mapTo(&window, QPoint(0, 0)),
                                                                         button->size())))
                << name;
            ++checked;
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            if (label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->contentsRect().width()), label->height()) << name;
            else
                EXPECT_GE(label->contentsRect().width(), metrics.horizontalAdvance(label->text()))
                    << name << " " << label->text().toStdString();
            ++checked;
        } else if (auto* box = qobject_cast<QAbstractButton*>(w);
                   box && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))) {
            // A check box or option: its mark and its whole caption.
            EXPECT_GE(box->width(), box->sizeHint().width()) << name << " " << box->text().toStdString();
            ++checked;
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            EXPECT_GE(frame->width(), metrics.horizontalAdvance(frame->title()) + 8) << name;
            ++checked;
        }
    }
    EXPECT_GE(checked, 2) << what;
}

} // namespace fixture
