// The standard toolbar `Toolbar1` and the clinical toolbar `ToolbarClinical`. Each button is a
// QAction of its own toolbar whose object name is the button's key, so the two toolbars keep
// separate pressed states; the tool buttons of each toolbar form one exclusive group. Clicks of
// both toolbars and of their drop-down menus go to one handling (MainFrameDispatch.cpp). The
// pictures of `itToolbar1` are drawn here.
#include "mainframe/MainFrame.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace mainframe {

namespace {

constexpr int kImageSize = 16;
const char* const kImageKeyProperty = "imageKey";

struct ButtonPlan {
    const char* key;
    const char* toolTip; // empty for a separator
    const char* imageKey;
    bool checkable;
};

// Toolbar1, left to right.
const ButtonPlan kStandardButtons[] = {
    {"OpenLocal", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Open Image"), "OpenLocal", false},
    {"CloseImage", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Close Image"), "CloseImage", false},
    {"Snapshot", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Snapshot"), "Snapshot", false},
    {"MailSnapshot", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Mail Snapshot"), "MailSnapshot", false},
    {"SaveView", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Save Image View(s)"), "SaveView", false},
    {"Adjust", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Image Adjustments"), "Adjust", false},
    {"Information", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Image Information"), "Information", false},
    {"Sep1", "", "", false},
    {"Back", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Go back to previous view"), "Back", false},
    {"Forward", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Go forward to next view"), "Forward", false},
    {"Manual Synchronize", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Manual Synchronize"), "Manual Synchronize",
     true},
    {"Smart Synchronize", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Smart Synchronize"), "Smart Synchronize",
     true},
    {"ShowAxes", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Show/Hide Scalebar/Axes/Grid"), "ShowScalebarL", true},
    {"ShowZoom", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Show/Hide Zoom Slider"), "ShowZoom", true},
    {"LabelImage", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Show/Hide Label Image"), "LabelImage", true},
    {"Thumbnail", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Show/Hide Thumbnail"), "Thumbnail", true},
    {"Magnifier", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Show/Hide Magnifier"), "Magnifier", true},
    {"FullScreen", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Toggle Full-Screen Mode"), "FullScreen", true},
    {"Sep2", "", "", false},
    {"Annotations", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Annotations Window"), "Annotations", true},
    {"LinkManager", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Annotation Link Manager"), "LinkManager", true},
    {"LinkPrev", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Previous Annotation Link"), "LinkPrev", false},
    {"LinkNext", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Next Annotation Link"), "LinkNext", false},
    {"Sep4", "", "", false},
    {"Pan", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Pan Navigation"), "Pan", true},
    {"Zoom", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Zoom Navigation"), "Zoom", true},
    {"ExtractRegion", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Extract Region"), "ExtractRegion", true},
    {"Pen", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Pen Tool - F2"), "Pen", true},
    {"NegativePen", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Negative Pen Tool - F3"), "NegativePen", true},
    {"Ruler", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Ruler Tool - F4"), "Ruler", true},
    {"Rectangle", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Rectangle Tool - F5"), "Rectangle", true},
    {"Ellipse", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Ellipse Tool - F6"), "Ellipse", true},
    {"Arrow", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Arrow Tool - F7"), "Arrow", true},
    {"Report", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Report Region Tool"), "Report", true},
    {"Sep3", "", "", false},
    {"ICM", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Image Color Management"), "ICMLit", true},
    {"IQ", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Image Quality Enhancement"), "IQ_white", true},
    {"Help", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Lucivue Help"), "Help", false},
};

// ToolbarClinical, left to right.
const ButtonPlan kClinicalButtons[] = {
    {"Manual Synchronize", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Manual Synchronize"), "Manual Synchronize",
     true},
    {"Smart Synchronize", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Smart Synchronize"), "Smart Synchronize",
     true},
    {"Sep2", "", "", false},
    {"Annotations", QT_TRANSLATE_NOOP("mainframe::MainFrame", "AnnotationsWIndow"), "Annotations", true},
    {"ExtractRegion", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Extract Region"), "ExtractRegion", true},
    {"Pan", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Pan Navigation"), "Pan", true},
    {"Pen", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Pen Tool - F2"), "Pen", true},
    {"Ruler", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Ruler Tool - F4"), "Ruler", true},
    {"Rectangle", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Rectangle Tool - F5"), "Rectangle", true},
    {"Arrow", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Arrow Tool - F7"), "Arrow", true},
    {"Report", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Report Region Tool"), "Report", true},
    {"Sep3", "", "", false},
    {"IQ", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Image Quality Enhancement"), "IQ_white", true},
    {"Help", QT_TRANSLATE_NOOP("mainframe::MainFrame", "Lucivue Help"), "Help", false},
};

// The mouse tools: one exclusive group per toolbar (the clinical toolbar has a subset).
const char* const kToolKeys[] = {"Pan", "Zoom", "ExtractRegion", "Pen", "NegativePen", "Ruler",
                                 "Rectangle", "Ellipse", "Arrow", "Report"};

// ---- Pictures ----

QPixmap blankImage()
{
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A picture of one or two letters on a coloured tile, for keys without a drawn shape.
QIcon letterImage(const QString& letters, const QColor& color)
{
    QPixmap pixmap = blankImage();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(150));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(0.5, 0.5, kImageSize - 1, kImageSize - 1), 3, 3);
    QFont font = p.font();
    font.setPixelSize(letters.size() > 1 ? 8 : 11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kImageSize, kImageSize), Qt::AlignCenter, letters);
    return QIcon(pixmap);
}

// A drawn shape in the standard 16-pixel frame.
template <typename Draw>
QIcon shapeImage(Draw draw)
{
    QPixmap pixmap = blankImage();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return QIcon(pixmap);
}

void drawPen(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 12), QPointF(13, 3));
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(2, 14), QPointF(4, 12));
}

QIcon makeImage(const QString& key)
{
    QStyle* style = QApplication::style();
    auto standard = [style](QStyle::StandardPixmap which) { return style ? style->standardIcon(which) : QIcon(); };

    if (key == QLatin1String("OpenLocal"))
        return standard(QStyle::SP_DialogOpenButton);
    if (key == QLatin1String("OpenRemote"))
        return standard(QStyle::SP_DriveNetIcon);
    if (key == QLatin1String("CloseImage"))
        return standard(QStyle::SP_DialogCloseButton);
    if (key == QLatin1String("SaveView"))
        return standard(QStyle::SP_DialogSaveButton);
    if (key == QLatin1String("Back"))
        return standard(QStyle::SP_ArrowBack);
    if (key == QLatin1String("Forward"))
        return standard(QStyle::SP_ArrowForward);
    if (key == QLatin1String("Information"))
        return standard(QStyle::SP_MessageBoxInformation);
    if (key == QLatin1String("FullScreen"))
        return standard(QStyle::SP_TitleBarMaxButton);
    if (key == QLatin1String("check"))
        return standard(QStyle::SP_DialogApplyButton);

    if (key == QLatin1String("Pan"))
        return shapeImage([](QPainter& p) {
            p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
            p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
            QPainterPath heads;
            heads.moveTo(8, 1);
            heads.lineTo(5.5, 4);
            heads.moveTo(8, 1);
            heads.lineTo(10.5, 4);
            heads.moveTo(8, 15);
            heads.lineTo(5.5, 12);
            heads.moveTo(8, 15);
            heads.lineTo(10.5, 12);
            heads.moveTo(1, 8);
            heads.lineTo(4, 5.5);
            heads.moveTo(1, 8);
            heads.lineTo(4, 10.5);
            heads.moveTo(15, 8);
            heads.lineTo(12, 5.5);
            heads.moveTo(15, 8);
            heads.lineTo(12, 10.5);
            p.drawPath(heads);
        });
    if (key == QLatin1String("Zoom") || key == QLatin1String("Magnifier"))
        return shapeImage([&key](QPainter& p) {
            p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
            p.setPen(QPen(QColor(30, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
            if (key == QLatin1String("Magnifier")) {
                p.setPen(QPen(QColor(30, 30, 30), 1));
                p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
                p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
            }
        });
    if (key == QLatin1String("Pen"))
        return shapeImage([](QPainter& p) { drawPen(p, QColor(0, 120, 0)); });
    if (key == QLatin1String("NegativePen") || key == QLatin1String("NegativePen1"))
        return shapeImage([](QPainter& p) {
            drawPen(p, QColor(190, 0, 0));
            p.setPen(QPen(QColor(190, 0, 0), 2));
            p.drawLine(QPointF(9, 13), QPointF(15, 13));
        });
    if (key == QLatin1String("Ruler") || key == QLatin1String("Ruler2"))
        return shapeImage([](QPainter& p) {
            p.setBrush(QColor(240, 210, 120));
            p.drawRect(QRectF(1.5, 5.5, 13, 5));
            p.setPen(QPen(Qt::black, 1));
            for (int x = 4; x <= 12; x += 2)
                p.drawLine(QPointF(x, 5.5), QPointF(x, x % 4 == 0 ? 8.5 : 7.5));
        });
    if (key == QLatin1String("Rectangle"))
        return shapeImage([](QPainter& p) { p.drawRect(QRectF(2.5, 3.5, 11, 9)); });
    if (key == QLatin1String("Ellipse"))
        return shapeImage([](QPainter& p) { p.drawEllipse(QRectF(1.5, 3.5, 13, 9)); });
    if (key == QLatin1String("Arrow"))
        return shapeImage([](QPainter& p) {
            p.drawLine(QPointF(2.5, 13.5), QPointF(13, 3));
            QPainterPath head;
            head.moveTo(14, 2);
            head.lineTo(8, 3.5);
            head.lineTo(12.5, 8);
            head.closeSubpath();
            p.setBrush(QColor(30, 30, 30));
            p.drawPath(head);
        });
    if (key == QLatin1String("ExtractRegion"))
        return shapeImage([](QPainter& p) {
            p.setPen(QPen(QColor(30, 30, 30), 1, Qt::DashLine));
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.fillRect(QRectF(5, 5, 6, 6), QColor(60, 110, 200));
        });
    if (key == QLatin1String("Report"))
        return shapeImage([](QPainter& p) {
            p.setBrush(Qt::white);
            p.drawRect(QRectF(2.5, 1.5, 11, 13));
            p.setPen(QPen(Qt::black, 1));
            for (int y = 5; y <= 11; y += 3)
                p.drawLine(QPointF(5, y), QPointF(11, y));
        });
    if (key == QLatin1String("Thumbnail"))
        return shapeImage([](QPainter& p) {
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.fillRect(QRectF(9, 9, 5, 5), QColor(60, 110, 200));
        });
    if (key == QLatin1String("Snapshot"))
        return shapeImage([](QPainter& p) {
            p.setBrush(QColor(90, 90, 90));
            p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(5.5, 6.5, 5, 5));
        });

    struct Letters {
        const char* key;
        const char* text;
        QRgb color;
    };
    const Letters letters[] = {
        {"Help", "?", 0x2060c0},
        {"Adjust", "Aj", 0x806020},
        {"Manual Synchronize", "MS", 0x2060a0},
        {"Smart Synchronize", "SS", 0x208060},
        {"Markup", "Mk", 0x806080},
        {"3dRevisit", "3D", 0x404080},
        {"Analyze", "An", 0x805020},
        {"Analyze2", "An", 0xa06020},
        {"LinkManager", "LM", 0x206080},
        {"LinkNext", "L>", 0x206080},
        {"LinkPrev", "<L", 0x206080},
        {"Annotations", "A", 0x008000},
        {"LabelImage", "Lb", 0x606060},
        {"MoveAll", "Mv", 0x606060},
        {"ICMLit", "C", 0xd08000},
        {"ICMDim", "C", 0x807060},
        {"ICMSlash", "/", 0x807060},
        {"IQ", "IQ", 0x3050a0},
        {"IQ_white", "IQ", 0x9090a0},
        {"ShowZoom", "Zs", 0x505050},
        {"ShowAxes", "Ax", 0x505050},
        {"ShowGrid", "#", 0x505050},
        {"MailSnapshot", "@", 0x505090},
        {"ShowScalebarL", "|-", 0x505050},
        {"ShowScalebarR", "-|", 0x505050},
    };
    for (const Letters& entry : letters) {
        if (key == QLatin1String(entry.key))
            return letterImage(QString::fromLatin1(entry.text), QColor(entry.color));
    }
    return letterImage(key.left(2), QColor(0x606060));
}

// Keeps a sharing banner against the right edge of its toolbar, 15 pixels inside it.
// While shown, the banner's room at the bar's right end is kept from the buttons, so that in a
// narrow frame it covers none of them: those that do not fit go, with the bar's extension button,
// to the left of it.
class BannerPlacer : public QObject {
public:
    explicit BannerPlacer(QLabel* banner) : QObject(banner), banner_(banner)
    {
        QWidget* bar = banner->parentWidget();
        if (bar->layout())
            margins_ = bar->layout()->contentsMargins();
        bar->installEventFilter(this);
        banner->installEventFilter(this);
        place();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == banner_->parentWidget() && (type == QEvent::Resize || type == QEvent::Show))
            place();
        else if (watched == banner_ && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move))
            keepRoom();
        return false;
    }

private:
    void place()
    {
        const QWidget* bar = banner_->parentWidget();
        banner_->move(bar->width() - banner_->width() - 15, (bar->height() - banner_->height()) / 2);
        banner_->raise();
        keepRoom();
    }

    void keepRoom()
    {
        QLayout* layout = banner_->parentWidget()->layout();
        if (!layout)
            return;
        constexpr int kGap = 4;
        QMargins wanted = margins_;
        if (!banner_->isHidden())
            wanted.setRight(std::max(margins_.right(), banner_->parentWidget()->width() - banner_->x() + kGap));
        if (layout->contentsMargins() != wanted)
            layout->setContentsMargins(wanted);
    }

    QLabel* banner_;
    QMargins margins_;
};

// A click on a sharing banner opens the sharing service's home page.
class BannerLink : public QObject {
public:
    explicit BannerLink(QLabel* banner) : QObject(banner) { banner->installEventFilter(this); }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(MainFrame::kSharingHomePage)));
        return true;
    }
};

// The picture of the sharing banners.
QPixmap bannerImage()
{
    QPixmap pixmap(48, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x1f5fa0));
    p.setBrush(QColor(0x2f7fd0));
    p.drawRoundedRect(QRectF(0.5, 0.5, 47, 17), 4, 4);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 48, 18), Qt::AlignCenter, QStringLiteral("Share"));
    return pixmap;
}

} // namespace

void MainFrame::CreateToolbars()
{
    // The image list `itToolbar1`: both toolbars take their pictures from it.
    static const char* const kImageKeys[] = {
        "FullScreen", "OpenLocal", "OpenRemote", "Snapshot", "Pan", "Adjust", "Information",
        "Zoom", "Manual Synchronize", "Smart Synchronize", "Help", "Magnifier", "Thumbnail", "check",
        "Pen", "Rectangle", "Ellipse", "Arrow", "Ruler2", "Ruler", "Markup", "Back", "Forward",
        "NegativePen1", "NegativePen", "3dRevisit", "CloseImage", "ExtractRegion", "Analyze", "Analyze2",
        "LinkManager", "LinkNext", "LinkPrev", "SaveView", "Annotations", "LabelImage", "MoveAll",
        "Report", "ICMLit", "ICMDim", "ICMSlash", "IQ", "IQ_white", "ShowZoom", "ShowAxes", "ShowGrid",
        "MailSnapshot", "ShowScalebarL", "ShowScalebarR"};
    for (const char* imageKey : kImageKeys)
        itToolbar1.insert(QString::fromLatin1(imageKey), makeImage(QString::fromLatin1(imageKey)));

    auto build = [this](ToolbarId id, const QString& name, const auto& plan) {
        auto* bar = new QToolBar(this);
        bar->setObjectName(name);
        bar->setWindowTitle(name);
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setIconSize(QSize(kImageSize, kImageSize));
        bar->toggleViewAction()->setVisible(false);
        addToolBar(Qt::TopToolBarArea, bar);
        if (id == ToolbarId::Standard)
            Toolbar1 = bar;
        else
            ToolbarClinical = bar;

        auto* tools = new QActionGroup(bar);
        tools->setObjectName(name + QStringLiteral("Tools"));
        tools->setExclusive(true);
        for (const ButtonPlan& button : plan) {
            const QString key = QString::fromLatin1(button.key);
            if (!*button.toolTip) {
                QAction* separator = bar->addSeparator();
                separator->setObjectName(key);
                continue;
            }
            QAction* action = addToolbarButton(id, key, tr(button.toolTip), QString::fromLatin1(button.imageKey),
                                               button.checkable);
            for (const char* tool : kToolKeys) {
                if (key == QLatin1String(tool))
                    tools->addAction(action);
            }
        }
        // The sharing banner: placed against the right edge by the frame's resize handling.
        auto* banner = new QLabel(bar);
        banner->setObjectName(id == ToolbarId::Standard ? QStringLiteral("pic2S") : QStringLiteral("pic2Sclinical"));
        banner->setPixmap(bannerImage());
        banner->setToolTip(tr("Start Sharing Today (it's FREE)"));
        banner->setCursor(Qt::PointingHandCursor);
        banner->adjustSize();
        new BannerPlacer(banner);
        new BannerLink(banner);
        if (id == ToolbarId::Standard)
            pic2S = banner;
        else
            pic2Sclinical = banner;
    };
    build(ToolbarId::Standard, QStringLiteral("Toolbar1"), kStandardButtons);
    build(ToolbarId::Clinical, QStringLiteral("ToolbarClinical"), kClinicalButtons);
    ToolbarClinical->hide(); // SetToolbarMode shows the toolbar of the current mode

    // At design time the Pan tool is the chosen one.
    setButtonPressed(QStringLiteral("Pan"), true);

    // The drop-down menus: ShowAxes (texts set by UpdateAxesButtonMenu) and IQ on both toolbars
    // (placeholder entries until the image-quality set names are loaded).
    auto attachMenu = [this](QToolBar* bar, QAction* button, const QStringList& entries) {
        if (!button)
            return;
        auto* menu = new QMenu(bar);
        menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
        // The entries may be replaced later; the menu reports whichever is chosen by position.
        const QString key = button->objectName();
        connect(menu, &QMenu::triggered, this, [this, menu, key](QAction* entry) {
            const int index = static_cast<int>(menu->actions().indexOf(entry));
            if (index >= 0)
                Toolbar1_ButtonMenuClick(key, index + 1);
        });
        for (int i = 0; i < entries.size(); ++i)
            menu->addAction(entries[i])->setObjectName(button->objectName() + QStringLiteral("_%1").arg(i + 1));
        button->setMenu(menu);
        if (auto* toolButton = qobject_cast<QToolButton*>(bar->widgetForAction(button)))
            toolButton->setPopupMode(QToolButton::MenuButtonPopup);
    };
    attachMenu(Toolbar1, toolbarButton(ToolbarId::Standard, QStringLiteral("ShowAxes")),
               {QStringLiteral("* Scalebar Left"), QStringLiteral("   Scalebar Right"), QStringLiteral("   Axis Only"),
                QStringLiteral("   Axis+Grid")});
    const QStringList iqPlaceholders{QStringLiteral("IQ 1"), QStringLiteral("IQ 2"), QStringLiteral("IQ 3"),
                                     QStringLiteral("IQ 4")};
    attachMenu(Toolbar1, toolbarButton(ToolbarId::Standard, QStringLiteral("IQ")), iqPlaceholders);
    attachMenu(ToolbarClinical, toolbarButton(ToolbarId::Clinical, QStringLiteral("IQ")), iqPlaceholders);
}

QAction* MainFrame::addToolbarButton(ToolbarId toolbar, const QString& key, const QString& toolTip,
                                     const QString& imageKey, bool checkable)
{
    QToolBar* bar = toolbar == ToolbarId::Standard ? Toolbar1 : ToolbarClinical;
    if (!bar)
        return nullptr;
    auto* action = new QAction(toolTip.isEmpty() ? key : toolTip, bar);
    action->setObjectName(key);
    action->setToolTip(toolTip);
    action->setCheckable(checkable);
    action->setProperty(kImageKeyProperty, imageKey);
    action->setIcon(itToolbar1.value(imageKey));
    bar->addAction(action);
    connect(action, &QAction::triggered, this, [this, toolbar, key] { toolbarButtonClicked(toolbar, key); });
    return action;
}

void MainFrame::toolbarButtonClicked(ToolbarId toolbar, const QString& key) { Toolbar1_ButtonClick(toolbar, key); }

QAction* MainFrame::toolbarButton(ToolbarId toolbar, const QString& key) const
{
    const QToolBar* bar = toolbar == ToolbarId::Standard ? Toolbar1 : ToolbarClinical;
    if (!bar || key.isEmpty())
        return nullptr;
    // A separator has a key but is no button: a button of the same key (a plug-in's) is the one
    // that key stands for.
    QAction* separator = nullptr;
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions) {
        if (action->objectName() != key)
            continue;
        if (!action->isSeparator())
            return action;
        if (!separator)
            separator = action;
    }
    return separator;
}

void MainFrame::setButtonPressed(const QString& key, bool pressed)
{
    for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
        if (QAction* button = toolbarButton(id, key))
            button->setChecked(pressed);
    }
}

void MainFrame::setButtonEnabled(const QString& key, bool enabled)
{
    for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
        if (QAction* button = toolbarButton(id, key))
            button->setEnabled(enabled);
    }
}

void MainFrame::setButtonImage(ToolbarId toolbar, const QString& key, const QString& imageKey)
{
    QAction* button = toolbarButton(toolbar, key);
    if (!button)
        return;
    button->setProperty(kImageKeyProperty, imageKey);
    button->setIcon(itToolbar1.value(imageKey));
}

QString MainFrame::buttonImage(ToolbarId toolbar, const QString& key) const
{
    const QAction* button = toolbarButton(toolbar, key);
    return button ? button->property(kImageKeyProperty).toString() : QString();
}

} // namespace mainframe
