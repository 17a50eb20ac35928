// Members of the navigation control that describe the open image and the main viewport's
// settings: most read or write one member of the main viewport (sometimes of both) with at
// most a type conversion.
#include "pindral/control/CPindric.h"

#include <span>

#include <QPalette>

#include "platform/com/DispatchTable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// A picture of the main viewport: its getters give a null picture when the image client has
// no pixels, which the late-bound face reports as "file not found".
com::Result<QImage> picture(QImage image)
{
    // A null image becomes a failed Result here, so callers test the Result and need not look at
    // the picture.
    if (image.isNull())
        return {com::CTL_E_FILENOTFOUND, QImage()};
    return {com::S_OK, std::move(image)};
}

// The flag arguments the viewport reads as 32-bit integers carry True as -1.
int32_t automationBool(bool v)
{
    return v ? -1 : 0;
}

} // namespace

// ---- Image ----

int32_t CPindric::ImageDepth() const
{
    return vpViewer().ImageDepth();
}

int32_t CPindric::ImageBitDepth() const
{
    return vpViewer().ImageBitDepth();
}

int32_t CPindric::ImageChannels() const
{
    return vpViewer().ImageChannels();
}

double CPindric::ImageSize() const
{
    return vpViewer().ImageSize();
}

double CPindric::FileSize() const
{
    return vpViewer().ImageFileSize();
}

float CPindric::ImageFileSize() const
{
    // Reads the same viewport member as FileSize, but returns a float, which holds whole numbers
    // exactly only up to 16,777,216; 16,777,217 would come back as 16,777,216.
    return vpViewer().ImageFileSize();
}

int16_t CPindric::ViewProgress() const
{
    return vpViewer().ViewProgress();
}

int32_t CPindric::QuorvelPlus() const
{
    return vpViewer().GetQuorvelPlus();
}

int32_t CPindric::QuenmarVersion() const
{
    return vpViewer().GetQuenmarVersion();
}

QString CPindric::QuenmarName() const
{
    // An empty name is what AccessLevel and UserRights take to mean that no server is involved,
    // and it keeps OverlayCandidates from adding a server path.
    return vpViewer().QuenmarName();
}

int16_t CPindric::QuenmarPort() const
{
    // A signed 16-bit value: ports above 32767 read as negative, so 40000 appears as -25536. Cast
    // to uint16_t before showing it or building a path, as OverlayCandidates does.
    return vpViewer().QuenmarPort();
}

QString CPindric::MacroList()
{
    return vpViewer().MacroList();
}

QString CPindric::ImagePath() const
{
    return vpViewer().ImagePath();
}

QString CPindric::ImageTitle() const
{
    return vpViewer().ImageTitle();
}

QString CPindric::ImageDescription() const
{
    return vpViewer().ImageDescription();
}

QString CPindric::ImageCompCodec() const
{
    return vpViewer().ImageCompCodec();
}

int16_t CPindric::ImageCompQuality() const
{
    return vpViewer().ImageCompQuality();
}

float CPindric::ImageCompRatio() const
{
    return vpViewer().ImageCompRatio();
}

int16_t CPindric::ImageCompType() const
{
    return vpViewer().ImageCompType();
}

QString CPindric::ImageCompTypeDesc() const
{
    return vpViewer().ImageCompTypeDesc();
}

QString CPindric::SourceProfileName() const
{
    return vpViewer().SourceProfileName();
}

// ---- Thumbnail, pyramid and layers ----

int16_t CPindric::ThumbData(int32_t& X, int32_t& Y, int16_t& Channel) const
{
    // Coordinates and channel are passed on unchecked; what happens outside the picture is decided
    // by the viewport. The level and layer indexes below are handled the same way.
    return vpViewer().ThumbData(X, Y, Channel);
}

int32_t CPindric::ThumbWidth() const
{
    return vpViewer().ThumbWidth();
}

int32_t CPindric::ThumbHeight() const
{
    return vpViewer().ThumbHeight();
}

int32_t CPindric::TileWidth() const
{
    return vpViewer().TileWidth();
}

int32_t CPindric::TileHeight() const
{
    return vpViewer().TileHeight();
}

int32_t CPindric::Levels() const
{
    return vpViewer().Levels();
}

int32_t CPindric::LevelWidth(int16_t& level) const
{
    return vpViewer().LevelWidth(level);
}

int32_t CPindric::LevelHeight(int16_t& level) const
{
    return vpViewer().LevelHeight(level);
}

int16_t CPindric::Layers() const
{
    return vpViewer().Layers();
}

int32_t CPindric::LayerDepth(int16_t& layer) const
{
    return vpViewer().LayerDepth(layer);
}

float CPindric::LayerFocus(int16_t& layer) const
{
    // Rounded to a whole number although the type is float: a focus of 12.6 is reported as 13.0.
    return static_cast<float>(RoundEven(vpViewer().LayerFocus(layer)));
}

int32_t CPindric::LayerZ(int16_t& layer) const
{
    return vpViewer().LayerZ(layer);
}

int16_t CPindric::LayerLevels(int16_t& layer) const
{
    return vpViewer().LayerLevels(layer);
}

int32_t CPindric::LayerLevelWidth(int16_t& layer, int16_t& level) const
{
    return vpViewer().LayerLevelWidth(layer, level);
}

int32_t CPindric::LayerLevelHeight(int16_t& layer, int16_t& level) const
{
    return vpViewer().LayerLevelHeight(layer, level);
}

double CPindric::LayerLevelZoom(int16_t& layer, int16_t& level) const
{
    return vpViewer().LayerLevelZoom(layer, level);
}

// ---- Label and macro ----

com::Result<QImage> CPindric::LabelImage() const
{
    // A missing label is a failure here, unlike a missing thumbnail, so OpenImage asks HasLabel
    // first and abandons the rest of its setup if the picture still comes back null.
    return picture(vpViewer().LabelImage());
}

int32_t CPindric::LabelWidth() const
{
    return vpViewer().LabelWidth();
}

int32_t CPindric::LabelHeight() const
{
    return vpViewer().LabelHeight();
}

com::Result<QImage> CPindric::MacroImage() const
{
    // Fails on a null picture as LabelImage does. OpenImage shows the macro in the label's place
    // only when there is no label.
    return picture(vpViewer().MacroImage());
}

int32_t CPindric::MacroWidth() const
{
    return vpViewer().MacroWidth();
}

int32_t CPindric::MacroHeight() const
{
    return vpViewer().MacroHeight();
}

bool CPindric::HasLabel() const
{
    return vpViewer().HasLabel();
}

bool CPindric::HasThumbnail() const
{
    return vpViewer().HasThumbnail();
}

bool CPindric::HasMacro() const
{
    return vpViewer().HasMacro();
}

// ---- Rendering and cache ----

bool CPindric::SeamHighlight() const
{
    return vpViewer().SeamHighlight();
}

void CPindric::setSeamHighlight(bool v)
{
    vpViewer().setSeamHighlight(v);
}

int32_t CPindric::Cachep() const
{
    return vpViewer().Cachep();
}

int32_t CPindric::CacheBuffers() const
{
    return vpViewer().CacheBuffers();
}

int32_t CPindric::CacheBuffersHWM() const
{
    return vpViewer().CacheBuffersHWM();
}

int32_t CPindric::CacheHits() const
{
    return vpViewer().CacheHits();
}

int32_t CPindric::CacheSearches() const
{
    return vpViewer().CacheSearches();
}

int32_t CPindric::CacheUsed() const
{
    return vpViewer().CacheUsed();
}

int32_t CPindric::CacheUsedHWM() const
{
    return vpViewer().CacheUsedHWM();
}

int32_t CPindric::CacheAvailMem() const
{
    return vpViewer().CacheAvailMem();
}

int32_t CPindric::CacheTotalMem() const
{
    return vpViewer().CacheTotalMem();
}

int32_t CPindric::CacheMax() const
{
    return vpViewer().CacheMax();
}

int32_t CPindric::CacheMemory() const
{
    return vpViewer().CacheMemory();
}

void CPindric::setCacheMemory(int32_t v)
{
    // Goes to the main viewport alone, whereas setCacheMRU below keeps both viewports on the same
    // setting.
    vpViewer().setCacheMemory(v);
}

bool CPindric::CacheMRU() const
{
    return vpViewer().CacheMRU();
}

void CPindric::setCacheMRU(bool v)
{
    vpViewer().setCacheMRU(v);
    vpMagnifier().setCacheMRU(v);
}

QImage CPindric::OverridePicture() const
{
    return vpViewer().OverridePicture();
}

void CPindric::setOverridePicture(QImage& picture)
{
    vpViewer().setOverridePicture(picture);
}

// ---- Scale and size ----

int16_t CPindric::ImageAppMag() const
{
    return vpViewer().ImageAppMag();
}

void CPindric::setImageAppMag(int16_t v)
{
    vpViewer().setImageAppMag(v);
    // Must follow the setter, so that the buttons are updated with the new magnification already
    // in the viewport.
    UpdateZoomButtons();
}

double CPindric::MicronsPerPixel() const
{
    return vpViewer().MicronsPerPixel();
}

void CPindric::setMicronsPerPixel(double v)
{
    vpViewer().setMicronsPerPixel(v);
    // Same order as in setImageAppMag: the viewport gets the new resolution first, then the
    // buttons are refreshed.
    UpdateZoomButtons();
}

int32_t CPindric::ImageWidth() const
{
    return vpViewer().ImageWidth();
}

int32_t CPindric::ImageHeight() const
{
    return vpViewer().ImageHeight();
}

// The viewport's sizes are read-only: the assignment goes to it, and its refusal (code and
// description) is the answer.
com::HResult CPindric::setImageWidth(int32_t v)
{
    // A named local, because the span handed to invoke points at it and needs it alive for the
    // whole call. fromValue keeps the 32-bit integer type.
    QVariant argument = QVariant::fromValue(v);
    return com::invoke(vpViewer(), "ImageWidth", com::InvokeKind::PropertyPut, std::span<QVariant>(&argument, 1)).hr;
}

com::HResult CPindric::setImageHeight(int32_t v)
{
    QVariant argument = QVariant::fromValue(v);
    // The property is found by its name at run time, so a misspelt string would still compile and
    // show up only as a failed result.
    return com::invoke(vpViewer(), "ImageHeight", com::InvokeKind::PropertyPut, std::span<QVariant>(&argument, 1))
        .hr;
}

// ---- Settings kept by the control ----

void CPindric::setPixelSmooth(bool v)
{
    // The kept copy is what OpenImage applies to the viewport at each open. The magnifier is not
    // told, since OpenImage always turns smoothing on there.
    pixelSmooth = v;
    vpViewer().setPixelSmooth(v);
}

void CPindric::setPrefetch(bool v)
{
    // Kept so that OpenImage can set it again before opening the next image. The magnifier is left
    // out because OpenImage switches its prefetch off.
    prefetch = v;
    vpViewer().setPrefetch(v);
}

void CPindric::setPrefetchThreads(int16_t v)
{
    // Kept and reapplied at each open like prefetch, and likewise meant for the main viewport
    // only.
    prefetchThreads = v;
    vpViewer().setPrefetchThreads(v);
}

void CPindric::setInterpolate(bool v)
{
    interpolate = v;
    vpViewer().setInterpolate(v);
    // Unlike the three settings above, this one reaches the magnifier at once; OpenImage also
    // hands it the kept value after opening.
    vpMagnifier().setInterpolate(v);
}

// ---- Annotations ----

com::Ptr<::annotations::CAnnotations> CPindric::annotations() const
{
    // May be null, so callers check it before use, as the two methods below do.
    return vpViewer().Annotations();
}

com::Ptr<::annotations::CAnnotation> CPindric::SelectedAnnotation() const
{
    const com::Ptr<::annotations::CAnnotations> collection = vpViewer().Annotations();
    // A null answer therefore has two meanings: the viewport has no annotations, or none of its
    // layers is selected.
    if (!collection)
        return {};
    return collection->SelectedAnnotation();
}

com::HResult CPindric::setSelectedAnnotation(::annotations::CAnnotation* layer)
{
    const com::Ptr<::annotations::CAnnotations> collection = vpViewer().Annotations();
    // The getter answers null in this case, but an assignment would be lost silently, so it fails
    // with a description. A null layer is not stopped here; it goes on to the collection.
    if (!collection)
        return com::fail(com::E_POINTER, QStringLiteral("The viewport has no annotations"));
    return collection->setSelectedAnnotation(layer);
}

int32_t CPindric::GetNextAnnotationId()
{
    const int32_t id = vpViewer().GetNextAnnotationId();
    // Only a positive id raises the flag; zero or a negative answer leaves it as it was. Neither
    // this method nor GetNextAttributeHeaderId lowers it again.
    if (id > 0)
        serverIdFlag = true;
    return id;
}

int32_t CPindric::GetNextAttributeHeaderId()
{
    // Once a positive id has been received the answer is 0. Before that the call goes through
    // GetNextAnnotationId, which may raise the flag itself: a first call can return 7 and the next
    // one 0.
    if (serverIdFlag)
        return 0;
    return GetNextAnnotationId();
}

// ---- Rights ----

QString CPindric::AccessLevel() const
{
    // With no server name the answer is full access and the viewport is not asked.
    if (QuenmarName().isEmpty())
        return QString::fromLatin1(kFullAccess);
    // A server that gives no answer grants nothing.
    const QString level = vpViewer().GetAccessLevel();
    return level.isEmpty() ? QString::fromLatin1(kNoAccess) : level;
}

QString CPindric::UserRights() const
{
    // Follows the same steps as AccessLevel: fixed default rights without a server, otherwise the
    // server's answer, with an empty one turned into kNoUserRights.
    if (QuenmarName().isEmpty())
        return QString::fromLatin1(kDefaultUserRights);
    const QString rights = vpViewer().UserRights();
    return rights.isEmpty() ? QString::fromLatin1(kNoUserRights) : rights;
}

// ---- Overlay ----

bool CPindric::RemoveOverlay()
{
    // Fixed to overlay 0, the same index ShiftOneRegion repositions when a region carries an
    // image.
    return vpViewer().RemoveOverlay(0);
}

// ---- Thumbnails ----

com::Result<QImage> CPindric::Thumbnail(bool& MRUmap) const
{
    // OpenImage calls this for every image it opens, with or without a thumbnail. The early return
    // keeps a missing one from becoming the file-not-found failure that picture() makes of a null
    // image.
    if (!vpViewer().HasThumbnail())
        return {};
    return picture(vpViewer().Thumbnail(automationBool(MRUmap)));
}

com::Result<QImage> CPindric::SizedThumbnail(bool& MRUmap, int32_t& width, int32_t& height) const
{
    // As in Thumbnail, absence is answered before picture() sees a null image; a null one after
    // this test is a real failure.
    if (!vpViewer().HasThumbnail())
        return {};
    return picture(vpViewer().SizedThumbnail(automationBool(MRUmap), width, height));
}

com::Result<QImage> CPindric::ImageThumbnail(QString& FileName, int16_t& width, int16_t& height) const
{
    if (!vpViewer().HasThumbnail())
        return {};
    return picture(vpViewer().ImageThumbnail(FileName, width, height));
}

// ---- The control itself ----

int32_t CPindric::BackColor() const
{
    const QColor colour = palette().color(QPalette::Window);
    // Red goes in the lowest byte: red 0x11, green 0x22 and blue 0x33 give 0x00332211, the layout
    // setBackColor takes apart.
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void CPindric::setBackColor(int32_t& colour)
{
    // 0x00BBGGRR; the high byte (system colours) is not looked up.
    const uint32_t value = static_cast<uint32_t>(colour);
    // Works on a copy, so the other palette roles keep their colours.
    QPalette surface = palette();
    // For 0x00FF8000 this gives red 0x00, green 0x80 and blue 0xFF.
    surface.setColor(QPalette::Window, QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)));
    setPalette(surface);
    // Qt does not fill a child widget's background from its palette unless this is on, so the new
    // colour might otherwise not show.
    setAutoFillBackground(true);
}

QString CPindric::Version() const
{
    // Also goes into the user agent text that setUserAgent builds, so a change of format is
    // visible to servers.
    return FormatVersion(kVersionMajor, kVersionMinor, kVersionRevision);
}

QString CPindric::FormatVersion(int major, int minor, int revision)
{
    // Minor and revision are padded to at least two digits: 12, 3, 4 gives "12.03.04", and 100 is
    // not cut. Each arg() fills the lowest marker left, so the calls must stay in this order.
    return QStringLiteral("%1.%2.%3")
        .arg(major)
        .arg(minor, 2, 10, QLatin1Char('0'))
        .arg(revision, 2, 10, QLatin1Char('0'));
}

} // namespace pindral
