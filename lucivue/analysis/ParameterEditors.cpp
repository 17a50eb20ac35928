#include "analysis/ParameterEditors.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include "analysis/PropertyList.h"
#include "shell/TwipsPlacer.h"

namespace analysis {

// ---- drop-down slider

AlgorithmDropSlider::AlgorithmDropSlider(QWidget* owner, std::function<void(PropertyItem*)> commit)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), commit_(std::move(commit))
{
    setObjectName(QString::fromLatin1(kFormName));
    setAttribute(Qt::WA_DeleteOnClose);
    const shell::TwipsPlacer t(owner);
    auto* picture = new QWidget(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    t.place(picture, 0, 0, 1935, 435);
    Slider1 = new QSlider(Qt::Horizontal, picture);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    t.place(Slider1, 0, 0, 1875, 315);
    // No position tip of its own: the row shows the value.
    Slider1->setToolTip(QString());
    resize(picture->size());
    connect(Slider1, &QSlider::valueChanged, this, &AlgorithmDropSlider::Slider1_Scroll);
    // Any release of the left button on the slider closes it, also after a click on its groove
    // that moved it a page: the handle's own release signal comes only after a drag of the handle.
    Slider1->installEventFilter(this);
}

AlgorithmDropSlider::~AlgorithmDropSlider() { unload(); }

void AlgorithmDropSlider::Slider1_Scroll()
{
    if (PropItem)
        PropItem->setValue(double(Slider1->value()) * SliderMultiplier);
}

bool AlgorithmDropSlider::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Slider1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        close();
    return QWidget::eventFilter(watched, event);
}

void AlgorithmDropSlider::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A click anywhere else takes the activation away: the slider closes with the value shown.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        close();
}

void AlgorithmDropSlider::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    unload();
}

void AlgorithmDropSlider::unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    if (commit_)
        commit_(PropItem);
}

// ---- check list

AlgorithmCheckList::AlgorithmCheckList(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Select Items"));
    const shell::TwipsPlacer t(owner ? owner : this);
    resize(t.px(3975), t.py(3000));
    PropertiesList1 = new PropertyList(this);
    PropertiesList1->setObjectName(QStringLiteral("PropertiesList1"));
    PropertiesList1->setCheckList(true);
    t.place(PropertiesList1, 120, 120, 3705, 2415);
    auto button = [&](const char* name, const QString& caption, const QString& tip, double left) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        t.place(b, left, 2640, 735, 255);
        return b;
    };
    cmdAll = button("cmdAll", QStringLiteral("All"), QStringLiteral("Click All to check all items"), 120);
    cmdNone = button("cmdNone", QStringLiteral("None"), QStringLiteral("Click None to uncheck all items"), 960);
    cmdOk = button("cmdOk", QStringLiteral("OK"), QStringLiteral("Click OK to save selections"), 2280);
    cmdCancel = button("cmdCancel", QStringLiteral("Cancel"), QStringLiteral("Click Cancel to cancel changes"), 3120);
    connect(cmdAll, &QPushButton::clicked, this, [this] { SetAllChecks(true); });
    connect(cmdNone, &QPushButton::clicked, this, [this] { SetAllChecks(false); });
    connect(cmdOk, &QPushButton::clicked, this, &AlgorithmCheckList::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &AlgorithmCheckList::cmdCancel_Click);
}

void AlgorithmCheckList::AddItem(const QString& caption) { PropertiesList1->addItem(caption, kPropText, QVariant()); }

void AlgorithmCheckList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

void AlgorithmCheckList::keyPressEvent(QKeyEvent* event)
{
    // The dialog has no default button: Enter presses the button that has the focus (the button
    // takes it itself) and does nothing in the list, where it would otherwise press "All".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AlgorithmCheckList::Form_Activate()
{
    for (const auto& item : PropertiesList1->items())
        item->setChecked(Value.contains(item->Caption(), Qt::CaseSensitive));
}

void AlgorithmCheckList::SetAllChecks(bool checked)
{
    for (const auto& item : PropertiesList1->items())
        item->setChecked(checked);
}

void AlgorithmCheckList::cmdOk_Click()
{
    Value.clear();
    for (const auto& item : PropertiesList1->items()) {
        if (item->Checked())
            Value += item->Caption() + QStringLiteral("|");
    }
    bOk = true;
    accept();
}

void AlgorithmCheckList::cmdCancel_Click()
{
    bOk = false;
    reject();
}

} // namespace analysis
