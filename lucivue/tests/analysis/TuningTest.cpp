// The tuning window over a real slide with the brightfield counter: Tune opens it over the image,
// its runs go to a hidden read-only "Tuning Layer" whose content a new run replaces, a parameter
// change runs again, and closing it removes the layer and gives Run back.
#include "AnalysisTestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QRadioButton>

#include "analysis/AlgorithmMacros.h"
#include "analysis/TuningWindow.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using namespace analysis_test;
using ::annotations::CAnnotation;

class Tuning : public AnalysisTest {
protected:
    com::Ptr<CAnnotation> tuningLayer()
    {
        for (const com::Ptr<CAnnotation>& layer : layers()->layers())
            if (layer && layer->Name() == QStringLiteral("Tuning Layer"))
                return layer;
        return nullptr;
    }
    int tuningLayers()
    {
        int n = 0;
        for (const com::Ptr<CAnnotation>& layer : layers()->layers())
            n += layer && layer->Name() == QStringLiteral("Tuning Layer");
        return n;
    }
    analysis::AlgorithmTuningWindow* tuningWindow()
    {
        auto* host = dynamic_cast<analysis::AlgorithmTuningHost*>(frame->neighbours.tuning.get());
        return host ? host->form() : nullptr;
    }
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return window->m_CurrentAlgorithm()->state() != 1; }, 20000);
    }
};

TEST_F(Tuning, RunsIntoAHiddenLayerAgainAfterAParameterChangeAndRemovesItWhenClosed)
{
    analysis::AnalysisWindow& w = openWindow({.width = 3000, .height = 2000});
    ASSERT_TRUE(w.LoadAlgorithm(brimcotPlugin())) << lastMessage();
    w.show();
    ASSERT_TRUE(w.cmdTune->isEnabled());
    const int before = layers()->Count();
    click(w.cmdTune);
    ASSERT_TRUE(w.bTuneMode);
    EXPECT_FALSE(w.cmdAnalyzeCancel->isEnabled());
    analysis::AlgorithmTuningWindow* tuning = tuningWindow();
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->windowTitle(), QStringLiteral("Algorithm Tuning"));
    EXPECT_TRUE(frame->neighbours.tuning->isLoaded());

    // The first run starts once the window has settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuningLayer() != nullptr; }, 5000));
    ASSERT_TRUE(waitIdle());
    com::Ptr<CAnnotation> layer = tuningLayer();
    EXPECT_EQ(layer->Visible(), 0);
    EXPECT_EQ(layer->ReadOnly(), 1);
    EXPECT_EQ(layer->Type(), QStringLiteral("3"));
    EXPECT_EQ(w.ResultAnnotation.get(), layer.get());
    // Summary results of tuning runs are taken, also before any Run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->Attributes()->Count() > 0; }, 5000));
    const int attributes = layer->Attributes()->Count();

    // A parameter change runs again; the layer's content is replaced, not added to.
    analysis::PropertyItem* threshold = nullptr;
    for (const auto& item : w.PropertiesListParameters->items())
        if (item->Caption() == QStringLiteral("Iwp(High)"))
            threshold = item.get();
    ASSERT_NE(threshold, nullptr);
    frame->neighbours.annotations = std::make_unique<RecordingAnnotationWindow>(refreshes);
    emit w.PropertiesListParameters->editCommitted(threshold, QStringLiteral("210"));
    ASSERT_TRUE(waitIdle());
    QTest::qWait(50);
    EXPECT_GT(refreshes.window, 0); // the earlier results were cleared
    EXPECT_EQ(tuningLayers(), 1);
    EXPECT_EQ(layer->Attributes()->Count(), attributes);
    EXPECT_EQ(w.m_CurrentAlgorithm()->getParameterByName(QStringLiteral("Iwp(High)")).value(zelt::parameter::kValue).toInt(),
              210);

    // Closing removes the layer and gives Run back.
    tuning->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.tuning->isLoaded());
    EXPECT_EQ(tuningLayers(), 0);
    EXPECT_EQ(layers()->Count(), before);
    EXPECT_FALSE(w.bTuneMode);
    EXPECT_TRUE(w.cmdAnalyzeCancel->isEnabled());
    EXPECT_FALSE(frame->state.bTuningInProgress);
}

// An import that fails leaves the window as it was: its algorithm stays loaded, Run and Tune stay
// enabled, and Tune opens its window as before.
TEST_F(Tuning, AFailedImportLeavesTuneWorking)
{
    analysis::AnalysisWindow& w = openWindow({.width = 3000, .height = 2000});
    ASSERT_TRUE(w.LoadAlgorithm(brimcotPlugin())) << lastMessage();
    w.show();
    click(w.optRoaScreen);
    ASSERT_TRUE(w.optRoaScreen->isChecked());
    // An exported macro cut short, as a broken copy gives it.
    const QString exported = QString::fromStdString(env.path("exported.xml").string());
    dialogs.queueFile(exported);
    click(w.cmdSaveMacro);
    QFile whole(exported);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray text = whole.readAll();
    ASSERT_GT(text.size(), 700);
    const QString cut = QString::fromStdString(env.path("cut.xml").string());
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(text.left(700));
    part.close();

    dialogs.queueFile(cut);
    click(w.cmdLoadMacro);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf16(analysis::kMacroImportFailed));
    EXPECT_TRUE(w.bAlgorithmLoaded);
    EXPECT_TRUE(w.cmdAnalyzeCancel->isEnabled());
    ASSERT_TRUE(w.cmdTune->isEnabled());

    click(w.cmdTune);
    EXPECT_TRUE(w.bTuneMode);
    ASSERT_NE(tuningWindow(), nullptr);
    EXPECT_TRUE(frame->neighbours.tuning->isLoaded());
    EXPECT_TRUE(w.cmdTune->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuningLayer() != nullptr; }, 60000));
    ASSERT_TRUE(waitIdle());
    tuningWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.cmdAnalyzeCancel->isEnabled());
}

TEST_F(Tuning, ClosingTheAnalysisWindowClosesTheTuningWindow)
{
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    click(w.cmdTune);
    ASSERT_NE(tuningWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuningLayer() != nullptr; }, 5000));
    frame->menuItem(QStringLiteral("mnuViewAlgorithmsWindow"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.analysis->isLoaded());
    EXPECT_FALSE(frame->neighbours.tuning->isLoaded());
    EXPECT_EQ(tuningLayers(), 0);
}

} // namespace
