#pragma once
// The film strip `FilmStrip1` of the main frame's left pane: one tile per open image window,
// each with the slide's picture and its caption, in a vertical list that scrolls. A click on a
// tile selects it; the frame then brings the tile's image window to the front.
#include <vector>

#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QString>

#include "shell/ShellServices.h"

class QFontMetrics;
class QLabel;
class QVBoxLayout;

namespace mainframe {

// One tile (`FilmStripItem`).
class FilmStripItem : public QFrame, public shell::FilmStripItemApi {
    Q_OBJECT

public:
    static constexpr int kPictureSide = 100; // pixels
    static constexpr int kCaptionWidth = kPictureSide + 8;

    // The text with a blank put before each character that would make a run of non-blank
    // characters wider than `width`, so that word wrap can break there.
    static QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width);

    explicit FilmStripItem(const QImage& picture, QWidget* parent = nullptr);

    QString DescriptionText() const;
    QImage picture() const { return picture_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // shell::FilmStripItemApi
    void setDescriptionText(const QString& text) override;
    void setTag(shell::ImageWindowApi* window) override { tag_ = window; }
    shell::ImageWindowApi* tag() const override { return tag_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    QLabel* pictureLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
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

    // shell::FilmStripApi
    int itemCount() const override { return static_cast<int>(items_.size()); }
    shell::FilmStripItemApi* item(int index) const override { return tile(index); }
    void clear() override;
    shell::FilmStripItemApi* addNewItem(const QImage& picture) override;

signals:
    void SelectionChanged(int index);

private:
    QWidget* panel_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<FilmStripItem*> items_;
    int selected_ = 0;
};

} // namespace mainframe
