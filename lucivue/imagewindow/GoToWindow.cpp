#include "imagewindow/GoToWindow.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "shell/TwipsPlacer.h"

namespace imagewindow {

namespace {

constexpr double kTwips = 15.0; // the layout was drawn at 15 twips per pixel
constexpr int kLabelGap = 6;     // pixels between a caption and its field, at least
constexpr int kMaxDigits = 7;

// The box's whole number, clamped to `limit`; an empty box is 0. The box shows the value used.
// False when the text is not a whole number (only a paste could put one there).
bool readCoordinate(QLineEdit& box, int32_t limit, int32_t& value)
{
    if (box.text().isEmpty())
        box.setText(QStringLiteral("0"));
    bool ok = false;
    const qlonglong number = box.text().toLongLong(&ok);
    if (!ok || number < 0)
        return false;
    if (number > limit)
        box.setText(QString::number(limit));
    value = int32_t(std::min<qlonglong>(number, limit));
    return true;
}

} // namespace

CoordinateBox::CoordinateBox(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(kMaxDigits);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
}

void CoordinateBox::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys without a character (arrows, Home, End, Delete) edit as usual.
    if (text.isEmpty() || event->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const char16_t code = text.front().unicode();
    if (text.size() == 1 && (code == 8 || code == 9 || (code >= u'0' && code <= u'9'))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (code == 13 || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter moves on to the next control, as Tab would.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QCoreApplication::sendEvent(window(), &tab);
        event->accept();
        return;
    }
    event->accept(); // every other character is discarded
}

void CoordinateBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    setSelection(0, kMaxDigits);
}

// ---------------------------------------------------------------------------------------------

GoToWindow::GoToWindow(mainframe::MainFrame& frame) : QDialog(&frame), frame_(frame)
{
    const shell::TwipsPlacer t(&frame);
    shell::SetUpFixedDialog(*this, kFormName, QStringLiteral("GoTo"), t, 335 * kTwips, 136 * kTwips);

    lblInstructions = new QLabel(this);
    lblInstructions->setObjectName(QStringLiteral("lblInstructions"));
    t.place(lblInstructions, 8 * kTwips, 8 * kTwips, 273 * kTwips, 37 * kTwips);

    lblXCoord = new QLabel(QStringLiteral("X Coordinate:"), this);
    lblXCoord->setObjectName(QStringLiteral("lblXCoord"));
    t.placeAutoSize(lblXCoord, 16 * kTwips, 67 * kTwips);
    txtXCoord = new CoordinateBox(this);
    txtXCoord->setObjectName(QStringLiteral("txtXCoord"));
    t.place(txtXCoord, 88 * kTwips, 64 * kTwips, 65 * kTwips, 22 * kTwips);

    lblYCoord = new QLabel(QStringLiteral("Y Coordinate:"), this);
    lblYCoord->setObjectName(QStringLiteral("lblYCoord"));
    t.placeAutoSize(lblYCoord, 176 * kTwips, 67 * kTwips);
    txtYCoord = new CoordinateBox(this);
    txtYCoord->setObjectName(QStringLiteral("txtYCoord"));
    t.place(txtYCoord, 248 * kTwips, 64 * kTwips, 65 * kTwips, 22 * kTwips);

    const char* const captions[] = {"&Go To: Center", "Go To: &Corner"};
    for (int index = 0; index < 2; ++index) {
        auto* button = new QPushButton(QString::fromLatin1(captions[index]), this);
        button->setObjectName(QStringLiteral("cmdGoTo_%1").arg(index));
        t.place(button, (48 + 96 * index) * kTwips, 104 * kTwips, 81 * kTwips, 22 * kTwips);
        connect(button, &QPushButton::clicked, this, [this, index] { cmdGoTo_Click(index); });
        cmdGoTo[size_t(index)] = button;
    }
    cmdGoTo[0]->setDefault(true);

    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    t.place(cmdClose, 240 * kTwips, 104 * kTwips, 81 * kTwips, 22 * kTwips);
    connect(cmdClose, &QPushButton::clicked, this, &GoToWindow::cmdClose_Click);

    // A label font wider than the design's pushes a caption into its field: the caption then
    // ends a few pixels before the field instead.
    for (auto [label, field] : {std::pair<QLabel*, QWidget*>{lblXCoord, txtXCoord}, {lblYCoord, txtYCoord}}) {
        const int gap = t.px(kLabelGap * kTwips);
        if (label->geometry().right() + gap >= field->x())
            label->move(std::max(0, field->x() - gap - label->width()), label->y());
    }

    setTabOrder(txtXCoord, txtYCoord);
    setTabOrder(txtYCoord, cmdGoTo[0]);
    setTabOrder(cmdGoTo[0], cmdGoTo[1]);
    setTabOrder(cmdGoTo[1], cmdClose);
}

void GoToWindow::showEvent(QShowEvent* event)
{
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
    QDialog::showEvent(event);
}

void GoToWindow::Form_Load()
{
    lblInstructions->setText(QStringLiteral("Enter the X and Y coordinates below.\r\n\r\nThe current image is ")
                             + QString::number(lngX) + QStringLiteral(" x ") + QString::number(lngY)
                             + QStringLiteral("."));
    // The label sizes itself to its text from its top left corner, so all three lines show.
    lblInstructions->adjustSize();
}

void GoToWindow::cmdGoTo_Click(int Index)
{
    int32_t x = 0;
    int32_t y = 0;
    // Text that is not a whole number moves nothing.
    if (!readCoordinate(*txtXCoord, lngX, x) || !readCoordinate(*txtYCoord, lngY, y))
        return;

    ImageWindow* window = frame_.ActiveForm();
    if (!window || !window->Pindric1)
        return;
    bool centred = Index == 0;
    bool addToHistory = true;
    window->Pindric1->SetViewEx(x, y, centred, addToHistory);
    window->DisplayCoordinates();

    txtXCoord->setFocus();
    txtXCoord->setSelection(0, kMaxDigits);
}

void GoToWindow::cmdClose_Click()
{
    reject();
}

void ShowGoToWindow(mainframe::MainFrame& frame)
{
    ImageWindow* window = frame.ActiveForm();
    if (!window || !window->Pindric1)
        return;
    GoToWindow dialog(frame);
    dialog.lngX = window->Pindric1->ImageWidth();
    dialog.lngY = window->Pindric1->ImageHeight();
    frame.dialogs().execDialog(dialog);
}

} // namespace imagewindow
