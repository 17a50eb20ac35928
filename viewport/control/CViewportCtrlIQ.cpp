// The image-quality commands of the viewport control: `DoIQCmd` hands each command to the
// front end of the stain engine, switches the main client's IQ pass on or off and redraws.
#include "viewport/control/CViewportCtrl.h"

#include <mutex>

#include "client/cKov.h"
#include "viewport/iq/cIQCommandIF.h"

QString CViewportCtrl::DoIQCmd(const QString& method, const QString& inputXML)
{
    const std::string input = inputXML.toStdString();
    const char* xml = inputXML.isNull() ? nullptr : input.c_str();
    dIQCommandIF& iq = iqCommandIF_->frontEnd();
    // Commands that change the engine or the current set wait for the strip being processed.
    auto locked = [this](auto&& command) {
        std::lock_guard guard(iqLock_);
        return command();
    };
    auto redraw = [this] {
        invalidateViewBuffer();
        invalidateAll();
    };
    auto fail = [] { return QString::fromLatin1(dIQCommandIF::kFail); };

    std::string reply;
    if (method == QLatin1String("Enable")) {
        reply = locked([&] { return iq.UseSetXML(xml); });
        if (reply != dIQCommandIF::kFail) {
            mainClient_->SetIQActive(true);
            redraw();
        }
    } else if (method == QLatin1String("Disable")) {
        mainClient_->SetIQActive(false);
        locked([&] {
            iq.Disable();
            return 0;
        });
        redraw();
        reply = dIQCommandIF::kPass;
    } else if (method == QLatin1String("ViewModeXML")) {
        reply = locked([&] { return iq.ViewModeXML(xml); });
        if (reply == dIQCommandIF::kFail)
            return fail();
        mainClient_->SetIQActive(true);
        redraw();
    } else if (method == QLatin1String("GetSetNamesXML")) {
        reply = locked([&] { return iq.GetSetNamesXML(); });
    } else if (method == QLatin1String("GetStainNamesXML")) {
        reply = locked([&] { return iq.GetStainNamesXML(); });
    } else if (method == QLatin1String("GetCurrentSetXML")) {
        reply = locked([&] { return iq.GetCurrentSetXML(); });
    } else if (method == QLatin1String("AddIQSetXML")) {
        reply = locked([&] { return iq.AddIQSetXML(xml); });
    } else if (method == QLatin1String("DelIQSetXML")) {
        reply = locked([&] { return iq.DelIQSetXML(xml); });
    } else if (method == QLatin1String("AddStainXML")) {
        reply = locked([&] { return iq.AddStainXML(xml); });
    } else if (method == QLatin1String("DelStainXML")) {
        reply = locked([&] { return iq.DelStainXML(xml); });
    } else if (method == QLatin1String("MeasureStain")) {
        // The view as shown, in screen pixels (its size in image pixels differs at any zoom
        // but 1), as R, G, B, waiting for its tiles.
        const int w = mainClient_->GetViewWidth();
        const int h = mainClient_->GetViewHeight();
        if (w < 1 || h < 1)
            return fail();
        std::unique_ptr<uint8_t[]> pixels = fetchViewBitmap(*mainClient_, 0, 0, w, h, 0, true);
        if (!pixels)
            return QString();
        reply = locked([&] { return iq.MeasureStain(pixels.get(), w, h, 1); });
    } else {
        return fail();
    }
    return QString::fromStdString(reply);
}
