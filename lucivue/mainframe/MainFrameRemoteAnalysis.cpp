// Server analysis commands: the image server's macro list, the server job dialog and what it
// chose (a server job, a local test of a server macro, a new macro), and the start of a job.
#include "mainframe/MainFrame.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <pugixml.hpp>

#include "analysis/MacroLayers.h"
#include "analysis/ServerJobDialog.h"
#include "imagewindow/ImageWindow.h"
#include "platform/Paths.h"
#include "platform/ui/DialogService.h"
#include "shell/LoginDialog.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/Settings.h"
#include "shell/ShellServices.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

namespace mainframe {

namespace {

using LayerPtr = com::Ptr<::annotations::CAnnotation>;

constexpr int32_t kMacroListVersion = 8000;  // servers before it keep no macros
// From this version on the list is asked for with the ListMacroNames call; older servers give it
// as plain text through MacroList().
constexpr int32_t kNamesFromServerVersion = 9000;
// Matched as the beginning of a reply, so any text after it does not matter.
const QString kLoginRefused = QStringLiteral("Error:Invalid userid/password");
const QString kNotAuthorized =
    QStringLiteral("You are not authorized to run analysis\r\n\r\nPlease enter an authorized Username/Password");
const QString kListFailed =
    QStringLiteral("An error occurred when communicating with the server, can not list macros");

// The image id of a path ".../@1234": the text after the last "/@" unless that begins "/@@"
// (an authentication token).
QString imageIdOf(const QString& imagePath)
{
    // For "slides/@1234" the last "/@" is at 6 and the text from 8 on, "1234", is the id. In
    // "slides/@1234/@@abc" the last "/@" begins the token, so the result is empty.
    const qsizetype at = imagePath.lastIndexOf(QLatin1String("/@"));
    if (at < 0 || imagePath.mid(at, 3) == QLatin1String("/@@"))
        return {};
    return imagePath.mid(at + 2);
}

// The macro list of a server before version 9000, one "id,name" line per macro, as the reply
// newer servers give. Fields are escaped: a name may hold any character.
QString macroListReply(const QString& list)
{
    QString reply = QStringLiteral("<ListMacroNamesResponse><MacroArray>");
    for (const QString& line : list.split(u'\n')) {
        // The line "12,Nuclei" becomes a Macro element with Id 12 and Name Nuclei. A missing field
        // reads as an empty string, so a line without a comma gets an empty name.
        const QStringList fields = line.split(u',');
        reply += QStringLiteral("<Macro Id=\"") + shell::XmlEscape(fields.value(0)) + QStringLiteral("\" Name=\"") +
                 shell::XmlEscape(fields.value(1)) + QStringLiteral("\"/>");
    }
    return reply + QStringLiteral("</MacroArray></ListMacroNamesResponse>");
}

// The server's macros (the reply of GetRemoteMacros) as the dialog's list. While the result
// layer of an incremental analysis is selected, only its macro is offered.
void addServerMacros(analysis::ServerJobDialog& dialog, const QString& macros, const LayerPtr& selected)
{
    // An empty or unreadable reply adds nothing, and the dialog then opens with an empty list.
    pugi::xml_document list;
    const std::string text = macros.toStdString();
    if (text.empty() || !list.load_buffer(text.data(), text.size()))
        return;
    // Macro elements are found at any depth, so the wrapping elements of the reply play no part.
    for (const pugi::xpath_node& found : list.select_nodes("//Macro")) {
        const pugi::xml_node macro = found.node();
        // Without a selected layer every macro goes in, named or not. With an ordinary layer all
        // named ones do, and with an incremental one only those whose name equals the layer's
        // macro name.
        if (selected) {
            // With a layer selected every entry is weighed by its name: one without a name
            // cannot be, and is left out.
            const pugi::xml_attribute name = macro.attribute("Name");
            if (!name)
                continue;
            if (selected->Incremental() != 0 && QString::fromUtf8(name.value()) != selected->MacroName())
                continue;
        }
        dialog.AddMacro(macro);
    }
}

// Turns a failed Item() call into a null pointer, so callers have a single test to make.
LayerPtr layerAt(const ::annotations::CAnnotations& layers, int32_t position)
{
    const auto layer = layers.Item(position);
    return layer.succeeded() ? layer.value : LayerPtr();
}

} // namespace

// Null except while ShowRemoteAnalysis has its dialog up.
analysis::ServerJobDialog* MainFrame::frmRemoteAnalyze() const
{
    return frmRemoteAnalyze_.data();
}

// Returns the list as XML in one form for old and new servers. Empty means no open image, an image
// without a server, a server too old for macros, a failed call or a login the user gave up; only
// the failed call shows a message here.
QString MainFrame::GetRemoteMacros(const QString& imagePath)
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return {};
    pindral::CPindric& control = *active->Pindric1;
    if (control.QuenmarName().isEmpty() || control.QuenmarVersion() < kMacroListVersion)
        return {};
    const QString imageId = imageIdOf(imagePath);
    // Only a refused login goes round again, after new credentials were entered; every other
    // outcome leaves the loop.
    for (;;) {
        QString reply;
        if (control.QuenmarVersion() < kNamesFromServerVersion) {
            // An empty list leaves the reply empty as well, so it ends in the same message as a
            // failed call.
            const QString list = control.MacroList();
            if (!list.isEmpty())
                return macroListReply(list);
        } else {
            // An image without an id sends an empty input, which asks for the list without naming
            // an image.
            QString input = imageId.isEmpty() ? QString()
                                              : QStringLiteral("<ImageId>") + shell::XmlEscape(imageId) +
                                                    QStringLiteral("</ImageId>");
            reply = control.DoDBCall(QStringLiteral("ListMacroNames"), input);
        }
        if (reply.isEmpty()) {
            dialogs().message(kListFailed, ui::MsgButtons::Ok, ui::MsgIcon::Critical);
            return {};
        }
        if (!reply.startsWith(kLoginRefused))
            return reply;
        shell::ShellState& shell = shellState();
        if (!shell::ShowLoginDialog(shell, dialogs(), this, kNotAuthorized))
            return {};
        // The login dialog leaves its entries in the session state. They must be copied to the
        // image control before the next round, or the call would go out with the refused ones
        // again.
        QString user = shell.SessionUserId;
        QString password = shell.SessionPassword;
        control.setUserid(user);
        control.setPassword(password);
    }
}

void MainFrame::ShowRemoteAnalysis()
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return;
    pindral::CPindric& control = *active->Pindric1;
    // An image that comes from no server is analyzed locally, so the command opens the algorithms
    // window instead.
    if (control.QuenmarName().isEmpty()) {
        mnuViewAlgorithmsWindow_Click();
        return;
    }
    if (QAction* item = menuItem(QStringLiteral("mnuViewAlgorithmsWindow")); item && !item->isEnabled())
        return;

    // This may itself put up a message or the login dialog, so it is done before the job dialog is
    // built. An empty list does not stop the dialog from opening.
    const QString macros = GetRemoteMacros(active->Tag);
    const com::Ptr<::annotations::CAnnotations> layers = control.annotations();
    const LayerPtr selected = layers ? layers->SelectedAnnotation() : LayerPtr();

    analysis::ServerJobDialog dialog(*this);
    frmRemoteAnalyze_ = &dialog;
    addServerMacros(dialog, macros, selected);
    dialog.ServerName = control.QuenmarName();
    dialog.SetSelectedMacro(active->mDefaultMacro);
    dialog.SetOverlayImage(options.GenerateMarkup);
    dialogs().execDialog(dialog);
    frmRemoteAnalyze_ = nullptr;

    // The window may have gone while the dialog was up.
    active = ActiveForm();
    if (!active || !active->Pindric1)
        return;
    bool dontSaveTracks = options.DontSaveTracks;

    // The dialog is closed by now but still exists on the stack, so its answers can be read. OK is
    // looked at first; edit and create count only without it.
    if (dialog.bOk) {
        const com::Ptr<::annotations::CAnnotations> now = active->Pindric1->annotations();
        // Annotation changes are stored on the server before the job starts. The dirty mark alone
        // is not enough: the XML must really differ, and the mark is cleared only after it was
        // sent.
        if (now && now->Dirty() != 0 && active->Pindric1->NavAnnotationXMLChanged(dontSaveTracks)) {
            active->Pindric1->PutNavAnnotationXML(dontSaveTracks);
            now->setDirty(0);
        }
        const LayerPtr layer = now ? now->SelectedAnnotation() : LayerPtr();
        // 0 stands for no layer: the user did not choose the selected annotation, or there is
        // none.
        int32_t annotationId = dialog.selectedAnnotationChosen() && layer ? layer->AnnotationId() : 0;
        const QString id = dialog.GetSelectedMacroId();
        // A macro without an id is passed on as -1.
        const int32_t macroId = id.isEmpty() ? -1 : id.toInt();
        if (active->fsi)
            active->fsi->SetProgress(0);
        // The annotation id goes by reference and may come back changed, which is why it is a
        // local variable here.
        RemoteAnalyze(annotationId, dialog.GetSelectedMacro(), macroId, dialog.bGenerateMarkup, dialog.bIncremental,
                      true);
        return;
    }

    if (dialog.bEdit)
        editServerMacro(*active, dialog.GetSelectedMacro(), dialog.GetSelectedMacroId());
    else if (dialog.bCreate)
        createServerMacro(*active);
}

// Gives the path of a new temporary file, or an empty string if none could be made. The path stays
// good only until the next call, because dropping the holder deletes its file.
QString MainFrame::newRemoteMacroFile()
{
    // A fresh private file each time; the one of the previous use goes with its holder.
    remoteMacroFile_.reset();
    QDir().mkpath(QString::fromStdString(platform::paths::tempDir().string()));
    auto file = std::make_unique<QTemporaryFile>(QString::fromStdString(platform::paths::tempDir().string()) +
                                                 QStringLiteral("/macroXXXXXX.xml"));
    if (!file->open())
        return {};
    // Closing releases the file for others to write and read, while the holder keeps its name and
    // still removes it in the end.
    file->close();
    remoteMacroFile_ = std::move(file);
    return remoteMacroFile_->fileName();
}

// Fetches the macro's XML, puts it in a temporary file and opens the analysis window on it.
// Nothing happens without both a name and an id, and the window is left alone until the file is
// written.
void MainFrame::editServerMacro(imagewindow::ImageWindow& active, const QString& name, const QString& id)
{
    if (name.isEmpty() || id.isEmpty())
        return;
    imagewindow::AnalysisWindowApi& window = *neighbours.analysis;
    QString input = QStringLiteral("<MacroId>") + shell::XmlEscape(id) + QStringLiteral("</MacroId>");
    const QString reply = active.Pindric1->DoDBCall(QStringLiteral("GetMacroInfo2"), input);
    if (reply.isEmpty()) {
        dialogs().message(QStringLiteral("An error occurred when communicating with the server, can not edit the macro"),
                          ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }
    pugi::xml_document document;
    const std::string bytes = reply.toStdString();
    const pugi::xml_node algorithms =
        document.load_buffer(bytes.data(), bytes.size()) ? document.select_node("//Algorithms").node() : pugi::xml_node();
    if (!algorithms) {
        dialogs().message(QStringLiteral("Invalid macro XML returned by the server - missing <Algorithms> node"),
                          ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }
    // The first "Algorithms" element alone is the macro the window reads.
    pugi::xml_document alone;
    alone.append_copy(algorithms);
    const QString path = newRemoteMacroFile();
    if (path.isEmpty() ||
        !alone.save_file(path.toStdString().c_str(), "", pugi::format_raw | pugi::format_no_declaration))
        return;
    // The window is closed first, so that it takes up the new server, file, name and id from a
    // fresh start.
    window.close();
    window.setRemoteServerName(active.Pindric1->QuenmarName());
    window.setRemoteXMLFile(path);
    window.setRemoteMacroName(name);
    window.setRemoteMacroId(id.toInt());
    SetAnalysisRoaOption();
    // The macro counts as loaded only if this flag says so; otherwise the window is closed again
    // rather than shown without it.
    if (!state.gAnalysisMacroLoaded) {
        window.close();
        return;
    }
    window.show();
}

void MainFrame::createServerMacro(imagewindow::ImageWindow& active)
{
    imagewindow::AnalysisWindowApi& window = *neighbours.analysis;
    const QString path = newRemoteMacroFile();
    if (path.isEmpty())
        return;
    // The new macro does not exist yet: the window starts without one.
    QFile::remove(path);
    // Only the name of the removed file is passed on; the holder keeps it for this macro until the
    // next use.
    window.setRemoteServerName(active.Pindric1->QuenmarName());
    window.setRemoteXMLFile(path);
    SetAnalysisRoaOption();
    window.showAlgorithmList();
    if (state.gAlgorithmListCancelled) {
        // Cancelling the algorithm list goes back to the job dialog. That call is nested in the
        // one that led here, and nothing after it touches the window passed in, which may be gone
        // by then.
        ShowRemoteAnalysis();
        return;
    }
    window.show();
}

// Starts the job for the active image and returns its id; a value below 1 means that it did not
// start. For an incremental run it first finds or makes the result layer, then stores the
// annotations so that the ids are the server's. The annotation id is both input and output: on
// return it holds the id that the job was given.
int32_t MainFrame::RemoteAnalyze(int32_t& annotationId, const QString& macroName, int32_t macroId, bool generateMarkup,
                                 bool incremental, bool preProcess)
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return 0;
    pindral::CPindric& control = *active->Pindric1;
    const com::Ptr<::annotations::CAnnotations> layers = control.annotations();
    bool dontSaveTracks = options.DontSaveTracks;
    int32_t outputLayer = 0;

    if (incremental && layers && layers->Count() > 0) {
        // A result layer stands for the layer it was computed from.
        const int position = FindLayer(annotationId);
        // If layer 7 was computed from layer 3, a run on 7 becomes a run on 3, so repeated runs
        // keep working on the same input instead of on their own output.
        if (const LayerPtr layer = position > 0 ? layerAt(*layers, position) : LayerPtr()) {
            if (layer->InputAnnotationId() != 0)
                annotationId = layer->InputAnnotationId();
        }
        // The id known to the summary for this name is used for the search; it can differ from the
        // id passed in, which is checked further down.
        const int32_t listedId = neighbours.summary->MacroIdByName(macroName);
        LayerPtr existing;
        int existingPosition = 0;
        // The search runs from the end, so of several matching layers the last one is taken.
        for (int32_t i = layers->Count(); i >= 1; --i) {
            const LayerPtr layer = layerAt(*layers, i);
            if (layer && layer->MacroId() == listedId && layer->InputAnnotationId() == annotationId) {
                existing = layer;
                existingPosition = i;
                break;
            }
        }
        if (existing) {
            outputLayer = existing->AnnotationId();
            existing->Select();
            // A result layer of another macro under the same name is not reused.
            if (existing->MacroId() != macroId && existing->MacroId() != -1) {
                // Say the summary gives 12 for the name while the caller passes 15: a layer with
                // macro 12 is removed here and a new one is made below. A layer whose macro id is
                // -1 is kept.
                layers->Remove(existingPosition);
                existing = nullptr;
                outputLayer = 0;
            }
        }
        if (!existing) {
            // If no layer can be made, the output layer stays 0 and the job is started without
            // one.
            if (const LayerPtr added = analysis::NewAnnotationLayer(*this, *active)) {
                added->setIncremental(1);
                added->setReadOnly(1);
                added->setType(QStringLiteral("3"));
                added->setMacroName(macroName);
                added->setName(macroName + QStringLiteral(" output"));
                added->setInputAnnotationId(annotationId);
                added->setMacroId(macroId);
                com::DispatchPtr object = added;
                // The window is told only after the properties are set, so its handler sees the
                // finished layer.
                active->Pindric1_AnnotationAdded(object);
                outputLayer = added->AnnotationId();
            }
        }
    }

    if (layers && layers->Dirty() != 0 && control.NavAnnotationXMLChanged(dontSaveTracks)) {
        // The selection is remembered by position, since the ids can change when the annotations
        // are read back.
        int32_t selectedPosition = 0;
        for (int32_t i = 1; i <= layers->Count(); ++i) {
            const LayerPtr layer = layerAt(*layers, i);
            if (layer && layer->Selected() != 0) {
                selectedPosition = i;
                break;
            }
        }
        control.PutNavAnnotationXML(dontSaveTracks);
        // Read back, so that new layers carry the ids the server gave them.
        control.GetAnnotationXML();
        // Fetched anew after the reading; the collection taken at the start is not used from here
        // on.
        if (const com::Ptr<::annotations::CAnnotations> reread = control.annotations()) {
            if (selectedPosition > 0 && reread->Count() >= selectedPosition) {
                if (const LayerPtr layer = layerAt(*reread, selectedPosition))
                    layer->Select();
            }
            // Cleared last, after the selection was restored, because what is held now came from
            // the server.
            reread->setDirty(0);
        }
    }

    if (const com::Ptr<::annotations::CAnnotations> now = control.annotations()) {
        if (const LayerPtr selected = now->SelectedAnnotation()) {
            // The ids are taken again from the selected layer, as those from before the exchange
            // may be out of date. With an output layer, the selected layer is that output and
            // names its own input. With neither an output nor an input id, 0 stays 0 even if a
            // layer is selected.
            if (outputLayer != 0) {
                annotationId = selected->InputAnnotationId();
                outputLayer = selected->AnnotationId();
            } else if (annotationId != 0) {
                annotationId = selected->AnnotationId();
            }
        }
    }

    // Stays 0 unless the call fills it in, so a call that sets nothing also counts as a failed
    // start.
    int32_t jobId = 0;
    control.RunAlgorithm3(macroName, annotationId, generateMarkup, jobId, outputLayer, preProcess);
    if (jobId < 1) {
        dialogs().message(QStringLiteral("Error: Could not start algorithm\r\n\r\n") + control.ErrorReason(),
                          ui::MsgButtons::OkCancel);
    } else {
        active->mAnalysisRunning = true;
    }
    return jobId;
}

// Passes true when no layer is selected, whatever the setting says, and otherwise when the stored
// option is anything but 0. A setting that was never written reads as 0, and blanks around the
// value are ignored.
void MainFrame::SetAnalysisRoaOption()
{
    imagewindow::ImageWindow* active = ActiveForm();
    const com::Ptr<::annotations::CAnnotations> layers =
        active && active->Pindric1 ? active->Pindric1->annotations() : com::Ptr<::annotations::CAnnotations>();
    const bool noLayer = !layers || !layers->SelectedAnnotation();
    const QString option = settings().ReadSetting(QStringLiteral("RemoteAnalysis"), QStringLiteral("ROAOption"),
                                                  QStringLiteral("0"));
    neighbours.analysis->chooseRoaImage(noLayer || option.trimmed() != QLatin1String("0"));
}

} // namespace mainframe
