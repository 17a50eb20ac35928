#pragma once
// The modal "Fuse Image Selection" window `frmFuseThis`: makes a new fused image out of two or
// more images open in image windows, either a local fused image file (`.kzq`) listing local
// images, or, for images of an image server, a fused image made by the server and opened
// through a temporary image set. The caller opens `sKZQpath` when `bOpenKzq` is set.
#include <array>
#include <cstdint>

#include <QString>

#include "adjust/ToolDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpacerItem;

namespace mainframe {
class MainFrame;
}
namespace pindral {
class CPindric;
}

namespace adjust {

// No button cancels it: Esc leaves it open, as it does the other adjustment windows; Enter
// presses the focused button.
class FuseThisWindow : public ToolDialog {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 12;

    explicit FuseThisWindow(mainframe::MainFrame& frame);
    ~FuseThisWindow() override;

    // Prepares the lists from the open image windows; false (after the warning) without two
    // usable images of one kind.
    bool InitOK();

    bool bOpenKzq = false;
    QString sKZQpath;

    // One collected image, in the order the image windows were walked.
    struct Image {
        bool remote = false;
        QString path;     // the control's image path
        QString location; // the window's location text (`Tag`)
        QString id;       // remote: the location from the "@" of its last "/@"
        QString parentTable, parentId, dataGroupId;
    };
    const Image& image(int index) const { return images_[size_t(index)]; }
    int imageCount() const { return imageCount_; }
    bool singleParent() const { return singleParent_; }

    // The image server's request built for the last make.
    QString requestText() const { return request_; }

    // Parent table, parent id and data group id of image `index` from an image data reply
    // (all "0" first); false for an empty or unreadable reply.
    bool ParseImageData(const QString& reply, int index);

    std::array<QCheckBox*, kMaxImages> chkImage{};
    std::array<QRadioButton*, kMaxImages> optSlideId{};
    QLabel* lblSelect = nullptr;
    QLabel* lblSlideId = nullptr;
    QPushButton* cmdLocalOrRemote = nullptr;
    QPushButton* cmdFuseThis = nullptr;
    QLabel* lblFileName = nullptr;
    QLineEdit* txtRemoteFileName = nullptr;
    QLabel* lblDesc = nullptr;
    QPlainTextEdit* txtRemoteDesc = nullptr;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildForm();
    void PlaceWindow(bool load);
    void ClearImageData();
    void CollectImages();
    void ShowList();
    void HideRows();
    void ArrangeControls();
    void imageClicked(int row);
    void fuseClicked();
    void validateFileName();
    void validateDescription();
    QString AskFusedFileName();
    void BuildImageList();
    bool BuildMakeRequest();
    int32_t CreateRemoteFusedImage();
    bool WriteOpenSet(int32_t newId);
    bool writeLocalFile();

    // The collected image shown in `row` of the current list, or -1.
    int imageOfRow(int row) const;
    int rowsInList() const;
    void warn(const QString& text);

    mainframe::MainFrame& frame_;
    std::array<Image, kMaxImages> images_{};
    std::array<pindral::CPindric*, kMaxImages> controls_{};
    int imageCount_ = 0;
    int localCount_ = 0;
    int remoteCount_ = 0;
    bool ready_ = false;
    bool remoteList_ = false;
    // Holds the window as wide as its title needs, which changes with the list shown.
    QSpacerItem* titleStrut_ = nullptr;
    int slideRow_ = 0;
    bool singleParent_ = false;
    QString imageList_;
    QString request_;
};

} // namespace adjust
