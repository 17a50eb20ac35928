#include "pindral/control/CPindric.h"
#include "pindral/control/ReadableError.h"

#include "platform/ui/DialogService.h"

namespace pindral {

int32_t CPindric::TwipsToImagePixels(double twips, double zoom, int axis) const
{
    const double perPixel = axis == 1 ? twips_.x : twips_.y;
    if (perPixel == 0 || zoom == 0)
        return 0;
    return RoundEven(twips / perPixel / zoom);
}

int32_t CPindric::ImagePixelsToTwips(double pixels, double zoom, int axis) const
{
    const double perPixel = axis == 1 ? twips_.x : twips_.y;
    return RoundEven(pixels * zoom * perPixel);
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
