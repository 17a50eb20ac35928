#pragma once
// The modal "Image Information" window (`frmInfo`): for the active image window, one table of
// the slide file's properties (path, description fields, dimensions, compression,
// organisation, colour profile, z layers and the resolution pyramid) and, on further tabs, the
// thumbnail, label and macro pictures. Everything is read once, while the window loads.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace mainframe {
class MainFrame;
}

namespace pindral {
class CPindric;
}

namespace shell {
class VBLocale;
struct ShellState;
} // namespace shell

namespace imagewindow {

// What the window shows about a slide, read from its navigation control.
struct ImageInfo {
    struct Picture {
        bool present = false;
        QImage image;
        int32_t width = 0;
        int32_t height = 0;
    };
    struct Layer {
        int32_t z = 0;
        int32_t depth = 0;
        int16_t levels = 0;
    };
    struct LevelSize {
        int32_t width = 0;
        int32_t height = 0;
    };

    QString ImagePath;
    QString Tag; // the path or URL the image window was opened with
    QString ImageDescription;
    QString ImageCompTypeDesc;
    int16_t ImageCompType = 0;
    QString ImageCompCodec;
    int16_t ImageCompQuality = 0;
    double ImageCompRatio = 0.0;
    double ImageFileSize = 0.0;
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    int32_t ImageDepth = 0;
    int32_t ImageChannels = 0;
    int32_t ImageBitDepth = 0;
    int32_t TileWidth = 0;
    int32_t TileHeight = 0;
    QString SourceProfileName;
    int32_t ThumbWidth = 0;
    int32_t ThumbHeight = 0;
    Picture Thumbnail; // width and height: ThumbWidth and ThumbHeight
    Picture Label;
    Picture Macro;
    std::vector<Layer> layers;     // layer 0 first
    std::vector<LevelSize> levels; // levels[i - 1] is level i

    static ImageInfo read(const pindral::CPindric& control, const QString& tag);
};

// The path row's text: the image path (else the window's tag) without the image-server token,
// without a leading "/", with one blank after character 40 where a long path has no blank to
// break at. `imageId` gets the "@..." id of a server path's tag, or stays empty.
QString InfoDisplayedPath(const QString& imagePath, const QString& tag, QString* imageId);

// The description's head (before the first "|") and its "key=value" fields, the values
// rewritten into the user's number form. An "Acquisition Bit Depth" field is kept apart.
struct DescriptionField {
    QString key;
    QString value;
};
struct ImageDescriptionParts {
    QString head;
    std::vector<DescriptionField> fields;
    std::optional<QString> acquisitionBitDepth;
};
ImageDescriptionParts SplitImageDescription(const QString& description, const shell::VBLocale& locale);

// Where a picture of pw x ph goes inside a box of bw x bh: as large as fits, aspect kept, centred.
QRect FitPicture(int32_t pw, int32_t ph, int32_t bw, int32_t bh);

// One row of the grid as the window lays it out.
struct InfoCell {
    QString text;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor background; // invalid: the grid's own
};
struct InfoRow {
    std::array<InfoCell, 4> cells;
    bool merge = false;      // equal neighbouring cells join into one
    int heightLines = 1;     // the row is this many default heights ...
    int extraHeightTwips = 0; // ... plus this many twips
};
// Every row of the grid: the information rows, the layers table (depth above 1) and the
// pyramid table.
std::vector<InfoRow> BuildInfoTable(const ImageInfo& info, const shell::VBLocale& locale);

class InfoWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmInfo";

    // Load: builds the whole content from `info`; at its end the state's InfoWindowOpen is set.
    InfoWindow(QWidget* parent, shell::ShellState& state, const ImageInfo& info, const shell::VBLocale& locale);
    ~InfoWindow() override;

    // Shows the selected tab's part: the grid, one of the pictures or nothing.
    void tabImageInfo_Click();
    void cmdOK_Click();

    QTabBar* tabImageInfo = nullptr;
    QTableWidget* flexImageInfo = nullptr;
    QWidget* picThumbnail = nullptr;
    QWidget* picLabelImage = nullptr;
    QWidget* picMacroImage = nullptr;
    QLabel* imgThumbnail = nullptr;
    QLabel* imgLabelImage = nullptr;
    QLabel* imgMacroImage = nullptr;
    QPushButton* cmdOK = nullptr;

public:
    // Unload: every way the window closes ends here.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load(const ImageInfo& info, const shell::VBLocale& locale);
    void showPicture(QWidget* box, QLabel* image, const ImageInfo::Picture& picture);
    void removeTab(const QString& key);
    void fillGrid(const std::vector<InfoRow>& rows);
    // Ctrl+Tab: the next tab, cyclically; true when the key was that.
    bool selectNextTab(const QKeyEvent* event);
    void Form_Unload();

    shell::ShellState& state_;
    bool unloaded_ = false;
};

// Image > Information...: the window for the frame's active image window, shown modally.
void ShowInfoWindow(mainframe::MainFrame& frame);
// Presses OK of the information window when it is loaded.
void CloseInfoWindow(shell::ShellState& state);

} // namespace imagewindow
