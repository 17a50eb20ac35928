#pragma once
// `Slide`: one slide of the scanner's rack as a tile of the live scanner window: its label
// picture at the left and its macro picture at the right, each fitted into its box and centred,
// on black. It keeps the slide's scan id and address and tells its owner of clicks and double
// clicks on any part of it. The tile is laid out in twips and always keeps its design size.
#include <memory>

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

class QLabel;

namespace shell {
class ToolTipFactory;
}

namespace remote {

class Slide : public QWidget {
    Q_OBJECT

public:
    // Design size and boxes, in twips.
    static constexpr double kWidthTwips = 2235;
    static constexpr double kHeightTwips = 675;
    static inline const QRectF kLabelBox{5, 5, 735, 675};
    static inline const QRectF kMacroBox{720, 5, 1515, 675};

    explicit Slide(QWidget* parent = nullptr);
    ~Slide() override;

    QString KvdId() const { return kvdId_; }
    void setKvdId(const QString& id);
    QString URL() const { return url_; }
    void setURL(const QString& url) { url_ = url; }
    // The tile's `Enabled`: while false the tile raises no events (it is not greyed).
    bool tileEnabled() const { return enabled_; }
    void setTileEnabled(bool enabled) { enabled_ = enabled; }
    QString Status() const { return status_; }
    // "Unknown" and "Empty" clear both pictures; other values are only kept.
    void setStatus(const QString& status);
    QImage LabelImage() const { return labelPicture_; }
    void setLabelImage(const QImage& picture);
    QImage MacroImage() const { return macroPicture_; }
    void setMacroImage(const QImage& picture);

    // Where each image lies inside its box, in twips (the fitted place after a picture).
    QRectF labelImageRect() const { return labelRect_; }
    QRectF macroImageRect() const { return macroRect_; }

    // A picture rectangle fitted into a box of `box` size and centred in it; `current` when
    // either has no size.
    static QRectF fitPicture(const QSizeF& picture, const QSizeF& box, const QRectF& current);

    QWidget* picLabel = nullptr;
    QWidget* picMacro = nullptr;
    QLabel* imgLabel = nullptr;
    QLabel* imgMacro = nullptr;

signals:
    void SlideClick();
    void SlideDblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOut();
    void showPicture(QLabel* image, const QImage& picture);
    // One place for the clicks of the tile, its boxes and its images.
    bool handleMouse(QEvent* event);

    QString kvdId_;
    QString url_;
    QString status_;
    bool enabled_ = true;
    bool pressed_ = false;
    QImage labelPicture_;
    QImage macroPicture_;
    QRectF labelRect_{60, 60, 375, 495};
    QRectF macroRect_{60, 60, 1215, 495};
    std::unique_ptr<shell::ToolTipFactory> tips_;
};

} // namespace remote
