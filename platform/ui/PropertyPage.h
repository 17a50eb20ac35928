#pragma once
// One page of a control's property frame: the caption of its tab, its size in dialog units and
// the controls on it. A page is also a class of its control's module, created through its class
// object; it has no members for scripts.
#include <QSize>
#include <QString>
#include <QWidget>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

class QFont;
class QLabel;

namespace ui {

class PropertyPage : public QWidget, public com::UncountedDispatchable {
public:
    PropertyPage(const QString& caption, QSize dialogUnits, QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    QSize dialogUnits() const { return dialogUnits_; }
    QSize sizeHint() const override;

    const com::DispatchTable& dispatchTable() const override;

    // Dialog units in pixels of a font: a unit across is a quarter of the font's average
    // character width, a unit down an eighth of its height.
    static QSize pixelsForDialogUnits(QSize units, const QFont& font);

protected:
    // A static text across the top of the page, wrapped at its width.
    QLabel* addStaticText(const QString& text);

private:
    QString caption_;
    QSize dialogUnits_;
};

} // namespace ui
