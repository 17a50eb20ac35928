/*
 * Collects the properties of the active image and shows them in a modal dialog with a table and up
 * to three pictures. The data moves one way: ImageInfo::read copies it out of the control,
 * BuildInfoTable turns it into rows of text without touching a widget, and InfoWindow paints those
 * rows into its grid. Once the dialog is built it no longer needs the control. InfoWindowOpen in
 * the shell state is set when the dialog has loaded and cleared when it ends, and CloseInfoWindow
 * relies on it to find out whether there is anything to close.
 */
#include "imagewindow/InfoWindow.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableWidget>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"

namespace imagewindow {

namespace {

const QColor kPathBackground(255, 255, 192);  // path and description values, table headings
const QColor kFieldBackground(255, 255, 216); // description fields and the image id

constexpr Qt::Alignment kRightTop = Qt::AlignRight | Qt::AlignTop;
constexpr Qt::Alignment kLeftCentre = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kLeftTop = Qt::AlignLeft | Qt::AlignTop;
constexpr Qt::Alignment kCentreTop = Qt::AlignHCenter | Qt::AlignTop;

constexpr int kImageCompTypeNdp = 13;
constexpr int kImageCompTypeVms = 14;

// Design sizes in pixels at 15 twips per pixel.
constexpr double kDesignTwipsPerPixel = 15.0;
constexpr int kGridWidth = 373;
constexpr int kCaptionColumnWidth = 120;
constexpr int kUnitColumnWidth = 50;
constexpr int kGridMargin = 20;

// Numbers with the program's format patterns in the user's number form.
class Numbers {
public:
    explicit Numbers(const shell::VBLocale& locale)
        : locale_(locale.userDefault()), symbols_(vb::FormatSymbols::fromLocale(locale.userDefault()))
    {
    }
    QString format(double value, QStringView pattern) const { return vb::FormatNumber(value, pattern, symbols_); }
    // A text formatted as a number when it reads as one in the user's form; other text unchanged.
    QString formatText(const QString& text, QStringView pattern) const
    {
        // For the pattern "#X" the text "20" becomes "20X", while a text such as "n/a" comes back
        // as it was.
        bool ok = false;
        const double value = locale_.toDouble(text.trimmed(), &ok);
        return ok ? format(value, pattern) : text;
    }

private:
    QLocale locale_;
    vb::FormatSymbols symbols_;
};

// Fills a row from the left. Cells not given keep their defaults, and texts after the fourth are
// ignored.
InfoRow makeRow(std::initializer_list<QString> cells)
{
    InfoRow row;
    int column = 0;
    for (const QString& text : cells) {
        if (column < 4)
            row.cells[size_t(column++)].text = text;
    }
    return row;
}

// A heading row of the layers and pyramid tables.
InfoRow headingRow(std::initializer_list<QString> cells)
{
    InfoRow row = makeRow(cells);
    for (InfoCell& cell : row.cells) {
        cell.background = kPathBackground;
        cell.alignment = kCentreTop;
    }
    return row;
}

// Whole-number division, empty when the divisor is 0.
QString ratio(const Numbers& numbers, int32_t dividend, int32_t divisor, QStringView pattern)
{
    if (divisor == 0)
        return {};
    // The fraction is cut off before formatting: 50000 / 1024 gives 48, not 48.8.
    return numbers.format(double(dividend / divisor), pattern);
}

// The text laid out at design size: `pixels` at 15 twips per pixel.
double designTwips(int pixels)
{
    return pixels * kDesignTwipsPerPixel;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ImageInfo ImageInfo::read(const pindral::CPindric& control, const QString& tag)
{
    // Everything is copied by value, so the result stays usable whatever happens to the control
    // later.
    ImageInfo info;
    info.ImagePath = control.ImagePath();
    info.Tag = tag;
    info.ImageDescription = control.ImageDescription();
    info.ImageCompTypeDesc = control.ImageCompTypeDesc();
    info.ImageCompType = control.ImageCompType();
    info.ImageCompCodec = control.ImageCompCodec();
    info.ImageCompQuality = control.ImageCompQuality();
    info.ImageCompRatio = control.ImageCompRatio();
    info.ImageFileSize = control.ImageFileSize();
    info.ImageWidth = control.ImageWidth();
    info.ImageHeight = control.ImageHeight();
    info.ImageDepth = control.ImageDepth();
    info.ImageChannels = control.ImageChannels();
    info.ImageBitDepth = control.ImageBitDepth();
    info.TileWidth = control.TileWidth();
    info.TileHeight = control.TileHeight();
    info.SourceProfileName = control.SourceProfileName();
    info.ThumbWidth = control.ThumbWidth();
    info.ThumbHeight = control.ThumbHeight();

    if (control.HasThumbnail()) {
        bool mruMap = false;
        const com::Result<QImage> picture = control.Thumbnail(mruMap);
        // A picture counts as present even when reading it failed. Its tab then stays and shows an
        // empty image. The width and height come from the control, not from the picture that was
        // read.
        info.Thumbnail = {true, picture.succeeded() ? picture.value : QImage(), info.ThumbWidth, info.ThumbHeight};
    }
    if (control.HasLabel()) {
        const com::Result<QImage> picture = control.LabelImage();
        info.Label = {true, picture.succeeded() ? picture.value : QImage(), control.LabelWidth(), control.LabelHeight()};
    }
    if (control.HasMacro()) {
        const com::Result<QImage> picture = control.MacroImage();
        info.Macro = {true, picture.succeeded() ? picture.value : QImage(), control.MacroWidth(), control.MacroHeight()};
    }

    if (info.ImageDepth > 1) {
        const int16_t layers = control.Layers();
        for (int16_t i = 0; i < layers; ++i) {
            // The accessors get a copy of the index, so the loop counter is out of their reach.
            int16_t layer = i;
            info.layers.push_back({control.LayerZ(layer), control.LayerDepth(layer), control.LayerLevels(layer)});
        }
    }
    const int32_t levels = control.Levels();
    // Levels are numbered from 1 and passed as 16-bit numbers. The 32-bit counter with its limit
    // keeps the conversion from overflowing.
    for (int32_t i = 1; i <= levels && i <= INT16_MAX; ++i) {
        int16_t level = int16_t(i);
        info.levels.push_back({control.LevelWidth(level), control.LevelHeight(level)});
    }
    return info;
}

// Makes the path that is shown to the user, and hands back the image id when the tag holds one.
// The result is for display only: the server token is cut out, a leading slash may go, and a text
// longer than 40 characters without a space at positions 29 to 38 gets one inserted at position
// 40.
QString InfoDisplayedPath(const QString& imagePath, const QString& tag, QString* imageId)
{
    // Cleared first, so that a caller finds an empty id in every case where none is found.
    if (imageId)
        imageId->clear();
    QString text = imagePath.isEmpty() ? tag : imagePath;

    // The image-server token is never shown.
    const qsizetype token = text.indexOf(u"/@@");
    if (token >= 0) {
        // The search starts behind the three characters "/@@". "srv/@@tok/@12" becomes "@12": all
        // up to and including the slash after the token goes. Without such a slash the text is cut
        // where the token starts, which leaves "srv".
        const qsizetype slash = text.indexOf(u'/', token + 3);
        if (slash >= 0)
            text = text.mid(slash + 1);
        else
            text.truncate(token);

        // The id is taken from the tag, not from the shortened text. For the tag "srv/@@tok/@12"
        // it is "@12". When the last "/@" belongs to the token itself, there is no id.
        const qsizetype id = tag.lastIndexOf(u"/@");
        if (id >= 0 && !tag.mid(id).startsWith(u"/@@") && imageId)
            *imageId = tag.mid(id + 1);
    }

    // A server path ("//host...") loses one of its two slashes; a local path keeps its root,
    // so the user reads the absolute path of the slide.
    if (text.startsWith(u"//"))
        text.remove(0, 1);
    // Give the grid a place to break a long path.
    if (text.size() > 40 && !text.mid(29, 10).contains(u' '))
        text.insert(40, u' ');
    return text;
}

// Splits a description of the form "head|key=value|key=value". "Scan|AppMag=20|Acquisition Bit
// Depth=10" gives the head "Scan", one field AppMag with 20, and 10 as the acquisition bit depth.
// Without a bar the whole text is the head.
ImageDescriptionParts SplitImageDescription(const QString& description, const shell::VBLocale& locale)
{
    ImageDescriptionParts parts;
    const qsizetype bar = description.indexOf(u'|');
    if (bar < 0) {
        parts.head = description;
        return parts;
    }
    parts.head = description.left(bar);

    qsizetype position = bar + 1;
    while (position < description.size()) {
        const qsizetype equals = description.indexOf(u'=', position);
        // What remains without an equals sign is not a field, and reading ends here.
        if (equals < 0)
            break;
        const QString key = description.mid(position, equals - position);
        const qsizetype next = description.indexOf(u'|', equals + 1);
        const QString value =
            locale.englishToUser(next < 0 ? description.mid(equals + 1) : description.mid(equals + 1, next - equals - 1));
        // The next start lies behind the bar just found, or at the end of the text, so every pass
        // moves forward and the loop ends.
        position = next < 0 ? description.size() : next + 1;

        // The bit depth is kept apart from the other fields because BuildInfoTable lists it next
        // to the image's own bit depth. The 21 characters compared are the length of that key, so
        // longer keys with the same start match too.
        if (key.left(21).compare(u"Acquisition Bit Depth", Qt::CaseInsensitive) == 0)
            parts.acquisitionBitDepth = value;
        else
            parts.fields.push_back({key, value});
    }
    return parts;
}

// Finds the largest rectangle with the picture's proportions that fits the box, and centres it. A
// picture of 400 x 200 in a box of 373 x 336 is limited by the width: 373 x 186, placed at 0, 75.
QRect FitPicture(int32_t pw, int32_t ph, int32_t bw, int32_t bh)
{
    // Without usable sizes the whole box is returned, and this also keeps the divisions below from
    // dividing by zero.
    if (pw <= 0 || ph <= 0 || bw <= 0 || bh <= 0)
        return QRect(0, 0, std::max(bw, 0), std::max(bh, 0));
    int32_t width = 0;
    int32_t height = 0;
    if (float(pw) / float(ph) >= float(bw) / float(bh)) {
        width = bw;
        // The product is formed in 64 bits, because two large 32-bit sizes multiplied could
        // overflow.
        height = int32_t(int64_t(bw) * ph / pw);
    } else {
        height = bh;
        width = int32_t(int64_t(bh) * pw / ph);
    }
    return QRect((bw - width) / 2, (bh - height) / 2, width, height);
}

// Builds the table in three parts: the property rows, a layers table for images deeper than one,
// and the pyramid. Property rows are first written as caption, value and unit, and are then
// rearranged in one loop. The two tables use all four columns and must be added after that loop.
std::vector<InfoRow> BuildInfoTable(const ImageInfo& info, const shell::VBLocale& locale)
{
    const Numbers numbers(locale);
    std::vector<InfoRow> rows;
    const QString blank = QStringLiteral(" ");

    QString imageId;
    const QString path = InfoDisplayedPath(info.ImagePath, info.Tag, &imageId);
    // The value stands in the unit's place as well. After the rearrangement columns 1 to 3 hold
    // the same text, and fillGrid merges them into one wide cell.
    InfoRow pathRow = makeRow({QStringLiteral("Image Path"), path, path});
    pathRow.heightLines = 2;
    pathRow.extraHeightTwips = 10;
    rows.push_back(pathRow);

    const ImageDescriptionParts description = SplitImageDescription(info.ImageDescription, locale);
    const QString head = description.head.isEmpty() ? blank : description.head;
    InfoRow descriptionRow = makeRow({QStringLiteral("Description"), head, head});
    descriptionRow.heightLines = 4;
    descriptionRow.extraHeightTwips = 60;
    rows.push_back(descriptionRow);

    auto addField = [&rows](const QString& caption, const QString& value) {
        InfoRow row = makeRow({caption, value, value});
        row.cells[1].background = kFieldBackground;
        rows.push_back(row);
    };
    if (!imageId.isEmpty())
        addField(QStringLiteral("Image ID"), imageId);
    for (const DescriptionField& field : description.fields) {
        QString caption = field.key;
        QString value = field.value;
        // Any key that starts with "appmag" gets the readable caption, and a numeric value gets an
        // X: "20" is shown as "20X".
        if (field.key.left(6).compare(u"appmag", Qt::CaseInsensitive) == 0) {
            caption = QStringLiteral("Apparent Magnification");
            value = numbers.formatText(value, u"#X");
        }
        addField(caption, value.isEmpty() ? blank : value);
    }

    const QString pixels = QStringLiteral("pixels");
    // The type's number stands in the unit column; type 0 formats as nothing.
    rows.push_back(
        makeRow({QStringLiteral("Image Type"), info.ImageCompTypeDesc, numbers.format(info.ImageCompType, u"#")}));
    rows.push_back(makeRow({QStringLiteral("Image Width"), numbers.format(info.ImageWidth, u"###,##0"), pixels}));
    rows.push_back(makeRow({QStringLiteral("Image Height"), numbers.format(info.ImageHeight, u"###,##0"), pixels}));
    rows.push_back(makeRow({QStringLiteral("Image Depth"), numbers.format(info.ImageDepth, u"###,##0"), pixels}));
    rows.push_back(
        makeRow({QStringLiteral("Image Channels"), numbers.format(info.ImageChannels, u"##,###,###,##0"), QString()}));
    rows.push_back(makeRow(
        {QStringLiteral("Image Bit Depth"), numbers.format(info.ImageBitDepth, u"###,##0"), QStringLiteral("bits")}));
    if (description.acquisitionBitDepth && !description.acquisitionBitDepth->isEmpty())
        rows.push_back(makeRow({QStringLiteral("Acquisition Bit Depth"),
                                numbers.formatText(*description.acquisitionBitDepth, u"###,##0"),
                                QStringLiteral("bits")}));
    // The file size decides about two rows: without it the compression ratio further down is left
    // out as well.
    if (info.ImageFileSize > 0)
        rows.push_back(makeRow({QStringLiteral("File Size"), numbers.format(info.ImageFileSize, u"#,###,###,##0"),
                                QStringLiteral("bytes")}));
    rows.push_back(makeRow({QStringLiteral("Compression Type"), info.ImageCompCodec}));
    rows.push_back(makeRow({QStringLiteral("Compression Quality"),
                            info.ImageCompQuality > 0 ? blank + QString::number(info.ImageCompQuality)
                                                      : QStringLiteral("unknown")}));
    if (info.ImageFileSize > 0)
        rows.push_back(makeRow({QStringLiteral("Compression Ratio"), numbers.format(info.ImageCompRatio, u"#0.##")}));
    // A tile width of 0 marks an image stored in strips. TileHeight is then shown as the strip
    // size in lines.
    const bool tiled = info.TileWidth != 0;
    rows.push_back(makeRow({QStringLiteral("Organization"), tiled ? QStringLiteral("tiled") : QStringLiteral("stripped")}));
    if (tiled)
        rows.push_back(makeRow({QStringLiteral("Tile Width"), numbers.format(info.TileWidth, u"##0"), pixels}));
    rows.push_back(makeRow({tiled ? QStringLiteral("Tile Height") : QStringLiteral("Strip Size"),
                            numbers.format(info.TileHeight, u"##0"), tiled ? pixels : QStringLiteral("lines")}));
    // The profile name gets its own row only when the description does not mention an ICC profile
    // already.
    if (!info.ImageDescription.contains(u"ICC Profile", Qt::CaseSensitive) && !info.SourceProfileName.isEmpty())
        rows.push_back(makeRow({QStringLiteral("ICC Profile"), info.SourceProfileName, info.SourceProfileName}));

    // Columns 0 and 1 are right and top aligned; the path and description values stand out.
    for (size_t r = 0; r < rows.size(); ++r) {
        InfoRow& row = rows[r];
        row.cells[0].alignment = kRightTop;
        row.cells[1].alignment = kRightTop;
        // The first two rows are the path and the description; both are added without a condition,
        // so their positions are fixed.
        if (r < 2) {
            row.cells[1].background = kPathBackground;
            row.cells[1].alignment = kLeftCentre;
        }
        // The unit stands on the value's line.
        row.cells[3].alignment = kLeftTop;
        // The value moves one column right so that it spans columns 1 and 2 (or 1 to 3).
        row.cells[3].text = row.cells[2].text;
        // Column 3 has to take over the unit before this line overwrites column 2. "Width, 5,000,
        // pixels" becomes "Width, 5,000, 5,000, pixels", and the two equal cells are merged later.
        row.cells[2].text = row.cells[1].text;
        row.merge = true;
    }

    auto plainRow = [&rows](std::initializer_list<QString> cells) {
        InfoRow row = makeRow(cells);
        row.cells[0].alignment = kRightTop;
        row.cells[1].alignment = kRightTop;
        rows.push_back(row);
        return rows.size() - 1;
    };

    if (info.ImageDepth > 1) {
        rows.push_back(headingRow({QStringLiteral("Layers"), QStringLiteral("Z-Offset"), QStringLiteral("Depth"),
                                   QStringLiteral("Levels")}));
        // For these two types the layer offset is divided by 1000 and shown with one decimal: 2500
        // reads as 2.5. For other types it is shown as a whole number.
        const bool microns = info.ImageCompType == kImageCompTypeNdp || info.ImageCompType == kImageCompTypeVms;
        for (size_t i = 0; i < info.layers.size(); ++i) {
            const ImageInfo::Layer& layer = info.layers[i];
            const QString z = microns ? numbers.format(layer.z / 1000.0, u"#,##0.0") : numbers.format(layer.z, u"#,##0");
            // The base image counts as one level more, and so does a thumbnail: 3 levels with a
            // thumbnail are shown as 5.
            const int32_t levels = layer.levels + 1 + (info.Thumbnail.present ? 1 : 0);
            plainRow({QString::number(i), z, QString::number(layer.depth), QString::number(levels)});
        }
    }

    rows.push_back(
        headingRow({QStringLiteral("Pyramid"), QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Ratio")}));
    // Remembers where the pyramid's data rows begin, so that the loop at the end aligns the ratio
    // column of these rows and leaves the heading alone.
    const size_t pyramidStart = rows.size();
    if (info.ThumbWidth != 0)
        plainRow({QStringLiteral("Thumbnail"), numbers.format(info.ThumbWidth, u"#,##0"),
                  numbers.format(info.ThumbHeight, u"#,##0"), ratio(numbers, info.ImageWidth, info.ThumbWidth, u"##:1")});
    // Runs from the last level to the first, so the base row follows level 1. Counting from size()
    // and reading i - 1 keeps the unsigned index valid; with no levels the loop does not run.
    for (size_t i = info.levels.size(); i >= 1; --i) {
        const ImageInfo::LevelSize& level = info.levels[i - 1];
        plainRow({QStringLiteral("Level ") + QString::number(i), numbers.format(level.width, u"###,##0"),
                  numbers.format(level.height, u"###,##0"), ratio(numbers, info.ImageWidth, level.width, u"###:1")});
    }
    plainRow({QStringLiteral("Base"), numbers.format(info.ImageWidth, u"###,##0"),
              numbers.format(info.ImageHeight, u"###,##0")});
    for (size_t r = pyramidStart; r < rows.size(); ++r)
        rows[r].cells[3].alignment = kRightTop;
    return rows;
}

// ---------------------------------------------------------------------------------------------

InfoWindow::InfoWindow(QWidget* parent, shell::ShellState& state, const ImageInfo& info,
                       const shell::VBLocale& locale)
    : QDialog(parent), state_(state)
{
    const shell::TwipsPlacer t(parent ? parent : this);
    shell::SetUpFixedDialog(*this, kFormName, QStringLiteral("Image Information"), t, designTwips(414),
                            designTwips(438));

    tabImageInfo = new QTabBar(this);
    tabImageInfo->setObjectName(QStringLiteral("tabImageInfo"));
    tabImageInfo->setDrawBase(false);
    const struct {
        const char* caption;
        const char* key;
    } tabs[] = {{"Information", "Information"},
                {"Thumbnail", "Thumbnail"},
                {"Label Image", "LabelImage"},
                {"Macro Image", "MacroImage"}};
    // Each tab carries its key as data. Tabs without a picture are removed later and the positions
    // shift, so a tab is recognised by its key and not by its index.
    for (const auto& tab : tabs) {
        const int index = tabImageInfo->addTab(QString::fromLatin1(tab.caption));
        tabImageInfo->setTabData(index, QString::fromLatin1(tab.key));
    }
    const int tabHeight = tabImageInfo->sizeHint().height();
    tabImageInfo->setGeometry(t.px(designTwips(6)), t.py(designTwips(8)), t.px(designTwips(400)), tabHeight);
    auto* tabBody = new QFrame(this);
    tabBody->setFrameShape(QFrame::StyledPanel);
    tabBody->setGeometry(t.px(designTwips(6)), t.py(designTwips(8)) + tabHeight, t.px(designTwips(400)),
                         t.py(designTwips(387)) - tabHeight);

    flexImageInfo = new QTableWidget(this);
    flexImageInfo->setObjectName(QStringLiteral("flexImageInfo"));
    t.place(flexImageInfo, designTwips(18), designTwips(44), designTwips(kGridWidth), designTwips(336));
    flexImageInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    flexImageInfo->horizontalHeader()->hide();
    flexImageInfo->verticalHeader()->hide();
    flexImageInfo->setWordWrap(true);
    flexImageInfo->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows of two and four lines: scrolling by whole rows would give a thumb that does not
    // match the position.
    flexImageInfo->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    auto makePicture = [this](const char* boxName, const char* imageName, QLabel*& image) {
        auto* box = new QWidget(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, Qt::white);
        box->setPalette(palette);
        image = new QLabel(box);
        image->setObjectName(QString::fromLatin1(imageName));
        // The label stretches its picture to its own size, so the proportions depend on the
        // geometry that showPicture sets.
        image->setScaledContents(true);
        image->hide();
        return box;
    };
    picThumbnail = makePicture("picThumbnail", "imgThumbnail", imgThumbnail);
    picLabelImage = makePicture("picLabelImage", "imgLabelImage", imgLabelImage);
    picMacroImage = makePicture("picMacroImage", "imgMacroImage", imgMacroImage);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    t.place(cmdOK, designTwips(326), designTwips(404), designTwips(81), designTwips(26));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &InfoWindow::cmdOK_Click);

    // Must come after the widgets are made and before the tab signal is connected, so that
    // removing tabs does not call tabImageInfo_Click during loading.
    Form_Load(info, locale);

    // The window sees the keys before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    connect(tabImageInfo, &QTabBar::currentChanged, this, [this] { tabImageInfo_Click(); });

    shell::CentreOnScreen(*this, parent);
}

// Covers a dialog that is destroyed without having gone through done(), so the open flag does not
// stay set.
InfoWindow::~InfoWindow()
{
    Form_Unload();
}

void InfoWindow::Form_Load(const ImageInfo& info, const shell::VBLocale& locale)
{
    for (QWidget* box : {picThumbnail, picLabelImage, picMacroImage}) {
        box->hide();
        // The picture boxes take the grid's place and size. This has to happen before showPicture,
        // which fits the picture to the size of its box.
        box->setGeometry(flexImageInfo->geometry());
    }

    if (info.Thumbnail.present)
        showPicture(picThumbnail, imgThumbnail, info.Thumbnail);
    else
        removeTab(QStringLiteral("Thumbnail"));
    if (info.Label.present)
        showPicture(picLabelImage, imgLabelImage, info.Label);
    else
        removeTab(QStringLiteral("LabelImage"));
    if (info.Macro.present)
        showPicture(picMacroImage, imgMacroImage, info.Macro);
    else
        removeTab(QStringLiteral("MacroImage"));

    fillGrid(BuildInfoTable(info, locale));
    // Set last, when the content is complete. Form_Unload clears it.
    state_.InfoWindowOpen = true;
}

// Prepares the picture inside its box. The box itself stays hidden until its tab is chosen.
void InfoWindow::showPicture(QWidget* box, QLabel* image, const ImageInfo::Picture& picture)
{
    image->setPixmap(QPixmap::fromImage(picture.image));
    image->setGeometry(FitPicture(picture.width, picture.height, box->width(), box->height()));
    image->show();
}

void InfoWindow::removeTab(const QString& key)
{
    for (int i = 0; i < tabImageInfo->count(); ++i) {
        if (tabImageInfo->tabData(i).toString() == key) {
            tabImageInfo->removeTab(i);
            // The search ends with the removal, because the positions behind it have shifted. A
            // key that is not found changes nothing.
            return;
        }
    }
}

// Replaces the grid's content with the given rows. Old spans and rows are removed first, so they
// cannot carry over into the new layout.
void InfoWindow::fillGrid(const std::vector<InfoRow>& rows)
{
    QTableWidget& grid = *flexImageInfo;
    grid.clearSpans();
    grid.setRowCount(0);
    grid.setColumnCount(4);

    // Pixel widths through the screen's twips, the value columns to a whole twip.
    const double tppX = vb::TwipsPerPixelX(screen());
    const double tppY = vb::TwipsPerPixelY(screen());
    const double fixedTwips = (kCaptionColumnWidth + kUnitColumnWidth + kGridMargin) * tppX;
    // The two value columns share what the fixed columns and the margin leave. A grid of 373
    // pixels at 15 twips per pixel leaves 2745 twips; half of that rounds to 1372, which makes 91
    // pixels.
    const vb::Result<int32_t> valueTwips = vb::CLng((grid.width() * tppX - fixedTwips) / 2.0);
    const int valueWidth = valueTwips.succeeded() ? int(std::lround(valueTwips.value / tppX)) : 0;
    grid.setColumnWidth(0, kCaptionColumnWidth);
    grid.setColumnWidth(1, valueWidth);
    grid.setColumnWidth(2, valueWidth);
    grid.setColumnWidth(3, kUnitColumnWidth);

    grid.setRowCount(int(rows.size()));
    const int lineHeight = grid.verticalHeader()->defaultSectionSize();
    for (int r = 0; r < int(rows.size()); ++r) {
        const InfoRow& row = rows[size_t(r)];
        for (int c = 0; c < 4; ++c) {
            const InfoCell& cell = row.cells[size_t(c)];
            auto* item = new QTableWidgetItem(cell.text);
            item->setTextAlignment(cell.alignment);
            if (cell.background.isValid())
                item->setBackground(cell.background);
            grid.setItem(r, c, item);
        }
        // The description row, for example, is four lines high plus 60 twips, which is 4 pixels at
        // 15 twips per pixel. Other rows keep the default height.
        if (row.heightLines != 1 || row.extraHeightTwips != 0)
            grid.setRowHeight(r, lineHeight * row.heightLines +
                                     int(std::lround(vb::TwipsToPixels(row.extraHeightTwips, tppY))));
        // The rows of the layers and pyramid tables are not merged. A level with equal width and
        // height would otherwise lose one of its two columns.
        if (!row.merge)
            continue;
        // Equal neighbouring cells of the row become one.
        int start = 0;
        // Runs one column past the end, so that a run reaching the last cell is closed too. With
        // the value in columns 1 to 3, start is 1 and c reaches 4, which gives a span of three.
        for (int c = 1; c <= 4; ++c) {
            if (c < 4 && row.cells[size_t(c)].text == row.cells[size_t(start)].text)
                continue;
            if (c - start > 1)
                grid.setSpan(r, start, 1, c - start);
            start = c;
        }
    }
}

// Hides all pages and shows the one whose key belongs to the current tab. Without a current tab
// the key is empty and no page is shown.
void InfoWindow::tabImageInfo_Click()
{
    flexImageInfo->hide();
    picThumbnail->hide();
    picLabelImage->hide();
    picMacroImage->hide();

    const int index = tabImageInfo->currentIndex();
    const QString key = index >= 0 ? tabImageInfo->tabData(index).toString() : QString();
    if (key == QLatin1String("Information"))
        flexImageInfo->show();
    else if (key == QLatin1String("Thumbnail"))
        picThumbnail->show();
    else if (key == QLatin1String("LabelImage"))
        picLabelImage->show();
    else if (key == QLatin1String("MacroImage"))
        picMacroImage->show();
}

void InfoWindow::cmdOK_Click()
{
    accept();
}

// Accepting and rejecting a QDialog both end here, so the open flag is cleared however the user
// leaves the dialog.
void InfoWindow::done(int result)
{
    QDialog::done(result);
    Form_Unload();
}

void InfoWindow::Form_Unload()
{
    // done() and the destructor both call this. The second call must do nothing, because another
    // information window may have set the shared flag in the meantime.
    if (unloaded_)
        return;
    unloaded_ = true;
    state_.InfoWindowOpen = false;
}

// Handles Ctrl+Tab and returns true when the key has been used. The keypad modifier is ignored,
// but Shift or Alt held as well makes it a different key.
bool InfoWindow::selectNextTab(const QKeyEvent* event)
{
    if (event->key() != Qt::Key_Tab || (event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    const int count = tabImageInfo->count();
    if (count <= 0)
        return true;
    // Wraps around: with four tabs, the tab after index 3 is index 0.
    const int next = (tabImageInfo->currentIndex() + 1) % count;
    // With a single tab the current index does not change and no signal comes, so the page is
    // refreshed directly.
    if (next == tabImageInfo->currentIndex())
        tabImageInfo_Click();
    else
        tabImageInfo->setCurrentIndex(next);
    return true;
}

// Serves keys sent to the dialog itself. The event filter is installed on the child widgets only.
void InfoWindow::keyPressEvent(QKeyEvent* event)
{
    if (selectNextTab(event))
        return;
    QDialog::keyPressEvent(event);
}

bool InfoWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the child, which might otherwise use Ctrl+Tab for its own
    // focus or tab change.
    if (event->type() == QEvent::KeyPress && selectNextTab(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

void ShowInfoWindow(mainframe::MainFrame& frame)
{
    // Without an active image window, or without a control in it, no dialog opens.
    ImageWindow* window = frame.ActiveForm();
    if (!window || !window->Pindric1)
        return;
    // The image data is read while the arguments are built, before the dialog exists. The dialog
    // lives on the stack and is gone when this function returns.
    InfoWindow dialog(&frame, frame.shellState(), ImageInfo::read(*window->Pindric1, window->Tag),
                      shell::localeNumbers().control());
    frame.dialogs().execDialog(dialog);
}

// Closes an open information window from outside. The flag saves the search through all top-level
// widgets when none is open.
void CloseInfoWindow(shell::ShellState& state)
{
    if (!state.InfoWindowOpen)
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Clicking OK takes the same path as the user does, through accept() and done(), so the
        // modal loop ends and the flag is cleared.
        if (auto* window = qobject_cast<InfoWindow*>(widget); window && window->isVisible())
            window->cmdOK->click();
    }
}

} // namespace imagewindow
