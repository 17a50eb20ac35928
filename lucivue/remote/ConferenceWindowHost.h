#pragma once
// The main frame's hold on the conference window: it loads the window when it is first shown,
// passes the image windows' conference calls to it while it is loaded, and keeps what lasts for
// the whole run (the exit confirmation, the access warning).
#include <QPointer>

#include "imagewindow/Neighbours.h"
#include "remote/ConferenceWindow.h"

namespace remote {

class ConferenceWindowHost : public imagewindow::ConferenceWindowApi {
public:
    explicit ConferenceWindowHost(mainframe::MainFrame& frame);
    ~ConferenceWindowHost() override;

    bool isLoaded() const override;
    bool showMouse() const override;
    void show() override;
    void unload() override;
    bool confirmExit() override;
    void SendInsertImage(const QString& path, int32_t x, int32_t y, double zoom, int32_t markerX, int32_t markerY,
                         const QString& annotationsXml, const QString& userId, const QString& password,
                         double focus) override;
    void SendUpdateAnnotations(int index, const QString& annotationsXml) override;
    void SendUpdatePosition(int index, const QString& imagePath, int32_t x, int32_t y, double zoom,
                            double focus) override;
    void SendUpdateMarker(int index, int32_t x, int32_t y, bool visible) override;
    void SendCrossHair(int index, int32_t x, int32_t y, bool visible) override;
    void SendDeleteImage(int index) override;
    void LeaderImageOpened(const QString& path, bool shared) override;

    // The loaded window, or null.
    ConferenceWindow* form() const;

private:
    mainframe::MainFrame& frame_;
    ConferenceRunState run_;
    QPointer<ConferenceWindow> form_;
};

} // namespace remote
