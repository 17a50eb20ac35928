// The view history: the back/forward list of views the user has looked at.
#include <QTime>

#include "pindral/control/CPindric.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

constexpr float kSecondsPerDay = 86400.0f;

// Seconds from `since` to `now`, both times of day; a negative difference means the clock
// passed midnight in between.
float secondsSince(float since, float now)
{
    float interval = now - since;
    if (interval < 0.0f)
        interval += kSecondsPerDay;
    return interval;
}

} // namespace

float CPindric::TimeOfDay() const
{
    if (timeOfDaySource_)
        return timeOfDaySource_();
    return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
}

bool CPindric::CanGoBack() const
{
    return historyIndex > 1;
}

bool CPindric::CanGoForward() const
{
    return historyIndex < static_cast<int32_t>(viewHistory.size());
}

void CPindric::ResetViewHistory()
{
    viewHistory.clear();
    historyIndex = 0;
    lastViewTime = TimeOfDay();
    emit ViewHistoryChanged();
}

com::HResult CPindric::AddViewToHistory(EViewType viewType)
{
    CViewportCtrl& vp = vpViewer();
    const int32_t viewWidth = vp.ViewWidth();
    const int32_t viewX = vp.ViewX();
    const int32_t viewHeight = vp.ViewHeight();
    const int32_t viewY = vp.ViewY();
    int32_t x = RoundEven(viewX + viewWidth / 2.0);
    int32_t y = RoundEven(viewY + viewHeight / 2.0);
    double ux = x;
    double uy = y;
    vp.UnTransformPoint(ux, uy);

    const float now = TimeOfDay();
    auto view = com::make<View>();
    view->centerX = RoundEven(ux);
    view->centerY = RoundEven(uy);
    view->focus = vp.Focus();
    view->zoom = vp.Zoom();
    view->viewType = viewType;
    view->interval = secondsSince(lastViewTime, now);
    view->transform = transform();

    if (!viewHistory.empty() && historyIndex >= 1 && view->IsTheSameAs(*viewHistory[historyIndex - 1]))
        return com::S_OK;

    // Recording after a step back drops the views ahead.
    viewHistory.resize(static_cast<size_t>(historyIndex));
    viewHistory.push_back(view);
    historyIndex = static_cast<int32_t>(viewHistory.size());
    lastViewTime = now;

    if (TrackAnnotation())
        RecordTrackView(view->viewType, view->interval);

    emit ViewHistoryChanged();
    return com::S_OK;
}

com::HResult CPindric::GoBack()
{
    if (historyIndex < 2)
        return com::S_OK;
    --historyIndex;
    return showHistoryEntry();
}

com::HResult CPindric::GoForward()
{
    if (historyIndex >= static_cast<int32_t>(viewHistory.size()))
        return com::S_OK;
    ++historyIndex;
    return showHistoryEntry();
}

com::HResult CPindric::showHistoryEntry()
{
    // Held by its own reference: the transform below records through AddViewToHistory, which
    // could reshape the list.
    const com::Ptr<View> entry = viewHistory[static_cast<size_t>(historyIndex - 1)];

    // The viewport zoom is only ever set through single precision, so the stored zoom comes
    // back exactly and the restored view matches its entry.
    setZoom(static_cast<float>(entry->zoom));
    setFocus(entry->focus);

    double dx = entry->centerX;
    double dy = entry->centerY;
    vpViewer().TransformPoint(dx, dy);
    int32_t x = RoundEven(dx);
    int32_t y = RoundEven(dy);
    bool centered = true;
    SetView(x, y, centered);

    int32_t entryTransform = entry->transform;
    const com::HResult hr = setTransform(entryTransform);
    if (FAILED(hr))
        return hr;

    if (TrackAnnotation()) {
        const float now = TimeOfDay();
        const float interval = secondsSince(lastViewTime, now);
        lastViewTime = now;
        RecordTrackView(vtJump, interval);
    }

    emit ViewHistoryChanged();
    return com::S_OK;
}

} // namespace pindral
