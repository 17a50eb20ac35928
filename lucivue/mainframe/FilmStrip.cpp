#include "mainframe/FilmStrip.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mainframe {

FilmStripItem::FilmStripItem(const QImage& picture, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FilmStripItem"));
    setFrameShape(QFrame::Box);
    setLineWidth(kBorder);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    // The picture and, in its place when there is none, the red "No Thumbnail".
    auto* thumbFrame = new QWidget(this);
    thumbFrame->setObjectName(QStringLiteral("picThumbFrame"));
    thumbFrame->setFixedSize(kPictureSide, kPictureSide);
    auto* stack = new QStackedLayout(thumbFrame);
    pictureLabel_ = new QLabel(thumbFrame);
    pictureLabel_->setObjectName(QStringLiteral("imgThumbnail"));
    pictureLabel_->setAlignment(Qt::AlignCenter);
    alternateLabel_ = new QLabel(tr("No Thumbnail"), thumbFrame);
    alternateLabel_->setObjectName(QStringLiteral("lblAlternate"));
    alternateLabel_->setAlignment(Qt::AlignCenter);
    QPalette red = alternateLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(0xDD, 0, 0));
    alternateLabel_->setPalette(red);
    stack->addWidget(pictureLabel_);
    stack->addWidget(alternateLabel_);
    layout->addWidget(thumbFrame, 0, Qt::AlignHCenter);
    setPicture(picture);

    textLabel_ = new QLabel(this);
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textLabel_->setWordWrap(true);
    // A fixed width and a height set from the text (setDescriptionText), so the tile grows with
    // a caption that wraps and the caption never runs over the picture.
    textLabel_->setFixedWidth(kCaptionWidth);
    textLabel_->setFixedHeight(0);
    layout->addWidget(textLabel_, 0, Qt::AlignHCenter);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(kCaptionWidth, 10);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
}

void FilmStripItem::setPicture(const QImage& picture)
{
    // Without a picture the previous one stays, hidden behind "No Thumbnail".
    auto* stack = static_cast<QStackedLayout*>(pictureLabel_->parentWidget()->layout());
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        stack->setCurrentWidget(alternateLabel_);
        return;
    }
    picture_ = picture;
    pictureLabel_->setPixmap(QPixmap::fromImage(
        picture_.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    stack->setCurrentWidget(pictureLabel_);
}

bool FilmStripItem::showsNoThumbnail() const
{
    return static_cast<QStackedLayout*>(pictureLabel_->parentWidget()->layout())->currentWidget() == alternateLabel_;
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
    // The tool tip keeps the text whole; the caption breaks words wider than itself so that it
    // wraps inside them instead of being cut at the tile's edge.
    QString shown = text;
    if (const qsizetype at = shown.indexOf(QLatin1String("File: ")); at >= 0)
        shown = shown.mid(at + 6);
    setToolTip(shown);
    const QFontMetrics metrics(textLabel_->font());
    QString caption = BreakLongWords(shown, metrics, kCaptionWidth);
    const auto heightOf = [&metrics](const QString& t) {
        return metrics.boundingRect(QRect(0, 0, kCaptionWidth, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, t).height();
    };
    // Too tall: the scanner kind at the end goes first; the tool tip keeps it.
    if (heightOf(caption) > kCaptionHeight) {
        for (const char* suffix : {" - Tessaron image", " - NanoZoomer image", " - Mirax image", " - BioImagene iScan image"}) {
            const qsizetype at = caption.lastIndexOf(QLatin1String(suffix));
            if (at >= 0) {
                caption.truncate(at);
                break;
            }
        }
    }
    textLabel_->setText(caption);
    // The tile grows with a caption that still wraps to more lines, so nothing of it is cut.
    textLabel_->setFixedHeight(caption.isEmpty() ? 0 : std::max(heightOf(caption), textLabel_->heightForWidth(kCaptionWidth)));
}

void FilmStripItem::setSelected(bool selected)
{
    selected_ = selected;
    setBorderWidth(selected ? kSelectedBorder : kBorder);
    setBackgroundRole(selected ? QPalette::Highlight : QPalette::Window);
    setAutoFillBackground(selected);
}

void FilmStripItem::mousePressEvent(QMouseEvent* event)
{
    // Any button selects the tile.
    event->accept();
    emit clicked();
}

FilmStrip::FilmStrip(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    panel_ = new QWidget(this);
    layout_ = new QVBoxLayout(panel_);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(4);
    layout_->addStretch(1);
    setWidget(panel_);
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
    if (index < 0 || index > itemCount() || index == selected_)
        return;
    if (FilmStripItem* old = tile(selected_))
        old->setSelected(false);
    selected_ = index;
    if (FilmStripItem* now = tile(selected_)) {
        now->setSelected(true);
        ensureWidgetVisible(now);
        // A tile added a moment ago has no place yet, nor has the strip its new length: it is
        // brought into view again once the layout has run.
        QTimer::singleShot(0, this, [this, shown = QPointer<FilmStripItem>(now)] {
            if (shown && tile(selected_) == shown)
                ensureWidgetVisible(shown);
        });
    }
    if (selected_ > 0)
        emit SelectionChanged(selected_);
}

void FilmStrip::clear()
{
    for (FilmStripItem* item : items_) {
        layout_->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    items_.clear();
    selected_ = 0;
}

void FilmStrip::resizeEvent(QResizeEvent* event)
{
    layOut();
    QScrollArea::resizeEvent(event);
}

void FilmStrip::layOut()
{
    // A column scrolls up and down and centres its tiles across; a row scrolls sideways.
    const bool column = orientation_ == 0;
    layout_->setDirection(column ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    setHorizontalScrollBarPolicy(column ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(column ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    for (FilmStripItem* item : items_)
        layout_->setAlignment(item, column ? Qt::AlignHCenter : Qt::AlignVCenter);
}

shell::FilmStripItemApi* FilmStrip::addNewItem(const QImage& picture)
{
    auto* item = new FilmStripItem(picture, panel_);
    // Before the stretch that keeps the tiles at the start of the strip.
    layout_->insertWidget(layout_->count() - 1, item);
    items_.push_back(item);
    layOut();
    connect(item, &FilmStripItem::clicked, this, [this, item] {
        for (size_t i = 0; i < items_.size(); ++i) {
            if (items_[i] == item) {
                setSelectedIndex(static_cast<int>(i) + 1);
                return;
            }
        }
    });
    item->show();
    return item;
}

} // namespace mainframe
