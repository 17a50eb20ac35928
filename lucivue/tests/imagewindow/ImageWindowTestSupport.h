#pragma once
// Image windows on a real main frame and real slides, with recording stand-ins for the plug-in
// manager, the slide conference and the live scanner.
#include <array>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QString>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "shell/ShellImageWindows.h"
#include "tests/FrameFixture.h"
#include "viewport/annotations/Annotations.h"

namespace imagewindow_test {

struct PluginEvent {
    QString name;
    QString xml;
};

class RecordingPlugins : public imagewindow::PluginManagerApi {
public:
    explicit RecordingPlugins(std::vector<PluginEvent>& events) : events_(events) {}
    bool HandleEvent(const QString& eventType, const QString& xml) override
    {
        events_.push_back({eventType, xml});
        return false; // a failing plug-in changes nothing
    }

private:
    std::vector<PluginEvent>& events_;
};

struct ConferenceCalls {
    std::vector<int> deleted;
    std::vector<std::pair<int, QString>> annotations;
    std::vector<int> positions;
    std::vector<std::array<int32_t, 3>> crossHairs; // index, x, y
};

class FakeConference : public imagewindow::ConferenceWindowApi {
public:
    explicit FakeConference(ConferenceCalls& calls) : calls_(calls) {}
    bool isLoaded() const override { return true; }
    void SendUpdateAnnotations(int index, const QString& xml) override { calls_.annotations.emplace_back(index, xml); }
    void SendUpdatePosition(int index, const QString&, int32_t, int32_t, double, double) override
    {
        calls_.positions.push_back(index);
    }
    void SendDeleteImage(int index) override { calls_.deleted.push_back(index); }
    void SendCrossHair(int index, int32_t x, int32_t y, bool) override { calls_.crossHairs.push_back({index, x, y}); }

private:
    ConferenceCalls& calls_;
};

struct StageMove {
    double x = 0;
    double y = 0;
    bool wait = true;
};

class FakeLiveScanner : public imagewindow::LiveScannerApi {
public:
    explicit FakeLiveScanner(std::vector<StageMove>& moves) : moves_(moves) {}
    bool isLoaded() const override { return true; }
    bool bConnected() const override { return true; }
    void Move(double x, double y, bool wait) override { moves_.push_back({x, y, wait}); }
    float LiveMPP() const override { return 1.0f; }
    QSize selectedCameraMode() const override { return {640, 480}; }
    void setCaptureZStackEnabled(bool enabled) override { captureEnabled = enabled; }
    bool captureEnabled = false;

private:
    std::vector<StageMove>& moves_;
};

class ImageWindowTestBase : public fixture::FrameTest {
protected:
    // The enabling rules decide alone here, also for commands this build does not have yet.
    ImageWindowTestBase() { lockMissingCommands = false; }
    void SetUp() override
    {
        fixture::FrameTest::SetUp();
        makeFrame();
        frame->neighbours.plugins = std::make_unique<RecordingPlugins>(events);
        frame->resize(1000, 800);
        frame->show();
    }

    // A window made as the opening routine makes it: loaded, the slide opened, shown, told
    // to the plug-ins and initialised.
    imagewindow::ImageWindow* openWindow(const QString& path, const QString& imageSet = {})
    {
        auto* window = new imagewindow::ImageWindow(*frame);
        window->pluginWMXXML = imageSet;
        window->Tag = path;
        window->Pindric1->setSuppressErrorMsgs(true);
        window->Pindric1->setTwipsScale({15, 15});
        EXPECT_TRUE(window->Pindric1->OpenImage(path));
        window->bImageOpen = true;
        window->ImagePath = window->Pindric1->ImagePath();
        (void)window->Pindric1->GetAnnotationXML(); // the stored annotations, as the opening reads them
        shell::ApplyUserRights(*window);
        window->setCaption(QFileInfo(path).fileName());
        window->subWindow()->resize(500, 400);
        window->subWindow()->show();
        frame->mdiArea()->setActiveSubWindow(window->subWindow());
        window->SlideAdded();
        window->SetInitialized(true);
        return window;
    }

    // The names of the events sent so far.
    std::vector<QString> eventNames() const
    {
        std::vector<QString> names;
        for (const PluginEvent& e : events)
            names.push_back(e.name);
        return names;
    }

    int countEvents(const QString& name) const
    {
        int n = 0;
        for (const PluginEvent& e : events)
            n += e.name == name ? 1 : 0;
        return n;
    }

    // Changes the annotations of the window's slide: one new layer with one region.
    static com::Ptr<annotations::CAnnotation> changeAnnotations(imagewindow::ImageWindow& window)
    {
        com::Ptr<annotations::CAnnotations> anns = window.control().annotations();
        com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
        com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
        region->AddVertex(10, 20);
        region->AddVertex(110, 220);
        anns->setDirty(1);
        return layer;
    }

    std::vector<PluginEvent> events;
    // Recorded by the stand-ins; they outlive the frame, which calls them while it closes.
    ConferenceCalls conferenceCalls;
    std::vector<StageMove> stageMoves;
};

} // namespace imagewindow_test
