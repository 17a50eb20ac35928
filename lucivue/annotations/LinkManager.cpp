/*
 * Shows the loaded images with their layers and regions as a tree, lists the links of the chosen
 * node, and creates, deletes or follows links. A refill fills tags_ and nodes_ in step with the
 * tree's items; each item keeps its 1-based number, which a drag carries as well. Clicks, drops,
 * refills and the deletion of one link pass through TreeView1_NodeClick, which fills the list and
 * activates the image. Code that calls it on its own account clears m_bUserClick first, and the
 * click sets it again. The host creates the window on demand and replaces it once it has been
 * unloaded.
 */
#include "annotations/LinkManager.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/MainSettings.h"
#include "shell/Settings.h"
#include "shell/Splitter.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotationwindows {

using annotations::CAnnotation;
using annotations::CAnnotationLink;
using annotations::CAnnotationLinks;
using annotations::CAnnotations;
using annotations::CRegion;

namespace {

const QString kSection = QStringLiteral("LinkManager");
constexpr int kTagRole = Qt::UserRole;      // the node's number
// The same value as kTagRole without a clash: that one is set on the tree's items, this one on the
// list's rows.
constexpr int kLinkSourceRole = Qt::UserRole; // a row's LinkSourceId
constexpr int kLinkTargetIdRole = Qt::UserRole + 1;
constexpr int kLinkTargetFileRole = Qt::UserRole + 2;
constexpr int kDirectionRole = Qt::UserRole + 3; // "Forward" or "Back"

QIcon arrowIcon(bool forward)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content, so it is cleared before the arrow is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(forward ? QColor(0, 128, 0) : QColor(0, 0, 160));
    p.setPen(Qt::NoPen);
    const QPolygon arrow = forward ? QPolygon({QPoint(3, 3), QPoint(13, 8), QPoint(3, 13)})
                                   : QPolygon({QPoint(13, 3), QPoint(3, 8), QPoint(13, 13)});
    p.drawPolygon(arrow);
    return QIcon(pixmap);
}

} // namespace

// ---- Tree ----

LinkTree::LinkTree(LinkManager& owner, QWidget* parent) : QTreeWidget(parent), owner_(owner)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(true);
    setMouseTracking(true);
}

void LinkTree::mousePressEvent(QMouseEvent* event)
{
    // A drag always carries the node under the pointer.
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint()))
        setCurrentItem(item);
    QTreeWidget::mousePressEvent(event);
}

// Sends the current node's number as decimal text, so node 3 travels as "3"; without a current
// node the data stays empty. exec returns only when the drag is over, so the timer is stopped
// after it wherever the drag ended.
void LinkTree::startDrag(Qt::DropActions)
{
    auto* data = new QMimeData;
    if (QTreeWidgetItem* item = currentItem())
        data->setData(QString::fromLatin1(LinkManager::kMimeType), QByteArray::number(owner_.indexOf(item)));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::LinkAction | Qt::CopyAction);
    owner_.Timer1.stop();
}

void LinkTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(LinkManager::kMimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LinkTree::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Kept for Timer1_Timer, which has no event of its own to read the pointer from.
    owner_.lastDragPosition = p;
    const double tppY = vb::TwipsPerPixelY(screen());
    // The height goes over in twips because TreeView1_OLEDragOver measures its scroll zones in
    // twips.
    owner_.TreeView1_OLEDragOver(itemAt(p), int(std::lround(p.y() * tppY)), false);
    if (event->mimeData()->hasFormat(QString::fromLatin1(LinkManager::kMimeType)))
        event->acceptProposedAction();
}

void LinkTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    owner_.TreeView1_OLEDragOver(nullptr, 0, true);
    QTreeWidget::dragLeaveEvent(event);
}

// The base class is not called, so a drop makes a link and does not change the tree's items. A
// number that cannot be read becomes 0, which names no node; the owner then only stops the timer
// and clears the highlights.
void LinkTree::dropEvent(QDropEvent* event)
{
    const QByteArray data = event->mimeData()->data(QString::fromLatin1(LinkManager::kMimeType));
    bool ok = false;
    const int dragged = data.toInt(&ok);
    owner_.TreeView1_OLEDragDrop(itemAt(event->position().toPoint()), ok ? dragged : 0);
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

// ---- Window ----

LinkManager::LinkManager(mainframe::MainFrame& frame)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame), pairs_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Link Manager"));
    // The controls must exist before Form_Load, which sizes them and measures their layouts.
    buildControls();
    Form_Load();
}

LinkManager::~LinkManager() = default;

void LinkManager::buildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 16, 12);
    picTab = new QWidget(this);
    picTab->setObjectName(QStringLiteral("picTab"));
    outer->addWidget(picTab, 1);
    auto* tabLayout = new QVBoxLayout(picTab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    // Image tree | link list, a bar 85 twips wide between them.
    vbuSplitter21 = new shell::Splitter(frame_.dialogs(), picTab);
    vbuSplitter21->setObjectName(QStringLiteral("vbuSplitter21"));
    vbuSplitter21->setSplitterOrientation(1);
    vbuSplitter21->setSplitterWidth(85);
    tabLayout->addWidget(vbuSplitter21);

    auto* picImages = new QWidget(vbuSplitter21);
    picImages->setObjectName(QStringLiteral("picImages"));
    picImages->setProperty("Tag", QStringLiteral("Pane0"));
    auto* imagesLayout = new QVBoxLayout(picImages);
    imagesLayout->setContentsMargins(0, 0, 0, 0);
    auto* imagesTop = new QHBoxLayout;
    lblImages = shell::BoldLabel(picImages, "lblImages", tr("Images"));
    cmdDeleteAllLinks = shell::NamedButton(picImages, "cmdDeleteAllLinks", tr("Delete all"), tr("Delete All Links"));
    imagesTop->addWidget(lblImages);
    imagesTop->addWidget(cmdDeleteAllLinks);
    imagesTop->addStretch(1);
    imagesLayout->addLayout(imagesTop);
    TreeView1 = new LinkTree(*this, picImages);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setToolTip(tr("Drag & Drop to create links"));
    imagesLayout->addWidget(TreeView1, 1);

    auto* picLinks = new QWidget(vbuSplitter21);
    picLinks->setObjectName(QStringLiteral("picLinks"));
    picLinks->setProperty("Tag", QStringLiteral("Pane1"));
    auto* linksLayout = new QVBoxLayout(picLinks);
    linksLayout->setContentsMargins(0, 0, 0, 0);
    auto* linksTop = new QHBoxLayout;
    lblLinks = shell::BoldLabel(picLinks, "lblLinks", tr("Links"));
    cmdDeleteLink = shell::NamedButton(picLinks, "cmdDeleteLink", tr("Delete"), tr("Delete Link"));
    cmdFollowLink_Mouse = shell::NamedButton(picLinks, "cmdFollowLink_Mouse", tr("Follow"), tr("Follow Link"));
    linksTop->addWidget(lblLinks);
    linksTop->addWidget(cmdDeleteLink);
    linksTop->addWidget(cmdFollowLink_Mouse);
    linksTop->addStretch(1);
    linksLayout->addLayout(linksTop);
    ListView1 = new QTreeWidget(picLinks);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({tr("Direction"), tr("To"), tr("File")});
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    linksLayout->addWidget(ListView1, 1);

    // Enter follows the selected link: the window's default button, out of sight (see
    // keyPressEvent). A focused button takes Enter itself.
    cmdFollowLink = new QPushButton(this);
    cmdFollowLink->setObjectName(QStringLiteral("cmdFollowLink"));
    cmdFollowLink->setDefault(true);
    cmdFollowLink->setFixedSize(1, 1);
    cmdFollowLink->move(-100, -100);
    cmdFollowLink->setFocusPolicy(Qt::NoFocus);
    // Outside a dialog a push button ignores Enter unless it is an auto-default one. With this
    // set, each of the three clicks itself when it has the focus, and the key does not get as far
    // as the window's keyPressEvent.
    for (QPushButton* b : {cmdDeleteAllLinks, cmdDeleteLink, cmdFollowLink_Mouse})
        b->setAutoDefault(true);

    Timer1.setInterval(250);
    connect(&Timer1, &QTimer::timeout, this, &LinkManager::Timer1_Timer);
    // itemClicked comes from the mouse and not from setCurrentItem, so code that selects a node
    // calls TreeView1_NodeClick itself.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1_NodeClick(item); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { cmdFollowLink_Click(); });
    // Follow has something to follow only while a row is chosen: a list of links that come back
    // only starts without one.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this,
            [this] { cmdFollowLink_Mouse->setEnabled(selectedRow() != nullptr); });
    connect(cmdDeleteLink, &QPushButton::clicked, this, [this] { cmdDeleteLink_Click(); });
    connect(cmdDeleteAllLinks, &QPushButton::clicked, this, [this] { cmdDeleteAllLinks_Click(); });
    connect(cmdFollowLink, &QPushButton::clicked, this, [this] { cmdFollowLink_Click(); });
    connect(cmdFollowLink_Mouse, &QPushButton::clicked, this, [this] { cmdFollowLink_Click(); });
}

// Restores the window from its settings, which hold twips, while Qt wants pixels: at 15 twips per
// pixel the default width of 8000 becomes 533. The order matters: the size is read before the
// fallback place, which depends on it, and set before the splitter and the columns are measured.
void LinkManager::Form_Load()
{
    m_bUserClick = true;
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    // False without an active image or without annotations, and UpdateLinkManager then leaves the
    // tree empty. LinkManagerHost::setAnnsValid can replace the value later.
    m_bAnnsValid = active && active->Pindric1 && active->Pindric1->annotations();
    Timer1.stop();

    const QScreen* screen = frame_.screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    shell::Settings& settings = frame_.settings();
    const double width = settings.ReadSingle(kSection, QStringLiteral("WindowWidth"), 8000.0f).value;
    const double height = settings.ReadSingle(kSection, QStringLiteral("WindowHeight"), 3000.0f).value;
    const QRect main = frame_.frameGeometry();
    const QPointF fallback = shell::PlacementDefault(
        shell::PlacementRule::RightLower, QRectF(main.x() * tppX, main.y() * tppY, main.width() * tppX, main.height() * tppY),
        QSizeF(width, height), tppX);
    const double left = settings.ReadSingle(kSection, QStringLiteral("WindowLeft"), float(fallback.x())).value;
    const double top = settings.ReadSingle(kSection, QStringLiteral("WindowTop"), float(fallback.y())).value;
    // The default is 30 percent of the width, 2400 for 8000. The clamp keeps it in the range of a
    // 16-bit integer, as converting a larger double would be undefined.
    const int16_t splitter =
        settings.ReadInt16(kSection, QStringLiteral("SplitterLeft"), int16_t(std::clamp(0.3 * width, 0.0, 32767.0))).value;
    resize(std::max(1, int(std::lround(width / tppX))), std::max(1, int(std::lround(height / tppY))));
    move(int(std::lround(left / tppX)), int(std::lround(top / tppY)));
    // Never narrower than the tree's buttons.
    const QSize need = vbuSplitter21->findChild<QWidget*>(QStringLiteral("picImages"))->minimumSizeHint();
    // The least position is the pane's minimum width in twips plus half the bar and one pixel. For
    // 150 pixels at 15 twips each that is 2250 + 42.5 + 15, rounded up to 2308, so a kept value of
    // 2000 gives way to 2308.
    vbuSplitter21->setSplitterLeft(std::max<int16_t>(splitter, int16_t(std::min(32767.0, std::ceil(need.width() * tppX + vbuSplitter21->SplitterWidth() / 2.0 + tppX)))));

    // Three columns sharing the list's width: its width as the window now lays it out, not
    // the width the list had before the window was given its size.
    for (QWidget* w : {static_cast<QWidget*>(this), picTab}) {
        if (QLayout* l = w->layout())
            l->activate();
    }
    // The layouts run from the outside in: the splitter can place its panes only when it has its
    // own size, and the list takes its width from its pane.
    vbuSplitter21->Layout();
    if (QLayout* l = ListView1->parentWidget()->layout())
        l->activate();
    // Keeps 120 twips spare and never goes below 3000. A list of 300 pixels at 15 twips each gives
    // 4500 - 120 = 4380 twips, or 292 pixels, which the columns share as 73, 131 and 87.
    const double total = std::round(std::max(ListView1->width() * tppX - 120, 3000.0)) / tppX;
    ListView1->setColumnWidth(0, int(0.25 * total));
    ListView1->setColumnWidth(1, int(0.45 * total));
    ListView1->setColumnWidth(2, int(0.3 * total));
    TreeView1->setIndentation(int(std::lround(283 / tppX)));
    // The tree is still empty here, so this hides picTab. It must come after the measuring above,
    // because a layout passes over a hidden widget.
    layoutPanes();
    // A place kept from a larger screen, or below a frame at the screen's foot, stays on this one.
    shell::FitFormToScreen(this);
}

// Does its work once. The flag is set first, and from then on the host counts the window as gone
// even though the object still exists; a second close event finds nothing to do.
void LinkManager::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    Timer1.stop();
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewLinkManager")))
        item->setChecked(false);
    frame_.setButtonPressed(QStringLiteral("LinkManager"), false);
    SavePlace();
}

// Leaves the frame's menu item and button alone, unlike Form_Unload, so the host's destructor can
// store the place by itself.
void LinkManager::SavePlace() const
{
    shell::Settings& settings = frame_.settings();
    shell::SaveFormRect(settings, kSection, *this, frame_.screen());
    settings.WriteInteger(kSection, QStringLiteral("SplitterLeft"), vbuSplitter21->SplitterLeft());
}

void LinkManager::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

// Both panes and the splitter lie in picTab, so a tree without images leaves the window blank.
void LinkManager::layoutPanes()
{
    picTab->setVisible(TreeView1->topLevelItemCount() > 0);
}

void LinkManager::resizeEvent(QResizeEvent* event)
{
    layoutPanes();
    QWidget::resizeEvent(event);
}

void LinkManager::keyPressEvent(QKeyEvent* event)
{
    // Enter that no focused button took (the tree and the list pass it on) presses the default
    // button; the window is no dialog, so nothing else would.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cmdFollowLink->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Tree ----

QString LinkManager::ImageDisplayName(const QString& text)
{
    // The separators are tried in turn: the last backslash, the last slash, then the first @,
    // which stays in the result. "C:\a\b.tif" gives "b.tif" and "x@y" gives "@y"; a text with none
    // of them comes back whole.
    qsizetype at = text.lastIndexOf(QChar(u'\\'));
    if (at >= 0)
        return text.mid(at + 1);
    at = text.lastIndexOf(QChar(u'/'));
    if (at >= 0)
        return text.mid(at + 1);
    at = text.indexOf(QChar(u'@'));
    if (at >= 0)
        return text.mid(at);
    return text;
}

// The pointer leads into tags_ and is void once a node is added or the tree is refilled. Callers
// that need the tag for longer copy it.
const LinkManager::cTreeItem* LinkManager::tagOf(const QTreeWidgetItem* node) const
{
    const int i = indexOf(node);
    return i >= 1 ? &tags_[size_t(i - 1)] : nullptr;
}

// Gives the 1-based number, or 0 for a null node, an item without a number or a number past the
// end. A result above 0 can therefore index tags_ without a further check.
int LinkManager::indexOf(const QTreeWidgetItem* node) const
{
    if (!node)
        return 0;
    bool ok = false;
    const int i = node->data(0, kTagRole).toInt(&ok);
    return ok && i >= 1 && size_t(i) <= tags_.size() ? i : 0;
}

// The number may come from a drop's data, so it is checked here: 0, negative numbers and those
// past the end give null.
QTreeWidgetItem* LinkManager::nodeAt(int index) const
{
    return index >= 1 && size_t(index) <= nodes_.size() ? nodes_[size_t(index - 1)] : nullptr;
}

// tags_ and nodes_ must grow together, or tagOf and nodeAt would speak of different nodes. The
// number stored is the size after the push: the first node gets 1 and has its tag at index 0. The
// tree owns the items; nodes_ only points to them.
QTreeWidgetItem* LinkManager::addNode(QTreeWidgetItem* parent, const QString& text, const cTreeItem& tag)
{
    QTreeWidgetItem* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
    item->setText(0, text);
    tags_.push_back(tag);
    nodes_.push_back(item);
    item->setData(0, kTagRole, int(tags_.size()));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    item->setFlags(flags);
    return item;
}

// Walks up from the node because only an image's tag holds a control: a region finds it two steps
// up, through its layer.
pindral::CPindric* LinkManager::NodeImageControl(QTreeWidgetItem* node) const
{
    for (QTreeWidgetItem* n = node; n; n = n->parent()) {
        if (const cTreeItem* tag = tagOf(n); tag && tag->Pindric)
            return tag->Pindric;
    }
    return nullptr;
}

void LinkManager::UpdateLinkManager()
{
    // A click in progress still works with its node, and a refill would delete it. The request is
    // only noted here, and TreeView1_NodeClick carries it out when the outermost click is over.
    if (clickDepth_ > 0) {
        updatePending_ = true;
        return;
    }
    TreeView1->clear();
    ListView1->clear();
    // Emptied along with the tree, since clearing it deletes the items nodes_ points to and
    // numbering starts again from 1.
    tags_.clear();
    nodes_.clear();
    if (m_bAnnsValid) {
        int n = 0;
        int a = 0;
        imagewindow::ImageWindow* active = frame_.ActiveForm();
        for (imagewindow::ImageWindow* w : frame_.loadedImageWindows()) {
            if (!w->Pindric1)
                continue;
            // Counts only windows that get a node, so the active window's count is its 1-based
            // position among the top-level nodes. It stays 0 when the active window has none.
            ++n;
            AddImage(w->Tag, *w->Pindric1);
            if (w == active)
                a = n;
        }
        SelectActiveImageNode(a);
    }
    layoutPanes();
}

// Adds the image with its layers and their regions. The ids in the tags tell the levels apart: an
// image with layer 2 and region 5 gives (0, 0), (2, 0) and (2, 5). Only the image's tag gets the
// control, while all of them carry the file name.
void LinkManager::AddImage(const QString& filename, pindral::CPindric& control)
{
    QTreeWidgetItem* image = addNode(nullptr, ImageDisplayName(filename), {&control, 0, 0, filename});
    const com::Ptr<CAnnotations> anns = control.annotations();
    for (int32_t i = 1; anns && i <= anns->Count(); ++i) {
        const com::Ptr<CAnnotation> layer = anns->Item(i).value;
        if (!layer)
            continue;
        // In a tag, annotation id 0 stands for the image itself, so a layer that has none gets its
        // id before its node is made.
        if (layer->AnnotationId() == 0) {
            // Read before the id is assigned and put back for type "6", so that listing such a
            // layer does not alter its Dirty value.
            const int32_t dirty = layer->Dirty();
            AssignNextAnnotationId(control, *layer);
            if (layer->Type() == QLatin1String("6"))
                layer->setDirty(dirty);
        }
        QString label = layer->Text();
        if (label.isEmpty()) {
            const QString type = layer->Type();
            const QString kind = type == QLatin1String("7")   ? QStringLiteral("Track")
                                 : type == QLatin1String("3") ? QStringLiteral("Result")
                                                              : QStringLiteral("Layer");
            label = kind + QChar(u' ') + QString::number(layer->AnnotationId());
        }
        if (layer->Type() == QLatin1String("7"))
            label += QChar(u'+');
        QTreeWidgetItem* layerNode = addNode(image, label, {nullptr, layer->AnnotationId(), 0, filename});
        const com::Ptr<annotations::CRegions> regions = layer->Regions();
        if (!regions)
            continue;
        for (const com::Ptr<CRegion>& r : regions->regions()) {
            if (!r)
                continue;
            const QString text =
                r->Text().isEmpty() ? QStringLiteral("Region ") + QString::number(r->RegionId()) : r->Text();
            addNode(layerNode, text, {nullptr, layer->AnnotationId(), r->RegionId(), filename});
        }
    }
    image->setExpanded(true);
}

// Looks at the node itself, then goes depth first through its children. The search has to start at
// one image's node, since ids can recur in another image; with ids 0 and 0 the image's node
// matches at once.
QTreeWidgetItem* LinkManager::FindNodeByIds(QTreeWidgetItem* node, int32_t annotationId, int32_t regionId) const
{
    if (!node)
        return nullptr;
    if (const cTreeItem* tag = tagOf(node); tag && tag->AnnotationId == annotationId && tag->RegionId == regionId)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QTreeWidgetItem* found = FindNodeByIds(node->child(i), annotationId, regionId))
            return found;
    }
    return nullptr;
}

void LinkManager::SelectActiveImageNode(int a)
{
    const int count = TreeView1->topLevelItemCount();
    if (count == 0)
        return;
    // The clamp turns 0, no active image among the nodes, into the first image.
    QTreeWidgetItem* image = TreeView1->topLevelItem(std::clamp(a, 1, count) - 1);
    int32_t annotationId = 0;
    int32_t regionId = 0;
    const cTreeItem* tag = tagOf(image);
    if (tag && tag->Pindric) {
        if (const com::Ptr<CAnnotations> anns = tag->Pindric->annotations()) {
            if (const com::Ptr<CAnnotation> layer = anns->SelectedAnnotation()) {
                const com::Ptr<annotations::CRegions> regions = layer->Regions();
                // Only a selected region moves the choice away from the image. A layer selected
                // without one leaves both ids 0, and the image's own node is chosen.
                if (const com::Ptr<CRegion> region = regions ? regions->SelectedRegion() : nullptr) {
                    AssignNextAnnotationId(*tag->Pindric, *layer);
                    annotationId = layer->AnnotationId();
                    regionId = region->RegionId();
                }
            }
        }
    }
    if (QTreeWidgetItem* found = FindNodeByIds(image, annotationId, regionId)) {
        TreeView1->setCurrentItem(found);
        // Marks the click as the program's own, so NodeClick does not centre the view on the
        // region or open its overlay during a refill.
        m_bUserClick = false;
        TreeView1_NodeClick(found);
    }
}

// Wraps NodeClick so that refills asked for meanwhile wait until the outermost call returns. Such
// a refill deletes all the tree's items, so callers must not use `node` after this.
void LinkManager::TreeView1_NodeClick(QTreeWidgetItem* node)
{
    ++clickDepth_;
    NodeClick(node);
    if (--clickDepth_ == 0 && updatePending_) {
        // Cleared before the refill, which ends in a click of its own; a request made during that
        // click must be noted afresh.
        updatePending_ = false;
        UpdateLinkManager();
    }
}

void LinkManager::NodeClick(QTreeWidgetItem* node)
{
    const cTreeItem* tagPtr = tagOf(node);
    if (!tagPtr) {
        m_bUserClick = true;
        return;
    }
    // A copy keeps the ids good whatever the calls below do to tags_.
    const cTreeItem tag = *tagPtr;
    // Taken before the image's activation below hides and shows this window.
    const bool workedIn = isActiveWindow();
    TreeView1->setCurrentItem(node);
    TreeView1->scrollToItem(node);
    pindral::CPindric* control = NodeImageControl(node);
    if (!control) {
        m_bUserClick = true;
        return;
    }
    PopulateListView(*control, tag.AnnotationId, tag.RegionId);

    // The node's image becomes the active one.
    imagewindow::ImageWindow* w = pairs_.windowOf(*control);
    if (w && w != frame_.ActiveForm()) {
        hide();
        // An image window held in a subwindow is activated through the MDI area; any other is
        // brought to the front by itself.
        if (QMdiSubWindow* sub = w->subWindow(); sub && frame_.mdiArea())
            frame_.mdiArea()->setActiveSubWindow(sub);
        else
            w->bringToFront();
        frame_.SelectActiveFilmStripTile();
        show();
        update();
    }

    const com::Ptr<CAnnotations> anns = control->annotations();
    if (tag.AnnotationId != 0 && anns) {
        // Items count from 1 and an id is not a position, so the layer is searched for by its id.
        for (int32_t i = 1; i <= anns->Count(); ++i) {
            const com::Ptr<CAnnotation> layer = anns->Item(i).value;
            if (layer && layer->AnnotationId() == tag.AnnotationId) {
                if (layer->Selected() != 1)
                    layer->Select();
                break;
            }
        }
    }
    bool regionDone = false;
    // Only a user's click centres the region and shows its overlay. Refills, drops and deletions
    // arrive with the flag off and do neither.
    if (tag.RegionId != 0 && m_bUserClick) {
        if (const com::Ptr<CRegion> r = FindRegion(*control, tag.AnnotationId, tag.RegionId)) {
            regionDone = true;
            CentreOnRegion(*control, *r);
            if (!r->ImageLocation().isEmpty() && w) {
                // Read before the overlay opens, so its visibility follows the layer that was
                // selected at the time of the click.
                const com::Ptr<CAnnotation> selected = anns ? anns->SelectedAnnotation() : nullptr;
                const bool opened = w->ShowOverlay(r->ImageLocation(), nullptr);
                int16_t overlay = 0;
                if (opened)
                    control->setOverlayVisible(overlay, selected && selected->Visible() != 0);
            }
        }
    }
    // An image's node hands the keyboard to the image. For a layer or region node the focus is not
    // moved here.
    if (!regionDone && tag.AnnotationId == 0) {
        // The control lies in the frame, another top-level window than this one: while the user
        // works in this window the frame is made the active window first, or the focus would
        // wait there while this window keeps taking the keys. A refill run from another window
        // (a new layer in the annotation window) leaves that window active.
        if (QWidget* top = control->window(); top != window() && workedIn) {
            top->raise();
            top->activateWindow();
        }
        control->setFocus();
    }
    frame_.EnableLinkTools();
    // Ready for the next real click; the early returns above set it too, or one program click
    // would make later user clicks count as the program's.
    m_bUserClick = true;
}

// ---- List ----

void LinkManager::PopulateListView(pindral::CPindric& control, int32_t AnnotationId, int32_t RegionId)
{
    // Starts with no rows and with Delete and Follow off, so an early return leaves nothing to act
    // on.
    ListView1->clear();
    ListView1->setCurrentItem(nullptr);
    cmdDeleteLink->setEnabled(false);
    cmdFollowLink_Mouse->setEnabled(false);
    // A layer on its own lists no links: their ends are an image, with ids 0 and 0, or a region,
    // with both ids set.
    if (AnnotationId != 0 && RegionId == 0)
        return;
    const com::Ptr<CAnnotations> anns = control.annotations();
    const com::Ptr<CAnnotationLinks> links = anns ? anns->AnnotationLinks() : nullptr;
    bool sourceAdded = false;
    for (int32_t i = 1; links && i <= links->Count(); ++i) {
        const com::Ptr<CAnnotationLink> l = links->Item(i).value;
        if (!l || l->SourceAnnotationId() != AnnotationId || l->SourceRegionId() != RegionId)
            continue;
        QString linkTo;
        // Target id 0 means that the link leads to an image as a whole.
        if (l->TargetAnnotationId() != 0) {
            linkTo = QStringLiteral("Layer ") + QString::number(l->TargetAnnotationId());
            for (int32_t k = 1; anns && k <= anns->Count(); ++k) {
                const com::Ptr<CAnnotation> layer = anns->Item(k).value;
                if (layer && layer->AnnotationId() == l->TargetAnnotationId()) {
                    linkTo = layer->Text().isEmpty() ? QStringLiteral("Layer ") + QString::number(k) : layer->Text();
                    break;
                }
            }
            linkTo += QStringLiteral(" Region ") + QString::number(l->TargetRegionId());
        } else {
            linkTo = QStringLiteral("Image");
        }
        const bool bSource = l->LinkType() == QLatin1String("source");
        // Only the first link of type "source" is chosen: of the rows back, source, source the
        // second becomes current.
        const bool bSetSelection = bSource && !sourceAdded;
        sourceAdded = sourceAdded || bSource;
        AddLinkItem(l->LinkId(), l->TargetFilename(), l->LinkToId(), QStringLiteral("Region"), linkTo, bSource,
                    bSetSelection);
        cmdDeleteLink->setEnabled(true);
    }
    cmdFollowLink_Mouse->setEnabled(selectedRow() != nullptr);
    cmdDeleteAllLinks->setEnabled(CountLinksTo(control, AnnotationId, RegionId) > 0);
    ListView1->viewport()->update();
}

void LinkManager::AddLinkItem(int32_t LinkSourceId, const QString& LinkTargetImage, int32_t LinkTargetId,
                              const QString& /*linkFrom*/, const QString& linkTo, bool bSource, bool bSetSelection)
{
    auto* row = new QTreeWidgetItem(ListView1);
    row->setIcon(0, arrowIcon(bSource));
    row->setData(0, kDirectionRole, bSource ? QStringLiteral("Forward") : QStringLiteral("Back"));
    row->setText(1, linkTo);
    // A name that starts with @ is shown whole: "@a/b" stays as it is, where ImageDisplayName
    // would cut it to "b". The full name is kept in the row's data.
    row->setText(2, LinkTargetImage.startsWith(QChar(u'@')) ? LinkTargetImage : ImageDisplayName(LinkTargetImage));
    row->setData(0, kLinkSourceRole, LinkSourceId);
    row->setData(0, kLinkTargetIdRole, LinkTargetId);
    row->setData(0, kLinkTargetFileRole, LinkTargetImage);
    // Comes last, when the row has its data, because choosing it sends the selection signal at
    // once.
    if (bSetSelection)
        ListView1->setCurrentItem(row);
}

// ---- Dragging ----

void LinkManager::TreeView1_OLEDragOver(QTreeWidgetItem* overNode, int yTwips, bool leaving)
{
    const cTreeItem* tag = tagOf(overNode);
    // A layer cannot be an end of a link, so it is not lit here; TreeView1_OLEDragDrop refuses it
    // by the same test.
    const bool layerNode = tag && tag->AnnotationId != 0 && tag->RegionId == 0;
    for (QTreeWidgetItem* n : nodes_)
        n->setBackground(0, QBrush());
    if (!leaving && overNode && !layerNode)
        overNode->setBackground(0, palette().highlight());
    if (leaving) {
        Timer1.stop();
        return;
    }
    const double tppY = vb::TwipsPerPixelY(screen());
    const int treeHeight = int(std::lround(TreeView1->viewport()->height() * tppY));
    // The zones are the top 100 and the bottom 200 twips. In a view of 300 pixels at 15 twips
    // each, 4500 in all, heights 1 to 99 scroll up and 4301 to 4499 scroll down. start begins the
    // interval anew, so a step comes only after 250 ms without another move event.
    if (yTwips > 0 && yTwips < 100) {
        m_iScrollDirection = -1;
        Timer1.start();
    } else if (yTwips > treeHeight - 200 && yTwips < treeHeight) {
        m_iScrollDirection = 1;
        Timer1.start();
    } else {
        Timer1.stop();
    }
}

void LinkManager::Timer1_Timer()
{
    if (QTreeWidgetItem* n = TreeView1->itemAt(lastDragPosition))
        n->setBackground(0, palette().highlight());
    QScrollBar* bar = TreeView1->verticalScrollBar();
    // The bar holds the value within its range, so scrolling ends by itself at the top and the
    // bottom.
    bar->setValue(bar->value() + (m_iScrollDirection == -1 ? -1 : 1) * bar->singleStep());
}

void LinkManager::TreeView1_OLEDragDrop(QTreeWidgetItem* dropNode, int draggedIndex)
{
    // The timer and the highlights are reset before any return, so a refused drop leaves no trace
    // of the drag.
    Timer1.stop();
    for (QTreeWidgetItem* n : nodes_)
        n->setBackground(0, QBrush());
    // A node dropped on itself makes no link. A dragged number of 0 passes this test and is
    // stopped below, where nodeAt gives null.
    if (!dropNode || draggedIndex == indexOf(dropNode))
        return;
    pindral::CPindric* Q = NodeImageControl(dropNode);
    QTreeWidgetItem* dragged = nodeAt(draggedIndex);
    pindral::CPindric* P = dragged ? NodeImageControl(dragged) : nullptr;
    if (!Q || !P)
        return;
    const cTreeItem T = *tagOf(dropNode);
    const cTreeItem S = *tagOf(dragged);
    auto isLayer = [](const cTreeItem& t) { return t.AnnotationId != 0 && t.RegionId == 0; };
    if (isLayer(T) || isLayer(S))
        return;
    // The dragged node is the first end and the drop node the second. Region 5 of layer 2 dragged
    // onto an image gives {2, 5} and {0, 0}. When no pair is made, the tree and the list stay as
    // they were.
    if (!pairs_.CreateLinkPair(*P, {S.AnnotationId, S.RegionId}, S.filename, *Q, {T.AnnotationId, T.RegionId},
                               T.filename))
        return;
    TreeView1->setCurrentItem(dropNode);
    m_bUserClick = false;
    TreeView1_NodeClick(dropNode);
}

// ---- Commands ----

QTreeWidgetItem* LinkManager::selectedRow() const
{
    // Asks for the selection and not the current item, since a row can be current without being
    // chosen.
    const QList<QTreeWidgetItem*> rows = ListView1->selectedItems();
    return rows.isEmpty() ? nullptr : rows.front();
}

void LinkManager::cmdDeleteLink_Click()
{
    QTreeWidgetItem* row = selectedRow();
    QTreeWidgetItem* node = TreeView1->currentItem();
    pindral::CPindric* control = node ? NodeImageControl(node) : nullptr;
    if (!row || !control)
        return;
    // The link's id is read from the row before the click below, which clears the list and deletes
    // the row.
    pairs_.DeleteLinkPair(*control, row->data(0, kLinkSourceRole).toInt());
    m_bUserClick = false;
    TreeView1_NodeClick(node);
}

void LinkManager::cmdDeleteAllLinks_Click()
{
    QTreeWidgetItem* node = TreeView1->currentItem();
    const cTreeItem* tagPtr = tagOf(node);
    if (!tagPtr)
        return;
    // Copied because the message box runs its own event loop, in which a refill could empty tags_
    // and delete the node.
    const cTreeItem tag = *tagPtr;
    const QString w = tag.AnnotationId == 0 && tag.RegionId == 0 ? QStringLiteral("Selected Image")
                      : tag.RegionId == 0                        ? QStringLiteral("Selected Layer")
                                                                 : QStringLiteral("Selection Region");
    ui::MessageBoxRequest box;
    box.text = QStringLiteral("Are you sure you want to delete ALL links for the ") + w + QStringLiteral("?");
    box.buttons = ui::MsgButtons::YesNoCancel;
    box.icon = ui::MsgIcon::Exclamation;
    box.title = QStringLiteral("Lucivue");
    if (frame_.dialogs().messageBox(box, this) != ui::MsgResult::Yes)
        return;
    // Asked for after the answer, as the active image may have changed or closed while the box was
    // open.
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    if (!active || !active->Pindric1)
        return;
    pairs_.DeleteAllLinksOf(*active->Pindric1, tag.AnnotationId, tag.RegionId);
    // The list is refilled directly, so the image is not activated again and the focus does not
    // move.
    PopulateListView(*active->Pindric1, tag.AnnotationId, tag.RegionId);
}

void LinkManager::cmdFollowLink_Click()
{
    QTreeWidgetItem* row = selectedRow();
    QTreeWidgetItem* node = TreeView1->currentItem();
    pindral::CPindric* control = node ? NodeImageControl(node) : nullptr;
    if (!row || !control)
        return;
    // The row keeps the link's id, while FollowLink takes an index. It is looked up only now,
    // because positions shift when links are deleted.
    const int32_t index = LinkIndexById(*control, row->data(0, kLinkSourceRole).toInt());
    frame_.FollowLink(index);
}

// ---- Host ----

LinkManagerHost::LinkManagerHost(mainframe::MainFrame& frame) : frame_(frame) {}

LinkManagerHost::~LinkManagerHost()
{
    // The window goes with the frame's other children; its place is kept first.
    if (form_ && !form_->unloaded())
        form_->SavePlace();
}

// Returns a window that can be used. One that was closed still exists as an unloaded object; it is
// deleted here and a new one reads the settings again. The new window stays hidden until show is
// called.
LinkManager* LinkManagerHost::load()
{
    if (!form_ || form_->unloaded()) {
        delete form_.data();
        form_ = new LinkManager(frame_);
    }
    return form_;
}

// Loaded does not mean visible: setAnnsValid and UpdateLinkManager can create the window without
// showing it.
bool LinkManagerHost::isLoaded() const
{
    return form_ && !form_->unloaded();
}

bool LinkManagerHost::isVisible() const
{
    return isLoaded() && form_->isVisible();
}

void LinkManagerHost::show()
{
    LinkManager* form = load();
    form->show();
    form->raise();
}

void LinkManagerHost::unload()
{
    if (!form_)
        return;
    // close runs Form_Unload, which saves the place and resets the menu item and the button, so it
    // must come before the delete.
    if (!form_->unloaded())
        form_->close();
    // form_ is not reset here: load and isLoaded count on it testing as null once the window is
    // deleted.
    delete form_.data();
}

void LinkManagerHost::setFocus()
{
    if (isLoaded()) {
        // The window is activated first, since a control gets the keys only in the active window.
        // Unlike show, this does not create the window.
        form_->activateWindow();
        form_->ListView1->setFocus();
    }
}

// A window created by this call first sets the flag from the active image, and `valid` then
// replaces it. The tree is not refilled here, so the change shows only after the next
// UpdateLinkManager.
void LinkManagerHost::setAnnsValid(bool valid)
{
    load()->m_bAnnsValid = valid;
}

void LinkManagerHost::UpdateLinkManager()
{
    // A call while the window does not exist creates it hidden.
    load()->UpdateLinkManager();
}

void LinkManagerHost::cmdFollowLink_Mouse()
{
    // Clicks the button instead of calling its handler, so nothing happens while Follow is
    // disabled.
    if (isLoaded())
        form_->cmdFollowLink_Mouse->click();
}

} // namespace annotationwindows
