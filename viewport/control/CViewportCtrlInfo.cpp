// What the control tells a host about the open image: values read from the main image client
// and converted to the member's type, and the thumbnail, label and macro pictures.
#include "viewport/control/CViewportCtrl.h"

#include <optional>
#include <string>


#include "imagelib/client/cKov.h"
#include "platform/Numbers.h"

namespace {

// Client texts are UTF-8; an absent text is the empty string.
QString text(const char* value)
{
    // The null check comes before the conversion, so the readers below can pass on a client's
    // pointer without testing it.
    return value ? QString::fromUtf8(value) : QString();
}

QString text(const std::optional<std::string>& value)
{
    return value ? QString::fromStdString(*value) : QString();
}

// Hosts see these members as 16-bit numbers. Only the low 16 bits are kept, so a value above 32767
// comes out negative: 40000 becomes -25536.
int16_t narrow16(int value)
{
    return static_cast<int16_t>(value);
}

// The same eight orientations the view knows, 0 to 7.
bool validTransform(int16_t value)
{
    return value >= 0 && value <= 7;
}

} // namespace

// ---- Plain readers ----

QString CViewportCtrl::Version() const
{
    const QString mine = QString::fromLatin1(kVersion);
    const QString theirs = text(mainClient_->GetVersion());
    // One version is shown when control and client agree, otherwise both, the control's first.
    return theirs == mine ? mine : mine + QLatin1Char('/') + theirs;
}

QString CViewportCtrl::ImagePath() const
{
    return text(mainClient_->GetImagePath());
}

QString CViewportCtrl::QuenmarName() const
{
    return text(mainClient_->GetQuenmarName());
}

int16_t CViewportCtrl::QuenmarPort() const
{
    return narrow16(mainClient_->GetQuenmarPort());
}

QString CViewportCtrl::ImageTitle() const
{
    return text(mainClient_->GetImageTitle());
}

QString CViewportCtrl::ImageDescription() const
{
    return text(mainClient_->GetImageDescription());
}

int32_t CViewportCtrl::ImageBitDepth() const
{
    return mainClient_->GetImageBitDepth();
}

int32_t CViewportCtrl::ImageChannels() const
{
    return mainClient_->GetImageChannels();
}

int32_t CViewportCtrl::ImageDepth() const
{
    return mainClient_->GetImageDepth();
}

QString CViewportCtrl::ImageCompCodec() const
{
    return text(mainClient_->GetImageCompCodec());
}

int16_t CViewportCtrl::ImageCompQuality() const
{
    return narrow16(mainClient_->GetImageCompQuality());
}

int16_t CViewportCtrl::ImageCompType() const
{
    return narrow16(mainClient_->GetImageCompType());
}

QString CViewportCtrl::ImageCompTypeDesc() const
{
    return text(mainClient_->GetImageCompTypeDesc());
}

float CViewportCtrl::ImageCompRatio() const
{
    return mainClient_->GetImageCompRatio();
}

float CViewportCtrl::ImageSize() const
{
    return mainClient_->GetImageSize();
}

float CViewportCtrl::ImageFileSize() const
{
    return mainClient_->GetImageFileSize();
}

double CViewportCtrl::ImageGUID() const
{
    return mainClient_->GetImageGUID();
}

QString CViewportCtrl::ImageGUIDString() const
{
    const double guid = ImageGUID();
    // 0 stands for an image without an identifier and gives an empty text instead of "0".
    if (guid == 0.0)
        return QString();
    // Printed without decimals or an exponent, so that a large identifier keeps all its digits in
    // the text.
    return QString::fromStdString(platform::cFormat("%.0lf", guid));
}

int16_t CViewportCtrl::Levels() const
{
    return narrow16(mainClient_->GetLevels());
}

// The level is passed on as given. What an index out of range answers is up to the client, here
// and in the layer and seam readers below.
int32_t CViewportCtrl::LevelWidth(int16_t level) const
{
    return mainClient_->GetLevelWidth(level);
}

int32_t CViewportCtrl::LevelHeight(int16_t level) const
{
    return mainClient_->GetLevelHeight(level);
}

int16_t CViewportCtrl::TileWidth() const
{
    return narrow16(mainClient_->GetTileWidth());
}

int16_t CViewportCtrl::TileHeight() const
{
    return narrow16(mainClient_->GetTileHeight());
}

int16_t CViewportCtrl::Layers() const
{
    return narrow16(mainClient_->GetLayers());
}

int32_t CViewportCtrl::LayerZ(int16_t layer) const
{
    return mainClient_->GetLayerZ(layer);
}

int32_t CViewportCtrl::LayerDepth(int16_t layer) const
{
    return mainClient_->GetLayerDepth(layer);
}

double CViewportCtrl::LayerFocus(int16_t layer) const
{
    return mainClient_->GetLayerFocus(layer);
}

int16_t CViewportCtrl::LayerLevels(int16_t layer) const
{
    return narrow16(mainClient_->GetLayerLevels(layer));
}

int32_t CViewportCtrl::LayerLevelWidth(int16_t layer, int16_t level) const
{
    return mainClient_->GetLayerLevelWidth(layer, level);
}

int32_t CViewportCtrl::LayerLevelHeight(int16_t layer, int16_t level) const
{
    return mainClient_->GetLayerLevelHeight(layer, level);
}

double CViewportCtrl::LayerLevelZoom(int16_t layer, int16_t level) const
{
    return mainClient_->GetLayerLevelZoom(layer, level);
}

int16_t CViewportCtrl::Seams() const
{
    return narrow16(mainClient_->GetSeams());
}

int32_t CViewportCtrl::SeamX(int16_t seam) const
{
    return mainClient_->GetSeamX(seam);
}

int32_t CViewportCtrl::SeamY(int16_t seam) const
{
    return mainClient_->GetSeamY(seam);
}

bool CViewportCtrl::HasThumbnail() const
{
    return mainClient_->HasThumbnail();
}

int32_t CViewportCtrl::ThumbWidth() const
{
    return mainClient_->GetThumbWidth();
}

int32_t CViewportCtrl::ThumbHeight() const
{
    return mainClient_->GetThumbHeight();
}

bool CViewportCtrl::HasLabel() const
{
    return mainClient_->HasLabel();
}

// Asks with the transform that LabelImage uses, so size and picture belong together as long as
// setLabelTransform is not called between the two reads.
int32_t CViewportCtrl::LabelWidth() const
{
    return mainClient_->GetLabelWidth(labelTransform_);
}

int32_t CViewportCtrl::LabelHeight() const
{
    return mainClient_->GetLabelHeight(labelTransform_);
}

bool CViewportCtrl::HasMacro() const
{
    return mainClient_->HasMacro();
}

// Follows macroTransform_ in the same way, to match MacroImage.
int32_t CViewportCtrl::MacroWidth() const
{
    return mainClient_->GetMacroWidth(macroTransform_);
}

int32_t CViewportCtrl::MacroHeight() const
{
    return mainClient_->GetMacroHeight(macroTransform_);
}

bool CViewportCtrl::IsFused() const
{
    return mainClient_->IsFused();
}

// One client with a 3D image is enough, and the overlay counts even while it is hidden.
bool CViewportCtrl::Is3D() const
{
    return mainClient_->Is3D() || overlayClient_->Is3D();
}

QString CViewportCtrl::ImageMetadata() const
{
    // The client writes an empty document without an image; the member answers nothing then.
    if (!mainClient_->IsOpen())
        return QString();
    return QString::fromStdString(mainClient_->GetImageMetadata(0));
}

// ---- Members with their own rules ----

int16_t CViewportCtrl::ImageAppMag() const
{
    // 0 means that no override is set. After setImageAppMag(40) each read gives 40, whatever the
    // image says, until 0 is set again; Open leaves the override in place.
    if (imageAppMagOverride_ != 0)
        return imageAppMagOverride_;
    return narrow16(mainClient_->GetImageAppMag());
}

void CViewportCtrl::setImageAppMag(int16_t value)
{
    imageAppMagOverride_ = value;
}

// Gives one colour component of a thumbnail pixel, 0 to 255, with channel 0 for red, 1 for green
// and 2 for blue. -1 reports a failure and can't be mistaken for a component.
int16_t CViewportCtrl::ThumbData(int32_t X, int32_t Y, int16_t channel) const
{
    // Tested before the read, since the channel is used as an index into rgb below.
    if (channel < 0 || channel > 2)
        return -1;
    uint8_t rgb[3] = {0, 0, 0};
    if (!mainClient_->GetThumbData(X, Y, rgb))
        return -1;
    return rgb[channel];
}

QString CViewportCtrl::GetAttribute(const QString& Name) const
{
    return text(mainClient_->GetAttribute(Name.toUtf8().constData()));
}

QString CViewportCtrl::DoFuseCmd(const QString& method, const QString& inputXML)
{
    // Starts as false, so a command that does not ask for a redraw causes none.
    bool redraw = false;
    // The UTF-8 copies of both arguments last only until the end of this statement, while reply is
    // read further down; it must therefore not point into them.
    const char* reply = mainClient_->DoFuseCmd(method.toUtf8().constData(), inputXML.toUtf8().constData(), redraw);
    if (redraw) {
        invalidateViewBuffer();
        invalidateAll();
    }
    return text(reply);
}

QString CViewportCtrl::DoDevCmd(const QString&, const QString&) const
{
    return QString();
}

void CViewportCtrl::setLabelTransform(int16_t value)
{
    // A value outside 0 to 7 is replaced by 0, not refused: setting 9 resets the transform. It
    // applies from the next read of the label's size or picture.
    labelTransform_ = validTransform(value) ? value : 0;
}

void CViewportCtrl::setMacroTransform(int16_t value)
{
    macroTransform_ = validTransform(value) ? value : 0;
}

// ---- Pictures ----

QImage CViewportCtrl::Thumbnail(int32_t MRUmap) const
{
    // Both sides go in as 0, which leaves the size to the client, and come back as the size of the
    // pixels delivered.
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
    if (!mainClient_->GetThumbnail(pixels, width, height, MRUmap != 0))
        return QImage();
    return PictureFromRGB(std::move(pixels), width, height);
}

QImage CViewportCtrl::SizedThumbnail(int32_t MRUmap, int32_t lWidth, int32_t lHeight) const
{
    // A side of 0 is the client's: the thumbnail's own width, or the height that keeps its aspect.
    std::unique_ptr<uint8_t[]> pixels;
    // Copies, because the client writes the delivered size back into them. The picture is built
    // from that size, not from the one asked for.
    int width = lWidth;
    int height = lHeight;
    if (!mainClient_->GetThumbnail(pixels, width, height, MRUmap != 0))
        return QImage();
    return PictureFromRGB(std::move(pixels), width, height);
}

QImage CViewportCtrl::ThumbRegion(int32_t X, int32_t Y, int32_t width, int32_t height) const
{
    // The tiles may wait on an image server, which must not hold the window.
    if (opening_)
        return QImage();
    // These locals are filled from another thread through the references in the lambda. That works
    // because runClientServingEvents joins the thread before it returns.
    std::unique_ptr<uint8_t[]> pixels;
    int w = width;
    int h = height;
    bool read = false;
    // The cast is needed because serving events changes the control's state: opening_ is set while
    // the read runs, so a second call from an event handler gets an empty picture at once. Called
    // from a thread other than the control's own, the read runs directly there.
    const_cast<CViewportCtrl*>(this)->runClientServingEvents(
        *mainClient_, [&] { read = mainClient_->GetThumbRegion(X, Y, w, h, pixels, false); });
    // Also the way out when the program quits during the read and the client gives it up.
    if (!read)
        return QImage();
    return PictureFromRGB(std::move(pixels), w, h);
}

QImage CViewportCtrl::LabelImage() const
{
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
    // The client applies the transform itself, so the width and height it returns are already
    // those of the turned label.
    if (!mainClient_->GetLabelImage(pixels, width, height, labelTransform_))
        return QImage();
    return PictureFromRGB(std::move(pixels), width, height);
}

QImage CViewportCtrl::MacroImage() const
{
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
    if (!mainClient_->GetMacroImage(pixels, width, height, macroTransform_))
        return QImage();
    return PictureFromRGB(std::move(pixels), width, height);
}

// Takes over the buffer and frees it on return, also when it fails. The buffer must hold width *
// height * 3 bytes, R, G, B for each pixel, with no padding between rows.
QImage CViewportCtrl::PictureFromRGB(std::unique_ptr<uint8_t[]> pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return QImage();
    // 32 bits a pixel, as a bitmap of a 24- or 32-bit screen holds it.
    QImage picture(width, height, QImage::Format_RGB32);
    // QImage is null when its memory could not be had; writing to its rows would then fail.
    if (picture.isNull())
        return QImage();
    const uint8_t* source = pixels.get();
    for (int y = 0; y < height; ++y) {
        // The target row is looked up anew each time, while source simply runs on: with a width of
        // 5 the second row starts at byte 15. The bytes 255, 128, 0 become the pixel 0xFFFF8000,
        // with qRgb setting the top byte to opaque.
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x, source += 3)
            row[x] = qRgb(source[0], source[1], source[2]);
    }
    return picture;
}
