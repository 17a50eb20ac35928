// Annotation import and export of the annotation window, and the grid exports.
#include <QFileInfo>
#include <QList>
#include <QPushButton>
#include <QTableView>

#include "annotations/AnnotationGrids.h"
#include "annotations/AnnotationImport.h"
#include "annotations/AnnotationWindow.h"
#include "annotations/GridExport.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotationwindows {

using annotations::CAnnotation;
using annotations::CAnnotations;

namespace {

// Moves annotations between the active image and local files, and writes the two grids out as text
// or spreadsheet. Saving asks for a path, has the collection write itself, and marks the layers
// exported only once that has worked. Importing runs the other way: pending changes are offered
// for saving first, then a file is chosen, loaded, renumbered and announced to the image window,
// and last the tool window is refilled. The dialogs are linked through the frame's shared file
// name, which saving clears and importing reuses. The work is guarded by m_bAnnsValid.
const QString kXmlFilter = QStringLiteral("XML Files (*.xml)");
// An annotation file is read whole into memory; a larger file is refused before it is read.
constexpr qint64 kMaxImportBytes = qint64(256) * 1024 * 1024;

// The frame's file dialogs share one file name: a save starts with it cleared, and the name
// chosen is the one the next dialog shows.
QString askSavePath(mainframe::MainFrame& frame, const QString& title, const QString& filter, QWidget* parent)
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Save;
    request.caption = title;
    request.filter = filter;
    request.filterIndex = 1;
    frame.CommonDialogFileName.clear();
    const QString path = ui::dialogService().fileDialog(request, parent);
    // After a cancelled save the shared name stays cleared, so a following open dialog starts with
    // no file name.
    if (!path.isEmpty())
        frame.CommonDialogFileName = path;
    return path;
}

} // namespace

// False means the dialog was cancelled or the write failed. With no valid annotations or no
// collection there is nothing to write, and that counts as success, so a caller is not held up by
// it.
bool AnnotationWindow::DoExportToFile()
{
    if (!m_bAnnsValid)
        return true;
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    if (!anns)
        return true;
    const QString path = askSavePath(frame_, tr("Save Local Annotations"), kXmlFilter, this);
    if (path.isEmpty())
        return false;
    // A file that could not be written is reported, and the layers stay unsaved, so closing the
    // image still asks about them.
    if (anns->SaveAnnotationsFile(path) == 0) {
        ui::dialogService().message(tr("The annotations could not be written to '%1'.").arg(path), ui::MsgButtons::Ok,
                                    ui::MsgIcon::Critical);
        return false;
    }
    // Reached only after a successful write. Layers are numbered from 1, and an empty slot is
    // skipped.
    for (int32_t i = 1; i <= anns->Count(); ++i) {
        if (const com::Ptr<CAnnotation> layer = anns->Item(i).value)
            layer->setExported(1);
    }
    return true;
}

void AnnotationWindow::cmdImportFromFile_Click()
{
    if (!m_bAnnsValid)
        return;
    imagewindow::ImageWindow* active = activeImage();
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    if (!active || !anns)
        return;
    pindral::CPindric& control = *active->Pindric1;

    bool dontSaveTracks = frame_.options.DontSaveTracks;
    // Both conditions must hold before the user is bothered: the control sees changed XML and the
    // collection is marked dirty.
    if (control.NavAnnotationXMLChanged(dontSaveTracks) && anns->Dirty() != 0) {
        // Yes is the preset answer, so with AutoSaveAnnotations on the changes are saved without a
        // question. No goes on to the import without saving; Cancel ends the command before a file
        // is chosen.
        ui::MsgResult answer = ui::MsgResult::Yes;
        if (!frame_.options.AutoSaveAnnotations) {
            answer = ui::dialogService().message(
                tr("One or more annotation layers have been modified for '") + active->Caption() +
                    tr("'.  Do you want to save the changes?"),
                ui::MsgButtons::YesNoCancel, ui::MsgIcon::Question);
        }
        if (answer == ui::MsgResult::Cancel)
            return;
        if (answer == ui::MsgResult::Yes) {
            if (active->bCanSaveAnnotations) {
                QString xml = anns->XML();
                control.PutAnnotationXML(xml);
            } else {
                (void)DoExportToFile();
            }
        }
    }

    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Open;
    request.caption = tr("Open Local Annotations");
    request.filter = kXmlFilter;
    request.filterIndex = 1;
    // The open dialog shows the file name its previous use left.
    request.fileName = frame_.CommonDialogFileName;
    const QString path = ui::dialogService().fileDialog(request, this);
    if (path.isEmpty())
        return;
    frame_.CommonDialogFileName = path;
    // A file of exactly 268435456 bytes (256 * 1024 * 1024) is still read; one byte more is
    // refused.
    if (QFileInfo(path).size() > kMaxImportBytes) {
        ui::dialogService().message(tr("The file '%1' is too large to be read as annotations.").arg(path),
                                    ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }

    {
        ui::WaitCursor wait(true, Qt::BusyCursor);
        if (anns->LoadAnnotationsFile(path) == 0)
            return;
        // The ids are gathered afresh at each call, because renumbering changes them between calls
        // and a list taken once would miss numbers just handed out. A failed lookup yields 0.
        auto nextId = [&]() -> int32_t {
            QList<int32_t> ids;
            for (int32_t i = 1; i <= anns->Count(); ++i) {
                if (const com::Ptr<CAnnotation> layer = anns->Item(i).value)
                    ids.push_back(layer->AnnotationId());
            }
            const com::Result<int32_t> id = shell::NextAnnotationId(control.GetNextAnnotationId(), ids);
            return id.succeeded() ? id.value : 0;
        };
        RenumberImportedAnnotations(*anns, !control.QuenmarName().isEmpty(), nextId);
        // The imported layers are not stored with the image yet, so the collection is marked as
        // changed.
        anns->setDirty(1);
        // The image window's selection handlers are called directly, the layer first and then its
        // region, so that it follows the selection that came with the file. A layer without a
        // selected region is announced alone.
        if (const com::Ptr<CAnnotation> selected = anns->SelectedAnnotation()) {
            const com::Ptr<annotations::CRegion> region =
                selected->Regions() ? selected->Regions()->SelectedRegion() : nullptr;
            com::DispatchPtr regionArg = region;
            com::DispatchPtr layerArg = selected;
            active->Pindric1_NewAnnotationSelected(regionArg, layerArg);
            if (region)
                active->Pindric1_NewRegionSelected(regionArg);
        }
    }
    // The tree and grids are refilled last, when ids and selection are final and the wait cursor
    // is gone.
    UpdateAnnotationWindow();
}

void AnnotationWindow::exportGrid(bool regions, bool spreadsheet)
{
    if (!m_bAnnsValid)
        return;
    const QString title =
        spreadsheet ? tr("Save Local Annotations To Excel Spreadsheet") : tr("Save Local Annotations");
    const QString filter =
        spreadsheet ? QStringLiteral("Excel Spreadsheet (*.xls)") : QStringLiteral("Text Files (*.txt)");
    const QString path = askSavePath(frame_, title, filter, this);
    if (path.isEmpty())
        return;
    // The cast gives both branches the common base type, without which the conditional would not
    // compile for two unrelated model classes.
    const QAbstractItemModel& model =
        regions ? static_cast<const QAbstractItemModel&>(*regionModel_) : *attributeModel_;
    // A grid that cannot be written ends silently, as the grid's own export does.
    if (spreadsheet)
        WriteGridSpreadsheet(model, path);
    else
        WriteGridText(model, path);
}

} // namespace annotationwindows
