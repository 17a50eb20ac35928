// Annotation link pairs, the link manager and link navigation on a real main frame with real
// slides.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "annotations/AnnotationLinks.h"
#include "annotations/LinkManager.h"
#include "shell/Splitter.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using annotations::CAnnotation;
using annotations::CAnnotationLink;
using annotations::CAnnotationLinks;
using annotations::CRegion;
using annotationwindows::AnnotationLinkPairs;
using annotationwindows::LinkManager;
using annotationwindows::LinkManagerHost;
using imagewindow::ImageWindow;

// The key is the text after the last @ marker, so the host, port and folders in front of it play
// no part: //hostB:8080/x/@123 and //hostA/@123 both give 123. The result is empty when a path has
// no marker, or when the marker is doubled as in @@12, and such paths must not be matched by key.
TEST(AnnotationLinks, ServerImageKeyMatchesAcrossHostsButNeverOverlayTexts)
{
    using annotationwindows::ServerImageKey;
    EXPECT_EQ(ServerImageKey(QStringLiteral("//hostA/images/@123")), QStringLiteral("123"));
    EXPECT_EQ(ServerImageKey(QStringLiteral("//hostB:8080/x/@123")), ServerImageKey(QStringLiteral("//hostA/@123")));
    EXPECT_EQ(ServerImageKey(QStringLiteral("//host/@@overlay/@@12")), QString());
    EXPECT_EQ(ServerImageKey(QStringLiteral("/tmp/slide.tif")), QString());
    // With two markers the last one decides: the key is 2, not 1 or 1/@2.
    EXPECT_EQ(ServerImageKey(QStringLiteral("//h/@1/@2")), QStringLiteral("2"));
}

// Both slash kinds count as separators, so a Windows path is cut correctly on every platform. An @
// also starts the shown part and is kept in it: x@55 loses the x and gives @55. A name with
// neither is returned whole.
TEST(AnnotationLinks, ImageDisplayNameTakesTheFileNameOrTheServerPart)
{
    EXPECT_EQ(LinkManager::ImageDisplayName(QStringLiteral("C:\\slides\\a.tif")), QStringLiteral("a.tif"));
    EXPECT_EQ(LinkManager::ImageDisplayName(QStringLiteral("/tmp/b.tif")), QStringLiteral("b.tif"));
    EXPECT_EQ(LinkManager::ImageDisplayName(QStringLiteral("@123")), QStringLiteral("@123"));
    EXPECT_EQ(LinkManager::ImageDisplayName(QStringLiteral("x@55")), QStringLiteral("@55"));
    EXPECT_EQ(LinkManager::ImageDisplayName(QStringLiteral("plain")), QStringLiteral("plain"));
}

// The tests share the frame, settings and dialogs of the base fixture. Layer and region ids are
// set by hand and must not be 0, because a 0 in an id pair stands for the level above: {3, 0} is
// layer 3 itself and {0, 0} is the whole image.
class LinkManagerTest : public imagewindow_test::ImageWindowTestBase {
protected:
    // The slide is 4096 by 3072 so that the far regions, which reach to x 3400 and y 2400, lie
    // inside the image and the view has room to be centred on them.
    ImageWindow* open(const std::string& name)
    {
        fixture::SlidePlan plan;
        plan.width = 4096;
        plan.height = 3072;
        return openWindow(writeSlide(name, plan));
    }

    // The dirty mark is cleared last, because the changes before it may set it. The layer then
    // starts as if unchanged.
    static com::Ptr<CAnnotation> addLayer(ImageWindow& w, int32_t id)
    {
        const com::Ptr<CAnnotation> layer = w.control().annotations()->AddNew().value;
        layer->setAnnotationId(id);
        layer->setDirty(0);
        return layer;
    }

    // Adds a rectangle as four vertices, walked round from (x0, y0). Its centre is what a followed
    // link should show: 3000..3400 by 2000..2400 gives (3200, 2200). The layer's dirty mark is
    // cleared again at the end, after the last vertex.
    static com::Ptr<CRegion> addRegion(CAnnotation& layer, int32_t id, int x0, int y0, int x1, int y1)
    {
        layer.Regions()->DefaultHeaders();
        const com::Ptr<CRegion> region = layer.Regions()->AddNew().value;
        region->setRegionId(id);
        region->AddVertex(x0, y0);
        region->AddVertex(x1, y0);
        region->AddVertex(x1, y1);
        region->AddVertex(x0, y1);
        layer.setDirty(0);
        return region;
    }

    // Link records belong to the image, not to a layer or region. A pair between two images is
    // therefore one record in each list, while a pair inside one image puts both records in the
    // same list.
    static com::Ptr<CAnnotationLinks> links(ImageWindow& w) { return w.control().annotations()->AnnotationLinks(); }

    // Items are counted from 1, in the order they were added: after one pair inside an image, 1 is
    // the source record and 2 the target record.
    static com::Ptr<CAnnotationLink> link(ImageWindow& w, int i) { return links(w)->Item(i).value; }

    // Opens the manager through its menu item, which is a toggle: call this only while the manager
    // is closed, since a second trigger closes it. The function returns a value, so gtest's ASSERT
    // macros cannot be used here. Failures are recorded with EXPECT and the caller must check the
    // result for null.
    LinkManager* openLinkManager()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuViewLinkManager"));
        EXPECT_TRUE(item && item->isEnabled());
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        auto* host = dynamic_cast<LinkManagerHost*>(frame->neighbours.linkManager.get());
        LinkManager* form = host ? host->form() : nullptr;
        EXPECT_TRUE(form && form->isVisible());
        EXPECT_TRUE(item->isChecked());
        return form;
    }

    // The tree node of an image (by its window's Tag), or of a layer's region.
    static QTreeWidgetItem* node(LinkManager& m, const QString& file, int32_t annotationId, int32_t regionId)
    {
        // Walks the nodes from index 1 until nodeAt gives null, which ends the loop when nothing
        // matches. Ids of 0 choose the kind of node: (file, 0, 0) is the image, (file, 3, 0) its
        // layer 3 and (file, 3, 7) region 7 in that layer.
        for (int i = 1;; ++i) {
            QTreeWidgetItem* n = m.nodeAt(i);
            if (!n)
                return nullptr;
            const LinkManager::cTreeItem* tag = m.tagOf(n);
            if (tag->filename == file && tag->AnnotationId == annotationId && tag->RegionId == regionId)
                return n;
        }
    }

    // Drops node `from` on node `to` as a drag from the tree does.
    static void dragOnto(LinkManager& m, QTreeWidgetItem* from, QTreeWidgetItem* to)
    {
        // The target has to be scrolled into view first, so that the centre of its rectangle is a
        // point inside the viewport.
        m.TreeView1->scrollToItem(to);
        const QPoint at = m.TreeView1->visualItemRect(to).center();
        QMimeData data;
        // The dragged node travels as its index in decimal text under the manager's own MIME type,
        // so the index must be taken from the tree as it stands now. The data can live on the
        // stack because sendEvent returns only after the event has been handled.
        data.setData(QString::fromLatin1(LinkManager::kMimeType), QByteArray::number(m.indexOf(from)));
        // Enter, move and drop are sent in the order a real drag delivers them, and to the
        // viewport, which is the widget that receives drag events in a Qt item view.
        QDragEnterEvent enter(at, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m.TreeView1->viewport(), &enter);
        QDragMoveEvent move(at, Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m.TreeView1->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::LinkAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m.TreeView1->viewport(), &drop);
    }

    // Two images with a region each, "a.tif" layer 3 region 7 linked to "b.tif" layer 4 region
    // 9, and the link manager open on them.
    struct LinkedPair {
        ImageWindow* a = nullptr;
        ImageWindow* b = nullptr;
        com::Ptr<CRegion> source;
        com::Ptr<CRegion> target;
        // Stays null when either image or the manager failed to open, so a test needs to check
        // only this member before using the others.
        LinkManager* m = nullptr;
    };
    LinkedPair openLinkedPair()
    {
        LinkedPair p;
        p.a = open("a.tif");
        p.b = open("b.tif");
        if (!p.a || !p.b)
            return p;
        p.source = addRegion(*addLayer(*p.a, 3), 7, 100, 100, 300, 300);
        p.target = addRegion(*addLayer(*p.b, 4), 9, 3000, 2000, 3400, 2400);
        AnnotationLinkPairs pairs(*frame);
        // The pair is made before the manager opens, so the window finds the link already there.
        // The a.tif end is the source and lists the link as Forward; the b.tif end lists it as
        // Back.
        EXPECT_TRUE(pairs.CreateLinkPair(p.a->control(), {3, 7}, p.a->Tag, p.b->control(), {4, 9}, p.b->Tag));
        p.m = openLinkManager();
        if (p.m) {
            // A fixed size, followed by a round of events, lets the layout settle before any test
            // takes item rectangles for its mouse clicks.
            p.m->resize(700, 400);
            QCoreApplication::processEvents();
        }
        return p;
    }

    // A click on a tree node, as the user makes it.
    static void clickNode(LinkManager& m, QTreeWidgetItem* n)
    {
        m.TreeView1->scrollToItem(n);
        // The click goes to the viewport, not to the tree widget, because visualItemRect gives
        // viewport coordinates.
        QTest::mouseClick(m.TreeView1->viewport(), Qt::LeftButton, {}, m.TreeView1->visualItemRect(n).center());
    }

    // Reads the direction from the row's item data in column 0, as the word Forward or Back, not
    // from the text shown.
    static QString direction(LinkManager& m, int row)
    {
        return m.ListView1->topLevelItem(row)->data(0, Qt::UserRole + 3).toString();
    }
};

// At its first showing the list's three columns share the list's own width, each wide enough
// for its heading.
TEST_F(LinkManagerTest, TheListsColumnsShareItsWidthAndShowTheirHeadings)
{
    ImageWindow* a = open("a.tif");
    ASSERT_TRUE(a);
    addRegion(*addLayer(*a, 3), 7, 100, 100, 300, 300);
    LinkManager* m = openLinkManager();
    ASSERT_TRUE(m);
    QCoreApplication::processEvents();
    QTreeWidget& list = *m->ListView1;
    int total = 0;
    for (int c = 0; c < 3; ++c) {
        const QString heading = list.headerItem()->text(c);
        // Eight pixels are allowed on top of the heading's text width, so that the text does not
        // touch the column's edges.
        EXPECT_GE(list.columnWidth(c), list.header()->fontMetrics().horizontalAdvance(heading) + 8) << heading.toStdString();
        total += list.columnWidth(c);
    }
    EXPECT_LE(total, list.viewport()->width());
    // Together with the check above, this keeps the columns between three quarters of the viewport
    // and all of it: in a viewport 400 wide the total must be 300 to 400. Columns left at a narrow
    // default would fail here, and columns needing a scroll bar would fail above.
    EXPECT_GE(total, list.viewport()->width() * 3 / 4);
}

TEST_F(LinkManagerTest, DroppingARegionOnARegionOfAnotherImageLinksThemBothWays)
{
    ImageWindow* a = open("a.tif");
    const com::Ptr<CAnnotation> layerA = addLayer(*a, 3);
    addRegion(*layerA, 7, 100, 100, 300, 300);
    ImageWindow* b = open("b.tif");
    const com::Ptr<CAnnotation> layerB = addLayer(*b, 4);
    const com::Ptr<CRegion> target = addRegion(*layerB, 9, 3000, 2000, 3400, 2400);
    ASSERT_TRUE(a && b);

    LinkManager* m = openLinkManager();
    ASSERT_TRUE(m);
    m->resize(700, 400);
    QCoreApplication::processEvents();
    // One top node for each open image, in the order they were opened. Layers hang below the image
    // and regions below their layer.
    ASSERT_EQ(m->TreeView1->topLevelItemCount(), 2);
    EXPECT_EQ(m->TreeView1->topLevelItem(0)->text(0), QStringLiteral("a.tif"));
    EXPECT_EQ(m->TreeView1->topLevelItem(1)->child(0)->text(0), QStringLiteral("Layer 4"));
    EXPECT_EQ(m->TreeView1->topLevelItem(1)->child(0)->child(0)->text(0), QStringLiteral("Region 9"));

    QTreeWidgetItem* x = node(*m, a->Tag, 3, 7);
    QTreeWidgetItem* y = node(*m, b->Tag, 4, 9);
    ASSERT_TRUE(x && y);
    dragOnto(*m, x, y);

    ASSERT_EQ(links(*a)->Count(), 1);
    ASSERT_EQ(links(*b)->Count(), 1);
    const com::Ptr<CAnnotationLink> s = link(*a, 1);
    const com::Ptr<CAnnotationLink> t = link(*b, 1);
    EXPECT_EQ(s->LinkType(), QStringLiteral("source"));
    EXPECT_EQ(s->TargetFilename(), b->Tag);
    EXPECT_EQ(s->TargetAnnotationId(), 4);
    EXPECT_EQ(s->TargetRegionId(), 9);
    // Each record names the other by id, which is how one end of the pair finds its twin when it
    // is listed, followed or deleted.
    EXPECT_EQ(s->LinkToId(), t->LinkId());
    EXPECT_EQ(t->LinkType(), QStringLiteral("target"));
    EXPECT_EQ(t->TargetFilename(), a->Tag);
    EXPECT_EQ(t->LinkToId(), s->LinkId());

    // The drop node is selected and lists the link as coming back.
    y = node(*m, b->Tag, 4, 9);
    // The nodes are looked up again after each action instead of being kept, so the test does not
    // depend on tree items outliving a drop or a click.
    EXPECT_EQ(m->TreeView1->currentItem(), y);
    ASSERT_EQ(m->ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(direction(*m, 0), QStringLiteral("Back"));
    EXPECT_EQ(m->ListView1->topLevelItem(0)->text(2), QStringLiteral("a.tif"));

    // A click on the dragged region lists it as going forward and activates its image.
    x = node(*m, a->Tag, 3, 7);
    m->TreeView1->scrollToItem(x);
    QTest::mouseClick(m->TreeView1->viewport(), Qt::LeftButton, {}, m->TreeView1->visualItemRect(x).center());
    EXPECT_EQ(frame->ActiveForm(), a);
    ASSERT_EQ(m->ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(direction(*m, 0), QStringLiteral("Forward"));
    // For a target in another image the layer is named by its id: layer 4 is the only layer of
    // b.tif, so its place would have given Layer 1.
    EXPECT_EQ(m->ListView1->topLevelItem(0)->text(1), QStringLiteral("Layer 4 Region 9"));
    EXPECT_TRUE(m->cmdFollowLink_Mouse->isEnabled());

    // Dragging the other way adds nothing: the pair exists.
    dragOnto(*m, node(*m, b->Tag, 4, 9), node(*m, a->Tag, 3, 7));
    EXPECT_EQ(links(*a)->Count(), 1);
    EXPECT_EQ(links(*b)->Count(), 1);

    // Following the link activates the other image, selects its region and centres it.
    QTest::mouseClick(m->cmdFollowLink_Mouse, Qt::LeftButton);
    EXPECT_EQ(frame->ActiveForm(), b);
    EXPECT_EQ(target->Selected(), 1);
    pindral::CPindric& control = b->control();
    // The view's left edge plus half its width is its centre, in image pixels: (3000 + 3400) / 2 =
    // 3200 across and (2000 + 2400) / 2 = 2200 down. The tolerance of 3 allows for rounding.
    EXPECT_NEAR(control.viewX() + control.ViewWidth() / 2.0, 3200, 3);
    EXPECT_NEAR(control.viewY() + control.ViewHeight() / 2.0, 2200, 3);

    // Deleting the link from either end removes both records.
    y = node(*m, b->Tag, 4, 9);
    m->TreeView1_NodeClick(y);
    ASSERT_EQ(m->ListView1->topLevelItemCount(), 1);
    m->ListView1->setCurrentItem(m->ListView1->topLevelItem(0));
    QTest::mouseClick(m->cmdDeleteLink, Qt::LeftButton);
    EXPECT_EQ(links(*a)->Count(), 0);
    EXPECT_EQ(links(*b)->Count(), 0);
    EXPECT_EQ(m->ListView1->topLevelItemCount(), 0);
}

// A region whose links all come back lists them with none chosen: Follow waits until the user
// chooses a row, and follows that one; Delete keeps its own rule.
TEST_F(LinkManagerTest, FollowIsEnabledOnlyWhileALinkRowIsChosen)
{
    const LinkedPair p = openLinkedPair();
    ASSERT_TRUE(p.m);
    LinkManager* m = p.m;
    QTreeWidgetItem* y = node(*m, p.b->Tag, 4, 9);
    ASSERT_TRUE(y);
    clickNode(*m, y);
    ASSERT_EQ(frame->ActiveForm(), p.b);
    ASSERT_EQ(m->ListView1->topLevelItemCount(), 1);
    ASSERT_EQ(direction(*m, 0), QStringLiteral("Back"));
    EXPECT_FALSE(m->cmdFollowLink_Mouse->isEnabled());
    EXPECT_TRUE(m->cmdDeleteLink->isEnabled());

    QTreeWidgetItem* row = m->ListView1->topLevelItem(0);
    const QPoint onRow = m->ListView1->visualItemRect(row).center();
    QTest::mouseClick(m->ListView1->viewport(), Qt::LeftButton, {}, onRow);
    ASSERT_TRUE(m->cmdFollowLink_Mouse->isEnabled());
    // Chosen and unchosen again.
    QTest::mouseClick(m->ListView1->viewport(), Qt::LeftButton, Qt::ControlModifier, onRow);
    // In Qt a Ctrl+click takes the row out of the selection but leaves it the current item, so a
    // test of the current item alone would keep Follow enabled here.
    EXPECT_FALSE(m->cmdFollowLink_Mouse->isEnabled());
    QTest::mouseClick(m->ListView1->viewport(), Qt::LeftButton, {}, onRow);
    ASSERT_TRUE(m->cmdFollowLink_Mouse->isEnabled());

    // Cleared first, so that the selection seen afterwards can only come from following the link.
    // A Back link is followed to its source end, region 7 of a.tif.
    p.source->setSelected(0);
    QTest::mouseClick(m->cmdFollowLink_Mouse, Qt::LeftButton);
    EXPECT_EQ(frame->ActiveForm(), p.a);
    EXPECT_EQ(p.source->Selected(), 1);
}

// A click on an image node gives the keyboard focus to that image's navigation control, in the
// frame, which becomes the active window: the keys typed next reach the image, not this window.
TEST_F(LinkManagerTest, AClickOnAnImageNodeHandsTheKeysToItsControl)
{
    // An upper limit, not a delay: qWaitFor returns as soon as its condition holds. The window
    // system activates windows in its own time, so the states below are polled instead of being
    // read once.
    constexpr int kWaitMs = 60000;
    const LinkedPair p = openLinkedPair();
    ASSERT_TRUE(p.m);
    LinkManager* m = p.m;
    ASSERT_TRUE(QTest::qWaitFor([this] { return frame->startupSplash.isNull(); }, kWaitMs));
    // The manager is made the active window first. Otherwise the frame could be active already and
    // the final check would prove nothing about the click.
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([m] { return QApplication::activeWindow() == m; }, kWaitMs));
    QTreeWidgetItem* image = node(*m, p.a->Tag, 0, 0);
    ASSERT_TRUE(image);
    clickNode(*m, image);
    pindral::CPindric& control = p.a->control();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* focus = QApplication::focusWidget();
            // The focus may rest on the control itself or on a child widget inside it; both bring
            // the keys to the image.
            return QApplication::activeWindow() == frame.get() && focus && (focus == &control || control.isAncestorOf(focus));
        },
        kWaitMs))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "no active window");
}

// Enter follows the selected link from the list (also the keypad's), while a focused button
// takes Enter for itself.
TEST_F(LinkManagerTest, EnterFollowsTheLinkUnlessAFocusedButtonTakesIt)
{
    const LinkedPair p = openLinkedPair();
    ASSERT_TRUE(p.m);
    LinkManager* m = p.m;
    ImageWindow* a = p.a;
    ImageWindow* b = p.b;
    const com::Ptr<CRegion> target = p.target;

    // Puts every round in the same state: a.tif active and its one link listed. A Forward link
    // becomes the current row at once, without a click in the list, so Enter has a row to follow.
    auto clickRegionOfA = [&] {
        QTreeWidgetItem* x = node(*m, a->Tag, 3, 7);
        ASSERT_TRUE(x);
        clickNode(*m, x);
        ASSERT_EQ(frame->ActiveForm(), a);
        ASSERT_EQ(m->ListView1->topLevelItemCount(), 1);
        ASSERT_TRUE(m->ListView1->currentItem());
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(int(key));
        clickRegionOfA();
        // Cleared in each round, or the second key would pass on the selection left by the first.
        target->setSelected(0);
        m->ListView1->setFocus();
        QTest::keyClick(m->ListView1, key);
        EXPECT_EQ(frame->ActiveForm(), b);
        EXPECT_EQ(target->Selected(), 1);
    }

    // On the focused Delete Link button Enter deletes the link and follows nothing.
    clickRegionOfA();
    m->activateWindow();
    m->cmdDeleteLink->setFocus();
    QTest::keyClick(m->cmdDeleteLink, Qt::Key_Return);
    // The active image is still a.tif, so nothing was followed, and the empty lists show that the
    // button did its own work.
    EXPECT_EQ(frame->ActiveForm(), a);
    EXPECT_EQ(links(*a)->Count(), 0);
    EXPECT_EQ(links(*b)->Count(), 0);
}

TEST_F(LinkManagerTest, PairsInsideOneImageAndLayerNodes)
{
    ImageWindow* a = open("a.tif");
    const com::Ptr<CAnnotation> first = addLayer(*a, 3);
    addRegion(*first, 7, 100, 100, 300, 300);
    const com::Ptr<CAnnotation> second = addLayer(*a, 12);
    // A layer of type 7 is named Track instead of Layer in the tree. The type is set after
    // addLayer has cleared the dirty mark; addRegion clears it once more.
    second->setType(QStringLiteral("7"));
    addRegion(*second, 5, 500, 500, 700, 700);
    LinkManager* m = openLinkManager();
    ASSERT_TRUE(m);
    EXPECT_EQ(node(*m, a->Tag, 12, 0)->text(0), QStringLiteral("Track 12+"));

    dragOnto(*m, node(*m, a->Tag, 3, 7), node(*m, a->Tag, 12, 5));
    ASSERT_EQ(links(*a)->Count(), 2);
    const com::Ptr<CAnnotationLink> s = link(*a, 1);
    const com::Ptr<CAnnotationLink> t = link(*a, 2);
    EXPECT_EQ(t->LinkId(), s->LinkId() + 1);
    EXPECT_EQ(s->LinkToId(), t->LinkId());
    EXPECT_EQ(t->LinkToId(), s->LinkId());
    // An empty file name marks a target in the same image. The list's image column is empty for
    // such a link too.
    EXPECT_TRUE(s->TargetFilename().isEmpty());

    // Listed from the first region: the target layer by its place among the image's layers.
    m->TreeView1_NodeClick(node(*m, a->Tag, 3, 7));
    ASSERT_EQ(m->ListView1->topLevelItemCount(), 1);
    // Layer 12 is the second layer of the image and is shown as 2, while the region keeps its id
    // 5.
    EXPECT_EQ(m->ListView1->topLevelItem(0)->text(1), QStringLiteral("Layer 2 Region 5"));
    EXPECT_EQ(m->ListView1->topLevelItem(0)->text(2), QString());

    // A layer node shows no links and cannot be linked.
    m->TreeView1_NodeClick(node(*m, a->Tag, 3, 0));
    EXPECT_EQ(m->ListView1->topLevelItemCount(), 0);
    EXPECT_FALSE(m->cmdDeleteLink->isEnabled());
    EXPECT_FALSE(m->cmdFollowLink_Mouse->isEnabled());
    dragOnto(*m, node(*m, a->Tag, 3, 0), node(*m, a->Tag, 12, 5));
    EXPECT_EQ(links(*a)->Count(), 2);

    // Delete All Links asks first; No keeps them, Yes removes the pair in the image.
    m->TreeView1_NodeClick(node(*m, a->Tag, 0, 0));
    // The answer must be queued before the click, because the question is asked and answered while
    // the click is being handled.
    dialogs.queueAnswer(ui::MsgResult::No);
    QTest::mouseClick(m->cmdDeleteAllLinks, Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("Are you sure you want to delete ALL links for the Selected Image?"));
    EXPECT_EQ(links(*a)->Count(), 2);
    dialogs.queueAnswer(ui::MsgResult::Yes);
    QTest::mouseClick(m->cmdDeleteAllLinks, Qt::LeftButton);
    EXPECT_EQ(links(*a)->Count(), 0);
}

TEST_F(LinkManagerTest, TheTwinInAnImageThatIsNotOpenIsRemovedThroughAHiddenViewport)
{
    ImageWindow* a = open("a.tif");
    // The second slide is only written to disk. The records towards it are made by hand, since
    // CreateLinkPair needs a control for both ends.
    const QString otherPath = writeSlide("b.tif");
    AnnotationLinkPairs pairs(*frame);
    // Records towards an image no window shows.
    const com::Ptr<CAnnotationLink> r1 = links(*a)->AddNew().value;
    r1->setLinkType(QStringLiteral("source"));
    r1->setTargetFilename(otherPath);
    r1->setLinkToId(1);
    const com::Ptr<CAnnotationLink> r2 = links(*a)->AddNew().value;
    r2->setLinkType(QStringLiteral("source"));
    r2->setTargetFilename(otherPath);
    r2->setLinkToId(2);
    const com::Ptr<CAnnotationLink> r3 = links(*a)->AddNew().value;
    r3->setLinkType(QStringLiteral("source"));
    r3->setTargetFilename(QStringLiteral("/nonexistent/c.tif"));

    pairs.DeleteLinkPair(a->control(), r1->LinkId());
    ASSERT_EQ(a->colViewports.size(), 1u);
    EXPECT_EQ(a->colViewports.front()->ImagePath(), otherPath);
    EXPECT_EQ(links(*a)->Count(), 2);
    // A later deletion towards the same image uses that viewport again.
    pairs.DeleteLinkPair(a->control(), r2->LinkId());
    EXPECT_EQ(a->colViewports.size(), 1u);
    // An image that cannot be opened: only this image's record goes.
    pairs.DeleteLinkPair(a->control(), r3->LinkId());
    EXPECT_EQ(links(*a)->Count(), 0);
    // The failed opening leaves no viewport behind: the one for b.tif is still the only one.
    EXPECT_EQ(a->colViewports.size(), 1u);
}

TEST_F(LinkManagerTest, DeletingAllLinksOfAnImageAlsoRemovesTheTwinsElsewhere)
{
    ImageWindow* a = open("a.tif");
    const com::Ptr<CAnnotation> la = addLayer(*a, 3);
    addRegion(*la, 7, 100, 100, 300, 300);
    addRegion(*la, 8, 400, 400, 600, 600);
    ImageWindow* b = open("b.tif");
    const com::Ptr<CAnnotation> lb = addLayer(*b, 4);
    addRegion(*lb, 9, 100, 100, 300, 300);
    AnnotationLinkPairs pairs(*frame);
    EXPECT_TRUE(pairs.CreateLinkPair(a->control(), {3, 7}, a->Tag, b->control(), {4, 9}, b->Tag));
    EXPECT_TRUE(pairs.CreateLinkPair(a->control(), {3, 8}, a->Tag, b->control(), {4, 9}, b->Tag));
    EXPECT_TRUE(pairs.CreateLinkPair(a->control(), {0, 0}, a->Tag, b->control(), {0, 0}, b->Tag));
    EXPECT_TRUE(pairs.CreateLinkPair(a->control(), {3, 7}, a->Tag, a->control(), {3, 8}, a->Tag));
    // The same two ends are linked already, so the call returns false and adds no record.
    EXPECT_FALSE(pairs.CreateLinkPair(a->control(), {3, 7}, a->Tag, a->control(), {3, 8}, a->Tag));
    // The three pairs between the images give one record to each side, and the pair inside a.tif
    // gives it two more: 3 + 2 = 5 here and 3 in b.tif.
    ASSERT_EQ(links(*a)->Count(), 5);
    ASSERT_EQ(links(*b)->Count(), 3);

    pairs.DeleteAllLinksOf(a->control(), 3, 7);
    // Region 7 owned two records, one to b.tif and one to region 8. The twin of the second lies in
    // a.tif as well, so three go here, 5 - 3 = 2, and one goes in b.tif, 3 - 1 = 2.
    EXPECT_EQ(links(*a)->Count(), 2);
    EXPECT_EQ(links(*b)->Count(), 2);
    // Ids 0, 0 mean every link of the image, not just the link between the images themselves: the
    // one from region 8 goes too, otherwise a record would remain on each side.
    pairs.DeleteAllLinksOf(a->control(), 0, 0);
    EXPECT_EQ(links(*a)->Count(), 0);
    EXPECT_EQ(links(*b)->Count(), 0);
}

TEST_F(LinkManagerTest, NextAnnotationLinkFollowsTheOneLinkOrOpensTheManagerForSeveral)
{
    ImageWindow* a = open("a.tif");
    const com::Ptr<CAnnotation> la = addLayer(*a, 3);
    const com::Ptr<CRegion> source = addRegion(*la, 7, 100, 100, 300, 300);
    ImageWindow* b = open("b.tif");
    const com::Ptr<CAnnotation> lb = addLayer(*b, 4);
    const com::Ptr<CRegion> far = addRegion(*lb, 9, 3000, 2000, 3400, 2400);
    // The region carries its own zoom, and following a link to it must apply that zoom as well as
    // the position.
    far->setZoom(0.5f);
    const com::Ptr<CRegion> other = addRegion(*lb, 10, 100, 100, 200, 200);
    AnnotationLinkPairs pairs(*frame);
    ASSERT_TRUE(pairs.CreateLinkPair(a->control(), {3, 7}, a->Tag, b->control(), {4, 9}, b->Tag));
    frame->mdiArea()->setActiveSubWindow(a->subWindow());
    la->Select();
    source->Select();
    // The menu item depends on the active image and its selected region, so those are set first
    // and the tools refreshed afterwards. Triggering a disabled QAction does nothing.
    frame->EnableLinkTools();

    QAction* next = frame->menuItem(QStringLiteral("mnuViewNextLink"));
    ASSERT_TRUE(next && next->isEnabled());
    next->trigger();
    EXPECT_EQ(frame->ActiveForm(), b);
    EXPECT_EQ(far->Selected(), 1);
    EXPECT_FLOAT_EQ(b->control().zoom(), 0.5f);
    EXPECT_NEAR(b->control().viewX() + b->control().ViewWidth() / 2.0, 3200, 3);

    // Back in the first image, with a second link from the same region.
    ASSERT_TRUE(pairs.CreateLinkPair(a->control(), {3, 7}, a->Tag, b->control(), {4, 10}, b->Tag));
    frame->mdiArea()->setActiveSubWindow(a->subWindow());
    la->Select();
    source->Select();
    next->trigger();
    // With two links from the region there is no single one to follow: the active image stays,
    // neither target is chosen and the manager opens for the user to pick.
    EXPECT_EQ(frame->ActiveForm(), a);
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuViewLinkManager"))->isChecked());
    EXPECT_TRUE(frame->neighbours.linkManager->isVisible());
    EXPECT_EQ(other->Selected(), 0);

    // Closing the manager releases its item.
    auto* host = dynamic_cast<LinkManagerHost*>(frame->neighbours.linkManager.get());
    ASSERT_TRUE(host && host->form());
    host->form()->close();
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewLinkManager"))->isChecked());
}

// Following a link keeps the target's control hidden from the move to the refreshes of the
// annotation windows: it shows again only once it stands at the link's end.
TEST_F(LinkManagerTest, FollowingALinkShowsTheTargetsControlOnlyAtTheEnd)
{
    // Takes the place of the annotation window and notes, at each refresh, whether the target's
    // control is visible at that moment.
    struct Watch : imagewindow::AnnotationWindowApi {
        const QWidget* control = nullptr;
        std::vector<bool> visibleAtUpdate;
        void UpdateAnnotationWindow() override { visibleAtUpdate.push_back(control && control->isVisible()); }
    };
    ImageWindow* a = open("a.tif");
    const com::Ptr<CAnnotation> la = addLayer(*a, 3);
    const com::Ptr<CRegion> source = addRegion(*la, 7, 100, 100, 300, 300);
    ImageWindow* b = open("b.tif");
    const com::Ptr<CAnnotation> lb = addLayer(*b, 4);
    const com::Ptr<CRegion> far = addRegion(*lb, 9, 3000, 2000, 3400, 2400);
    AnnotationLinkPairs pairs(*frame);
    ASSERT_TRUE(pairs.CreateLinkPair(a->control(), {3, 7}, a->Tag, b->control(), {4, 9}, b->Tag));
    auto watch = std::make_unique<Watch>();
    watch->control = &b->control();
    // The frame takes ownership below. The reference stays valid because moving a unique_ptr hands
    // over the pointer and leaves the object where it is.
    Watch& seen = *watch;
    frame->neighbours.annotations = std::move(watch);
    frame->mdiArea()->setActiveSubWindow(a->subWindow());
    la->Select();
    source->Select();
    frame->EnableLinkTools();

    QAction* next = frame->menuItem(QStringLiteral("mnuViewNextLink"));
    ASSERT_TRUE(next && next->isEnabled());
    next->trigger();
    EXPECT_EQ(frame->ActiveForm(), b);
    EXPECT_EQ(far->Selected(), 1);
    ASSERT_FALSE(seen.visibleAtUpdate.empty());
    // Activating and selecting above may already have caused refreshes, so only the last entry is
    // judged. The assertion before it is needed because back() on an empty vector is undefined.
    EXPECT_FALSE(seen.visibleAtUpdate.back());
    EXPECT_TRUE(b->control().isVisible());
}

} // namespace

namespace {

TEST_F(LinkManagerTest, TheBarBetweenTreeAndListIsDraggedAndItsPlaceKept)
{
    ImageWindow* a = open("a.tif");
    ASSERT_TRUE(a);
    addLayer(*a, 3);
    LinkManager* m = openLinkManager();
    ASSERT_TRUE(m);
    m->resize(700, 400);
    QCoreApplication::processEvents();
    shell::Splitter& splitter = *m->vbuSplitter21;
    EXPECT_EQ(splitter.SplitterOrientation(), 1);
    EXPECT_EQ(splitter.SplitterWidth(), 85);
    EXPECT_EQ(splitter.pane0(), m->TreeView1->parentWidget());
    EXPECT_EQ(splitter.pane1(), m->ListView1->parentWidget());

    const int treeBefore = m->TreeView1->width();
    QWidget* bar = splitter.imgSplitter();
    const QPoint from = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // The move is built by hand so that it carries the held left button: a move has no button of
    // its own, and the pressed ones go in the separate buttons argument. Without it the bar would
    // see a plain hover, not a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(80, 0)), bar->mapToGlobal(QPointF(from + QPoint(80, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(80, 0));
    EXPECT_NEAR(m->TreeView1->width(), treeBefore + 80, 2);
    // The list's pane must start at or after the tree pane's last pixel, so the two do not
    // overlap. QRect::right() is left + width - 1, so panes that touch also pass.
    EXPECT_GE(m->ListView1->parentWidget()->x(), m->TreeView1->parentWidget()->geometry().right());

    // Read before the window closes, since the splitter belongs to it. The setting is compared
    // after closing, as decimal text.
    const int16_t kept = splitter.SplitterLeft();
    frame->menuItem(QStringLiteral("mnuViewLinkManager"))->trigger(); // close
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("LinkManager"), QStringLiteral("SplitterLeft")), QString::number(kept));
}

} // namespace
