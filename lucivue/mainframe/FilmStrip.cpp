#include "mainframe/FilmStrip.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "shell/TwipsPlacer.h"

namespace mainframe {

namespace {

QFont captionFont()
{
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(6.75);
    return font;
}

// The tile's progress bar keeps the mouse to itself: a press on it selects no tile.
class TileProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

FilmStripItem::FilmStripItem(const QImage& picture, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FilmStripItem"));
    setFrameShape(QFrame::Box);
    setLineWidth(kBorder);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    const shell::TwipsPlacer t(this);

    // The picture and, in its place when there is none, the red "No Thumbnail".
    thumbFrame_ = new QWidget(this);
    thumbFrame_->setObjectName(QStringLiteral("picThumbFrame"));
    pictureLabel_ = new QLabel(thumbFrame_);
    pictureLabel_->setObjectName(QStringLiteral("imgThumbnail"));
    pictureLabel_->setScaledContents(true);
    pictureLabel_->hide();
    alternateLabel_ = new QLabel(tr("No Thumbnail"), thumbFrame_);
    alternateLabel_->setObjectName(QStringLiteral("lblAlternate"));
    alternateLabel_->setAlignment(Qt::AlignCenter);
    QPalette red = alternateLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(0xDD, 0, 0));
    alternateLabel_->setPalette(red);

    textLabel_ = new QLabel(this);
    textLabel_->setObjectName(QStringLiteral("lblDescription"));
    textLabel_->setFont(captionFont());
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textLabel_->setWordWrap(true);
    textLabel_->resize(0, t.py(kCaptionTwips));

    progress_ = new TileProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->resize(0, t.py(kProgressTwips));

    setPicture(picture);
}

void FilmStripItem::setPicture(const QImage& picture)
{
    // Without a picture the previous one stays, hidden behind "No Thumbnail".
    const bool shown = !picture.isNull() && picture.width() > 0 && picture.height() > 0;
    if (shown) {
        picture_ = picture;
        pictureLabel_->setPixmap(QPixmap::fromImage(picture_));
    }
    pictureLabel_->setVisible(shown);
    alternateLabel_->setVisible(!shown);
    layOut();
}

bool FilmStripItem::showsNoThumbnail() const
{
    return !alternateLabel_->isHidden();
}

void FilmStripItem::SetProgress(int16_t progress)
{
    // The bar is blue whatever the style's own colour.
    progress_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #0000FF; }"));
    progress_->setValue(std::clamp<int>(progress, 0, 100));
}

void FilmStripItem::setBorderWidth(int width)
{
    setLineWidth(std::max(width, 0));
    update();
}

void FilmStripItem::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layOut();
}

void FilmStripItem::layOut()
{
    const shell::TwipsPlacer t(this);
    const int w = width();
    const int h = height();
    const int captionWidth = std::max(w - t.px(220), 0);
    if (captionWidth != captionWidth_) {
        captionWidth_ = captionWidth;
        showCaption();
    }
    const int captionHeight = textLabel_->height();
    const int barHeight = progress_->height();
    thumbFrame_->setGeometry(t.px(100) - 1, t.py(100) - 1, std::max(w - t.px(200) - 1, 0),
                             std::max(h - barHeight - captionHeight - t.py(400) - 1, 0));
    const int captionTop = thumbFrame_->y() + thumbFrame_->height() + t.py(100);
    textLabel_->setGeometry(t.px(100), captionTop, captionWidth, captionHeight);
    progress_->setGeometry(t.px(100), captionTop + captionHeight + t.py(100), captionWidth, barHeight);
    fitThumbnail();
    update();
}

void FilmStripItem::fitThumbnail()
{
    const QSize frame = thumbFrame_->size();
    const int alternateHeight = alternateLabel_->sizeHint().height();
    alternateLabel_->setGeometry(0, (frame.height() - alternateHeight) / 2, frame.width(), alternateHeight);
    if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0 || frame.width() <= 0 || frame.height() <= 0)
        return;
    // Scaled to fit inside the frame with its aspect kept; a very thin slide keeps at least one
    // pixel across, so that it neither vanishes nor leaves its frame.
    const double scale = std::min(double(frame.width()) / picture_.width(), double(frame.height()) / picture_.height());
    const int w = std::clamp(int(std::lround(picture_.width() * scale)), 1, frame.width());
    const int h = std::clamp(int(std::lround(picture_.height() * scale)), 1, frame.height());
    pictureLabel_->setGeometry((frame.width() - w) / 2, (frame.height() - h) / 2, w, h);
}

QString FilmStripItem::BreakLongWords(const QString& text, const QFontMetrics& metrics, int width)
{
    QString out;
    QString run;
    for (const QChar c : text) {
        if (c == u' ') {
            run.clear();
        } else {
            run += c;
            // The character that overflowed starts the new run, so no piece is wider than
            // the caption.
            if (metrics.horizontalAdvance(run) > width) {
                out += u' ';
                run = c;
            }
        }
        out += c;
    }
    return out;
}

QString FilmStripItem::DescriptionText() const
{
    return textLabel_->text();
}

void FilmStripItem::setDescriptionText(const QString& text)
{
    // The tool tip keeps the text whole.
    QString shown = text;
    if (const qsizetype at = shown.indexOf(QLatin1String("File: ")); at >= 0)
        shown = shown.mid(at + 6);
    description_ = shown;
    for (QWidget* w : {static_cast<QWidget*>(this), thumbFrame_, static_cast<QWidget*>(pictureLabel_),
                       static_cast<QWidget*>(textLabel_)})
        w->setToolTip(shown);
    showCaption();
    layOut();
}

void FilmStripItem::showCaption()
{
    // Words wider than the caption are broken so that it wraps inside them instead of being cut
    // at the tile's edge; made again whenever the tile's width changes.
    const int width = std::max(captionWidth_, 0);
    const int designHeight = shell::TwipsPlacer(this).py(kCaptionTwips);
    const QFontMetrics metrics(textLabel_->font());
    QString caption = width > 0 ? BreakLongWords(description_, metrics, width) : description_;
    const auto heightOf = [&metrics, width](const QString& t) {
        return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, t)
            .height();
    };
    // Too tall: the scanner kind at the end goes first; the tool tip keeps it.
    if (heightOf(caption) > designHeight) {
        for (const char* suffix : {" - Tessaron image", " - NanoZoomer image", " - Mirax image", " - BioImagene iScan image"}) {
            const qsizetype at = caption.lastIndexOf(QLatin1String(suffix));
            if (at >= 0) {
                caption.truncate(at);
                break;
            }
        }
    }
    textLabel_->setText(caption);
    // The caption keeps its own height: what its lines do not hold is read in the tool tip.
    textLabel_->resize(width, designHeight);
}

void FilmStripItem::setSelected(bool selected)
{
    // The wider border alone marks the selection; the surface keeps the window colour.
    selected_ = selected;
    setBorderWidth(selected ? kSelectedBorder : kBorder);
}

void FilmStripItem::mousePressEvent(QMouseEvent* event)
{
    // Any button, anywhere on the tile.
    event->accept();
    emit MouseDown(event->button(), event->modifiers(), 0, 0);
}

void FilmStripItem::mouseReleaseEvent(QMouseEvent* event)
{
    // The release belongs to where the press was: the tile's surface and its picture frame
    // tell it, the picture, the caption and the bar do not.
    event->accept();
    const QPoint at = event->position().toPoint();
    QWidget* child = rect().contains(at) ? childAt(at) : nullptr;
    if (child == nullptr || child == thumbFrame_)
        emit MouseUp(event->button(), event->modifiers(), 0, 0);
}

FilmStrip::FilmStrip(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Base);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("picStrip"));
    panel_->setBackgroundRole(QPalette::Base);
    panel_->setAutoFillBackground(true);
    setWidget(panel_);
    viewport()->setBackgroundRole(QPalette::Base);
    layOut();
}

FilmStrip::~FilmStrip() = default;

FilmStripItem* FilmStrip::tile(int index) const
{
    if (index < 1 || index > itemCount())
        return nullptr;
    return items_[static_cast<size_t>(index - 1)];
}

void FilmStrip::setSelectedIndex(int index)
{
    selected_ = index;
    for (FilmStripItem* item : items_)
        item->setSelected(false);
    FilmStripItem* now = tile(index);
    if (!now)
        return;
    now->setSelected(true);
    ensureWidgetVisible(now);
    // A tile added a moment ago has no place yet, nor has the strip its new length: it is
    // brought into view again once the layout has run.
    QTimer::singleShot(0, this, [this, shown = QPointer<FilmStripItem>(now)] {
        if (shown && tile(selected_) == shown)
            ensureWidgetVisible(shown);
    });
}

void FilmStrip::RemoveItem(int /*index*/) {}

void FilmStrip::clear()
{
    for (FilmStripItem* item : items_) {
        item->hide();
        item->deleteLater();
    }
    items_.clear();
    selected_ = -1;
    update();
}

void FilmStrip::resizeEvent(QResizeEvent* event)
{
    layOut();
    QScrollArea::resizeEvent(event);
}

void FilmStrip::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases on the strip and on its panel arrive here in the strip's coordinates.
    const QPoint at = viewport()->mapTo(this, event->position().toPoint());
    emit MouseUp(event->button(), event->modifiers(), at.x(), at.y());
    QScrollArea::mouseReleaseEvent(event);
}

void FilmStrip::layOut()
{
    // Square tiles as wide as the strip allows (as high, in a row), with room kept for the scroll
    // bar whether it shows or not.
    const shell::TwipsPlacer t(this);
    const bool column = orientation_ == 0;
    setHorizontalScrollBarPolicy(column ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(column ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int across = column ? width() : height();
    const int bar = column ? verticalScrollBar()->sizeHint().width() : horizontalScrollBar()->sizeHint().height();
    side_ = std::max(across - bar - (column ? t.px(kSideMarginTwips) : t.py(kSideMarginTwips)), 0);
    const int gap = column ? t.py(kGapTwips) : t.px(kGapTwips);
    const int n = itemCount();
    const int length = n * side_ + (n + 1) * gap;
    const int breadth = std::max(across - bar - (column ? t.px(kPanelMarginTwips) : t.py(kPanelMarginTwips)), 0);
    panel_->resize(column ? QSize(breadth, length) : QSize(length, breadth));
    for (int i = 1; i <= n; ++i) {
        const int along = (i - 1) * side_ + gap * i;
        FilmStripItem* item = items_[size_t(i - 1)];
        item->setGeometry(column ? QRect(t.px(kGapTwips), along, side_, side_)
                                 : QRect(along, t.py(kGapTwips), side_, side_));
        item->show();
    }
    update();
}

void FilmStrip::tilePressed(FilmStripItem* item)
{
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end())
        return;
    const int index = int(found - items_.begin()) + 1;
    if (index == selected_)
        return;
    setSelectedIndex(index);
    emit SelectionChanged(index);
}

shell::FilmStripItemApi* FilmStrip::addNewItem(const QImage& picture)
{
    auto* item = new FilmStripItem(picture, panel_);
    items_.push_back(item);
    connect(item, &FilmStripItem::MouseDown, this, [this, item] { tilePressed(item); });
    connect(item, &FilmStripItem::MouseUp, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift) { emit MouseUp(button, shift, 0, 0); });
    layOut();
    return item;
}

} // namespace mainframe
