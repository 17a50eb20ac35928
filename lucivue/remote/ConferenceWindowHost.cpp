/*
 * Passes conference calls on to a conference window that may not exist. The forwarded calls go
 * through form() and are dropped silently when it gives null; only show() creates a window. The
 * run state lives here and is lent to each new window, so its flags outlast closing and reopening.
 */
#include "remote/ConferenceWindowHost.h"

#include <QCheckBox>

#include "mainframe/MainFrame.h"

namespace remote {

ConferenceWindowHost::ConferenceWindowHost(mainframe::MainFrame& frame) : frame_(frame) {}

ConferenceWindowHost::~ConferenceWindowHost()
{
    // The frame is going: the window unloads while the frame is whole, without asking.
    if (ConferenceWindow* window = form_.data()) {
        // Called directly because close() would go through the close event. form_ is read raw, so
        // a window that has unloaded but still waits for its deletion is deleted here too, before
        // run_, which it refers to, ends.
        window->Form_Unload();
        delete window;
    }
}

ConferenceWindow* ConferenceWindowHost::form() const
{
    // An unloaded window exists until the event loop deletes it; it counts as gone from the moment
    // its unload steps have run.
    ConferenceWindow* window = form_.data();
    return window && !window->isUnloaded() ? window : nullptr;
}

bool ConferenceWindowHost::isLoaded() const
{
    return form() != nullptr;
}

bool ConferenceWindowHost::showMouse() const
{
    return form() && form()->chkShowMouse->isChecked();
}

void ConferenceWindowHost::show()
{
    // Also true while an unloaded window awaits deletion: form_ then moves on to the new one.
    if (!form())
        form_ = new ConferenceWindow(frame_, run_, &frame_);
    form_->show();
    form_->raise();
}

void ConferenceWindowHost::unload()
{
    if (ConferenceWindow* window = form())
        window->close();
}

bool ConferenceWindowHost::confirmExit()
{
    ConferenceWindow* window = form();
    // With no window there is nothing to ask, so the exit may go on.
    return !window || window->confirmExit();
}

void ConferenceWindowHost::SendInsertImage(const QString& path, int32_t x, int32_t y, double zoom, int32_t markerX,
                                           int32_t markerY, const QString& annotationsXml, const QString& userId,
                                           const QString& password, double focus)
{
    if (ConferenceWindow* window = form())
        window->SendInsertImage(path, x, y, zoom, markerX, markerY, annotationsXml, userId, password, focus);
}

void ConferenceWindowHost::SendUpdateAnnotations(int index, const QString& annotationsXml)
{
    if (ConferenceWindow* window = form())
        window->SendUpdateAnnotations(index, annotationsXml);
}

void ConferenceWindowHost::SendUpdatePosition(int index, const QString& imagePath, int32_t x, int32_t y, double zoom,
                                              double focus)
{
    if (ConferenceWindow* window = form())
        window->SendUpdatePosition(index, imagePath, x, y, zoom, focus);
}

void ConferenceWindowHost::SendUpdateMarker(int index, int32_t x, int32_t y, bool visible)
{
    if (ConferenceWindow* window = form())
        window->SendUpdateMarker(index, x, y, visible);
}

void ConferenceWindowHost::SendCrossHair(int index, int32_t x, int32_t y, bool visible)
{
    if (ConferenceWindow* window = form())
        window->SendCrossHair(index, x, y, visible);
}

void ConferenceWindowHost::SendDeleteImage(int index)
{
    if (ConferenceWindow* window = form())
        window->SendDeleteImage(index);
}

void ConferenceWindowHost::LeaderImageOpened(const QString& path, bool shared)
{
    if (ConferenceWindow* window = form())
        window->LeaderImageOpened(path, shared);
}

} // namespace remote
