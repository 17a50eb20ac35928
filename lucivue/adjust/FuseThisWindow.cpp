/*
 * Lists the open images that can be fused, remote and local ones separately, and makes a fused
 * image from the ticked ones. InitOK collects the images and picks a list, and has to run before
 * the dialog is used. Rows on screen are numbered within the current list while images_ mixes both
 * kinds, so the way from a row to its image goes through imageOfRow. Local images end in a file
 * holding the image list; remote ones are fused by a server request, followed by a small open set
 * in the temporary folder. bOpenKzq and sKZQpath hold the outcome.
 */
#include "adjust/FuseThisWindow.h"

#include <algorithm>
#include <sstream>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include "adjust/WindowPlacement.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellUtils.h"
#include "shell/WindowsHelpers.h"

namespace adjust {

namespace {

const QString kSection = QStringLiteral("FuseThis");

// Printed without indentation, line breaks or an XML declaration, so the result can be stored as
// one line or parsed again and placed inside another request.
QString serialised(const pugi::xml_node& node)
{
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(out.str());
}

// pugixml copies the text into the document and escapes it on output, so callers pass it plain and
// the temporary UTF-8 buffer need not outlive the call.
void addText(pugi::xml_node parent, const char* name, const QString& text)
{
    parent.append_child(name).text().set(text.toUtf8().constData());
}

} // namespace

FuseThisWindow::FuseThisWindow(mainframe::MainFrame& frame) : ToolDialog(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("frmFuseThis"));
    setWindowTitle(tr("Fuse Image Selection"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildForm();
}

FuseThisWindow::~FuseThisWindow() = default;

void FuseThisWindow::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    // The dialog follows its layout's size hint, so it shrinks and grows as rows and boxes are
    // hidden and shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout;
    lblSelect = new QLabel(tr("Select Images to Fuse "), this);
    lblSlideId = new QLabel(tr("Fused Image Slide Id"), this);
    grid->addWidget(lblSelect, 0, 0);
    grid->addWidget(lblSlideId, 0, 1);
    // The rows are created once and later just shown, hidden and relabelled. The radio buttons
    // share one parent, so Qt unchecks the others when one is checked.
    for (int row = 0; row < kMaxImages; ++row) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("chkImage_%1").arg(row));
        auto* option = new QRadioButton(tr("Slide ID "), this);
        option->setObjectName(QStringLiteral("optSlideId_%1").arg(row));
        chkImage[size_t(row)] = box;
        optSlideId[size_t(row)] = option;
        grid->addWidget(box, row + 1, 0);
        grid->addWidget(option, row + 1, 1);
        // clicked, unlike toggled, is not emitted by setChecked, so ticks set from code do not run
        // the selection rules.
        connect(box, &QCheckBox::clicked, this, [this, row] { imageClicked(row); });
        connect(option, &QRadioButton::clicked, this, [this, row] { slideRow_ = row; });
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    cmdFuseThis = new QPushButton(tr("Fuse Selected Images"), this);
    cmdFuseThis->setObjectName(QStringLiteral("cmdFuseThis"));
    cmdFuseThis->setAutoDefault(false);
    cmdLocalOrRemote = new QPushButton(tr("List Remote Images"), this);
    cmdLocalOrRemote->setObjectName(QStringLiteral("cmdLocalOrRemote"));
    cmdLocalOrRemote->setToolTip(tr("List open local/remote images."));
    cmdLocalOrRemote->setAutoDefault(false);
    buttons->addWidget(cmdFuseThis);
    buttons->addWidget(cmdLocalOrRemote);
    layout->addLayout(buttons);
    lblFileName = new QLabel(tr("Enter a filename for the fused image:"), this);
    txtRemoteFileName = new QLineEdit(this);
    txtRemoteFileName->setObjectName(QStringLiteral("txtRemoteFileName"));
    lblDesc = new QLabel(tr("Enter description information:"), this);
    txtRemoteDesc = new QPlainTextEdit(this);
    txtRemoteDesc->setObjectName(QStringLiteral("txtRemoteDesc"));
    txtRemoteDesc->setFixedHeight(60);
    for (QWidget* w : std::initializer_list<QWidget*>{lblFileName, txtRemoteFileName, lblDesc, txtRemoteDesc})
        layout->addWidget(w);
    // An empty item of no height whose width ArrangeControls sets, so that the fixed-size layout
    // is at least as wide as the title needs.
    titleStrut_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout->addItem(titleStrut_);
    txtRemoteFileName->installEventFilter(this);
    txtRemoteDesc->installEventFilter(this);
    connect(cmdFuseThis, &QPushButton::clicked, this, [this] { fuseClicked(); });
    connect(cmdLocalOrRemote, &QPushButton::clicked, this, [this] {
        remoteList_ = !remoteList_;
        ShowList();
    });
}

// The boxes check their text when they lose the focus, as a validation on leaving would.
bool FuseThisWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtRemoteFileName)
            validateFileName();
        else if (watched == txtRemoteDesc)
            validateDescription();
    }
    return ToolDialog::eventFilter(watched, event);
}

// No button is the default: Enter presses the button that has the focus and nothing elsewhere.
void FuseThisWindow::keyPressEvent(QKeyEvent* event)
{
    // The Enter key of the number pad carries KeypadModifier, which is masked out so that both
    // keys act alike. With Ctrl, Shift or Alt held the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        return;
    }
    ToolDialog::keyPressEvent(event);
}

void FuseThisWindow::warn(const QString& text)
{
    frame_.dialogs().message(text, ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
}

void FuseThisWindow::PlaceWindow(bool load)
{
    if (!load) {
        SavePosition(frame_, *this, kSection, QStringLiteral("WindowLeft"), QStringLiteral("WindowTop"));
        return;
    }
    // The size is settled first because the fallback place is worked out from width().
    adjustSize();
    const QRect main = frame_.frameGeometry();
    // 100 twips below the frame's top.
    RestorePosition(frame_, *this, kSection, QStringLiteral("WindowLeft"), QStringLiteral("WindowTop"),
                    QPoint(main.x() + main.width() - width() - 100, main.y() + 7));
}

// Every way the window closes (made, cancelled, failed, closed by the user) keeps its place.
void FuseThisWindow::done(int result)
{
    PlaceWindow(false);
    QDialog::done(result);
}

bool FuseThisWindow::InitOK()
{
    // Cleared before anything can fail, so the result of an earlier run is not taken for this
    // one's.
    bOpenKzq = false;
    ready_ = false;
    PlaceWindow(true);
    raise();
    slideRow_ = 0;
    ClearImageData();
    CollectImages();
    // One remote and one local image make two but are still refused: a fused image takes its
    // members from a single list.
    if (remoteCount_ < 2 && localCount_ < 2) {
        warn(QStringLiteral("There must be at least two images, both remote or both local, to fuse.\r\n"
                            "Remote images must be located in the base folder.\r\n"
                            "Already fused images cannot be included."));
        return false;
    }
    // The remote list comes first when both qualify. Having passed the test above, a false value
    // here means at least two local images.
    remoteList_ = remoteCount_ >= 2;
    ShowList();
    ready_ = true;
    return true;
}

void FuseThisWindow::ClearImageData()
{
    images_.fill(Image{});
    controls_.fill(nullptr);
}

// Fills images_ with the open images that qualify, counts both kinds, asks the server for the
// parent data of remote images and finally decides whether the slide choice is needed. It expects
// ClearImageData to have run, since it does not reset entries itself.
void FuseThisWindow::CollectImages()
{
    imageCount_ = 0;
    localCount_ = 0;
    remoteCount_ = 0;
    singleParent_ = false;
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        // The image and control arrays and the rows on the form are all sized by kMaxImages, so
        // further open images are left out.
        if (imageCount_ >= kMaxImages)
            break;
        if (!window || !window->Pindric1)
            continue;
        pindral::CPindric& control = *window->Pindric1;
        const QString path = control.ImagePath();
        // A non-empty QuenmarName is what marks an image as remote. Such an image must also report
        // a version above 10000 to be listed.
        const bool remote = !control.QuenmarName().isEmpty();
        if (shell::GetFileName(path).startsWith(QLatin1Char('@')) || control.IsFused() ||
            (remote && control.QuenmarVersion() <= 10000))
            continue;
        Image& image = images_[size_t(imageCount_)];
        controls_[size_t(imageCount_)] = &control;
        image.path = path;
        image.remote = remote;
        if (remote) {
            ++remoteCount_;
            image.location = window->Tag;
            // For a location "base/@57", at is 4, the stored id becomes "@57" and the request uses
            // "57". A last part starting with "@@" gets no id and no request.
            const int at = image.location.lastIndexOf(QLatin1String("/@"));
            if (at >= 0 && image.location.mid(at, 3) != QLatin1String("/@@")) {
                image.id = image.location.mid(at + 1);
                const QString imageId = image.location.mid(at + 2);
                // One retry: the data server may not answer the first request of a session.
                for (int attempt = 0; attempt < 2; ++attempt) {
                    // The id comes from the location text: it enters the request escaped.
                    QString input = QStringLiteral("<ImageId>") + shell::XmlEscape(imageId) + QStringLiteral("</ImageId>");
                    // imageCount_ is raised at the end of the loop body, so here it is still the
                    // index of the image being filled.
                    if (ParseImageData(control.DoDBCall(QStringLiteral("GetImageData2"), input), imageCount_))
                        break;
                }
            }
        } else {
            ++localCount_;
        }
        ++imageCount_;
    }
    // Switching makes sense only when both lists have the two images a fusion needs.
    cmdLocalOrRemote->setVisible(remoteCount_ > 1 && localCount_ > 1);
    // Remote images with parents 12 and 12 leave this true and the slide id column stays hidden;
    // with 12 and 15 it becomes false and the user picks which image's parent the fused image
    // gets.
    singleParent_ = true;
    int64_t reference = 0;
    for (int i = 0; i < imageCount_; ++i) {
        if (!images_[size_t(i)].remote)
            continue;
        const int64_t parent = images_[size_t(i)].parentId.trimmed().toLongLong();
        if (reference == 0)
            reference = parent;
        if (parent != reference)
            singleParent_ = false;
    }
}

// Returns false when the reply is empty or not XML, which makes the caller try once more. The
// fields are set to "0" first, so a failed request still leaves values to send. A well-formed
// reply counts as an answer even without an Image element, and with several of them the last one
// wins.
bool FuseThisWindow::ParseImageData(const QString& reply, int index)
{
    Image& image = images_[size_t(index)];
    image.parentTable = image.parentId = image.dataGroupId = QStringLiteral("0");
    if (reply.isEmpty())
        return false;
    pugi::xml_document document;
    const QByteArray bytes = reply.toUtf8();
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())) || !document.document_element())
        return false;
    for (const pugi::xpath_node& node : document.select_nodes("//Image")) {
        const pugi::xml_node element = node.node();
        image.parentTable = QString::fromUtf8(element.child("ParentTable").child_value());
        image.parentId = QString::fromUtf8(element.child("ParentId").child_value());
        image.dataGroupId = QString::fromUtf8(element.child("DataGroupId").child_value());
    }
    return true;
}

void FuseThisWindow::HideRows()
{
    for (int row = 0; row < kMaxImages; ++row) {
        chkImage[size_t(row)]->hide();
        optSlideId[size_t(row)]->hide();
    }
}

// Finds the row-th image of the current kind. With images_ holding local, remote, local, remote
// and the remote list shown, row 0 gives index 1 and row 1 gives index 3. A row past the end gives
// -1, which callers must check before indexing.
int FuseThisWindow::imageOfRow(int row) const
{
    int shown = 0;
    for (int i = 0; i < imageCount_; ++i) {
        if (images_[size_t(i)].remote != remoteList_)
            continue;
        if (shown++ == row)
            return i;
    }
    return -1;
}

int FuseThisWindow::rowsInList() const
{
    return remoteList_ ? remoteCount_ : localCount_;
}

void FuseThisWindow::ShowList()
{
    // InitOK calls this while not ready and the list button while ready, so the previous state is
    // put back instead of simply setting true.
    const bool wasReady = ready_;
    ready_ = false;
    HideRows();
    for (int row = 0; row < rowsInList(); ++row) {
        const int i = imageOfRow(row);
        if (i < 0)
            break;
        const Image& image = images_[size_t(i)];
        QCheckBox* box = chkImage[size_t(row)];
        // Each listing starts with all its images ticked; a selection made before switching lists
        // is not kept.
        box->setChecked(true);
        box->setText(shell::GetFileName(image.path));
        box->show();
        if (remoteList_ && !singleParent_) {
            optSlideId[size_t(row)]->setText(image.parentTable + QStringLiteral(" #") + image.parentId);
            optSlideId[size_t(row)]->show();
        }
    }
    // The choice may come from a longer list: row 3 of five remote images does not exist among two
    // local ones, so it falls back to row 0.
    if (slideRow_ >= rowsInList())
        slideRow_ = 0;
    // Checked even when the column is hidden, because the request for a remote image takes its
    // parent data from slideRow_ in either case.
    optSlideId[size_t(slideRow_)]->setChecked(true);
    ArrangeControls();
    ready_ = wasReady;
}

void FuseThisWindow::ArrangeControls()
{
    // The button names the list it would switch to, the title the one now shown.
    cmdLocalOrRemote->setText(remoteList_ ? tr("List Local Images") : tr("List Remote Images"));
    setWindowTitle(remoteList_ ? tr("Remote Image List") : tr("Local Image List"));
    // The window fits its content, and its title is part of it.
    const QMargins margins = layout()->contentsMargins();
    // The strut lies inside the layout's margins, so they are taken off the width the caption
    // needs: 220 pixels with margins of 9 on both sides leave 202.
    titleStrut_->changeSize(std::max(0, shell::CaptionFitWidth(*this, windowTitle()) - margins.left() - margins.right()), 0,
                            QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Qt does not notice changeSize on a spacer by itself; without this the layout would keep
    // using the old width.
    layout()->invalidate();
    lblSlideId->setVisible(remoteList_ && !singleParent_);
    for (QWidget* w : std::initializer_list<QWidget*>{lblFileName, txtRemoteFileName, lblDesc, txtRemoteDesc})
        w->setVisible(remoteList_);
    adjustSize();
}

// Runs after Qt has already changed the tick. It keeps at least two images selected and, where a
// slide choice is offered, keeps that choice on a ticked row.
void FuseThisWindow::imageClicked(int row)
{
    if (!ready_)
        return;
    int ticked = 0;
    for (int r = 0; r < rowsInList(); ++r)
        ticked += chkImage[size_t(r)]->isChecked() ? 1 : 0;
    QCheckBox* box = chkImage[size_t(row)];
    // Unticking one of the last two is undone here, so the search for a new slide row below finds
    // a ticked one.
    if (ticked < 2) {
        warn(QStringLiteral("At least two images must be selected."));
        ready_ = false;
        box->setChecked(true);
        ready_ = true;
        return;
    }
    if (!remoteList_ || singleParent_)
        return;
    optSlideId[size_t(row)]->setVisible(box->isChecked());
    // Unticking the row that supplies the slide id hands the role to the first ticked row: with
    // rows 0 to 2 ticked and row 0 chosen, clearing row 0 selects row 1.
    if (row == slideRow_ && !box->isChecked()) {
        for (int r = 0; r < rowsInList(); ++r) {
            if (chkImage[size_t(r)]->isChecked()) {
                slideRow_ = r;
                optSlideId[size_t(r)]->setChecked(true);
                break;
            }
        }
    }
}

void FuseThisWindow::validateFileName()
{
    if (shell::IsValidFileName(txtRemoteFileName->text()))
        return;
    warn(QStringLiteral("A filename cannot contain any of the following characters:\r\n \\ / : * ? \" ' < > |"));
    txtRemoteFileName->clear();
}

void FuseThisWindow::validateDescription()
{
    const QString text = txtRemoteDesc->toPlainText();
    // The text is set again only when a quote was found, because setPlainText also resets the
    // cursor and the undo history.
    if (text.contains(QLatin1Char('"')))
        txtRemoteDesc->setPlainText(QString(text).remove(QLatin1Char('"')));
}

QString FuseThisWindow::AskFusedFileName()
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Save;
    request.caption = QStringLiteral("Make Fused Image");
    request.filter = QStringLiteral("Velmora Fused Images (*.kzq)");
    request.filters = {{QStringLiteral("Velmora Fused Images (*.kzq)"), {QStringLiteral("*.kzq")}}};
    return frame_.dialogs().fileDialog(request, this);
}

void FuseThisWindow::BuildImageList()
{
    imageList_.clear();
    // Bare file names when every open image lies in the folder of the new file, so the set
    // moves with its folder.
    // Without a file (a server's fused image) that holds when no local image is open: server
    // images are named by their bare names.
    bool sameFolder = true;
    const QString folder = shell::GetFolderOfPath(sKZQpath);
    // Unticked images and those of the other list are tested as well: one of them in another
    // folder is enough to make the ticked images be written with full paths.
    for (int i = 0; i < imageCount_; ++i) {
        const Image& image = images_[size_t(i)];
        if (sKZQpath.isEmpty() ? !image.remote
                               : shell::GetFolderOfPath(image.path).compare(folder, Qt::CaseInsensitive) != 0)
            sameFolder = false;
    }
    pugi::xml_document document;
    pugi::xml_node list = document.append_child("ImageList");
    for (int row = 0; row < rowsInList(); ++row) {
        const int i = imageOfRow(row);
        if (i < 0 || !chkImage[size_t(row)]->isChecked())
            continue;
        const Image& image = images_[size_t(i)];
        pugi::xml_node element = list.append_child("Image");
        // Local images are identified by path alone; remote ones also carry their id, such as
        // "@57".
        if (image.remote)
            addText(element, "ID", image.id);
        addText(element, "Path", sameFolder ? shell::GetFileName(image.path) : image.path);
    }
    imageList_ = serialised(list);
    if (imageList_.isEmpty())
        warn(QStringLiteral("File creation failure"));
}

// Puts together the MakeKZQ request in request_. The order matters: a missing name is refused
// before any list is built, and a false return leaves request_ empty.
bool FuseThisWindow::BuildMakeRequest()
{
    request_.clear();
    if (txtRemoteFileName->text().isEmpty()) {
        warn(QStringLiteral("Please enter a filename for the fused image."));
        return false;
    }
    // sKZQpath has to be empty at this point, as fuseClicked leaves it, so that BuildImageList
    // applies its rule for a server's fused image.
    BuildImageList();
    if (imageList_.isEmpty()) {
        warn(QStringLiteral("KZQ contents failure"));
        return false;
    }
    const int slide = imageOfRow(slideRow_);
    // imageOfRow may answer -1; the lower bound keeps the index inside images_.
    const Image& row = images_[size_t(std::max(slide, 0))];
    pugi::xml_document document;
    pugi::xml_node make = document.append_child("MakeKZQ");
    addText(make, "ImageName", txtRemoteFileName->text());
    addText(make, "ParentTable", row.parentTable);
    addText(make, "ParentId", row.parentId);
    addText(make, "DataGroupId", row.dataGroupId);
    addText(make, "Description", txtRemoteDesc->toPlainText());
    // The list is parsed again so it can be attached as elements. Added as text, its angle
    // brackets would be escaped.
    pugi::xml_document list;
    const QByteArray bytes = imageList_.toUtf8();
    if (!list.load_buffer(bytes.constData(), size_t(bytes.size())) || !list.document_element()) {
        warn(QStringLiteral("KZQ contents failure"));
        return false;
    }
    make.append_copy(list.document_element());
    request_ = serialised(make);
    return true;
}

// Returns the new image's id, or 0 for any failure, which fuseClicked treats as a reason to stop.
int32_t FuseThisWindow::CreateRemoteFusedImage()
{
    if (!BuildMakeRequest())
        return 0;
    QString reply;
    // One request is sent, through the first loaded window whose image name does not begin with
    // "@". If there is none, reply stays empty and is reported as an error below.
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        if (!window || !window->Pindric1 || shell::GetFileName(window->Pindric1->ImagePath()).startsWith(QLatin1Char('@')))
            continue;
        QString input = request_;
        reply = window->Pindric1->DoFuseCmd(QStringLiteral("MakeKZQ"), input);
        break;
    }
    pugi::xml_document document;
    const QByteArray bytes = reply.toUtf8();
    if (bytes.isEmpty() || !document.load_buffer(bytes.constData(), size_t(bytes.size())) || !document.document_element()) {
        warn(QStringLiteral("Error creating fused image"));
        return 0;
    }
    // XPath names are case-sensitive: the answer is looked up as MakeKzq although the request
    // element is MakeKZQ.
    const pugi::xpath_node made = document.select_node("//MakeKzq");
    if (!made)
        return 0;
    const QString status = QString::fromUtf8(made.node().child("Status").child_value());
    if (status != QLatin1String("PASS")) {
        warn(QStringLiteral("Error creating fused image:\r\n") + status);
        // A refusal by the server ends the dialog, whereas an unreadable reply leaves it open for
        // another try.
        close();
        return 0;
    }
    bool ok = false;
    const int32_t id = QString::fromUtf8(made.node().child("ImageId").child_value()).trimmed().toInt(&ok);
    return ok ? id : 0;
}

bool FuseThisWindow::WriteOpenSet(int32_t newId)
{
    const int slide = imageOfRow(slideRow_);
    if (slide < 0)
        return false;
    const Image& row = images_[size_t(slide)];
    QString url = row.location;
    // Gives the new image the location of the chosen one with the id exchanged: "base/@57" and new
    // id 93 become "base/@93".
    url.replace(QStringLiteral("/") + row.id, QStringLiteral("/@") + QString::number(newId));
    pugi::xml_document document;
    pugi::xml_node wmx = document.append_child("WMX");
    wmx.append_attribute("Version") = "1.0";
    wmx.append_child("CloseAllImages");
    addText(wmx.append_child("Image"), "URL", url);
    // The name is fixed, so a new open set replaces the previous one.
    const QString path = shell::GetTempFolder() + QStringLiteral("temp.wmx");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        warn(QStringLiteral("File creation failure"));
        return false;
    }
    std::ostringstream out;
    document.save(out, "  ");
    file.write(QByteArray::fromStdString(out.str()));
    // QSaveFile puts the file in place only on commit, which also reports earlier write errors. A
    // failure therefore leaves an existing file as it was.
    if (!file.commit()) {
        warn(QStringLiteral("File creation failure"));
        return false;
    }
    // From here on the path names the open set and not a fused image file.
    sKZQpath = path;
    return true;
}

bool FuseThisWindow::writeLocalFile()
{
    QSaveFile file(sKZQpath);
    if (!file.open(QIODevice::WriteOnly)) {
        warn(QStringLiteral("File creation failure"));
        return false;
    }
    file.write((imageList_ + QStringLiteral("\r\n")).toLocal8Bit());
    if (!file.commit()) {
        warn(QStringLiteral("File creation failure"));
        return false;
    }
    return true;
}

void FuseThisWindow::fuseClicked()
{
    bOpenKzq = false;
    sKZQpath.clear();
    if (remoteList_) {
        // Checked again because pressing the button need not take the focus from the box being
        // edited. A refused name is cleared, and BuildMakeRequest then stops on the empty name.
        validateFileName();
        validateDescription();
        const int32_t id = CreateRemoteFusedImage();
        // The dialog is not accepted, so the user can correct the input and try again unless
        // CreateRemoteFusedImage has closed it.
        if (id <= 0 || !WriteOpenSet(id))
            return;
        bOpenKzq = true;
        accept();
        return;
    }
    sKZQpath = AskFusedFileName();
    // An empty path means no file was chosen. Unlike most remote failures, this and a failed write
    // below close the dialog.
    if (sKZQpath.isEmpty()) {
        reject();
        return;
    }
    BuildImageList();
    if (imageList_.isEmpty() || !writeLocalFile()) {
        reject();
        return;
    }
    // Set before accept, so the outcome is complete when the dialog finishes.
    bOpenKzq = true;
    accept();
}

} // namespace adjust
