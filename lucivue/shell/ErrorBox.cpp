/*
 * Lays out a dialog with a headline, a read-only details area and an OK button, and paints a fade
 * behind them. The constructor creates the children with the dialog as parent, so Qt deletes them
 * with it. The setters and getters work straight on those widgets; no second copy of the texts is
 * kept.
 */
#include "shell/ErrorBox.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/TwipsPlacer.h"

namespace shell {

ErrorBox::ErrorBox(QWidget* owner) : QDialog(owner)
{
    const TwipsPlacer t(owner);
    SetUpFixedDialog(*this, kFormName, QStringLiteral("Lucivue Error"), t, 4635, 3105);
    // The designed place; a dialog with an owner is centred on it when shown.
    move(t.px(2760), t.py(3750));

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    t.place(lblError, 660, 180, 3795, 435);

    txtErrors = new QPlainTextEdit(this);
    txtErrors->setObjectName(QStringLiteral("txtErrors"));
    txtErrors->setReadOnly(true);
    txtErrors->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtErrors->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtErrors->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Base is the role a text area fills its background with; giving it the button colour makes
    // the read-only list look like part of the dialog, not like an input field.
    QPalette buttonFace = txtErrors->palette();
    buttonFace.setColor(QPalette::Base, buttonFace.color(QPalette::Button));
    txtErrors->setPalette(buttonFace);
    t.place(txtErrors, 120, 720, 4395, 1695);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    t.place(OKButton, 3300, 2580, 1215, 375);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void ErrorBox::setError(const QString& headline)
{
    lblError->setText(headline);
}

void ErrorBox::setErrors(const QString& details)
{
    txtErrors->setPlainText(details);
}

QString ErrorBox::error() const
{
    return lblError->text();
}

QString ErrorBox::errors() const
{
    return txtErrors->toPlainText();
}

void ErrorBox::paintEvent(QPaintEvent*)
{
    // The background picture: a soft fade from the window colour.
    QPainter painter(this);
    // The gradient runs over the current height, so it spans the whole dialog: 15% lighter than
    // the window colour at the top, slightly darker at the bottom.
    QLinearGradient fade(0, 0, 0, height());
    const QColor base = palette().color(QPalette::Window);
    fade.setColorAt(0.0, base.lighter(115));
    fade.setColorAt(1.0, base.darker(108));
    painter.fillRect(rect(), fade);
}

} // namespace shell
