#pragma once
// The analysis window on a real main frame with a real slide, the framework module built with
// the program and the plug-ins of the build: the fixture algorithms and the brightfield counter.
#include <filesystem>
#include <string>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include "analysis/AnalysisWindow.h"
#include "analysis/AnalysisWindowHost.h"
#include "analysis/PropertyList.h"
#include "imagewindow/Neighbours.h"
#include "platform/Registry.h"
#include "tests/FrameFixture.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis_test {

inline QString fixturePlugin(const std::string& name)
{
    return QString::fromStdString((std::filesystem::path(ZELT_FIXTURE_PLUGIN_DIR) / (name + ".so")).string());
}

inline QString brimcotPlugin() { return QString::fromUtf8(ZELT_BRIMCOT_PLUGIN); }

// Counts the annotation window's refreshes.
struct AnnotationRefreshes {
    int window = 0;
    int layers = 0;
    int regionsGrid = 0;
    int attributes = 0;
};

class RecordingAnnotationWindow : public imagewindow::AnnotationWindowApi {
public:
    explicit RecordingAnnotationWindow(AnnotationRefreshes& calls) : calls_(calls) {}
    void UpdateAnnotationWindow() override { ++calls_.window; }
    void UpdateLayers() override { ++calls_.layers; }
    void UpdateRegionsGrid(bool) override { ++calls_.regionsGrid; }
    void UpdateAnnotationAttributesGrid() override { ++calls_.attributes; }

private:
    AnnotationRefreshes& calls_;
};

class AnalysisTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        fixture::FrameTest::SetUp();
        // The framework takes its pre-processor from the plug-in folder: the fixtures' stub.
        env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
        for (const char* name : {"EXTRA_PARAMETERS", "FAIL_AT_VIEW", "REPORTS_PROGRESS", "MULTICHANNEL"})
            env.unsetVariable(std::string("ZELT_FIXTURE_") + name);
    }

    // Frame, slide and the analysis window shown through View > Analysis.
    analysis::AnalysisWindow& openWindow(const fixture::SlidePlan& plan = {})
    {
        makeFrame();
        frame->options.MarkupImagePath = QString::fromStdString(env.path("markup").string());
        image = openSlide("slide.tif", plan);
        QAction* item = frame->menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
        EXPECT_TRUE(item && item->isEnabled());
        item->trigger();
        auto* host = dynamic_cast<analysis::AnalysisWindowHost*>(frame->neighbours.analysis.get());
        EXPECT_NE(host, nullptr);
        window = host ? host->form() : nullptr;
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(item->isChecked());
        return *window;
    }

    static void registerAlgorithm(const std::string& title, const QString& path)
    {
        platform::Registry::setString(platform::RegRoot::LocalMachine, "Software\\Tessaron\\Zelt\\Algorithms", title,
                                      path.toStdString());
    }

    com::Ptr<::annotations::CAnnotations> layers() const { return image->Pindric1->annotations(); }

    // The last message shown, for failure reports.
    std::string lastMessage() const
    {
        return dialogs.messages().empty() ? std::string() : dialogs.messages().back().text.toStdString();
    }

    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Waits until the window's status panel reads `text` (at most 20 seconds).
    bool waitForStatus(const QString& text)
    {
        return QTest::qWaitFor([&] { return window->statusText() == text; }, 20000);
    }

    imagewindow::ImageWindow* image = nullptr;
    analysis::AnalysisWindow* window = nullptr;
    AnnotationRefreshes refreshes;
};

} // namespace analysis_test
