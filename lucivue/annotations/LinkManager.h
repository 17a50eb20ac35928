#pragma once
// "Link Manager" (`frmLinkManager`): the open images with their layers and regions as a tree on
// the left, the links of the selected image or region on the right. Dragging one tree node onto
// another links the two ends; a link is deleted or followed from the list. Selecting a node
// activates that node's image window and selects (and, for a region, centres) what it stands
// for. Place, size and splitter are kept in section "LinkManager".
#include <cstdint>
#include <vector>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "annotations/AnnotationLinks.h"
#include "imagewindow/Neighbours.h"

class QLabel;
class QPushButton;

namespace pindral {
class CPindric;
}

namespace shell {
class Splitter;
}

namespace mainframe {
class MainFrame;
}

namespace annotationwindows {

class LinkManager;

// The tree: drags carry the dragged node's number; drops and the edge auto-scroll go to the
// window.
class LinkTree : public QTreeWidget {
    Q_OBJECT

public:
    LinkTree(LinkManager& owner, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    LinkManager& owner_;
};

class LinkManager : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmLinkManager";
    static constexpr const char* kMimeType = "application/x-lucivue-link-node";

    explicit LinkManager(mainframe::MainFrame& frame);
    ~LinkManager() override;

    // The tag of a tree node (`cTreeItem`).
    struct cTreeItem {
        pindral::CPindric* Pindric = nullptr; // image nodes only
        int32_t AnnotationId = 0;
        int32_t RegionId = 0;
        QString filename;
    };

    bool m_bAnnsValid = false;
    bool unloaded() const { return unloaded_; }

    void UpdateLinkManager();
    void AddImage(const QString& filename, pindral::CPindric& control);
    void PopulateListView(pindral::CPindric& control, int32_t AnnotationId, int32_t RegionId);
    void AddLinkItem(int32_t LinkSourceId, const QString& LinkTargetImage, int32_t LinkTargetId, const QString& linkFrom,
                     const QString& linkTo, bool bSource, bool bSetSelection);
    // The text an image is listed by: its file name, or a server image from its "@".
    static QString ImageDisplayName(const QString& text);

    // The node click (user's or the window's own).
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    // A drop of node number `draggedIndex` (1-based) on `dropNode`.
    void TreeView1_OLEDragDrop(QTreeWidgetItem* dropNode, int draggedIndex);
    void TreeView1_OLEDragOver(QTreeWidgetItem* overNode, int yTwips, bool leaving);
    void Timer1_Timer();
    void cmdDeleteLink_Click();
    void cmdDeleteAllLinks_Click();
    void cmdFollowLink_Click();
    void Form_Unload();
    // Writes the place, size and splitter to the settings.
    void SavePlace() const;

    // The tag of a node, the node of a number (1-based, in order of creation) and back.
    const cTreeItem* tagOf(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* nodeAt(int index) const;
    int indexOf(const QTreeWidgetItem* node) const;
    pindral::CPindric* NodeImageControl(QTreeWidgetItem* node) const;

    AnnotationLinkPairs& pairs() { return pairs_; }

    QWidget* picTab = nullptr;
    shell::Splitter* vbuSplitter21 = nullptr;
    QLabel* lblImages = nullptr;
    QLabel* lblLinks = nullptr;
    QPushButton* cmdDeleteAllLinks = nullptr;
    QPushButton* cmdDeleteLink = nullptr;
    QPushButton* cmdFollowLink_Mouse = nullptr;
    QPushButton* cmdFollowLink = nullptr;
    LinkTree* TreeView1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QTimer Timer1;
    int m_iScrollDirection = 0;
    QPoint lastDragPosition;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void SelectActiveImageNode(int a);
    void NodeClick(QTreeWidgetItem* node);
    QTreeWidgetItem* FindNodeByIds(QTreeWidgetItem* node, int32_t annotationId, int32_t regionId) const;
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, const cTreeItem& tag);
    void layoutPanes();
    // The row the user chose in the link list, which Follow and Delete act on; none when no row
    // is selected.
    QTreeWidgetItem* selectedRow() const;

    mainframe::MainFrame& frame_;
    AnnotationLinkPairs pairs_;
    std::vector<cTreeItem> tags_; // by node number - 1
    std::vector<QTreeWidgetItem*> nodes_;
    bool m_bUserClick = true;
    bool unloaded_ = false;
    // A node click activates another image window, whose activation asks for a rebuild of the
    // tree under the click; the rebuild waits until the click is done.
    int clickDepth_ = 0;
    bool updatePending_ = false;
};

// The frame's link-manager neighbour: creates the window on first use and unloads it.
class LinkManagerHost : public imagewindow::LinkManagerApi {
public:
    explicit LinkManagerHost(mainframe::MainFrame& frame);
    ~LinkManagerHost() override;

    bool isLoaded() const override;
    bool isVisible() const override;
    void show() override;
    void unload() override;
    void setFocus() override;
    void setAnnsValid(bool valid) override;
    void UpdateLinkManager() override;
    void cmdFollowLink_Mouse() override;

    LinkManager* form() const { return form_; }

private:
    LinkManager* load();

    mainframe::MainFrame& frame_;
    QPointer<LinkManager> form_;
};

} // namespace annotationwindows
