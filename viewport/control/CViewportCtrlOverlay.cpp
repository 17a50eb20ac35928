// The overlay image: a second slide (typically an analysis markup image) opened in the overlay
// client, placed in main-image coordinates and painted over the main image. The placement
// state and PlaceOverlay live with the view geometry; this file holds the host-facing members.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <QPalette>

#include "imagelib/client/cKov.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/control/CViewportCtrlDispatch.h"

namespace {

// The error colour of the overlay client: a dark red, 0x00BBGGRR.
constexpr uint32_t kOverlayErrorColor = 0x0000C0;

// The file name of a path or address: the text after the last "/", or after the last "\"
// when there is no "/".
QString fileNameOf(const QString& path)
{
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

// A whole number written in decimal, as the offset attributes carry it.
std::optional<double> decimalOf(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return static_cast<double>(platform::cAtoi(*text));
}

// The image server a path names ("//host[:port]/..." or "http://host[:port]/..."), or none
// for a local path. The port is 80 when not given.
std::optional<std::pair<std::string, int>> serverOf(const std::string& path)
{
    std::string rest;
    if (path.size() > 7 && QByteArray::fromStdString(path.substr(0, 7)).toLower() == "http://")
        rest = path.substr(7);
    else if (path.size() > 2 && path[0] == '/' && path[1] == '/')
        rest = path.substr(2);
    else
        return std::nullopt;
    const std::string authority = rest.substr(0, rest.find('/'));
    const size_t colon = authority.find(':');
    if (colon == std::string::npos)
        return std::make_pair(authority, 80);
    return std::make_pair(authority.substr(0, colon), platform::cAtoi(authority.substr(colon + 1)));
}

// Whether the main client's credentials may go with a request for `path`: they were given for
// the main image's server, so they never travel to another one.
bool sameServer(const cKov& main, const std::string& path)
{
    const char* host = main.GetQuenmarName();
    if (!host || !*host)
        return true;
    const std::optional<std::pair<std::string, int>> server = serverOf(path);
    return !server || (QString::fromStdString(server->first).compare(QString::fromUtf8(host), Qt::CaseInsensitive) == 0 &&
                       server->second == main.GetQuenmarPort());
}

// A 0x00BBGGRR word of a QColor.
int32_t rgbWord(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Truncation toward zero into a long, saturating where a double is out of range.
int32_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

bool CViewportCtrl::OpenOverlay(int16_t, const QString& filepath)
{
    // One open at a time: the running one owns the clients and the error state.
    if (opening_)
        return false;
    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    invalidateViewBuffer();
    viewOriginKnown_ = false;

    if (screenDepth() < 24) {
        SetError(kErrorScreenDepth, "%s", kScreenDepthText);
        return false;
    }

    cKov& overlay = *overlayClient_;
    const std::string path8 = filepath.toStdString();
    if (sameServer(*mainClient_, path8)) {
        overlay.SetUserid(mainClient_->GetUserid());
        overlay.SetAuthtok(mainClient_->GetPassword());
    }
    overlay.SetTransform(0);
    // The overlay may be on an image server: it is read as the main image is, off this thread.
    bool opened = false;
    // The open closes the image before and reads the new one; until the new view reports, the
    // overlay client counts as a client without an image.
    overlayProgress_ = 100;
    runClientServingEvents(overlay, [&overlay, &path8, &opened] { opened = overlay.openImage(path8.c_str()); });
    overlayProgress_ = 100;
    if (!opened) {
        SetError(overlay.GetLastErrorCode(), "%s", overlay.GetLastError().c_str());
        UpdateView();
        return false;
    }
    if (overlay.IsMultiPlane())
        overlay.SetProgressiveRendering(false);

    const int w = overlay.GetImageWidth();
    const int h = overlay.GetImageHeight();
    overlay.SetViewRect((w - clientWidth_) / 2, (h - clientHeight_) / 2, clientWidth_, clientHeight_, 1.0, 0);

    // The stock background colour may name a system colour; the palette stands for the system.
    const QVariant stored = property("BackColor");
    const uint32_t ole = static_cast<uint32_t>(stored.isValid() ? stored.toInt() : viewport_dispatch::kDefaultBackColor);
    int32_t background = static_cast<int32_t>(ole & 0x00FFFFFFu);
    if ((ole & 0xFF000000u) == 0x80000000u)
        background = rgbWord(palette().color((ole & 0xFFu) == 5 ? QPalette::Base : QPalette::Window));
    overlay.SetBackgroundColor(background);
    overlay.SetErrorColor(kOverlayErrorColor);

    overlayWidth_ = overlayNativeWidth_ = w;
    overlayHeight_ = overlayNativeHeight_ = h;
    overlay.SetTransform(Transform());

    const std::optional<double> offsetX = decimalOf(overlay.GetAttribute("OffsetX"));
    const std::optional<double> offsetY = decimalOf(overlay.GetAttribute("OffsetY"));
    if (offsetX && offsetY) {
        setOverlayOffset(*offsetX, *offsetY);
    } else if (annotations_) {
        // An analysis markup image sits on the region it was made for. Only the file names are
        // compared: the region's location is never opened.
        const com::Ptr<annotations::CAnnotation> layer = annotations_->SelectedAnnotation();
        const com::Ptr<annotations::CRegions> regions = layer ? layer->Regions() : nullptr;
        const com::Ptr<annotations::CRegion> region = regions ? regions->SelectedRegion() : nullptr;
        if (region && !region->ImageLocation().isEmpty() &&
            fileNameOf(region->ImageLocation()).compare(fileNameOf(filepath), Qt::CaseInsensitive) == 0) {
            double x = region->LeftDbl();
            double y = region->TopDbl();
            UnTransformXY(x, y);
            setOverlayOffset(x, y);
        }
    }

    PlaceOverlay();
    overlay.SetGamma(overlayGamma_[0], overlayGamma_[1], overlayGamma_[2]);
    UpdateView();
    return true;
}

void CViewportCtrl::CloseOverlay(int16_t)
{
    overlayClient_->CloseFile();
    overlayProgress_ = 100;
}

bool CViewportCtrl::RemoveOverlay(int16_t)
{
    if (!overlayClient_->IsOpen())
        return false;
    // The client closes the image before it deletes the file, and refuses while others use it.
    const bool removed = overlayClient_->DeleteFile();
    if (overlayClient_->IsOpen())
        overlayClient_->CloseFile();
    overlayProgress_ = 100;
    return removed;
}

QString CViewportCtrl::GetOverlayAttribute(int16_t, const QString& Name) const
{
    const std::string name = Name.toStdString();
    const std::optional<std::string> value = overlayClient_->GetAttribute(name.c_str());
    return value ? QString::fromStdString(*value) : QString();
}

int32_t CViewportCtrl::OverlayTop(int16_t) const
{
    return truncated(overlayTop_);
}

void CViewportCtrl::setOverlayTop(int16_t, int32_t value)
{
    setOverlayTopDbl(static_cast<double>(value));
}

int32_t CViewportCtrl::OverlayLeft(int16_t) const
{
    return truncated(overlayLeft_);
}

void CViewportCtrl::setOverlayLeft(int16_t, int32_t value)
{
    setOverlayLeftDbl(static_cast<double>(value));
}

int32_t CViewportCtrl::OverlayWidth(int16_t) const
{
    return truncated(overlayWidth_);
}

void CViewportCtrl::setOverlayWidth(int16_t, int32_t value)
{
    setOverlayWidthDbl(static_cast<double>(value));
}

int32_t CViewportCtrl::OverlayHeight(int16_t) const
{
    return truncated(overlayHeight_);
}

void CViewportCtrl::setOverlayHeight(int16_t, int32_t value)
{
    setOverlayHeightDbl(static_cast<double>(value));
}

bool CViewportCtrl::OverlayVisible(int16_t) const
{
    return overlayVisible_;
}

void CViewportCtrl::setOverlayVisible(int16_t, bool value)
{
    setOverlayVisible(value);
}

double CViewportCtrl::OverlayTopDbl(int16_t) const
{
    return overlayTop_;
}

void CViewportCtrl::setOverlayTopDbl(int16_t, double value)
{
    setOverlayTopDbl(value);
}

double CViewportCtrl::OverlayLeftDbl(int16_t) const
{
    return overlayLeft_;
}

void CViewportCtrl::setOverlayLeftDbl(int16_t, double value)
{
    setOverlayLeftDbl(value);
}

double CViewportCtrl::OverlayWidthDbl(int16_t) const
{
    return overlayWidth_;
}

void CViewportCtrl::setOverlayWidthDbl(int16_t, double value)
{
    setOverlayWidthDbl(value);
}

double CViewportCtrl::OverlayHeightDbl(int16_t) const
{
    return overlayHeight_;
}

void CViewportCtrl::setOverlayHeightDbl(int16_t, double value)
{
    setOverlayHeightDbl(value);
}

double CViewportCtrl::OverlayMicronsPerPixel(int16_t) const
{
    const float mainMpp = mainClient_->GetMicronsPerPixel();
    if (mainMpp == 0.0f)
        return MicronsPerPixel();
    // A scale the host set for the main image rescales the overlay's in the same proportion.
    return static_cast<double>(overlayClient_->GetMicronsPerPixel()) * MicronsPerPixel() / mainMpp;
}

void CViewportCtrl::setRepositionOverlayLeftDbl(int16_t, double value)
{
    overlayRepositionLeft_ = value;
    setOverlayLeftDbl(value);
}

void CViewportCtrl::setRepositionOverlayTopDbl(int16_t, double value)
{
    overlayRepositionTop_ = value;
    setOverlayTopDbl(value);
}
