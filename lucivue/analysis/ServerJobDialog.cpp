// The server job dialog: macro list, run options and the choice between a server job, a local
// test and a new macro.
#include "analysis/ServerJobDialog.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTreeWidget>

#include <pugixml.hpp>

#include "analysis/AnalysisWindow.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"
#include "shell/WindowsHelpers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace analysis {

namespace {

// Settings section that the constructor reads and Form_Unload writes. The key names stand as
// literals in both places and must stay equal, or a saved value is not found again.
const QString kSection = QStringLiteral("RemoteAnalysis");
const QString kCaption = QStringLiteral("Algorithm Server Job");
// Design measures are in twips, 1440 to the inch. At 15 twips per pixel the dialog is 378 x 355
// pixels.
constexpr double kDesignWidth = 5670;
constexpr double kDesignHeight = 5325;
// Role of the tag "Id|Incremental" that AddMacro puts on a row's first column;
// UpdateIncrementalOption reads the part after the bar and ReadSelectedMacro the part before it.
constexpr int kTagRole = Qt::UserRole;

const QString kNoLayer = QStringLiteral(
    "There is currently no annotation layer selected. Select \"Entire Image\" if you wish to analyze the entire image");
const QString kNoRegions =
    QStringLiteral("There were no valid regions of analysis in this annotation layer.  Action cancelled.");

// Gives an empty pointer when there is no active window, no Pindric1, no layer collection or no
// selected layer, so one test of the result covers all four cases.
com::Ptr<::annotations::CAnnotation> selectedLayer(mainframe::MainFrame& frame)
{
    imagewindow::ImageWindow* active = frame.ActiveForm();
    if (!active || !active->Pindric1)
        return {};
    const com::Ptr<::annotations::CAnnotations> layers = active->Pindric1->annotations();
    return layers ? layers->SelectedAnnotation() : com::Ptr<::annotations::CAnnotation>();
}

bool hasExclusionRegion(const ::annotations::CAnnotation& layer)
{
    const com::Ptr<::annotations::CRegions> regions = layer.Regions();
    if (!regions)
        return false;
    // Regions count from 1. One that cannot be fetched is skipped and does not count as an
    // exclusion.
    for (int32_t i = 1; i <= regions->Count(); ++i) {
        const auto region = regions->Item(i);
        if (region.succeeded() && region.value && region.value->NegativeROA() != 0)
            return true;
    }
    return false;
}

struct Twips {
    double x, y;
};

// Measured on the screen the widget is on at the time of the call. The constructor and Form_Unload
// each ask anew, so a dialog moved to a screen of another density is saved with that screen's
// factor.
Twips twipsPerPixel(const QWidget* widget)
{
    const QScreen* screen = widget->screen();
    return {vb::TwipsPerPixelX(screen), vb::TwipsPerPixelY(screen)};
}

} // namespace

// The main frame is both the parent widget and the reference kept in frame_, which every later
// method relies on, so it must outlive the dialog.
ServerJobDialog::ServerJobDialog(mainframe::MainFrame& frame) : QDialog(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("frmRemoteAnalyze"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const Twips tpp = twipsPerPixel(this);
    auto px = [&](double twips) { return int(std::lround(twips / tpp.x)); };
    auto py = [&](double twips) { return int(std::lround(twips / tpp.y)); };
    // Each edge and extent is rounded to whole pixels by itself: at 15 twips per pixel a width of
    // 4935 becomes 329. Coordinates are relative to the widget's parent.
    auto place = [&](QWidget* w, double l, double t, double wd, double h) { w->setGeometry(px(l), py(t), px(wd), py(h)); };

    frameMacros = new QGroupBox(QStringLiteral("Select Algorithm Macro"), this);
    place(frameMacros, 240, 240, 5295, 3135);
    ListView1 = new QTreeWidget(frameMacros);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    place(ListView1, 120, 480, 4935, 2535);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({QStringLiteral("Macro Name")});
    ListView1->setColumnWidth(0, px(4935 - 100));
    // Both signals are needed. A mouse press can move the current row before the selection
    // follows, and UpdateIncrementalOption reads the selection, so the finished click runs it
    // again; currentItemChanged covers the keyboard and SetSelectedMacro.
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { UpdateIncrementalOption(); });
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] { UpdateIncrementalOption(); });

    chkOverlayImage = new QCheckBox(QStringLiteral("Generate Markup Image"), this);
    chkOverlayImage->setObjectName(QStringLiteral("chkOverlayImage"));
    chkOverlayImage->setToolTip(QStringLiteral("Check this box to generate a markup image"));
    place(chkOverlayImage, 360, 3480, 2200, 300);
    chkIncremental = new QCheckBox(QStringLiteral("Incremental Processing"), this);
    chkIncremental->setObjectName(QStringLiteral("chkIncremental"));
    chkIncremental->setToolTip(QStringLiteral("Check this box to perform incremental processing on the layer"));
    place(chkIncremental, 2640, 3480, 1300, 300);
    cmdAppStore = new QPushButton(this);
    cmdAppStore->setObjectName(QStringLiteral("cmdAppStore"));
    cmdAppStore->setToolTip(QString::fromLatin1(kAppStoreTip));
    cmdAppStore->setFlat(true);
    place(cmdAppStore, 4005, 3480, 1400, 375);
    SetAppStorePicture(*cmdAppStore);
    connect(cmdAppStore, &QPushButton::clicked, this, [this] { cmdAppStore_Click(); });

    frameRegion = new QGroupBox(QStringLiteral("Region of Analysis"), this);
    place(frameRegion, 240, 3960, 5295, 735);
    // The radio buttons are children of the dialog, not of the group box they appear in. Their
    // coordinates are therefore the dialog's, and resizeEvent has to move them itself. Sharing a
    // parent is also what makes them exclude each other.
    OptionSelectedAnn[0] = new QRadioButton(QStringLiteral("Selected Annotation"), this);
    OptionSelectedAnn[0]->setToolTip(QStringLiteral("Select this to perform analysis on the selected annotation"));
    place(OptionSelectedAnn[0], 360, 4200, 2500, 300);
    OptionSelectedAnn[1] = new QRadioButton(QStringLiteral("Entire Image"), this);
    OptionSelectedAnn[1]->setToolTip(QStringLiteral("Select this to perform analysis on the entire image"));
    place(OptionSelectedAnn[1], 3240, 4200, 2000, 300);
    // Index 0 is the selected annotation and 1 the entire image, the same numbers that the
    // ROAOption setting stores.
    for (int i = 0; i < 2; ++i) {
        OptionSelectedAnn[i]->setObjectName(QStringLiteral("OptionSelectedAnn_%1").arg(i));
        connect(OptionSelectedAnn[i], &QRadioButton::clicked, this, [this] { UpdateIncrementalOption(); });
    }

    auto button = [&](const char* name, const QString& text, const QString& tip, double left) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        // Enter presses the focused button; elsewhere it presses Analyze, the default.
        b->setAutoDefault(true);
        place(b, left, 4800, 1095, 375);
        return b;
    };
    EditMacro = button("EditMacro", QStringLiteral("Test"), QStringLiteral("Modify and test the selected macro locally"), 240);
    CreateMacro = button("CreateMacro", QStringLiteral("Create"), QStringLiteral("Create and test a new macro"), 1440);
    SubmitButton =
        button("SubmitButton", QStringLiteral("&Analyze"), QStringLiteral("Run the selected macro on the remote server"), 3240);
    SubmitButton->setDefault(true);
    CancelButton = button("CancelButton", QStringLiteral("Cancel"), QString(), 4440);
    connect(EditMacro, &QPushButton::clicked, this, [this] { EditMacro_Click(); });
    connect(CreateMacro, &QPushButton::clicked, this, [this] { CreateMacro_Click(); });
    connect(SubmitButton, &QPushButton::clicked, this, [this] { SubmitButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });

    // The check boxes take the width their captions need in the font they get here: the
    // incremental one stays just left of the store button, and the window grows by what the
    // row of the two captions and the button needs beyond the design.
    const int gap = px(120);
    chkOverlayImage->resize(chkOverlayImage->sizeHint().width(), chkOverlayImage->height());
    // Placed from the right: the store button's left edge, less the gap, less the width of the
    // caption.
    chkIncremental->setGeometry(cmdAppStore->x() - gap - chkIncremental->sizeHint().width(), chkIncremental->y(),
                                chkIncremental->sizeHint().width(), chkIncremental->height());
    // With a gap of 8, a markup box ending at pixel 173 and an incremental box starting at 99, the
    // overlap is 173 + 8 - 99 = 82. Widening the dialog by 82 moves the incremental box to 181,
    // which restores the gap.
    const int rowExtra = std::max(0, chkOverlayImage->geometry().right() + gap - chkIncremental->x());
    for (QRadioButton* option : OptionSelectedAnn)
        option->resize(std::max(option->width(), option->sizeHint().width()), option->height());

    // The design size, widened for the captions, is the smallest the dialog may become.
    previousSize_ = QSize(px(kDesignWidth), py(kDesignHeight));
    // The controls have been laid out for the design size, and previousSize_ says so. The first
    // resizeEvent then shifts them by whatever the real size adds, including rowExtra, so
    // previousSize_ must not be set to the widened size here.
    setMinimumSize(px(kDesignWidth) + rowExtra, py(kDesignHeight));
    resize(minimumSize());

    const shell::Settings& settings = frame_.settings();
    // A missing or empty setting takes the fallback. All four window values are stored in twips,
    // so they survive a change of screen density.
    auto read = [&](const QString& key, double fallback) {
        const QString text = settings.ReadSetting(kSection, key, QString());
        return text.isEmpty() ? fallback : vb::Val(text);
    };
    const QRect owner = frame_.frameGeometry();
    // By default the dialog sits 220 twips inside the main frame's right edge. For a frame at x =
    // 0 that is 1200 pixels wide, at 15 twips per pixel, this is 18000 - 5670 - 220 = 12110 twips,
    // or pixel 807.
    const double left = read(QStringLiteral("AnalysisWindowLeft"),
                             (owner.x() + owner.width()) * tpp.x - kDesignWidth - 220);
    const double top = read(QStringLiteral("AnalysisWindowTop"), owner.y() * tpp.y + 1250);
    const double width = read(QStringLiteral("AnalysisWindowWidth"), kDesignWidth);
    const double height = read(QStringLiteral("AnalysisWindowHeight"), kDesignHeight);
    // A saved size below the minimum is raised to it, since the captions may need more room now
    // than when the size was stored.
    resize(std::max(px(width), minimumWidth()), std::max(py(height), minimumHeight()));
    move(px(left), py(top));
    shell::FitFormToScreen(this);

    rememberedName_ = settings.ReadSetting(kSection, QStringLiteral("SelectedMacroName"), QString());
    // Until a choice is read, the chosen name is the remembered one: a close without a
    // selected row keeps it.
    macroName_ = rememberedName_;
    // Only a stored 1 chooses the entire image; any other number falls back to the selected
    // annotation.
    const int option = int(vb::Val(settings.ReadSetting(kSection, QStringLiteral("ROAOption"), QStringLiteral("0"))));
    OptionSelectedAnn[option == 1 ? 1 : 0]->setChecked(true);
}

ServerJobDialog::~ServerJobDialog() = default;

void ServerJobDialog::AddMacro(const pugi::xml_node& MacroNode)
{
    auto* row = new QTreeWidgetItem(ListView1, {QString::fromUtf8(MacroNode.attribute("Name").value())});
    const pugi::xml_attribute id = MacroNode.attribute("Id");
    const pugi::xml_attribute incremental = MacroNode.attribute("Incremental");
    // The tag is set only if both attributes exist: Id 12 with Incremental 1 gives "12|1". A row
    // without a tag can still be chosen by name, but its macroId_ stays empty and incremental
    // processing stays off.
    if (id && incremental)
        row->setData(0, kTagRole, QString::fromUtf8(id.value()) + u'|' + QString::fromUtf8(incremental.value()));
}

void ServerJobDialog::SetSelectedMacro(const QString& macroName)
{
    // The rows must have been added before this call; with an empty list the request is dropped,
    // not kept for later.
    if (ListView1->topLevelItemCount() == 0)
        return;
    // An empty argument stands for the name saved by the last dialog. If no row has exactly that
    // text, the first row is chosen, so a filled list ends up with a selection.
    const QString name = macroName.isEmpty() ? rememberedName_ : macroName;
    QTreeWidgetItem* chosen = ListView1->topLevelItem(0);
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        if (ListView1->topLevelItem(i)->text(0) == name) {
            chosen = ListView1->topLevelItem(i);
            break;
        }
    }
    // Making the row current also runs UpdateIncrementalOption through the signal connected in the
    // constructor.
    ListView1->setCurrentItem(chosen);
    chosen->setSelected(true);
}

void ServerJobDialog::SetOverlayImage(bool chk)
{
    chkOverlayImage->setChecked(chk);
}

bool ServerJobDialog::GetOverlayImage() const
{
    return chkOverlayImage->isChecked();
}

bool ServerJobDialog::GetIncremental() const
{
    return chkIncremental->isChecked();
}

bool ServerJobDialog::selectedAnnotationChosen() const
{
    return OptionSelectedAnn[0]->isChecked();
}

void ServerJobDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Cleared on every show, so after closing the flags tell only about this run.
    bOk = bEdit = bCreate = false;
    setWindowTitle(ServerName.isEmpty() ? kCaption : kCaption + QStringLiteral(" - Server: ") + ServerName);
    EditMacro->setEnabled(ListView1->topLevelItemCount() > 0);
    if (imagewindow::ImageWindow* active = frame_.ActiveForm()) {
        // Testing a macro needs both a macro in the list and an active window whose bCanSaveMacro
        // is set. Without an active window, the list alone decides.
        EditMacro->setEnabled(EditMacro->isEnabled() && active->bCanSaveMacro);
        CreateMacro->setEnabled(CreateMacro->isEnabled() && active->bCanSaveMacro);
    }
    UpdateIncrementalOption();
}

void ServerJobDialog::UpdateIncrementalOption()
{
    // Incremental processing needs three things: the analysis is not of the entire image, the
    // macro's tag allows it, and the selected layer has no exclusion region. The walk over the
    // regions comes last and is skipped once an earlier test has failed.
    bool enabled = !OptionSelectedAnn[1]->isChecked();
    if (enabled) {
        const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
        const QString tag = selected.isEmpty() ? QString() : selected.first()->data(0, kTagRole).toString();
        const qsizetype bar = tag.indexOf(u'|');
        // For "12|1" the bar is at 2 and the rest is "1", which enables the option. A missing tag
        // gives -1 and disables it, as does any text other than exactly "1".
        enabled = bar >= 0 && tag.mid(bar + 1) == QLatin1String("1");
    }
    if (enabled) {
        // Without a selected layer there is nothing to rule the option out, so it stays as the
        // macro decided.
        if (const com::Ptr<::annotations::CAnnotation> layer = selectedLayer(frame_))
            enabled = !hasExclusionRegion(*layer);
    }
    chkIncremental->setEnabled(enabled);
    // The check is removed along with the enabling because GetIncremental and SubmitButton_Click
    // read only the check state; a greyed but checked box would still ask for incremental
    // processing.
    if (!enabled)
        chkIncremental->setChecked(false);
}

void ServerJobDialog::ReadSelectedMacro()
{
    // Cleared first so that no name or id of an earlier choice survives. From here on the
    // remembered name is gone too if no row is selected.
    macroName_.clear();
    macroId_.clear();
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return;
    macroName_ = selected.first()->text(0);
    const QString tag = selected.first()->data(0, kTagRole).toString();
    // The id is the part before the first bar, "12" in "12|1".
    const qsizetype bar = tag.indexOf(u'|');
    if (bar >= 0)
        macroId_ = tag.left(bar);
}

void ServerJobDialog::SubmitButton_Click()
{
    ReadSelectedMacro();
    // Layer and regions matter only for the selected annotation; an analysis of the entire image
    // goes straight to the macro's name. Each early return leaves the dialog open, so the user can
    // choose again.
    if (OptionSelectedAnn[0]->isChecked()) {
        ui::DialogService& dialogs = frame_.dialogs();
        const com::Ptr<::annotations::CAnnotation> layer = selectedLayer(frame_);
        if (!layer) {
            dialogs.message(kNoLayer, ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
            return;
        }
        imagewindow::ImageWindow* active = frame_.ActiveForm();
        const com::Ptr<::annotations::CRegions> regions = layer->Regions();
        int counted = 0;
        // Runs from the last region to the first because the loop removes items. If the second of
        // three goes, the third moves to position 2, which has already been visited, and position
        // 1 is unaffected. A layer without a region collection starts at 0 and skips the loop.
        for (int32_t i = regions ? regions->Count() : 0; i >= 1; --i) {
            const auto item = regions->Item(i);
            if (item.failed() || !item.value)
                continue;
            const com::Ptr<::annotations::CRegion> region = item.value;
            // Regions of any other type are neither counted nor removed.
            if (region->Type() != 0 && region->Type() != 1)
                continue;
            ++counted;
            // A region without area cannot be analysed; it goes, and the window is told.
            if (region->Right() == region->Left() || region->Bottom() == region->Top()) {
                regions->Remove(i);
                // The window gets a copy of the index, so the loop's own counter is out of its
                // reach. It is told after the removal, when the collection no longer holds the
                // region.
                int32_t index = i;
                com::DispatchPtr none;
                if (active)
                    active->Pindric1_RegionDeleted2(index, none);
            }
        }
        if (counted == 0) {
            dialogs.message(kNoRegions, ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
            return;
        }
    }
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (!selected.isEmpty())
        macroName_ = selected.first()->text(0);
    // A job without a macro's name would send the layer to the server and run nothing there.
    if (macroName_.isEmpty()) {
        frame_.dialogs().message(QString::fromUtf16(kNoMacro), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    // Analyze, Test and Create all close with accept() and so with the same result code; bOk,
    // bEdit and bCreate tell the caller which one it was. The options are copied before the dialog
    // closes.
    bOk = true;
    bGenerateMarkup = chkOverlayImage->isChecked();
    bIncremental = chkIncremental->isChecked();
    accept();
}

void ServerJobDialog::EditMacro_Click()
{
    // The name and id are read for the caller, but neither the layer nor its regions are checked
    // on this path.
    ReadSelectedMacro();
    bEdit = true;
    accept();
}

void ServerJobDialog::CreateMacro_Click()
{
    ReadSelectedMacro();
    bCreate = true;
    accept();
}

void ServerJobDialog::CancelButton_Click()
{
    bOk = bEdit = bCreate = false;
    reject();
}

void ServerJobDialog::cmdAppStore_Click() { OpenAppStore(frame_); }

void ServerJobDialog::done(int result)
{
    // accept(), reject(), Escape and the title bar's close button all arrive here, so the settings
    // are saved however the dialog ends, including on Cancel. Saving comes before the base class
    // hides the window.
    Form_Unload();
    QDialog::done(result);
}

void ServerJobDialog::Form_Unload()
{
    // The settings are written once in the life of the dialog object; showing it again does not
    // reset this flag.
    if (unloaded_)
        return;
    unloaded_ = true;
    shell::Settings& settings = frame_.settings();
    const Twips tpp = twipsPerPixel(this);
    // The position is taken with the window frame and the size without it, because move() and
    // resize() in the constructor take them that way. Mixing the two would shift or grow the
    // window by the frame's thickness with every use.
    const QRect place = frameGeometry();
    auto twips = [](double pixels, double perPixel) { return QString::number(std::lround(pixels * perPixel)); };
    settings.WriteSetting(kSection, QStringLiteral("AnalysisWindowLeft"), twips(place.x(), tpp.x));
    settings.WriteSetting(kSection, QStringLiteral("AnalysisWindowTop"), twips(place.y(), tpp.y));
    settings.WriteSetting(kSection, QStringLiteral("AnalysisWindowWidth"), twips(width(), tpp.x));
    settings.WriteSetting(kSection, QStringLiteral("AnalysisWindowHeight"), twips(height(), tpp.y));
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    // A selected row overrides the name; without one, macroName_ is written as it stands.
    if (!selected.isEmpty())
        macroName_ = selected.first()->text(0);
    settings.WriteSetting(kSection, QStringLiteral("SelectedMacroName"), macroName_);
    // While the selected-annotation choice is disabled, the state of the buttons is not the user's
    // preference, so the stored one is left alone.
    if (OptionSelectedAnn[0]->isEnabled())
        settings.WriteSetting(kSection, QStringLiteral("ROAOption"),
                              OptionSelectedAnn[0]->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
}

void ServerJobDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QSize size = event->size();
    // The layout is kept by hand: each control is moved by the difference from the last size seen.
    // The steps are whole pixels, so they add up without drift as long as previousSize_ is updated
    // on every pass.
    const int dw = size.width() - previousSize_.width();
    const int dh = size.height() - previousSize_.height();
    previousSize_ = size;
    if (dw == 0 && dh == 0)
        return;
    auto shift = [](QWidget* w, int x, int y) { w->move(w->x() + x, w->y() + y); };
    // These controls follow the right edge, and those of the next loop the bottom edge. One named
    // in both follows the corner: growing from 378 x 355 to 478 x 405 moves SubmitButton by 100
    // and 50, but EditMacro only down by 50. A new control has to be added to the lists it belongs
    // to.
    for (QWidget* w : {static_cast<QWidget*>(SubmitButton), static_cast<QWidget*>(CancelButton),
                       static_cast<QWidget*>(OptionSelectedAnn[1]), static_cast<QWidget*>(chkIncremental),
                       static_cast<QWidget*>(cmdAppStore)})
        shift(w, dw, 0);
    for (QWidget* w : {static_cast<QWidget*>(SubmitButton), static_cast<QWidget*>(CancelButton),
                       static_cast<QWidget*>(EditMacro), static_cast<QWidget*>(CreateMacro),
                       static_cast<QWidget*>(chkOverlayImage), static_cast<QWidget*>(chkIncremental),
                       static_cast<QWidget*>(cmdAppStore), static_cast<QWidget*>(OptionSelectedAnn[0]),
                       static_cast<QWidget*>(OptionSelectedAnn[1]), static_cast<QWidget*>(frameRegion)})
        shift(w, 0, dh);
    // The macro group and its list take up the growth in both directions. The list is a child of
    // the group, so it needs a new size but no move; the region group only grows in width.
    frameMacros->resize(frameMacros->width() + dw, frameMacros->height() + dh);
    ListView1->resize(ListView1->width() + dw, ListView1->height() + dh);
    frameRegion->resize(frameRegion->width() + dw, frameRegion->height());
    // The column follows the list's width, so the macro names gain the added room.
    ListView1->setColumnWidth(0, ListView1->columnWidth(0) + dw);
}

} // namespace analysis
