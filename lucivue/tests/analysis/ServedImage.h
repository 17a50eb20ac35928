#pragma once
// A main frame with one image served by a fake image server that grants every right: the
// setting of the analysis windows' server side.
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "../FrameFixture.h"
#include "testing/FakeImageServer.h"

namespace fixture {

class ServedImageTest : public FrameTest {
protected:
    imagewindow::ImageWindow* openServed(const std::string& path = "/slides/a.tif")
    {
        SlidePlan plan;
        plan.width = 2000;
        plan.height = 1500;
        plan.levels = 2;
        const QString local = writeSlide("served" + std::to_string(++slides_) + ".tif", plan);
        std::string error;
        EXPECT_TRUE(server.addSlide(path, local.toStdString(), &error)) << error;
        // Version 10 takes a job's output layer and pre-processing.
        server.setVersion(10, 0);
        server.setUserRights(std::string("RunAnalysis=1\r\nSaveAnnotations=1\r\nSaveMacro=1\r\nViewLabel=1"));
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(server.location(path));
        return dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    }

    // The macro calls that reached the server (the control asks for the database version itself).
    std::vector<std::pair<std::string, std::string>> macroCalls() const
    {
        std::vector<std::pair<std::string, std::string>> calls;
        for (const auto& call : server.dbCalls()) {
            if (call.first != "GetDbVersion")
                calls.push_back(call);
        }
        return calls;
    }
    std::vector<std::string> methods() const
    {
        std::vector<std::string> names;
        for (const auto& [method, input] : macroCalls())
            names.push_back(method);
        return names;
    }

    // Turns the event loop until `done` holds (at most 5 seconds).
    template <class Condition>
    static bool waitFor(Condition done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return done();
    }

    FakeImageServer server;

private:
    int slides_ = 0;
};

} // namespace fixture
