// Opening images and image sets, credentials, user agent, proxy settings and the error state.
#include "pindral/control/CPindric.h"
#include "pindral/control/ReadableError.h"

#include <cstring>

#include <QFile>
#include <QProgressBar>

#include <pugixml.hpp>

#include "imagelib/client/cKov.h"
#include "pindral/control/ShapeWidget.h"
#include "platform/Numbers.h"
#include "platform/com/DispatchTable.h"
#include "platform/ui/DialogService.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// The object invoked has disconnected from its clients: what a broken image file gives.
constexpr com::HResult kDisconnected = com::HResult(int32_t(0x80010108u));
// "Object variable or With block variable not set": an image set without an Image element.
constexpr com::HResult kObjectNotSet = com::HResult(int32_t(0x800A005Bu));

// An image-set file names one image; anything this large is not one.
constexpr qsizetype kMaxImageSetBytes = 16 * 1024 * 1024;

constexpr const char* kWmxNotFound = "The WMX file could not be found.  Please check the file path.";
constexpr const char* kWmxInvalid = "Invalid WMX XML";

// The number a run-time error is reported with: errors of the control runtime by their own
// number (53, 91, ...), all others by their 32-bit code.
int errorNumber(com::HResult hr)
{
    const uint32_t code = static_cast<uint32_t>(hr);
    if ((code & 0xFFFF0000u) == 0x800A0000u)
        return static_cast<int>(code & 0xFFFFu);
    return static_cast<int32_t>(code);
}

// The description of a run-time error: the failing member's text, else the usual one.
QString errorDescription(com::HResult hr)
{
    if (hr == kDisconnected)
        return QStringLiteral("Invalid file format.");
    const QString text = com::errorText();
    if (!text.isEmpty())
        return text;
    switch (errorNumber(hr)) {
    case 6:
        return QStringLiteral("Overflow");
    case 11:
        return QStringLiteral("Division by zero");
    case 53:
        return QStringLiteral("File not found");
    case 91:
        return QStringLiteral("Object variable or With block variable not set");
    default:
        return QStringLiteral("Automation error");
    }
}

// The leading number of a text as Val reads it (point as decimal separator, 0 without one).
double leadingNumber(const pugi::xml_node& node)
{
    return platform::cAtof(node.text().get());
}

// Counts one level of image-set nesting for the lifetime of the object.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

} // namespace

bool CPindric::IsOpening() const
{
    return vpViewer().IsOpening() || vpMagnifier().IsOpening();
}

void CPindric::CancelOpen()
{
    vpViewer().CancelOpen();
    vpMagnifier().CancelOpen();
}

bool CPindric::OpenImage(const QString& FileName)
{
    auto failure = [this](com::HResult hr) {
        ShowViewportError(errorNumber(hr), errorDescription(hr));
        return false;
    };

    // A failure below is described by the member that failed, never by an older one.
    com::clearErrorInfo();
    ResetViewHistory();
    picViewArea.setVisible(false);

    if (FileName.right(4).toLower() == QLatin1String(".wmx")) {
        const com::Result<bool> opened = OpenImageSet(FileName);
        if (opened.failed())
            return failure(opened.hr);
        return opened.value;
    }

    CViewportCtrl& viewer = vpViewer();
    viewer.setPrefetch(prefetch);
    viewer.setPrefetchThreads(prefetchThreads);
    viewer.setProgressiveRendering(progressiveRendering);
    if (pbarView)
        pbarView->setVisible(progressiveRendering);
    viewer.setInterpolate(interpolate);
    viewer.setPixelSmooth(pixelSmooth);
    viewer.setViewClip(false);

    const bool opened = viewer.Open(FileName);
    if (opened) {
        UpdateZoomButtons();
        setZoom(1.0f);
        picFocus.setVisible(viewer.Is3D() && zoomVisible);

        // The magnifier reads the same image with the same credentials, but only where the
        // main viewport's credentials belong to that image's server: they were bound to the
        // first server opened after they were given, and a copy would bind afresh.
        CViewportCtrl& magnifier = vpMagnifier();
        cClientContext& credentials = viewer.mainClient().GetContext();
        const char* server = viewer.mainClient().GetQuenmarName();
        if (!credentials.credentialsBound() ||
            credentials.credentialsBelongTo(server, viewer.mainClient().GetQuenmarPort())) {
            magnifier.setUserid(viewer.Userid());
            magnifier.setPassword(viewer.Password());
        } else {
            magnifier.setUserid(QString());
        }

        magnifier.setPrefetch(false);
        magnifier.setProgressiveRendering(progressiveRendering);
        magnifier.setPixelSmooth(true);
        magnifier.Open(FileName); // a magnifier without the image stays empty
        magnifier.setZoom(viewer.Zoom() * magnifierMag);
        magnifier.setInterpolate(interpolate);

        PositionMagnifier(true);
        picMagnifier.setVisible(magnifierVisible);
        shpMagnifierWhite.setVisible(picMagnifier.Visible());

        bool cacheMap = mapping;
        const com::Result<QImage> thumbnail = Thumbnail(cacheMap);
        if (thumbnail.failed())
            return failure(thumbnail.hr);
        if (ImageWidget* picture = imageOf(imgThumbNail))
            picture->setPicture(thumbnail.value);
        PositionThumbnail();
        picThumbNail.setVisible(viewer.HasThumbnail() && thumbnailVisible);
        shpThumbNailWhite.setVisible(picThumbNail.Visible());

        const bool hasLabel = viewer.HasLabel();
        const bool hasMacro = viewer.HasMacro();
        if (hasLabel || hasMacro) {
            const com::Result<QImage> picture = hasLabel ? LabelImage() : MacroImage();
            if (picture.failed())
                return failure(picture.hr);
            reloadLabelPicture(picture.value);
        }
        PositionLabel(true);

        picViewArea.setVisible(true);
        picZoom.setVisible(zoomVisible);
        picLabel.setVisible((hasMacro || hasLabel) && labelVisible);
        picICM.setVisible(true);

        const com::HResult recorded = AddViewToHistory(vtJump);
        if (com::FAILED(recorded))
            return failure(recorded);
    } else {
        ShowViewportError(viewer.ErrorCode(), viewer.ErrorMessage());
    }

    UserControl_Resize();
    return opened;
}

void CPindric::CloseImage()
{
    vpViewer().Close();
}

com::Result<bool> CPindric::OpenImageSet(const QString& FileName)
{
    // A set may name another set, or itself: past a few levels it is treated as unreadable.
    if (imageSetDepth >= kMaxImageSetDepth) {
        dialogs().message(QString::fromLatin1(kWmxInvalid), ui::MsgButtons::Ok, ui::MsgIcon::Critical,
                          QStringLiteral("Lucivue"));
        return {com::S_OK, false};
    }
    DepthGuard depth(imageSetDepth);

    QFile file(FileName);
    QByteArray text;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        text = file.read(kMaxImageSetBytes + 1);
        read = file.error() == QFileDevice::NoError;
    }
    if (!read) {
        dialogs().message(QString::fromLatin1(kWmxNotFound), ui::MsgButtons::Ok, ui::MsgIcon::Critical,
                          QStringLiteral("Lucivue"));
        return {com::S_OK, false};
    }

    pugi::xml_document document;
    const bool parsed = text.size() <= kMaxImageSetBytes &&
                        document.load_buffer(text.constData(), static_cast<size_t>(text.size()));
    if (!parsed) {
        dialogs().message(QString::fromLatin1(kWmxInvalid), ui::MsgButtons::Ok, ui::MsgIcon::Critical,
                          QStringLiteral("Lucivue"));
        return {com::S_OK, false};
    }

    const pugi::xml_node image = document.find_node([](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::strcmp(node.name(), "Image") == 0;
    });
    if (!image)
        return {com::fail(kObjectNotSet, QStringLiteral("Object variable or With block variable not set")), false};

    bool result = false;
    if (const pugi::xml_node url = image.child("URL"))
        result = OpenImage(QString::fromUtf8(url.text().get()).trimmed());

    if (const pugi::xml_node x = image.child("X"))
        setViewX(RoundEven(leadingNumber(x)));
    if (const pugi::xml_node y = image.child("Y"))
        setViewY(RoundEven(leadingNumber(y)));
    if (const pugi::xml_node zoomNode = image.child("Zoom"))
        setZoom(static_cast<float>(leadingNumber(zoomNode)));
    if (const pugi::xml_node focusNode = image.child("Focus"))
        setFocus(leadingNumber(focusNode));
    return {com::S_OK, result};
}

// ---- Credentials, user agent and proxy: kept by the viewports ----

QString CPindric::Userid() const
{
    return vpViewer().Userid();
}

void CPindric::setUserid(const QString& value)
{
    vpViewer().setUserid(value);
}

QString CPindric::Password() const
{
    return vpViewer().Password();
}

void CPindric::setPassword(const QString& value)
{
    vpViewer().setPassword(value);
}

bool CPindric::EnableAuthEvent() const
{
    return vpViewer().EnableAuthEvent();
}

void CPindric::setEnableAuthEvent(bool value)
{
    vpViewer().setEnableAuthEvent(value);
}

QString CPindric::UserAgent() const
{
    return vpViewer().UserAgent();
}

void CPindric::setUserAgent(QString& value)
{
    qsizetype open = value.indexOf(u'(');
    if (open < 0) {
        value += QStringLiteral(" ()");
        open = value.indexOf(u'(');
    }
    value = value.left(open + 1) + QStringLiteral("Viewport ") + vpViewer().Version() +
            QStringLiteral("; Pindric ") + Version() + QStringLiteral("; ") + value.mid(open + 1);
    vpViewer().setUserAgent(value);
    vpMagnifier().setUserAgent(value);
}

QString CPindric::ProxyServerName() const
{
    return vpViewer().ProxyServerName();
}

void CPindric::setProxyServerName(const QString& value)
{
    vpViewer().setProxyServerName(value);
    vpMagnifier().setProxyServerName(value);
}

int16_t CPindric::ProxyServerPort() const
{
    return vpViewer().ProxyServerPort();
}

void CPindric::setProxyServerPort(int16_t value)
{
    vpViewer().setProxyServerPort(value);
    vpMagnifier().setProxyServerPort(value);
}

QString CPindric::ProxyServerUserid() const
{
    return vpViewer().ProxyServerUserid();
}

void CPindric::setProxyServerUserid(const QString& value)
{
    vpViewer().setProxyServerUserid(value);
    vpMagnifier().setProxyServerUserid(value);
}

QString CPindric::ProxyServerPassword() const
{
    return vpViewer().ProxyServerPassword();
}

void CPindric::setProxyServerPassword(const QString& value)
{
    vpViewer().setProxyServerPassword(value);
    vpMagnifier().setProxyServerPassword(value);
}

bool CPindric::ProxyServerUseWindows() const
{
    return vpViewer().ProxyServerUseWindows();
}

void CPindric::setProxyServerUseWindows(bool value)
{
    vpViewer().setProxyServerUseWindows(value);
    vpMagnifier().setProxyServerUseWindows(value);
}

// ---- Error state: read-only in the viewport, so the lets end with its refusal ----

int16_t CPindric::ErrorCode() const
{
    return vpViewer().ErrorCode();
}

com::HResult CPindric::setErrorCode(int16_t value)
{
    QVariant argument = QVariant::fromValue(value);
    return com::invoke(vpViewer(), "ErrorCode", com::InvokeKind::PropertyPut, std::span<QVariant>(&argument, 1)).hr;
}

QString CPindric::ErrorMessage() const
{
    return vpViewer().ErrorMessage();
}

QString CPindric::ErrorReason() const
{
    return ReadableError(ErrorCode(), ErrorMessage());
}

com::HResult CPindric::setErrorMessage(const QString& value)
{
    QVariant argument = value;
    return com::invoke(vpViewer(), "ErrorMessage", com::InvokeKind::PropertyPut, std::span<QVariant>(&argument, 1))
        .hr;
}

} // namespace pindral
