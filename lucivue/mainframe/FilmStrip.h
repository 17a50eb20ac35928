#pragma once
// The film strip `FilmStrip1` of the main frame's left pane: one tile per open image window,
// each with the slide's picture and its caption, in a list that scrolls - a column (the frame's
// arrangement) or a row. A click on a tile selects it; the frame then brings the tile's image
// window to the front.
#include <vector>

#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QString>

#include "shell/ShellServices.h"

class QFontMetrics;
class QLabel;
class QProgressBar;
class QBoxLayout;
class QResizeEvent;

namespace mainframe {

// One tile (`FilmStripItem`).
class FilmStripItem : public QFrame, public shell::FilmStripItemApi {
    Q_OBJECT

public:
    static constexpr int kPictureSide = 100; // pixels
    static constexpr int kCaptionWidth = kPictureSide + 8;
    // Three lines of the caption; a caption taller than this first loses the scanner kind at its end.
    static constexpr int kCaptionHeight = 42;
    // Border widths of a tile and of the selected tile.
    static constexpr int kBorder = 2;
    static constexpr int kSelectedBorder = 8;

    // The text with a blank put before each character that would make a run of non-blank
    // characters wider than `width`, so that word wrap can break there.
    static QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width);

    explicit FilmStripItem(const QImage& picture, QWidget* parent = nullptr);

    QString DescriptionText() const;
    QImage picture() const { return picture_; }
    // "No Thumbnail" is shown instead of the picture.
    bool showsNoThumbnail() const;
    QLabel* lblAlternate() const { return alternateLabel_; }
    QLabel* imgThumbnail() const { return pictureLabel_; }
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
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    QLabel* pictureLabel_ = nullptr;
    QLabel* alternateLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    shell::ImageWindowApi* tag_ = nullptr;
    bool selected_ = false;
};

class FilmStrip : public QScrollArea, public shell::FilmStripApi {
    Q_OBJECT

public:
    explicit FilmStrip(QWidget* parent = nullptr);
    ~FilmStrip() override;

    // The selected tile (from 1), 0 for none.
    int SelectedIndex() const { return selected_; }
    // Selects a tile; SelectionChanged is raised only when another tile becomes selected.
    void setSelectedIndex(int index);
    FilmStripItem* tile(int index) const;
    // 0 lays the tiles out in a column, any other value in a row. The new arrangement applies
    // at the next resize of the strip or the next tile added.
    int Orientation() const { return orientation_; }
    void setOrientation(int orientation) { orientation_ = orientation; }

    // shell::FilmStripApi
    int itemCount() const override { return static_cast<int>(items_.size()); }
    shell::FilmStripItemApi* item(int index) const override { return tile(index); }
    void clear() override;
    shell::FilmStripItemApi* addNewItem(const QImage& picture) override;

signals:
    void SelectionChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Arranges the tiles in the stored orientation.
    void layOut();

    QWidget* panel_ = nullptr;
    QBoxLayout* layout_ = nullptr;
    std::vector<FilmStripItem*> items_;
    int selected_ = 0;
    int orientation_ = 0;
};

} // namespace mainframe
