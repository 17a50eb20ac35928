#pragma once
// The film strip `FilmStrip1` of the main frame's left pane: one square tile per open image
// window, each with the slide's picture, its caption and a progress bar, in a list that scrolls -
// a column (the frame's arrangement) or a row. The tiles follow the pane's width (the row: its
// height). A press on a tile selects it; the frame then brings the tile's image window to the
// front.
#include <vector>

#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QString>

#include "shell/ShellServices.h"

class QFontMetrics;
class QLabel;
class QProgressBar;
class QResizeEvent;

namespace mainframe {

// One tile (`FilmStripItem`). Lengths are laid out in twips of the screen, as designed.
class FilmStripItem : public QFrame, public shell::FilmStripItemApi {
    Q_OBJECT

public:
    // Border widths of a tile and of the selected tile.
    static constexpr int kBorder = 2;
    static constexpr int kSelectedBorder = 8;
    // The caption's own height; a caption that needs more lines first loses the scanner kind at
    // its end, then grows at the picture's expense.
    static constexpr double kCaptionTwips = 630;
    static constexpr double kProgressTwips = 150;

    // The text with a blank put before each character that would make a run of non-blank
    // characters wider than `width`, so that word wrap can break there.
    static QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width);

    explicit FilmStripItem(const QImage& picture, QWidget* parent = nullptr);

    // The caption as shown: with its break points, perhaps without the scanner kind.
    QString DescriptionText() const;
    QImage picture() const { return picture_; }
    // "No Thumbnail" is shown instead of the picture.
    bool showsNoThumbnail() const;
    QWidget* picThumbFrame() const { return thumbFrame_; }
    QLabel* lblAlternate() const { return alternateLabel_; }
    QLabel* imgThumbnail() const { return pictureLabel_; }
    QLabel* lblDescription() const { return textLabel_; }
    QProgressBar* ProgressBar1() const { return progress_; }
    int BorderWidth() const { return lineWidth(); }
    void setBorderWidth(int width);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // shell::FilmStripItemApi
    void setDescriptionText(const QString& text) override;
    void setPicture(const QImage& picture) override;
    void SetProgress(int16_t progress) override;
    void setTag(shell::ImageWindowApi* window) override { tag_ = window; }
    shell::ImageWindowApi* tag() const override { return tag_; }

signals:
    // Any button pressed anywhere on the tile; X and Y are always 0.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // A button released on the tile's surface or its picture frame; X and Y are always 0.
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    void fitThumbnail();
    void showCaption();

    QImage picture_;
    QWidget* thumbFrame_ = nullptr;
    QLabel* pictureLabel_ = nullptr;
    QLabel* alternateLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString description_; // as set: the caption is made again when the tile's width changes
    int captionWidth_ = -1;
    shell::ImageWindowApi* tag_ = nullptr;
    bool selected_ = false;
};

class FilmStrip : public QScrollArea, public shell::FilmStripApi {
    Q_OBJECT

public:
    // Gaps before, between and after the tiles, and what a tile's side leaves of the strip.
    static constexpr double kGapTwips = 150;
    static constexpr double kSideMarginTwips = 310;
    static constexpr double kPanelMarginTwips = 60;

    explicit FilmStrip(QWidget* parent = nullptr);
    ~FilmStrip() override;

    // The selected tile (from 1), -1 for none.
    int SelectedIndex() const { return selected_; }
    // Marks tile `index` (none for an index outside 1..ItemCount); raises no event.
    void setSelectedIndex(int index);
    FilmStripItem* tile(int index) const;
    // 0 lays the tiles out in a column, any other value in a row. The new arrangement applies
    // at the next resize of the strip or the next tile added.
    int Orientation() const { return orientation_; }
    void setOrientation(int orientation) { orientation_ = orientation; }
    // The strip removes tiles only all at once (Clear); one index changes nothing.
    void RemoveItem(int index);
    // The side of every tile in pixels.
    int tileSide() const { return side_; }

    // shell::FilmStripApi
    int itemCount() const override { return static_cast<int>(items_.size()); }
    shell::FilmStripItemApi* item(int index) const override { return tile(index); }
    void clear() override;
    shell::FilmStripItemApi* addNewItem(const QImage& picture) override;

signals:
    // A press made another tile the selected one.
    void SelectionChanged(int index);
    // A button released on the strip, in the strip's coordinates; on a tile X and Y are 0.
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Arranges the tiles in the stored orientation at the strip's size.
    void layOut();
    void tilePressed(FilmStripItem* item);

    QWidget* panel_ = nullptr;
    std::vector<FilmStripItem*> items_;
    int selected_ = -1;
    int orientation_ = 0;
    int side_ = 0;
};

} // namespace mainframe
