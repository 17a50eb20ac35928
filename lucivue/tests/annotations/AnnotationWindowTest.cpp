// The annotation window on a real main frame with real slides: opened from the View menu,
// driven through its controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "annotations/AnnotationGrids.h"
#include "annotations/AnnotationWindow.h"
#include "shell/Splitter.h"
#include "testing/FakeImageServer.h"
#include "tests/WindowLooks.h"
#include "tests/ToolKeyChecks.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using annotations::CAnnotation;
using annotations::CAnnotations;
using annotations::CRegion;
using annotationwindows::AnnotationWindow;
using annotationwindows::AnnotationWindowHost;

// The default headers are made first, because the region grid takes its columns from the layer's
// headers; a region without them would show up in a grid that lacks Region, Text, Length and Area.
// The corners run around the outline in image pixels.
com::Ptr<CRegion> addBox(CAnnotation& layer, int x0, int y0, int x1, int y1)
{
    layer.Regions()->DefaultHeaders();
    com::Ptr<CRegion> region = layer.Regions()->AddNew().value;
    region->AddVertex(x0, y0);
    region->AddVertex(x1, y0);
    region->AddVertex(x1, y1);
    region->AddVertex(x0, y1);
    return region;
}

// A test opens an image first, fills anns() and only then opens the annotation window, so the
// window finds the layers when it loads. Changes made to the layers behind its back later are not
// assumed to show up in its controls.
class AnnotationWindowTest : public imagewindow_test::ImageWindowTestBase {
protected:
    // The slide is large enough for the farthest box used here, which ends at (3400, 2400).
    imagewindow::ImageWindow* openImage()
    {
        fixture::SlidePlan plan;
        plan.width = 4096;
        plan.height = 3072;
        window = openWindow(writeSlide("slide.tif", plan));
        return window;
    }

    // Opens the window from the View menu, as the user does.
    AnnotationWindow* openAnnotationWindow()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"));
        EXPECT_TRUE(item && item->isEnabled());
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded by the EXPECT above and the null is caught by the caller's ASSERT_TRUE.
        if (!item || !item->isEnabled())
            return nullptr;
        // The item is a toggle: a second trigger closes the window, and some tests close it that
        // way. This helper therefore must be called while the window is closed.
        item->trigger();
        // The frame knows the window through an interface, so the cast is needed to reach the real
        // form and its controls.
        auto* host = dynamic_cast<AnnotationWindowHost*>(frame->neighbours.annotations.get());
        EXPECT_NE(host, nullptr);
        AnnotationWindow* form = host ? host->form() : nullptr;
        EXPECT_TRUE(form && form->isVisible());
        EXPECT_TRUE(item->isChecked());
        return form;
    }

    // Walks the whole tree, each parent before its children, so a result's text comes right after
    // that of its input layer.
    QStringList treeTexts(AnnotationWindow& form) const
    {
        QStringList texts;
        for (QTreeWidgetItemIterator it(form.TreeView1); *it; ++it)
            texts << (*it)->text(0);
        return texts;
    }

    // Needs an open image, since it reads the collection through `window`. It is fetched anew on
    // each call and not kept.
    com::Ptr<CAnnotations> anns() const { return window->control().annotations(); }

    // Null until openImage, or the test itself for a slide on a server, sets it.
    imagewindow::ImageWindow* window = nullptr;
};

// Selecting by a real mouse click covers the whole path from the grid's selection to the image:
// the region is marked, the window's index follows and the view moves. The far box spans 3000 to
// 3400 and 2000 to 2400, so its middle is (3200, 2200).
TEST_F(AnnotationWindowTest, SelectingARegionInTheGridCentresTheViewOnIt)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    addBox(*layer, 100, 100, 300, 300);
    const com::Ptr<CRegion> far = addBox(*layer, 3000, 2000, 3400, 2400);
    layer->Select();
    window->control().setZoom(1.0f);

    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    EXPECT_EQ(treeTexts(*form).size(), 1);
    ASSERT_EQ(form->gridRegions->model()->rowCount(), 2);
    form->resize(900, 500);
    // The grid must be laid out at its new size before the cell's rectangle is asked for, or the
    // click could land beside the row.
    QCoreApplication::processEvents();

    QTableView* grid = form->gridRegions;
    const QRect cell = grid->visualRect(grid->model()->index(1, 0));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();

    EXPECT_EQ(far->Selected(), 1);
    // Region indexes count from 1 and grid rows from 0, so row 1 is region 2.
    EXPECT_EQ(form->GetSelectedRegionIndex(), 2);
    pindral::CPindric& control = window->control();
    const double centreX = control.viewX() + control.ViewWidth() / 2.0;
    const double centreY = control.viewY() + control.ViewHeight() / 2.0;
    // The view may stop a few pixels off because its position is rounded, hence the tolerance of
    // 3.
    EXPECT_NEAR(centreX, 3200, 3) << control.viewX() << " " << control.ViewWidth();
    EXPECT_NEAR(centreY, 2200, 3) << control.viewY() << " " << control.ViewHeight();

    // Stepping back to the first region moves the view there.
    EXPECT_EQ(form->MovePreviousRegion(), 1);
    // The first box runs from 100 to 300, so its middle is 200.
    EXPECT_NEAR(control.viewX() + control.ViewWidth() / 2.0, 200, 3);
    // On the first row stepping back keeps the row.
    EXPECT_EQ(form->MovePreviousRegion(), 1);
    // There are two regions: a move to 3 is refused with no value, and a move to 2 answers the
    // index it reached.
    EXPECT_EQ(form->MoveRegion(3), std::nullopt);
    EXPECT_EQ(form->MoveRegion(2), std::optional<int16_t>(2));
}

// The result has type "3" and input 3, so it hangs under layer 3 and the top level holds two nodes
// and not three.
TEST_F(AnnotationWindowTest, TreeListsTheLayersAndResultsUnderTheirInput)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> a = anns()->AddNew().value;
    a->setAnnotationId(3);
    const com::Ptr<CAnnotation> b = anns()->AddNew().value;
    b->setAnnotationId(7);
    const com::Ptr<CAnnotation> result = anns()->AddNew().value;
    result->setAnnotationId(9);
    result->setType(QStringLiteral("3"));
    result->setInputAnnotationId(3);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->TreeView1->topLevelItemCount(), 2);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->text(0), QStringLiteral("3 Layer"));
    ASSERT_EQ(form->TreeView1->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->child(0)->text(0), QStringLiteral("9 Result"));

    // Clicking a node selects its layer.
    QTreeWidgetItem* node = form->TreeView1->topLevelItem(1);
    form->TreeView1->setCurrentItem(node);
    // Making an item current from code does not emit a click, and the layer is selected on the
    // click, so the signal is emitted here by hand.
    emit form->TreeView1->itemClicked(node, 0);
    EXPECT_EQ(b->Selected(), 1);

    // F2 on a layer whose name is locked opens no editor.
    b->setNameReadOnly(1);
    form->TreeView1->setFocus();
    QTest::keyClick(form->TreeView1, Qt::Key_F2);
    // An open name editor would be a line edit somewhere below the tree, so finding none means
    // that the key was refused.
    EXPECT_EQ(form->TreeView1->findChild<QLineEdit*>(), nullptr);
}

// The window is a tool window of the frame, so the frame's shortcuts would reach it: F2 is the
// pen tool's and Ctrl+A the image adjustments'. On the layer tree F2 opens the name editor, for a
// drawn layer and a new one, and Ctrl+A there runs none of the frame's commands.
TEST_F(AnnotationWindowTest, F2OnALayerOpensItsNameEditorWhoseKeysStayInIt)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> drawn = anns()->AddNew().value;
    drawn->setName(QStringLiteral("Tumour"));
    addBox(*drawn, 100, 100, 300, 300);
    drawn->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // Keyboard focus and shortcuts depend on the active window, so the form is made active before
    // any key is sent, and the next check makes sure that it worked.
    QApplication::setActiveWindow(form);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), form);
    // Counts runs of the two frame commands whose shortcuts are the keys used below; it must still
    // be 0 at the end.
    int frameCommands = 0;
    for (const char* name : {"mnuImageAdjustments", "mnuPopupPen"})
        QObject::connect(frame->menuItem(QLatin1String(name)), &QAction::triggered, [&] { ++frameCommands; });

    // Renames the selected layer with keys alone and answers its name afterwards. When a step
    // fails it answers a text that says which one, so the caller's comparison shows it in its
    // message.
    auto rename = [&](const QString& name) -> QString {
        QTreeWidget* tree = form->TreeView1;
        tree->setFocus();
        // Press and release are sent apart because the editor opens on the press and takes the
        // focus. The release then goes to the editor, as it would from a real keyboard.
        QTest::keyPress(tree, Qt::Key_F2);
        QCoreApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor || !tree->isAncestorOf(editor))
            return QStringLiteral("no editor");
        QTest::keyRelease(editor, Qt::Key_F2);
        // Ctrl+A must select the whole name inside the editor. The typed name then replaces the
        // old one; without the selection it could be added to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        if (editor->selectedText() != editor->text())
            return QStringLiteral("Ctrl+A did not select the name");
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        return anns()->SelectedAnnotation()->Name();
    };
    EXPECT_EQ(rename(QStringLiteral("Stroma")).toStdString(), "Stroma");
    EXPECT_EQ(drawn->Name().toStdString(), "Stroma");

    form->cmdNewAnnotation->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(anns()->Count(), 2);
    EXPECT_EQ(rename(QStringLiteral("Margin")).toStdString(), "Margin");
    // Layers count from 1, so the new layer is item 2. Its own name is checked as well, because
    // rename() reports on whichever layer is selected.
    EXPECT_EQ(anns()->Item(2).value->Name().toStdString(), "Margin");

    // On the tree itself Ctrl+A is no key of the window's: nothing runs.
    form->TreeView1->setFocus();
    QTest::keyClick(form->TreeView1, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(frameCommands, 0);
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuImageAdjustments"))->isChecked());
}

// The sixth layer has the colour of the first, so the cycle is five colours long: layer 2 takes
// the option at index 1, and layer 6 is back at index 0.
TEST_F(AnnotationWindowTest, NewLayersGetDescriptionAndCycleTheLineColours)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    for (int i = 0; i < 6; ++i)
        form->cmdNewAnnotation->click();
    ASSERT_EQ(anns()->Count(), 6);
    EXPECT_EQ(anns()->Item(6).value->LineColor(), anns()->Item(1).value->LineColor());
    EXPECT_EQ(anns()->Item(2).value->LineColor(), frame->options.AnnotationLineColor[1]);
    const com::Ptr<CAnnotation> last = anns()->Item(6).value;
    EXPECT_EQ(last->Selected(), 1);
    // A new layer comes with an attribute of this name in the first row, so the user has a place
    // to type a description.
    EXPECT_EQ(form->gridAnnotationAttributes->model()->data(form->gridAnnotationAttributes->model()->index(0, 0)),
              QStringLiteral("Description"));
    // Adding a layer counts as a change, which is what makes saving possible.
    EXPECT_TRUE(form->cmdPut->isEnabled());
    EXPECT_EQ(form->TreeView1->topLevelItemCount(), 6);
}

TEST_F(AnnotationWindowTest, DeleteLayerAsksAndSelectsTheNewLastLayer)
{
    ASSERT_TRUE(openImage());
    for (int i = 0; i < 3; ++i)
        anns()->AddNew();
    anns()->Item(3).value->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);

    // The answer must be queued before the click, because the question is asked and answered while
    // the click is handled.
    dialogs.queueAnswer(ui::MsgResult::No);
    form->cmdDeleteAnnotation->click();
    EXPECT_EQ(anns()->Count(), 3);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Are you sure you want to delete the selected annotation layer?"));

    dialogs.queueAnswer(ui::MsgResult::Yes);
    form->cmdDeleteAnnotation->click();
    ASSERT_EQ(anns()->Count(), 2);
    // Of three layers the last was deleted, so layer 2 is now the last and takes the selection. In
    // the tree, which counts from 0, that is item 1.
    EXPECT_EQ(anns()->Item(2).value->Selected(), 1);
    EXPECT_EQ(form->TreeView1->currentItem(), form->TreeView1->topLevelItem(1));
    // One event for two questions: the No must leave no trace in the event record.
    EXPECT_EQ(countEvents(QStringLiteral("LayerDeleted")), 1);

    dialogs.queueAnswer(ui::MsgResult::Yes);
    form->cmdDeleteAllLayers->click();
    EXPECT_EQ(anns()->Count(), 0);
    EXPECT_EQ(form->TreeView1->topLevelItemCount(), 0);
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Are you sure you want to delete ALL of the annotation layers?"));
}

TEST_F(AnnotationWindowTest, WithoutSaveRightsDisplayChangesAreNotCountedAndSaveOffersTheExport)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    layer->Select();
    // The flag is cleared after the layer was added and selected, so a later 1 could come only
    // from the click on the visibility box.
    anns()->setDirty(0);
    // Taken away before the annotation window opens, so the window sets up its buttons without the
    // right to save.
    window->bCanSaveAnnotations = false;
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->chkLayerVisible->isChecked());

    // Hiding a layer is a display change. It takes effect on the layer, but without save rights it
    // must not count as a change that waits to be saved.
    form->chkLayerVisible->click();
    EXPECT_EQ(layer->Visible(), 0);
    EXPECT_EQ(anns()->Dirty(), 0);
    EXPECT_FALSE(form->cmdPut->isEnabled());

    anns()->setDirty(1);
    dialogs.queueAnswer(ui::MsgResult::No);
    // The handler is called directly because the button was just found disabled, and a click on a
    // disabled button does nothing.
    form->cmdPut_Click();
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("You are not authorized to save annotations to the Quorvel server.\r\n\r\n"
                             "Would you like to export the annotations to your local hard drive?"));
    EXPECT_EQ(dialogs.messages().back().buttons, ui::MsgButtons::YesNo);
    // Turning the export down must keep the changes marked as unsaved.
    EXPECT_EQ(anns()->Dirty(), 1);

    // Yes with a file chosen writes it, marks the layers exported and clears Dirty.
    const QString path = QString::fromStdString(env.path("export.xml").string());
    // Two dialogs follow each other here: Yes answers the question, and the queued file answers
    // the save dialog.
    dialogs.queueAnswer(ui::MsgResult::Yes);
    dialogs.queueFile(path);
    form->cmdPut_Click();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(layer->Exported(), 1);
    EXPECT_EQ(anns()->Dirty(), 0);
    EXPECT_FALSE(form->cmdPut->isEnabled());
}

// The server's refusal is a 404 whose body repeats the command name. The message must put this
// into words for the user, so the exact text is compared and the raw pieces are looked for one by
// one as well.
TEST_F(AnnotationWindowTest, AServerThatCannotStoreAnnotationsIsNamedInWordsNotInItsTokens)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    fixture::FakeImageServer::Fault refuse;
    refuse.kind = fixture::FakeImageServer::Fault::Status;
    refuse.command = "PUTANNOTATIONS";
    refuse.status = 404;
    refuse.body = "Unknown command: PUTANNOTATIONS";
    // High enough that a repeated request would be refused as well, whatever number of tries the
    // save makes.
    refuse.times = 100;
    server.addFault(refuse);
    // The slide comes from the fake server, so the image is opened by its address and not with
    // openImage.
    window = openWindow(url);
    ASSERT_TRUE(window);
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    addBox(*layer, 10, 10, 200, 200);
    layer->Select();
    anns()->setDirty(1);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->cmdPut->isEnabled());
    // Drops anything shown while opening, so the last message can come only from the save.
    dialogs.clear();
    QTest::mouseClick(form->cmdPut, Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages().empty());
    const QString text = dialogs.messages().back().text;
    EXPECT_EQ(text, QStringLiteral("The image server does not offer saving annotations; it may be an older version."));
    for (const char* token : {"cKov", "Unknown command", "PUTANNOTATIONS", "(0)"})
        EXPECT_FALSE(text.contains(QLatin1String(token))) << text.toStdString();
    // Nothing was stored, so the layers still count as changed and can be saved or exported later.
    EXPECT_EQ(anns()->Dirty(), 1);
}

TEST_F(AnnotationWindowTest, TheFirstWindowOpensInsideTheScreenBesideAFrameThatFillsIt)
{
    // The frame fills the screen: the window's first place, near the frame's right edge, must
    // still leave it wholly on the screen.
    frame->setGeometry(frame->screen()->availableGeometry());
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QApplication::processEvents();
    (void)form->grab();
    // Checked after pending events ran and the window was painted once, since its layout and place
    // can still change up to then.
    fixture::expectInsideScreen(*form, "annotations");
}

// Both arrangements are checked in one go. The window opens side by side, then the button for the
// vertical layout stacks the panes. In both it must stay on the screen and show its captions
// uncut, so a least size that grows with a new control makes this test fail first.
TEST_F(AnnotationWindowTest, OnASmallScreenTheStackedPanesFitWholeAndTheWindowNarrowsToThem)
{
    // The offscreen screen is 800 x 600.
    frame->setGeometry(frame->screen()->availableGeometry());
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QApplication::processEvents();
    ASSERT_TRUE(form->chkHorizontalLayout->isChecked());
    fixture::expectInsideScreen(*form, "annotations side by side");
    // The outer frame with its borders is measured, not the inner area, because the borders need
    // room on the screen too. The least width is printed on failure, since that is what would keep
    // the window from narrowing.
    EXPECT_LE(form->frameGeometry().width(), form->screen()->availableGeometry().width())
        << form->frameGeometry().width() << " min " << form->minimumSizeHint().width();
    fixture::expectWholeCaptions(*form, "annotations side by side");
    QTest::mouseClick(form->chkVerticalLayout, Qt::LeftButton);
    QApplication::processEvents();
    (void)form->grab();
    ASSERT_TRUE(form->chkVerticalLayout->isChecked());
    // Read again after the switch, because the window could have moved to another screen.
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_LE(form->frameGeometry().width(), screen.width()) << form->frameGeometry().width();
    EXPECT_LE(form->frameGeometry().height(), screen.height()) << form->frameGeometry().height();
    fixture::expectInsideScreen(*form, "annotations stacked");
    fixture::expectWholeCaptions(*form, "annotations stacked");
}

// A column whose header keeps no width takes the grid's default, however long its title; a
// stored width is kept as it is.
TEST_F(AnnotationWindowTest, AColumnWithoutAStoredWidthTakesTheGridsDefault)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    addBox(*layer, 100, 100, 300, 300);
    int32_t headerId = 7;
    layer->Regions()->AttributeHeaders()->AddNew2(QStringLiteral("Positive Nuclei Percentage"), headerId);
    int32_t storedId = 8;
    layer->Regions()->AttributeHeaders()->AddNew2(QStringLiteral("Stage"), storedId);
    // The header just added stands last in the list, which is how it is found to give it a width.
    const com::Ptr<annotations::CAttributeHeader> stored =
        layer->Regions()->AttributeHeaders()->headers().back();
    stored->setColumnWidth(160);
    // Done after the headers are complete and before the window opens, so the grid is filled from
    // this layer with its final columns.
    layer->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QCoreApplication::processEvents();
    (void)form->grab();
    QTableView* grid = form->gridRegions;
    QHeaderView* titles = grid->horizontalHeader();
    // Compares the end of the caption, because attribute captions carry padding spaces in front of
    // the name.
    const auto columnTitled = [grid](const QString& title) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString().endsWith(title))
                return c;
        return -1;
    };
    const int wide = columnTitled(QStringLiteral("Positive Nuclei Percentage"));
    ASSERT_GE(wide, 0);
    // Makes the next check mean something: if the title fitted into the default width, a grid that
    // widens columns to their titles would pass as well.
    ASSERT_GT(titles->sectionSizeHint(wide), titles->defaultSectionSize());
    EXPECT_EQ(titles->sectionSize(wide), titles->defaultSectionSize());
    EXPECT_EQ(titles->sectionSize(columnTitled(QStringLiteral("Region"))), titles->defaultSectionSize());
    EXPECT_EQ(titles->sectionSize(columnTitled(QStringLiteral("Stage"))), 160);
}

// The export must report failure and leave both marks alone. If Dirty were cleared or the layer
// marked exported before the file is written, the user could close the image and lose the changes.
TEST_F(AnnotationWindowTest, ExportThatCannotBeWrittenKeepsTheChanges)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    anns()->setDirty(1);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // A folder that cannot be made: its parent is a file.
    QFile blocker(QString::fromStdString(env.path("blocker").string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path goes through "blocker" as if it were a folder, but it is a plain file, so neither
    // the folder nor the file can be made.
    dialogs.queueFile(QString::fromStdString(env.path("blocker/export.xml").string()));
    EXPECT_FALSE(form->DoExportToFile());
    EXPECT_EQ(layer->Exported(), 0);
    EXPECT_EQ(anns()->Dirty(), 1);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.messages().back().text.startsWith(QStringLiteral("The annotations could not be written")));

    // Cancelling the dialog writes nothing either.
    EXPECT_FALSE(form->DoExportToFile());
}

TEST_F(AnnotationWindowTest, ImportIntoALocalImageKeepsIdsAndCancelChangesNothing)
{
    ASSERT_TRUE(openImage());
    // A file with one layer numbered 40 and one unnumbered.
    const com::Ptr<CAnnotations> source = com::make<CAnnotations>();
    const com::Ptr<CAnnotation> numbered = source->AddNew().value;
    numbered->setAnnotationId(40);
    addBox(*numbered, 0, 0, 50, 50)->setRegionId(41);
    // An id of 0 asks for a number. The import gives it 41, one past the highest layer id 40; that
    // region 41 exists does not matter, since layer ids are compared with layer ids.
    source->AddNew().value->setAnnotationId(0);
    const QString file = QString::fromStdString(env.path("import.xml").string());
    ASSERT_NE(source->SaveAnnotationsFile(file), 0);

    const com::Ptr<CAnnotation> existing = anns()->AddNew().value;
    // Layer 5 is there to be replaced: after the import there are two layers, both from the file,
    // and not three.
    existing->setAnnotationId(5);
    anns()->setDirty(1);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);

    // Cancel at the open dialog: nothing changes.
    form->cmdImportFromFile_Click();
    // No file was queued, so the dialog ends as cancelled. The old layer must still be there,
    // which means it is not removed before a file has been chosen.
    EXPECT_EQ(anns()->Count(), 1);

    dialogs.queueFile(file);
    form->cmdImportFromFile_Click();
    ASSERT_EQ(anns()->Count(), 2);
    EXPECT_EQ(anns()->Item(1).value->AnnotationId(), 40);
    EXPECT_EQ(anns()->Item(1).value->Regions()->Item(1).value->RegionId(), 41);
    EXPECT_EQ(anns()->Item(2).value->AnnotationId(), 41);
    // The imported layers are not saved with this image yet, so it counts as changed.
    EXPECT_EQ(anns()->Dirty(), 1);
    EXPECT_EQ(form->TreeView1->topLevelItemCount(), 2);

    // A file that is not XML changes nothing.
    const QString bad = QString::fromStdString(env.path("bad.xml").string());
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not xml at all <");
    out.close();
    dialogs.queueFile(bad);
    form->cmdImportFromFile_Click();
    // The file is read before the present layers are given up; a file that cannot be parsed leaves
    // the first import in place with its ids.
    EXPECT_EQ(anns()->Count(), 2);
    EXPECT_EQ(anns()->Item(1).value->AnnotationId(), 40);
}

// The layers a first import brought in and changed since are not lost to a second one unasked.
TEST_F(AnnotationWindowTest, ASecondImportAsksAboutTheLayersChangedSinceTheFirst)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotations> source = com::make<CAnnotations>();
    source->AddNew().value->setAnnotationId(40);
    const QString file = QString::fromStdString(env.path("import.xml").string());
    ASSERT_NE(source->SaveAnnotationsFile(file), 0);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    dialogs.queueFile(file);
    form->cmdImportFromFile_Click();
    ASSERT_EQ(anns()->Count(), 1);
    // The image had no layers before, so there was nothing to ask about.
    EXPECT_TRUE(dialogs.messages().empty());

    // Drawing on the imported layer is the change that the second import has to ask about.
    addBox(*anns()->Item(1).value, 10, 10, 60, 60);
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    form->cmdImportFromFile_Click();
    // Exactly one question, and Cancel ends the import there: the drawn region is still on the
    // layer.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("One or more annotation layers have been modified for "
                                                             "'slide.tif'.  Do you want to save the changes?"));
    EXPECT_EQ(anns()->Item(1).value->Regions()->Count(), 1);
}

// The file dialogs share one file name with the frame's: the import's open dialog shows the name
// last chosen, an export's save dialog starts empty and leaves its choice for the next one.
TEST_F(AnnotationWindowTest, TheFileDialogsShareTheFileNameLastChosen)
{
    ASSERT_TRUE(openImage());
    anns()->AddNew().value->setAnnotationId(5);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // Stands for a choice made earlier in one of the frame's own dialogs.
    frame->CommonDialogFileName = QStringLiteral("/previous/choice.tif");

    // No file is queued, so the dialog is cancelled, but the request is still recorded with the
    // name it was opened with. This lets the test look at a dialog without importing anything.
    QTest::mouseClick(form->cmdImportFromFile, Qt::LeftButton);
    ASSERT_FALSE(dialogs.fileRequests().empty());
    EXPECT_EQ(dialogs.fileRequests().back().caption, QStringLiteral("Open Local Annotations"));
    EXPECT_EQ(dialogs.fileRequests().back().fileName, QStringLiteral("/previous/choice.tif"));

    const QString exported = QString::fromStdString(env.path("exported.xml").string());
    dialogs.queueFile(exported);
    QTest::mouseClick(form->cmdExportToFile, Qt::LeftButton);
    EXPECT_EQ(dialogs.fileRequests().back().caption, QStringLiteral("Save Local Annotations"));
    EXPECT_TRUE(dialogs.fileRequests().back().fileName.isEmpty());
    // The export's choice goes back into the frame's shared name, and the next import dialog then
    // opens with it.
    EXPECT_EQ(frame->CommonDialogFileName, exported);

    QTest::mouseClick(form->cmdImportFromFile, Qt::LeftButton);
    EXPECT_EQ(dialogs.fileRequests().back().fileName, exported);
    // Both import dialogs were cancelled, so the layer is the one made at the start.
    EXPECT_EQ(anns()->Count(), 1);
}

// The switch to the summary view is remembered by the active image; the shared preference is
// the summary view's to set when it is activated.
TEST_F(AnnotationWindowTest, TheSummarySwitchMarksTheActiveImage)
{
    ASSERT_TRUE(openImage());
    anns()->AddNew().value->setAnnotationId(5);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    ASSERT_FALSE(window->bSummaryAnnotations);
    // The box is checked first so that the last line can show that the switch to the summary
    // unchecks it again.
    form->chkSelectPlots->setChecked(true);
    form->cmdSummary_Click();
    EXPECT_TRUE(window->bSummaryAnnotations);
    EXPECT_FALSE(form->chkSelectPlots->isChecked());
}

TEST_F(AnnotationWindowTest, ImportRefusesAFileTooLargeToRead)
{
    ASSERT_TRUE(openImage());
    anns()->AddNew().value->setAnnotationId(5);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // A sparse file just over the limit: refused before a byte of it is read.
    const QString huge = QString::fromStdString(env.path("huge.xml").string());
    QFile out(huge);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // One byte more than 256 MiB, that is 268435457 bytes. Setting the size writes no content, so
    // the test stays quick and needs hardly any disk space where the file system keeps sparse
    // files.
    ASSERT_TRUE(out.resize(qint64(256) * 1024 * 1024 + 1));
    out.close();
    dialogs.queueFile(huge);
    form->cmdImportFromFile_Click();
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("The file '") + huge + QStringLiteral("' is too large to be read as annotations."));
    // The refusal comes before the present layers are touched, so layer 5 is still there with its
    // id.
    EXPECT_EQ(anns()->Count(), 1);
    EXPECT_EQ(anns()->Item(1).value->AnnotationId(), 5);
}

TEST_F(AnnotationWindowTest, RegionAttributeCommandsAndGridExport)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    layer->Select();
    addBox(*layer, 0, 0, 10, 10);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // Columns count from 0, so the old number of columns is also the index of the column added
    // next. The checks below use it in both ways.
    const int before = form->gridRegions->model()->columnCount();

    // The function is kept until a dialog opens and then fills it in and closes it, so it has to
    // be queued before the click. Otherwise the click would wait for an answer that never comes.
    dialogs.queueDialog([](QDialog& dialog) {
        auto& box = dynamic_cast<QInputDialog&>(dialog);
        EXPECT_EQ(box.labelText(), QStringLiteral("Please enter the new attribute name"));
        box.setTextValue(QStringLiteral("Grade"));
        box.accept();
    });
    form->cmdAddRegionAttribute->click();
    ASSERT_EQ(form->gridRegions->model()->columnCount(), before + 1);
    EXPECT_EQ(form->gridRegions->model()->headerData(before, Qt::Horizontal).toString(), QStringLiteral("        Grade"));

    // A blank answer adds nothing.
    dialogs.queueDialog([](QDialog& dialog) {
        // Three spaces and not an empty text: the name must be judged after trimming, or a column
        // without a visible title would be added. The dialog is accepted, so this is not the
        // cancel case.
        dynamic_cast<QInputDialog&>(dialog).setTextValue(QStringLiteral("   "));
        dialog.accept();
    });
    form->cmdAddRegionAttribute->click();
    EXPECT_EQ(form->gridRegions->model()->columnCount(), before + 1);

    const QString path = QString::fromStdString(env.path("regions.txt").string());
    dialogs.queueFile(path);
    form->cmdExportRegions->click();
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One line of titles and one for the single region.
    ASSERT_EQ(lines.size(), 2);
    // The file gets the bare name after a tab, without the padding that the grid puts in front of
    // it.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tGrade")));

    // Deleting the focused column's header removes that column.
    emit form->gridRegions->horizontalHeader()->sectionClicked(before);
    form->cmdDeleteRegionAttribute->click();
    EXPECT_EQ(form->gridRegions->model()->columnCount(), before);
}

TEST_F(AnnotationWindowTest, TransparencyFollowsTheMouseAndSettingsSurviveAReopen)
{
    // Written before the window opens, because the window takes its transparency from the settings
    // when it loads.
    settings.WriteSetting(QStringLiteral("Annotations"), QStringLiteral("Transparent"), QStringLiteral("1"));
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // 110 of 255 is an opacity of about 0.43. The tolerance allows for rounding where the system
    // keeps the opacity in coarse steps.
    EXPECT_NEAR(form->windowOpacity(), 110 / 255.0, 0.01);

    QPoint cursor = form->frameGeometry().center();
    // The window asks this function where the pointer is, so the test can move the pointer by
    // changing `cursor`, without a real mouse.
    form->cursorPosition = [&] { return cursor; };
    // Stopped so that the timer cannot fire between the steps; from here its handler runs just
    // when the test calls it.
    form->tmrMouse.stop();
    form->HoverOpaque();
    EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);
    form->tmrMouse_Timer(); // still inside
    EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);
    // 50 pixels beyond the lower right corner, well outside the window and its borders.
    cursor = form->frameGeometry().bottomRight() + QPoint(50, 50);
    form->tmrMouse_Timer();
    EXPECT_NEAR(form->windowOpacity(), 110 / 255.0, 0.01);
    // Once the pointer has left, the handler turns the timer off. It would otherwise keep running
    // for a window that has nothing more to watch.
    EXPECT_FALSE(form->tmrMouse.isActive());

    // The vertical layout is kept over a close and a reopen.
    form->chkVerticalLayout->click();
    EXPECT_EQ(form->orientation(), 1);
    EXPECT_FALSE(form->chkHorizontalLayout->isChecked());
    frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"))->trigger(); // close
    // The layout is written when the window closes, and 1 stands for the vertical one. The pointer
    // `form` is not used after the close: the reopened window is fetched anew.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Annotations"), QStringLiteral("AnnotationsWindowOrientation")),
              QStringLiteral("1"));
    AnnotationWindow* again = openAnnotationWindow();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->orientation(), 1);
    EXPECT_TRUE(again->chkVerticalLayout->isChecked());
}

// No image is opened here, so `window` is null and anns() must not be called. The window itself
// still opens from the menu, but shows its top row alone and refuses the import.
TEST_F(AnnotationWindowTest, WithoutAnImageOnlyTheTopRowShows)
{
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->m_bAnnsValid);
    EXPECT_FALSE(form->picTab->isVisible());
    EXPECT_FALSE(form->cmdImportFromFile->isEnabled());
    EXPECT_TRUE(form->DoExportToFile()); // nothing to export
    // The export answered true without opening a dialog, so having nothing to export counts as
    // success and not as a cancelled save.
    EXPECT_TRUE(dialogs.fileRequests().empty());
}

} // namespace

namespace {

// Drags a splitter's bar by `by` pixels with real mouse events on its mouse area.
void dragBar(shell::Splitter& splitter, QPoint by)
{
    // The mouse area is asked for on each drag, and the drag starts in its middle, so the distance
    // counts from where the bar stands now.
    QWidget* bar = splitter.imgSplitter();
    const QPoint from = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // Built by hand so that the move carries the held left button, which is what tells a drag from
    // a pointer passing over. It is sent straight to the bar, so the result does not depend on
    // where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + by), bar->mapToGlobal(QPointF(from + by)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + by);
}

// However far a bar is dragged, each pane's buttons stand whole and apart.
TEST_F(AnnotationWindowTest, AfterABarIsDraggedThePanesButtonsStandWholeAndApart)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    form->resize(1000, 420);
    QCoreApplication::processEvents();
    // Checks one pane: each visible button lies inside the pane, is as wide as its text, ends
    // above the grid and overlaps no other button. Together these catch a layout that squeezes,
    // cuts or stacks the buttons when the pane gets narrow.
    const auto expectWhole = [](QWidget* pane, QWidget* grid, const char* name) {
        std::vector<QPushButton*> buttons;
        for (QPushButton* b : pane->findChildren<QPushButton*>())
            if (b->isVisibleTo(pane))
                buttons.push_back(b);
        // With no buttons found the loop would pass without having checked anything.
        ASSERT_FALSE(buttons.empty()) << name;
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(pane->rect().contains(buttons[i]->geometry()))
                << name << ": " << buttons[i]->text().toStdString() << " cut";
            EXPECT_GE(buttons[i]->width(), buttons[i]->fontMetrics().horizontalAdvance(buttons[i]->text()))
                << name << ": " << buttons[i]->text().toStdString();
            EXPECT_LE(buttons[i]->geometry().bottom(), grid->y()) << name << ": the grid covers a button";
            // Starts behind the current button, so each pair is compared once and no button is
            // compared with itself.
            for (size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(buttons[i]->geometry().intersects(buttons[j]->geometry()))
                    << name << ": " << buttons[i]->text().toStdString() << " over " << buttons[j]->text().toStdString();
        }
    };
    // The drags build on each other: each starts where the one before left the bars. 5000 pixels
    // is far more than the window's width of 1000, so the bar always runs into its limit.
    const struct {
        shell::Splitter* splitter;
        QPoint by;
        const char* what;
    } drags[] = {{form->vbuSplitter22, {5000, 0}, "inner bar right"},
                 {form->vbuSplitter22, {-5000, 0}, "inner bar left"},
                 {form->vbuSplitter21, {5000, 0}, "outer bar right"}};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        dragBar(*d.splitter, d.by);
        QCoreApplication::processEvents();
        // Both panes are checked after each drag, because room given to one of them is taken from
        // the other.
        expectWhole(form->picRegions, form->gridRegions, "regions");
        expectWhole(form->picAnnotations, form->gridAnnotationAttributes, "layer attributes");
    }
}

TEST_F(AnnotationWindowTest, TheBarsAreDraggedKeptAwayFromTheEdgesAndTheirPlacesSurviveAReopen)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    form->resize(1000, 420);
    QCoreApplication::processEvents();
    shell::Splitter& outer = *form->vbuSplitter21;
    shell::Splitter& inner = *form->vbuSplitter22;
    // The splitters are nested: the outer one divides the tree from the inner one, and the inner
    // one divides the attributes from the regions. Orientation 1 is an upright bar between panes
    // side by side, and 0 is a level bar between stacked panes.
    EXPECT_EQ(outer.SplitterOrientation(), 1);
    EXPECT_EQ(outer.pane0(), form->picTree);
    EXPECT_EQ(outer.pane1(), &inner);
    EXPECT_EQ(inner.pane0(), form->picAnnotations);
    EXPECT_EQ(inner.pane1(), form->picRegions);

    // Side by side: the attribute pane ends where the inner bar starts.
    const int treeBefore = form->picTree->width();
    dragBar(outer, {60, 0});
    // Both panes are laid out in whole pixels while the bar's place is kept in twips, so the width
    // may be off by a pixel or two.
    EXPECT_NEAR(form->picTree->width(), treeBefore + 60, 2);
    EXPECT_EQ(inner.x(), outer.pane1()->x());
    const int16_t outerLeft = outer.SplitterLeft();

    // Dragged far to the right, the bar stops MinHorizontalSize before the edge.
    dragBar(outer, {5000, 0});
    // Places and least sizes are in twips, so the width is converted first. With 15 twips to a
    // pixel, a splitter 1000 px wide measures 15000, and the bar may go no further than 15000 less
    // the least size.
    EXPECT_EQ(outer.SplitterLeft(), int16_t(std::lround(outer.width() * outer.twipsPerPixelX())) - outer.MinHorizontalSize());
    dragBar(outer, {-5000, 0});
    EXPECT_EQ(outer.SplitterLeft(), outer.MinHorizontalSize());
    EXPECT_GE(form->picTree->width(), form->picTree->minimumSizeHint().width());
    // Takes the bar back near its earlier place, so that an ordinary position is stored later and
    // not a limit. The distance is turned from twips into pixels: 1500 twips at 15 to a pixel are
    // a drag of 100 px.
    dragBar(outer, {int(std::lround((outerLeft - outer.SplitterLeft()) / outer.twipsPerPixelX())), 0});

    // Stacked: a horizontal bar between the attributes above and the regions below.
    QTest::mouseClick(form->chkVerticalLayout, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(inner.SplitterOrientation(), 0);
    EXPECT_LT(form->picAnnotations->geometry().bottom(), form->picRegions->y());
    EXPECT_EQ(form->picAnnotations->width(), inner.width());
    const int16_t topBefore = inner.SplitterTop();
    // A drag upwards makes the place smaller, but the bar must not pass its least distance from
    // the top.
    dragBar(inner, {0, -10});
    EXPECT_LT(inner.SplitterTop(), topBefore);
    EXPECT_GE(inner.SplitterTop(), inner.MinVerticalSize());
    // All three places are read before the close, because the splitters go away with the window.
    const int16_t innerTop = inner.SplitterTop();
    const int16_t innerLeft = inner.SplitterLeft();
    const int16_t keptOuter = outer.SplitterLeft();

    frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"))->trigger(); // close
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Annotations"), QStringLiteral("Splitter1Left")),
              QString::number(keptOuter));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Annotations"), QStringLiteral("Splitter2Top")), QString::number(innerTop));
    AnnotationWindow* again = openAnnotationWindow();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->vbuSplitter21->SplitterLeft(), keptOuter);
    // The inner bar was stacked at the close, yet its place for the side by side layout comes back
    // too. The two directions are kept apart, so changing the layout does not lose the other
    // position.
    EXPECT_EQ(again->vbuSplitter22->SplitterLeft(), innerLeft);
}

} // namespace

namespace {

// A key typed on one of the window's controls runs its command once, however far the key
// travels up through the controls that hold that control, and also when the frame's menu
// shortcut has already taken it.
TEST_F(AnnotationWindowTest, AKeyTypedOnAControlRunsItsCommandOnce)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    // Four boxes, each 150 px wide and starting 200 px after the one before, give the region grid
    // four rows to delete from.
    for (int i = 0; i < 4; ++i)
        addBox(*layer, 100 + 200 * i, 100, 250 + 200 * i, 250);
    layer->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    QCoreApplication::processEvents();

    // A command that toggles is a good probe: if it ran twice it would end where it began. That is
    // why both the number of runs and the new state are checked.
    QAction* thumbnail = frame->menuItem(QStringLiteral("mnuViewThumbnail"));
    ASSERT_TRUE(thumbnail && thumbnail->isChecked());
    const struct {
        const char* name;
        QWidget* target;
    } targets[] = {{"cmdPut", form->cmdPut},
                   {"cmdNewAnnotation", form->cmdNewAnnotation},
                   {"chkLayerVisible", form->chkLayerVisible},
                   {"TreeView1", form->TreeView1},
                   {"gridRegions", form->gridRegions},
                   {"window", form}};
    // The targets are of different kinds and sit at different depths, and the window itself is
    // among them, since a key travels a different way up from each.
    for (const auto& t : targets) {
        t.target->setFocus();
        const bool before = thumbnail->isChecked();
        int runs = 0;
        const QMetaObject::Connection counting =
            QObject::connect(thumbnail, &QAction::triggered, [&runs] { ++runs; });
        QTest::keyClick(t.target, Qt::Key_T, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Taken off after each round, because the function refers to the `runs` of this round, and
        // a connection left behind would count into a variable that is gone.
        QObject::disconnect(counting);
        EXPECT_EQ(runs, 1) << t.name;
        EXPECT_NE(thumbnail->isChecked(), before) << t.name;
        // Looks at the image too, so that a menu item which changes its mark without running the
        // command would be noticed.
        EXPECT_NE(window->Pindric1->ThumbnailVisible(), before) << t.name;
    }

    // Shift+Delete on the region grid deletes the current region, that one only; Ctrl+Delete
    // deletes nothing.
    QTableView* grid = form->gridRegions;
    ASSERT_EQ(grid->model()->rowCount(), 4);
    grid->setFocus();
    // The current cell alone is set, without a click, since the delete key works on the current
    // region.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(layer->Regions()->Count(), 4);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->Regions()->Count(), 3);
    form->cmdPut->setFocus();
    // Delete without a modifier, typed on a button and not on the grid, removes a region as well,
    // so three become two.
    QTest::keyClick(form->cmdPut, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->Regions()->Count(), 2);
}

} // namespace

namespace {

// Ctrl with a digit key typed in the window reaches the image window as its own zoom shortcut
// by the key's code, whether Shift is held (the key then reports its shifted character) or not;
// the digits of the numeric keypad have codes of their own and are not passed on.
TEST_F(AnnotationWindowTest, CtrlDigitKeysReachTheImageWindowByTheirKeyCode)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QApplication::setActiveWindow(form);
    QCoreApplication::processEvents();
    pindral::CPindric& control = window->control();
    // The two presets are first measured by typing in the image window itself. The test then needs
    // no zoom values of its own and keeps working when the presets change.
    control.setFocus();
    QTest::keyClick(&control, Qt::Key_3, Qt::ControlModifier);
    const float preset3 = control.zoom();
    QTest::keyClick(&control, Qt::Key_1, Qt::ControlModifier);
    const float preset1 = control.zoom();
    // If both presets gave the same zoom, a key that was passed on could not be told from one that
    // was not.
    ASSERT_NE(preset3, preset1);

    // With Shift held the 3 key reports the number sign, as on a US keyboard, so the digit has to
    // be recognised by the physical key. The keypad 3 reports the same key as the first case and
    // differs by its modifier alone.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool passedOn;
    } cases[] = {
        {"Ctrl+3", Qt::Key_3, Qt::ControlModifier, true},
        {"Ctrl+Shift+3", Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+keypad 3", Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, false},
    };
    for (const auto& c : cases) {
        // Starts each case from preset 1, so a zoom left over from the case before cannot pass for
        // a result.
        control.setZoom(preset1);
        // A key that is passed on hands the keyboard to the image window, so the form has to be
        // made active again for each case.
        QApplication::setActiveWindow(form);
        form->TreeView1->setFocus();
        QTest::keyClick(form->TreeView1, c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_FLOAT_EQ(control.zoom(), c.passedOn ? preset3 : preset1) << c.name;
    }
}

// After Ctrl+3 in the layer tree the image window has the keys: an arrow typed next pans it.
TEST_F(AnnotationWindowTest, CtrlDigitInTheLayerTreeHandsTheKeysToTheImageWindow)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // The tree is the target because it handles keys of its own, and the shortcut must get past
    // that handling.
    lucivue_test::expectCtrlDigitHandsTheKeysToTheImageWindow(*frame, *window, form, form->TreeView1);
}

// An extraction's run disables the tool items; F2 and F4 to F7 typed on the window's buttons still
// choose their tool, F3 only while the negative pen's item is enabled.
TEST_F(AnnotationWindowTest, ToolKeysChooseTheirToolAlsoWhileTheToolItemsAreDisabled)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // A push button is the target, since it has no use of its own for the function keys and they
    // have to travel on from there.
    lucivue_test::expectToolKeysWhileTheToolItemsAreDisabled(*frame, window->control(), form, form->cmdNewAnnotation);
}

// The bar between the attributes and the regions stands at least 3850 twips in, where the
// attribute pane keeps its buttons, however far it is dragged.
TEST_F(AnnotationWindowTest, TheAttributePaneKeepsItsLeastWidthWhenItsBarIsDraggedLeft)
{
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // Wide enough that both panes have room to spare, so the limit that is met is the one on the
    // left.
    form->resize(1400, 420);
    QCoreApplication::processEvents();
    shell::Splitter& inner = *form->vbuSplitter22;
    dragBar(inner, {-5000, 0});
    QCoreApplication::processEvents();
    // The place is in twips: at 15 to a pixel, 3850 are about 257 px. The second check compares
    // the pane itself with its own least width, in case the buttons come to need more than that.
    EXPECT_GE(inner.SplitterLeft(), 3850);
    EXPECT_GE(form->picAnnotations->width(), form->picAnnotations->minimumSizeHint().width());
}

} // namespace

namespace {

// A summary view that tells whether its Save button was enabled.
class PutRecordingSummary : public imagewindow::SummaryAnnotationsApi {
public:
    // Keeps a reference to the test's variable, so that the test can read it after the frame has
    // taken over this object.
    explicit PutRecordingSummary(bool& put) : put_(put) {}
    // Just the last state is kept; how often it was set does not matter to the test.
    void setPutEnabled(bool enabled) override { put_ = enabled; }

private:
    bool& put_;
};

// A summary view that notes the pointer shown when the layers change.
class PointerRecordingSummary : public imagewindow::SummaryAnnotationsApi {
public:
    explicit PointerRecordingSummary(std::vector<Qt::CursorShape>& shapes) : shapes_(shapes) {}
    void LayersChanged() override
    {
        // No override pointer is set in normal use, and this is noted as the plain arrow. One
        // entry is added per call, so the list shows the pointer over time.
        shapes_.push_back(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                         : Qt::ArrowCursor);
    }

private:
    std::vector<Qt::CursorShape>& shapes_;
};

// While an import loads and renumbers, the pointer is the arrow with the hourglass: the program
// still answers; afterwards the default pointer is back.
TEST_F(AnnotationWindowTest, ImportWaitsWithTheArrowAndHourglass)
{
    std::vector<Qt::CursorShape> shapes;
    // Installed before the image opens, so the frame uses this summary view from the start.
    frame->neighbours.summary = std::make_unique<PointerRecordingSummary>(shapes);
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotations> source = com::make<CAnnotations>();
    const com::Ptr<CAnnotation> layer = source->AddNew().value;
    layer->setAnnotationId(40);
    layer->Select();
    const QString file = QString::fromStdString(env.path("import.xml").string());
    ASSERT_NE(source->SaveAnnotationsFile(file), 0);
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // Opening the image and the window also reports layer changes. They are dropped here, so the
    // first entry belongs to the import.
    shapes.clear();
    dialogs.queueFile(file);
    QTest::mouseClick(form->cmdImportFromFile, Qt::LeftButton);
    ASSERT_EQ(anns()->Count(), 1);
    ASSERT_FALSE(shapes.empty());
    // The busy pointer is the arrow with the hourglass, and Qt's wait pointer would be the
    // hourglass alone. The first change is reported while the import still runs.
    EXPECT_EQ(shapes.front(), Qt::BusyCursor);
    // Override pointers form a stack in Qt, so null means that each one set was also taken back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(AnnotationWindowTest, WithoutAnnotationsTheLabelsAreDisabledAndANewLayerEnablesBothSaveButtons)
{
    bool summaryPut = false;
    frame->neighbours.summary = std::make_unique<PutRecordingSummary>(summaryPut);
    ASSERT_TRUE(openImage());
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    // One click must reach both Save buttons: this window's own, and that of the summary view,
    // which is told through the frame.
    QTest::mouseClick(form->cmdNewAnnotation, Qt::LeftButton);
    EXPECT_TRUE(form->cmdPut->isEnabled());
    EXPECT_TRUE(summaryPut);
    for (QLabel* label : {form->lblLayers, form->lblLayerAttributes, form->lblRegions})
        EXPECT_TRUE(label->isEnabled()) << label->objectName().toStdString();

    // Closes the image while the annotation window stays open. The window must notice that its
    // layers are gone and grey out the labels, and `window` and anns() are not used after this.
    window->UnloadForTeardown();
    EXPECT_FALSE(form->m_bAnnsValid);
    for (QLabel* label : {form->lblLayers, form->lblLayerAttributes, form->lblRegions})
        EXPECT_FALSE(label->isEnabled()) << label->objectName().toStdString();
}

} // namespace

namespace {

// Column `c` of the region grid whose caption ends with `title`; -1 when none does.
int columnTitled(QTableView& grid, const QString& title)
{
    for (int c = 0; c < grid.model()->columnCount(); ++c) {
        // Attribute captions have padding in front, so the end is compared. The first match wins,
        // which is why the titles used here differ in their endings.
        if (grid.model()->headerData(c, Qt::Horizontal).toString().endsWith(title))
            return c;
    }
    return -1;
}

QStringList headerNames(CAnnotation& layer)
{
    QStringList names;
    // Reads the headers from the layer and not from the grid, so a test sees what was really
    // deleted and not just what is shown.
    for (const com::Ptr<annotations::CAttributeHeader>& h : layer.Regions()->AttributeHeaders()->headers())
        names << h->Name();
    return names;
}

// A click on a column's title steers Delete Region Attribute to that column until the current
// cell moves to another; a width the user gave a column is kept, narrower than its title too.
TEST_F(AnnotationWindowTest, AColumnTitleClickSteersDeleteRegionAttributeUntilTheCurrentCellMoves)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    addBox(*layer, 100, 100, 300, 300);
    addBox(*layer, 400, 100, 600, 300);
    const com::Ptr<annotations::CAttributeHeaders> headers = layer->Regions()->AttributeHeaders();
    const com::Ptr<annotations::CAttributeHeader> grade = headers->AddNew(QStringLiteral("7"), QStringLiteral("Grade")).value;
    // Stands for a width the user chose. It is set before the window opens, since the grid takes
    // the widths from the headers when it fills.
    grade->setColumnWidth(40);
    headers->AddNew(QStringLiteral("8"), QStringLiteral("Stage"));
    headers->AddNew(QStringLiteral("9"), QStringLiteral("Size"));
    layer->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    form->resize(1400, 500);
    QCoreApplication::processEvents();
    QTableView* grid = form->gridRegions;
    const int gradeColumn = columnTitled(*grid, QStringLiteral("Grade"));
    ASSERT_GE(gradeColumn, 0);
    // The width must be narrower than the title needs; otherwise a grid that widens columns to
    // their titles would pass the next check too.
    ASSERT_LT(40, grid->horizontalHeader()->sectionSizeHint(gradeColumn));
    EXPECT_EQ(grid->columnWidth(gradeColumn), 40);

    auto clickTitle = [&](const QString& title) {
        const int column = columnTitled(*grid, title);
        QHeaderView* titles = grid->horizontalHeader();
        grid->scrollTo(grid->model()->index(0, column));
        // Aims at the middle of the title, because near its edges a press would start to resize
        // the column.
        const int x = titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2;
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(x, titles->height() / 2));
    };
    auto clickCell = [&](int row, const QString& title) {
        const QModelIndex index = grid->model()->index(row, columnTitled(*grid, title));
        // A cell scrolled out of view cannot be clicked, so it is brought into view before its
        // rectangle is asked for.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    };

    // The title click alone: that column goes.
    clickTitle(QStringLiteral("Size"));
    QTest::mouseClick(form->cmdDeleteRegionAttribute, Qt::LeftButton);
    // The filter keeps the names with a capital S, which are Size and Stage here. Just Stage may
    // be left, so this shows in one step that Size went and its neighbour did not.
    EXPECT_EQ(headerNames(*layer).filter(QStringLiteral("S")), QStringList{QStringLiteral("Stage")});

    // A title click, then a cell of another column: the cell's column goes.
    clickTitle(QStringLiteral("Grade"));
    // The click moves the current cell to Stage, and this overrides the title clicked before.
    // Grade has to survive the delete.
    clickCell(1, QStringLiteral("Stage"));
    QTest::mouseClick(form->cmdDeleteRegionAttribute, Qt::LeftButton);
    EXPECT_TRUE(headerNames(*layer).contains(QStringLiteral("Grade")));
    EXPECT_FALSE(headerNames(*layer).contains(QStringLiteral("Stage")));
}

// Numbers an analysis stored in its own form read in the layer-attribute grid as in the
// summary's results; an edit starts from the value as stored.
TEST_F(AnnotationWindowTest, TheLayerAttributeGridShowsNumbersAsTheSummaryResultsDo)
{
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    // A bare point at the end goes, an exponent is written out, and spaces around a number are
    // dropped while its ten decimals stay. "12 mm" is no number as a whole and is shown as stored.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"5300455.", "5300455"}, {"1.57241e-002", "0.0157241"}, {" 0.1234567891 ", "0.1234567891"},
                 {"12 mm", "12 mm"}, {"", ""}};
    for (const auto& c : cases)
        layer->Attributes()->AddNew(QStringLiteral("a"), QString::fromLatin1(c.stored));
    layer->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QTableView* grid = form->gridAnnotationAttributes;
    // All the attributes have the same name and still get a row each, in the order they were
    // added, so row r belongs to case r.
    ASSERT_EQ(grid->model()->rowCount(), int(std::size(cases)));
    for (int r = 0; r < int(std::size(cases)); ++r) {
        const QModelIndex cell = grid->model()->index(r, 1);
        EXPECT_EQ(grid->model()->data(cell).toString().toStdString(), cases[r].shown) << cases[r].stored;
    }
    // Editing the first value opens on what is stored.
    grid->setFocus();
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    // The single click makes the cell current, and the double click then opens its editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The point at the end shows that the editor opened on the stored text. Starting from the
    // shown number would rewrite the value even when the user changes nothing.
    EXPECT_EQ(editor->text(), QStringLiteral("5300455."));
}

// Another window's show or hide of the layer (the summary view's box, the z-stack capture)
// applies it once: a conference leader sends the layers once.
TEST_F(AnnotationWindowTest, ShowOrHideFromAnotherWindowAppliesOnce)
{
    imagewindow_test::ConferenceCalls calls;
    frame->neighbours.conference = std::make_unique<imagewindow_test::FakeConference>(calls);
    ASSERT_TRUE(openImage());
    const com::Ptr<CAnnotation> layer = anns()->AddNew().value;
    layer->Select();
    window->QmrImageIndex = 0;
    // Set before the annotation window opens. A leader sends layer changes to the conference,
    // which makes each one countable here.
    frame->state.gConferenceLeader = true;
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->chkLayerVisible->isChecked());
    // Forgets what was sent while the windows opened, so the counts below start from 0.
    calls.annotations.clear();

    // The call goes through the interface that other windows use. It has to change the box and
    // apply the change, and if both steps applied it, the layers would go out twice and the count
    // would be 2.
    frame->neighbours.annotations->clickLayerVisible(false);
    EXPECT_EQ(layer->Visible(), 0);
    EXPECT_EQ(calls.annotations.size(), 1u);
    // Asked for what the box already reads: nothing changes, nothing is sent.
    frame->neighbours.annotations->clickLayerVisible(false);
    EXPECT_EQ(calls.annotations.size(), 1u);
    // The user's click is one too.
    QTest::mouseClick(form->chkLayerVisible, Qt::LeftButton);
    EXPECT_EQ(layer->Visible(), 1);
    EXPECT_EQ(calls.annotations.size(), 2u);
}

// A layer change whose overlay command opened nothing leaves the region's own image to the
// region display: an image the server did not give the first time is asked for once more.
TEST_F(AnnotationWindowTest, ALayerChangeThatOpenedNoOverlayLetsTheRegionOpenItsImage)
{
    fixture::FakeImageServer server;
    const QString url = serveSlide(server);
    fixture::SlidePlan plan;
    std::string error;
    // The overlay has to exist on the server, so that the second request can succeed once the
    // fault is used up.
    ASSERT_TRUE(server.addSlide("/slides/overlay.tif", writeSlide("overlay.tif", plan).toStdString(), &error)) << error;
    window = openWindow(url);
    ASSERT_TRUE(window);
    const com::Ptr<CAnnotation> first = anns()->AddNew().value;
    addBox(*first, 10, 10, 100, 100);
    const com::Ptr<CAnnotation> second = anns()->AddNew().value;
    const com::Ptr<CRegion> region = addBox(*second, 200, 200, 400, 400);
    region->setImageLocation(QStringLiteral("overlay.tif"));
    // The first layer has no image of its own. With it selected, opening the window opens no
    // overlay, and the check below confirms that.
    first->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    ASSERT_FALSE(window->control().OverlayOpen());

    fixture::FakeImageServer::Fault busy;
    busy.kind = fixture::FakeImageServer::Fault::Status;
    busy.command = "XINFO";
    busy.status = 503;
    // Added after everything is open, so that the refusal meets the overlay's request and not one
    // made for the slide itself.
    server.addFault(busy);
    const size_t asked = server.commandCount("XINFO");
    // Nodes count from 1, so node 2 is the second layer.
    frame->neighbours.annotations->selectLayerNode(2, true);
    EXPECT_EQ(second->Selected(), 1);
    // Two requests: the one made for the layer change is refused with 503, then the region display
    // asks again and gets the image. One request would mean the region never tried, and three that
    // something asks too often.
    EXPECT_EQ(server.commandCount("XINFO") - asked, 2u);
    EXPECT_TRUE(window->control().OverlayOpen());
}

} // namespace
