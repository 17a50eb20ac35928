/*
 * Builds a fixed-size dialog that edits the tile-cache limit and polls the active image window's
 * cache figures once a second. An edit is committed when the limit field loses the focus: the
 * event filter calls the validation, which stores the value in the frame's options and hands it to
 * the active window's control. The timer, the Reset button and an accepted edit all end in
 * UpdateStatistics, which looks up the active window afresh and keeps no pointer to it.
 */
#include "mainframe/TuningDialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"

namespace mainframe {

TuningDialog::TuningDialog(MainFrame& frame) : QDialog(&frame), frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Tuning Parameters/Statistics"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Closing the window also deletes it, so it must be created with new, and a pointer kept to it
    // is invalid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    setFont(tahoma);

    auto* grid = new QGridLayout(this);
    TextCacheMemory = new QLineEdit(this);
    TextCacheMemory->setObjectName(QStringLiteral("TextCacheMemory"));
    grid->addWidget(new QLabel(tr("Cache Limit:"), this), 0, 0);
    grid->addWidget(TextCacheMemory, 0, 1);
    grid->addWidget(new QLabel(tr("(0 for dynamic limit)"), this), 0, 2, 1, 2);

    auto* frameBox = new QGroupBox(this);
    auto* rows = new QGridLayout(frameBox);
    const char* names[kStatistics] = {"TextAvail",   "TextTotal",      "TextMax",      "TextUsed", "TextUsedHWM",
                                      "TextBuffers", "TextBuffersHWM", "TextSearches", "TextHits"};
    // Positions 0 to 8 are shared by these names, the row() calls below and the values array in
    // UpdateStatistics. A change of order in one place must be made in the others, or figures
    // appear under the wrong label.
    for (int i = 0; i < kStatistics; ++i) {
        auto* box = new QLineEdit(frameBox);
        box->setObjectName(QString::fromLatin1(names[i]));
        box->setReadOnly(true);
        statistics[size_t(i)] = box;
    }
    TextHitsPercent = new QLineEdit(frameBox);
    TextHitsPercent->setObjectName(QStringLiteral("TextHitsPercent"));
    TextHitsPercent->setReadOnly(true);
    auto row = [&](int r, const QString& label, QLineEdit* first, const QString& secondLabel, QLineEdit* second) {
        rows->addWidget(new QLabel(label, frameBox), r, 0);
        rows->addWidget(first, r, 1);
        if (second) {
            rows->addWidget(second, r, 2);
            rows->addWidget(new QLabel(secondLabel, frameBox), r, 3);
        }
    };
    row(0, tr("Available Mem:"), statistics[0], tr("(total)"), statistics[1]);
    row(1, tr("Cache Max:"), statistics[2], {}, nullptr);
    row(2, tr("Cache Used:"), statistics[3], tr("(HWM)"), statistics[4]);
    row(3, tr("Cache Buffers:"), statistics[5], tr("(HWM)"), statistics[6]);
    row(4, tr("Cache Searches:"), statistics[7], {}, nullptr);
    row(5, tr("Cache Hits:"), statistics[8], QStringLiteral("%"), TextHitsPercent);
    CommandReset = new QPushButton(tr("Reset"), frameBox);
    CommandReset->setObjectName(QStringLiteral("CommandReset"));
    rows->addWidget(CommandReset, 6, 3);
    grid->addWidget(frameBox, 1, 0, 1, 4);
    CommandOK = new QPushButton(tr("OK"), this);
    CommandOK->setObjectName(QStringLiteral("CommandOK"));
    CommandOK->setDefault(true);
    grid->addWidget(CommandOK, 2, 3);

    connect(CommandReset, &QPushButton::clicked, this, &TuningDialog::CommandReset_Click);
    connect(CommandOK, &QPushButton::clicked, this, &TuningDialog::CommandOK_Click);
    connect(&TimerStats, &QTimer::timeout, this, &TuningDialog::UpdateStatistics);
    // Without this filter the field's focus loss would never reach eventFilter, and an edited
    // limit would not be applied.
    TextCacheMemory->installEventFilter(this);

    TextCacheMemory->setText(QString::number(frame_.options.CacheMemory));
    UpdateStatistics();
    TimerStats.setInterval(1000);
    TimerStats.start();
    adjustSize();
    setFixedSize(sizeHint());
}

TuningDialog::~TuningDialog()
{
    TimerStats.stop();
}

void TuningDialog::UpdateStatistics()
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    // With no image window, or one that has no Pindric1, the boxes show 0, the percentage is blank
    // and Reset is disabled until a later tick finds an image.
    if (!active || !active->Pindric1) {
        CommandReset->setEnabled(false);
        for (QLineEdit* box : statistics)
            box->setText(QStringLiteral("0"));
        TextHitsPercent->clear();
        return;
    }
    CommandReset->setEnabled(true);
    const pindral::CPindric& nav = *active->Pindric1;
    const int32_t values[kStatistics] = {nav.CacheAvailMem(), nav.CacheTotalMem(), nav.CacheMax(),
                                         nav.CacheUsed(),     nav.CacheUsedHWM(),  nav.CacheBuffers(),
                                         nav.CacheBuffersHWM(), nav.CacheSearches(), nav.CacheHits()};
    for (int i = 0; i < kStatistics; ++i)
        statistics[size_t(i)]->setText(QString::number(values[i]));
    // The percentage is left blank before the first search, which avoids a division by zero. With
    // 150 hits in 200 searches it is 150 * 100 / 200 = 75.
    const int32_t searches = nav.CacheSearches();
    if (searches != 0)
        TextHitsPercent->setText(vb::FormatNumber(double(nav.CacheHits()) * 100.0 / double(searches), u"##0"));
    else
        TextHitsPercent->clear();
}

bool TuningDialog::TextCacheMemory_Validate()
{
    const QString text = TextCacheMemory->text();
    QString invariant = text.trimmed();
    if (!shell::IsLocaleNumber(invariant)) {
        QApplication::beep();
        return false;
    }
    // The entry is brought to the invariant number form before parsing, and remaining commas are
    // dropped, so an invariant "1,024" reaches Val as "1024".
    shell::LocaleToInvariant(invariant);
    invariant.remove(u',');
    // Beyond the 16-bit setting the entry is refused like any other unusable number.
    const auto value = vb::CInt(vb::Val(invariant));
    // An entry of 40000 exceeds the 16-bit maximum of 32767 and ends here with a beep; the option
    // and the typed text stay as they were.
    if (value.failed()) {
        QApplication::beep();
        return false;
    }
    // An unchanged value is not sent to the control again. A negative entry such as -5 is stored
    // as 0, the dynamic limit, and the field is then rewritten to show 0.
    if (value.value != frame_.options.CacheMemory) {
        frame_.options.CacheMemory = std::max<int16_t>(value.value, 0);
        if (imagewindow::ImageWindow* active = frame_.ActiveForm())
            active->control().setCacheMemory(frame_.options.CacheMemory);
    }
    TextCacheMemory->setText(QString::number(frame_.options.CacheMemory));
    UpdateStatistics();
    return true;
}

void TuningDialog::CommandReset_Click()
{
    // Hands the control the limit already stored in the options, not text still being edited, and
    // refreshes the figures without waiting for the next tick.
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        active->control().setCacheMemory(frame_.options.CacheMemory);
    UpdateStatistics();
}

void TuningDialog::CommandOK_Click()
{
    TimerStats.stop();
    close();
}

void TuningDialog::keyPressEvent(QKeyEvent* event)
{
    // The window has no Cancel button: Esc leaves it open. OK and the close box end it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // QDialog's own handler would turn a plain Esc into reject(), which is why that key is
    // consumed above and the rest are passed on.
    QDialog::keyPressEvent(event);
}

bool TuningDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The validation stands last in the condition because it beeps and changes settings. Switching
    // to another window is excluded, so leaving the program with a half-typed number does not
    // trigger it. The focus is returned through a queued call because the focus change is still in
    // progress during FocusOut.
    if (watched == TextCacheMemory && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason && !TextCacheMemory_Validate())
        QMetaObject::invokeMethod(TextCacheMemory, [this] { TextCacheMemory->setFocus(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

} // namespace mainframe
