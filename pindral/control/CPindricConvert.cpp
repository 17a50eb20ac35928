#include "pindral/control/CPindric.h"
#include "pindral/control/ReadableError.h"

#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"

namespace pindral {

namespace {

// The unrounded conversions; a zero divisor gives 0.
double twipsToPixels(const TwipsScale& scale, double twips, double zoom, int axis)
{
    const double perPixel = axis == 1 ? scale.x : scale.y;
    if (perPixel == 0 || zoom == 0)
        return 0.0;
    return twips / perPixel / zoom;
}

double pixelsToTwips(const TwipsScale& scale, double pixels, double zoom, int axis)
{
    return pixels * zoom * (axis == 1 ? scale.x : scale.y);
}

com::Result<int32_t> checkedLong(double value)
{
    const com::Result<int32_t> whole = vb::CLng(value);
    if (whole.failed())
        return {com::fail(vb::kOverflow, QStringLiteral("Overflow")), 0};
    return whole;
}

} // namespace

int32_t CPindric::TwipsToImagePixels(double twips, double zoom, int axis) const
{
    return RoundEven(twipsToPixels(twips_, twips, zoom, axis));
}

int32_t CPindric::ImagePixelsToTwips(double pixels, double zoom, int axis) const
{
    return RoundEven(pixelsToTwips(twips_, pixels, zoom, axis));
}

com::Result<int32_t> CPindric::CheckedTwipsToImagePixels(double twips, double zoom, int axis) const
{
    return checkedLong(twipsToPixels(twips_, twips, zoom, axis));
}

com::Result<int32_t> CPindric::CheckedImagePixelsToTwips(double pixels, double zoom, int axis) const
{
    return checkedLong(pixelsToTwips(twips_, pixels, zoom, axis));
}

void CPindric::setDisplayMagAsX(bool value)
{
    displayMagAsX = value;
    UpdateZoomButtons();
    // Setting the zoom to itself rewrites the read-out in the chosen style.
    setZoom(zoom());
}

void CPindric::ShowViewportError(int code, const QString& message)
{
    if (suppressErrorMsgs)
        return;
    const QString codeText = QString::number(code);
    ui::MessageBoxRequest box;
    box.buttons = ui::MsgButtons::Ok;
    switch (code) {
    case 119:
    case 120:
    case 1001:
    case 1002:
        box.title = QStringLiteral("System Color Requirements");
        box.icon = ui::MsgIcon::Exclamation;
        box.text = QStringLiteral("Error ") + codeText + QStringLiteral(": Lucivue requires a 24-bit ") +
                   QStringLiteral("color setting or higher. ") + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("In the Control Panel's ") +
                   QStringLiteral("Display settings, select an appropriate setting ") + QStringLiteral("\r\n") +
                   QStringLiteral("from the Colors list on the Settings tab.") + QStringLiteral("\r\n\r\n") +
                   QStringLiteral("To open Display Settings click Start, point to Settings, ") +
                   QStringLiteral("\r\n") + QStringLiteral("click Control Panel, and then double-click the Display icon.");
        break;
    case 121:
        box.title = QStringLiteral("Login Required");
        box.icon = ui::MsgIcon::Exclamation;
        box.text = QStringLiteral("Error ") + codeText +
                   QStringLiteral(": Viewing this image requires that you to login to the server.");
        break;
    default:
        box.title = QStringLiteral("Viewport Error");
        box.icon = ui::MsgIcon::Critical;
        box.text = QStringLiteral("Error ") + codeText + QStringLiteral(": ") + ReadableError(code, message);
        break;
    }
    dialogs().messageBox(box, this);
}

} // namespace pindral
