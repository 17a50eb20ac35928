// What the tests of image windows over a slide on the fake image server share: the server with
// one tile of every level held, a plain pyramid to serve, the user's wait settings, the status
// line's panels and an event loop that draws the view until a condition holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/OpenProgress.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"

namespace imagewindow_test {

class ServedSlideTestBase : public ImageWindowTestBase {
protected:
    // The top-left tile of every level.
    static constexpr const char* kHeldTiles = "BLOCK+0+0+";

    // A 1600 x 1200 pyramid of three levels without a stored thumbnail.
    static fixture::SlidePlan plainPlan()
    {
        fixture::SlidePlan plan;
        plan.width = 1600;
        plan.height = 1200;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        return plan;
    }

    void holdTiles(const char* command = kHeldTiles)
    {
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = command;
        server.addFault(hold);
    }

    // One of the user's waits on the image server ("ReceiveTimeout", "ConnectTimeout",
    // "LateTileTime"), in ms.
    static bool setServerWait(const char* name, uint32_t ms)
    {
        return platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                            name, ms);
    }

    // The "Opening" box while it shows.
    static imagewindow::OpenProgress* openingBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<imagewindow::OpenProgress*>(widget); box && box->isVisible())
                return box;
        return nullptr;
    }

    QLabel* panel(int number) const
    {
        return frame->statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(number));
    }

    // Runs the frame's events, drawing the view, until `done` or `ms`; the longest time the event
    // loop was kept from running goes to `longestGapMs`.
    bool runUntil(imagewindow::ImageWindow& window, const std::function<bool()>& done, int ms = 20000,
                  qint64* longestGapMs = nullptr)
    {
        QElapsedTimer clock, gap;
        clock.start();
        gap.start();
        qint64 longest = 0;
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            window.control().grab();
            longest = std::max(longest, gap.restart());
        }
        if (longestGapMs)
            *longestGapMs = longest;
        return true;
    }

    // Requests the server had whose command begins with `prefix`.
    int requestsOf(const char* prefix = kHeldTiles) const
    {
        int n = 0;
        for (const std::string& command : server.commands())
            n += command.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
};

} // namespace imagewindow_test
