// Server jobs and the image-server session of an image window: the status of a job that runs on
// the image server, and the login asked for again when the server has dropped the session.
#include "imagewindow/ImageWindow.h"

#include <QAction>

#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "shell/LoginDialog.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellState.h"
#include "viewport/annotations/Annotations.h"

namespace imagewindow {

namespace {

constexpr short kJobDone = 2;
constexpr short kJobCancelled = 3;
constexpr short kJobFailed = -1;

const QString kSessionLost = QStringLiteral(
    "Your session has been disconnected.\r\nPlease enter your User name and Password and press OK,\r\n"
    "or press Cancel to close the image");

} // namespace

// Runs on each status report the control makes about a server job. A finished job updates the
// annotation layers, a cancelled or failed one tells the user, and other statuses go straight to
// the progress part at the end.
void ImageWindow::Pindric1_AlgorithmStatus(const QString& macro, int /*inputLayer*/, short status, short progress,
                                           int outputLayer)
{
    mainframe::MainState& state = frame_.state;
    Neighbours& n = frame_.neighbours;
    const com::Ptr<::annotations::CAnnotations> layers = Pindric1->annotations();
    if (status == kJobDone && layers) {
        mAnalysisRunning = false;
        frame_.SetRemoteAnalysisState();
        bool dontSaveTracks = frame_.options.DontSaveTracks;
        auto save = [this, &state, &dontSaveTracks] {
            state.gSavingAnnotations = true;
            const com::Result<bool> saved = Pindric1->PutNavAnnotationXML(dontSaveTracks);
            // A save refused for want of a login leaves the flag set for the login to report.
            if (saved.succeeded() && saved.value)
                state.gSavingAnnotations = false;
        };
        // Unsaved changes are stored before GetAnnotationXML runs, and only when
        // NavAnnotationXMLChanged agrees that there is something to store. The dirty flag alone
        // does not cause a save here.
        if (layers->Dirty() != 0 && Pindric1->NavAnnotationXMLChanged(dontSaveTracks))
            save();
        Pindric1->GetAnnotationXML();

        com::Ptr<::annotations::CAnnotation> result;
        // The count is taken after GetAnnotationXML, so a layer that call brings in is included.
        // Items are numbered from 1.
        const int32_t count = layers->Count();
        for (int32_t i = 1; i <= count; ++i) {
            const auto layer = layers->Item(i);
            if (layer.failed() || !layer.value)
                continue;
            // An outputLayer of 0 means the last layer: with 3 layers that is Item(3). Any other
            // number is compared with the annotation ids, and without a match result stays null
            // and the naming step is skipped.
            if (outputLayer == 0 ? i == count : layer.value->AnnotationId() == outputLayer) {
                result = layer.value;
                break;
            }
        }
        if (result) {
            result->setMacroName(macro);
            if (result->Name().isEmpty())
                result->setName(macro + QStringLiteral(" output"));
            // The colour follows the number of layers and repeats after five: with 7 layers, (7 -
            // 1) % 5 picks entry 1. A result was found, so count is at least 1 and the index
            // cannot be negative.
            result->setLineColor(frame_.options.AnnotationLineColor[size_t((count - 1) % 5)]);
            result->Select();
            save();
        }
        layers->setDirty(0);
        n.annotations->UpdateAnnotationWindow();
        if (n.summary->isVisible())
            n.summary->UpdateForm();
        frame_.OpenOverlay(this);
        // Only the conference leader sends layers, and only for an image that has a conference
        // index; -1 means it has none.
        if (state.gConferenceLeader && QmrImageIndex != -1)
            n.conference->SendUpdateAnnotations(QmrImageIndex, layers->XML());
        n.analysis->clearResultAnnotation();
    } else if (status == kJobCancelled) {
        frame_.dialogs().message(QStringLiteral("Analysis job canceled"));
        frame_.SetRemoteAnalysisState();
        // The negative value skips the film-strip and summary progress below, while an open remote
        // analysis window still receives -1.
        progress = -1;
        if (n.summary->isVisible())
            n.summary->JobCanceled();
    } else if (status == kJobFailed) {
        frame_.dialogs().message(QStringLiteral("Algorithm error - macro = ") + macro + QStringLiteral(" - status = ") +
                                 QString::number(status));
        frame_.SetRemoteAnalysisState();
    }

    if (progress >= 0) {
        if (fsi)
            fsi->SetProgress(progress);
        if (n.summary->isVisible()) {
            n.summary->SetProgress(progress);
            n.summary->SetFocus();
        }
    }
    QAction* analysisItem = frame_.menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
    if (analysisItem && analysisItem->isChecked() && n.analysis->isLoaded() && n.analysis->isVisible() &&
        n.analysis->IsRemote())
        n.analysis->RemoteAlgorithmProgress(progress);
}

void ImageWindow::Pindric1_Authenticate()
{
    shell::ShellState& shellState = frame_.shellState();
    // Two windows that lose their session at once ask once.
    if (shellState.LoginShowing)
        return;
    // The dialog leaves the new credentials in the shell state. They are copied both to the
    // control and to this window.
    if (shell::ShowLoginDialog(shellState, frame_.dialogs(), &frame_, kSessionLost)) {
        // The control goes on with these before the event returns.
        Pindric1->setUserid(shellState.SessionUserId);
        Pindric1->setPassword(shellState.SessionPassword);
        UserID = shellState.SessionUserId;
        PassWord = shellState.SessionPassword;
        // The flag is still set when save() in Pindric1_AlgorithmStatus did not succeed. It is
        // cleared after the message, so the next login does not repeat it.
        if (frame_.state.gSavingAnnotations) {
            frame_.dialogs().message(QStringLiteral("If you were attempting to save annotations\r\nPlease try saving them again"));
            frame_.state.gSavingAnnotations = false;
        }
        tmrDbcall.start();
        return;
    }
    // Cancelled: the changes go with the image, so no close question comes.
    if (const com::Ptr<::annotations::CAnnotations> layers = Pindric1->annotations())
        layers->setDirty(0);
    // The control is still inside its own event here. Queuing the unload lets that call return
    // before the window is taken down.
    QMetaObject::invokeMethod(this, [this] { UnloadWindow(); }, Qt::QueuedConnection);
}

} // namespace imagewindow
