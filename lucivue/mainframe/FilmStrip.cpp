#include "mainframe/FilmStrip.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace mainframe {

FilmStripItem::FilmStripItem(const QImage& picture, QWidget* parent) : QFrame(parent), picture_(picture)
{
    setObjectName(QStringLiteral("FilmStripItem"));
    setFrameShape(QFrame::StyledPanel);
    setLineWidth(2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    pictureLabel_ = new QLabel(this);
    pictureLabel_->setAlignment(Qt::AlignCenter);
    pictureLabel_->setFixedSize(kPictureSide, kPictureSide);
    if (!picture_.isNull()) {
        pictureLabel_->setPixmap(QPixmap::fromImage(
            picture_.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    layout->addWidget(pictureLabel_, 0, Qt::AlignHCenter);

    textLabel_ = new QLabel(this);
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textLabel_->setWordWrap(true);
    // A fixed width and a height set from the text (setDescriptionText), so the tile grows with
    // a caption that wraps and the caption never runs over the picture.
    textLabel_->setFixedWidth(kCaptionWidth);
    textLabel_->setFixedHeight(0);
    layout->addWidget(textLabel_, 0, Qt::AlignHCenter);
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
    setToolTip(text);
    const QFontMetrics metrics(textLabel_->font());
    const QString caption = BreakLongWords(text, metrics, kCaptionWidth);
    textLabel_->setText(caption);
    const QRect lines =
        metrics.boundingRect(QRect(0, 0, kCaptionWidth, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, caption);
    textLabel_->setFixedHeight(caption.isEmpty() ? 0 : std::max(lines.height(), textLabel_->heightForWidth(kCaptionWidth)));
}

void FilmStripItem::setSelected(bool selected)
{
    selected_ = selected;
    setFrameShadow(selected ? QFrame::Sunken : QFrame::Plain);
    setBackgroundRole(selected ? QPalette::Highlight : QPalette::Window);
    setAutoFillBackground(selected);
}

void FilmStripItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    emit clicked();
}

FilmStrip::FilmStrip(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_ = new QWidget(this);
    layout_ = new QVBoxLayout(panel_);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(4);
    layout_->addStretch(1);
    setWidget(panel_);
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

shell::FilmStripItemApi* FilmStrip::addNewItem(const QImage& picture)
{
    auto* item = new FilmStripItem(picture, panel_);
    // Before the stretch that keeps the tiles at the top.
    layout_->insertWidget(layout_->count() - 1, item, 0, Qt::AlignHCenter);
    items_.push_back(item);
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
