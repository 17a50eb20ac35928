/*
 * Shows a modal three-button question and returns the number of the answer. The box raises the
 * shared busy count when it is built and gives it back once, on closing or on destruction,
 * whichever comes first. The button handlers store their answer before closing, and RevisitMsgBox
 * reads it after the dialog has ended.
 */
#include "remote/RevisitMsgBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/ui/DialogService.h"
#include "shell/TwipsPlacer.h"

namespace remote {

RevisitMsgBoxForm::RevisitMsgBoxForm(shell::ShellState& busy, QWidget* owner) : QDialog(owner), busy_(busy)
{
    const shell::TwipsPlacer t(owner);
    shell::SetUpFixedDialog(*this, kFormName, QString::fromUtf16(ui::kProgramTitle), t, 5880, 1980);

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    const int side = t.px(480);
    Picture1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(side, side));
    t.place(Picture1, 240, 240, 480, 480);

    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setWordWrap(true);
    Text->setAlignment(Qt::AlignCenter);
    t.place(Text, 900, 120, 4800, 1140);

    // The buttons differ only in name, caption and left edge: 1380, 2760 and 4140 with a width of
    // 1215 leave a gap of 165 between neighbours.
    auto button = [&](const char* name, const QString& caption, double left) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Enter presses the button that has the focus, as in the system's own message boxes:
        // a user who tabs to "Open" must not start a scan with Enter.
        b->setAutoDefault(true);
        t.place(b, left, 1440, 1215, 375);
        return b;
    };
    YesButton = button("YesButton", QStringLiteral("Yes"), 1380);
    NoButton = button("NoButton", QStringLiteral("No"), 2760);
    CancelButton = button("CancelButton", QStringLiteral("Cancel"), 4140);
    YesButton->setDefault(true);
    connect(YesButton, &QPushButton::clicked, this, &RevisitMsgBoxForm::YesButton_Click);
    connect(NoButton, &QPushButton::clicked, this, &RevisitMsgBoxForm::NoButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &RevisitMsgBoxForm::CancelButton_Click);

    // The state is held by reference and is written again on closing, so it must outlive the box.
    ++busy_.BusyCount;
}

RevisitMsgBoxForm::~RevisitMsgBoxForm()
{
    // A box destroyed without being closed still gives its count back.
    release();
}

void RevisitMsgBoxForm::YesButton_Click()
{
    // Set before accept(), since the dialog's result alone could not tell Yes from No: both
    // accept.
    ButtonPressed = kFirst;
    accept();
}

void RevisitMsgBoxForm::NoButton_Click()
{
    ButtonPressed = kSecond;
    accept();
}

void RevisitMsgBoxForm::CancelButton_Click()
{
    ButtonPressed = kCancel;
    reject();
}

void RevisitMsgBoxForm::done(int result)
{
    release();
    QDialog::done(result);
}

void RevisitMsgBoxForm::release()
{
    // A closed box passes here twice, from done() and from the destructor. Without the flag a
    // count of 0 would go to 1, back to 0 and then to -1.
    if (released_)
        return;
    released_ = true;
    --busy_.BusyCount;
}

int16_t RevisitMsgBox(QWidget* owner, const QString& text, const QString& first, const QString& second,
                      const QString& cancel, shell::ShellState& busy)
{
    RevisitMsgBoxForm box(busy, owner);
    box.Text->setText(text);
    // The captions can be replaced freely because the answer depends on which button was pressed,
    // not on its text.
    if (!first.isEmpty())
        box.YesButton->setText(first);
    if (!second.isEmpty())
        box.NoButton->setText(second);
    if (!cancel.isEmpty())
        box.CancelButton->setText(cancel);
    ui::dialogService().execDialog(box);
    // Escape and the title bar's close button run none of the handlers, so the initial kCancel is
    // what comes back.
    return box.ButtonPressed;
}

} // namespace remote
