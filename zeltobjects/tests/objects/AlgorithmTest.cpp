// `ZeltAlgorithm` as a client meets it: created by ProgID through the COM layer, called
// late-bound, followed through its events on the test's (GUI) thread.
#include "ObjectsTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <chrono>
#include <fstream>
#include <optional>

#include <dlfcn.h>
#include <thread>

#include "EventProbe.h"
#include "FailingAllocation.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltAlgorithm.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace {

using namespace objtest;
using namespace zelt::algorithm;
namespace progress = zelt::progress;
namespace parameter = zelt::parameter;
namespace roa = zelt::roa;

class Algorithm : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        algorithm = create(zelt::kAlgorithmProgId);
        ASSERT_TRUE(algorithm);
        qobject = dynamic_cast<QObject*>(algorithm.get());
        ASSERT_NE(qobject, nullptr);
    }
    void TearDown() override
    {
        algorithm.reset();
        ModuleTest::TearDown();
    }
    com::Result<QVariant> get(com::DispId id, std::vector<QVariant> args = {})
    {
        return Late::get(*algorithm, id, std::move(args));
    }
    com::HResult put(com::DispId id, std::vector<QVariant> args) { return Late::put(*algorithm, id, std::move(args)); }
    com::Result<QVariant> call(com::DispId id, std::vector<QVariant> args = {})
    {
        return Late::call(*algorithm, id, std::move(args));
    }
    void select(const std::string& plugin = "ZeltTestAlgorithm")
    {
        ASSERT_EQ(call(kSelectAlgorithm, {QString::fromStdString(fixturePlugin(plugin).string())}).hr, com::S_OK)
            << com::errorText().toStdString();
    }
    void setParameter(const char* name, const QVariant& value)
    {
        com::DispatchPtr p = Late::object(call(kGetParameterByName, {QString(name)}));
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(Late::put(*p, parameter::kValue, {value}), com::S_OK) << name;
    }
    // Views of 1000 at full resolution over the slide.
    void prepareRun(const std::filesystem::path& slide)
    {
        setParameter("View Width", int32_t{1000});
        setParameter("View Height", int32_t{1000});
        setParameter("Overlap Size", int32_t{0});
        setParameter("Image Zoom", 1.0);
        ASSERT_EQ(put(kImageName, {QString::fromStdString(slide.string())}), com::S_OK);
    }
    com::DispatchPtr addRegion(std::initializer_list<std::pair<int, int>> points, int id)
    {
        com::DispatchPtr region = Late::object(call(kAddNewRoa));
        EXPECT_TRUE(region);
        if (!region)
            return region;
        for (auto [x, y] : points)
            EXPECT_EQ(Late::call(*region, roa::kAddPoint, {x, y}).hr, com::S_OK);
        EXPECT_EQ(Late::put(*region, roa::kRegionId, {id}), com::S_OK);
        return region;
    }
    int32_t state() { return get(kState).value.toInt(); }
    // Starts a threaded run of the slow plug-in, which holds its first view while the file
    // `hold` exists; a stop waits `stopTimeout` for it. The object, or null when it did not start.
    zelt::ZeltAlgorithm* startHeldRun(const std::filesystem::path& slide, const std::filesystem::path& hold,
                                      std::chrono::milliseconds stopTimeout)
    {
        std::ofstream(hold.string()) << "hold";
        env.setVariable("ZELT_FIXTURE_HOLD_FILE", hold.string());
        select("ZeltSlowAlgorithm");
        prepareRun(slide);
        auto* object = dynamic_cast<zelt::ZeltAlgorithm*>(algorithm.get());
        if (!object || !object->host())
            return nullptr;
        object->host()->setStopTimeout(stopTimeout);
        if (put(kUseThread, {1}) != com::S_OK || call(kStart).hr != com::S_OK)
            return nullptr;
        return object;
    }
    static int32_t percentOf(const QVariant& event)
    {
        com::DispatchPtr p = com::toObject(event);
        return p ? Late::get(*p, progress::kPercentComplete).value.toInt() : -1;
    }
    static QVariant progressValue(const QVariant& event, com::DispId id)
    {
        com::DispatchPtr p = com::toObject(event);
        return p ? Late::get(*p, id).value : QVariant();
    }

    com::DispatchPtr algorithm;
    QObject* qobject = nullptr;
};

TEST_F(Algorithm, RefusesRunControlWithoutASelectedAlgorithm)
{
    for (com::DispId id : {kStart, kAbort}) {
        EXPECT_EQ(call(id).hr, com::E_FAIL);
        EXPECT_EQ(com::errorText(), "No algorithm selected.");
        EXPECT_EQ(com::errorInfo()->source, "ZeltObjects.ZeltAlgorithm.1");
    }
    EXPECT_EQ(get(kState).hr, com::S_OK);
    EXPECT_FALSE(get(kState).value.isValid());
    EXPECT_EQ(get(kTitleInfo).hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Un expected error.");
    EXPECT_EQ(call(kUnSelectAlgorithm).hr, com::S_OK);
    // Flags are accepted and forgotten; a later selection starts from the defaults.
    EXPECT_EQ(put(kSaveOutput, {1}), com::S_OK);
    EXPECT_EQ(put(kImageName, {QString("ignored.tif")}), com::S_OK);
    EXPECT_EQ(get(kMarkupImagePath).hr, com::E_FAIL);
    EXPECT_EQ(put(kUserId, {QString("me")}), com::E_FAIL);
    // Regions: no object, a count of 0, and no region to get or remove.
    com::Result<QVariant> added = call(kAddNewRoa);
    EXPECT_EQ(added.hr, com::S_OK);
    EXPECT_FALSE(Late::object(added));
    EXPECT_EQ(get(kRoaCount).value.toInt(), 0);
    EXPECT_EQ(call(kGetRoa, {0}).hr, com::E_FAIL);
    EXPECT_EQ(call(kRemoveRoa, {1}).hr, com::E_FAIL);
    EXPECT_EQ(call(kAddSummaryAttribute, {QString("a"), QString("b")}).hr, com::E_FAIL);
    EXPECT_EQ(call(kAddClassifierDefinition, {QString("a"), QString("b")}).hr, com::S_OK);
    EXPECT_EQ(call(kClearClassifierDefinitionCache).hr, com::S_OK);
    select();
    EXPECT_EQ(get(kSaveOutput).value.toInt(), 0);
}

TEST_F(Algorithm, MissingPluginLeavesNothingSelected)
{
    select();
    const std::string missing = (env.path("plugins") / "Missing.so").string();
    com::Result<QVariant> r = call(kSelectAlgorithm, {QString::fromStdString(missing)});
    EXPECT_EQ(static_cast<uint32_t>(r.hr), 0xFFFFFC17u);
    EXPECT_EQ(com::errorText().toStdString(), "Algorithm dll " + missing + " load Failed.");
    EXPECT_FALSE(get(kState).value.isValid());
    EXPECT_EQ(call(kStart).hr, com::E_FAIL);
}

TEST_F(Algorithm, PluginOfANewerInterfaceIsRefusedAndLeavesNothingSelected)
{
    select();
    const std::string newer = fixturePlugin("ZeltNewerVersion").string();
    com::Result<QVariant> r = call(kSelectAlgorithm, {QString::fromStdString(newer)});
    EXPECT_EQ(int32_t(r.hr), -1002);
    EXPECT_EQ(com::errorText().toStdString(), "This version of Zelt does not support Algorithm dll " + newer + ".");
    EXPECT_FALSE(get(kState).value.isValid());
}

// The version is read from the title the plug-in gave at loading: a plug-in of a newer
// interface is refused before the host initialises it with its start-up text.
TEST_F(Algorithm, PluginOfANewerInterfaceIsNotInitialisedBeforeItIsRefused)
{
    const std::filesystem::path newer = fixturePlugin("ZeltNewerVersion");
    // Kept mapped here, so that its trace outlives the host's binding.
    void* mapped = dlopen(newer.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(mapped, nullptr) << dlerror();
    using TraceFn = const char* (*)();
    auto traceOf = reinterpret_cast<TraceFn>(dlsym(mapped, "ZeltFixtureTrace"));
    ASSERT_NE(traceOf, nullptr);
    EXPECT_EQ(int32_t(call(kSelectAlgorithm, {QString::fromStdString(newer.string())}).hr), -1002);
    const std::string trace = traceOf();
    EXPECT_NE(trace.find("Initialize(null)"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Initialize(text)"), std::string::npos) << trace;
    dlclose(mapped);
}

// The object's log handler is handed to the host once the plug-ins are initialised: what the
// host says while it loads and initialises them does not reach the module's log.
TEST_F(Algorithm, TheLogHandlerIsRegisteredAfterTheInitialisation)
{
    env.setVariable("ZELT_FIXTURE_FAIL_STARTUP", "1");
    ASSERT_EQ(call(kSelectAlgorithm, {QString::fromStdString(fixturePlugin("ZeltTestAlgorithm").string())}).hr,
              com::S_OK);
    env.unsetVariable("ZELT_FIXTURE_FAIL_STARTUP");
    algorithm.reset();
    qobject = nullptr;
    std::ifstream in(env.stateDir() / "Zelt_Objects.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Algorithm dll"), std::string::npos) << log;
    EXPECT_EQ(log.find("Algorithm initialize failed."), std::string::npos) << log;
}

TEST_F(Algorithm, SelectionOffersTitleAndOneObjectPerParameter)
{
    select();
    const int count = get(kPropertyCount).value.toInt();
    ASSERT_GT(count, 7); // the framework's seven view parameters come first
    com::DispatchPtr first = Late::object(get(kParameter, {0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(Late::object(get(kParameter, {0})), first);
    EXPECT_EQ(Late::get(*first, parameter::kName).value.toString(), "View Width");
    for (int position : {-1, count}) {
        com::Result<QVariant> none = get(kParameter, {position});
        EXPECT_EQ(none.hr, com::S_OK);
        EXPECT_FALSE(Late::object(none));
    }
    com::DispatchPtr byName = Late::object(call(kGetParameterByName, {QString("view width")}));
    EXPECT_EQ(byName, first);
    com::Result<QVariant> unknown = call(kGetParameterByName, {QString("No such parameter")});
    EXPECT_EQ(unknown.hr, com::S_OK);
    EXPECT_FALSE(Late::object(unknown));

    com::DispatchPtr info1 = Late::object(get(kTitleInfo));
    com::DispatchPtr info2 = Late::object(get(kTitleInfo));
    ASSERT_TRUE(info1 && info2);
    EXPECT_NE(info1, info2);
    EXPECT_FALSE(Late::get(*info1, zelt::info::kTitle).value.toString().isEmpty());

    for (com::DispId id : {kPause, kResume})
        EXPECT_EQ(call(id).hr, com::E_NOTIMPL);
    EXPECT_EQ(call(kLogfile, {1, QString("x.log")}).hr, com::E_NOTIMPL);
    EXPECT_EQ(get(kImageName).hr, com::E_NOTIMPL);
    EXPECT_EQ(get(kPict).hr, com::E_NOTIMPL);
    EXPECT_EQ(call(kTestEvent, {1}).hr, com::E_FAIL);
    EXPECT_EQ(put(kParameter, {0, QVariant()}), com::S_OK);

    // A second selection cleans up the first one's objects.
    select();
    EXPECT_EQ(Late::get(*first, parameter::kName).value.toString(), "View Width");
    EXPECT_EQ(Late::get(*first, parameter::kValue).hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Object not initialized");
}

TEST_F(Algorithm, RunSettingsShareOneSaveOutputFlag)
{
    select();
    EXPECT_EQ(get(kSaveOutput).value.toInt(), 0);
    EXPECT_EQ(get(kUseThread).value.toInt(), 0);
    EXPECT_EQ(get(kReturnOutputImage).value.toInt(), 0);
    EXPECT_EQ(get(kPreProcessImage).value.toInt(), -1);
    EXPECT_EQ(get(kMarkupImagePath).value.toString(), "");
    EXPECT_EQ(put(kReturnOutputImage, {7}), com::S_OK);
    EXPECT_EQ(get(kSaveOutput).value.toInt(), -1);
    EXPECT_EQ(put(kSaveOutput, {0}), com::S_OK);
    EXPECT_EQ(get(kReturnOutputImage).value.toInt(), 0);
    EXPECT_EQ(put(kMarkupImagePath, {QString("/out/slide.kvd")}), com::S_OK);
    EXPECT_EQ(get(kMarkupImagePath).value.toString(), "/out/slide.kvd");
    EXPECT_EQ(put(kPassword, {QString("Basic abc")}), com::S_OK);

    // The folder reads back as it was given, with or without a closing slash.
    for (const char* end : {"/", ""}) {
        const QString folder = QString::fromStdString(env.path("logs").string() + end);
        EXPECT_EQ(put(kLogDirectory, {folder}), com::S_OK);
        EXPECT_EQ(get(kLogDirectory).value.toString(), folder);
    }
    // An empty folder is a text like any other: it reads back empty, not as some other folder.
    EXPECT_EQ(put(kLogDirectory, {QString("")}), com::S_OK);
    EXPECT_EQ(get(kLogDirectory).value.toString(), "");
    EXPECT_EQ(put(kLogDirectory, {QString::fromStdString(env.path("logs").string())}), com::S_OK);
    const QString folder = get(kLogDirectory).value.toString();
    // A new algorithm object points the log back at the module's folder.
    com::DispatchPtr second = create(zelt::kAlgorithmProgId);
    EXPECT_NE(get(kLogDirectory).value.toString(), folder);
}

TEST_F(Algorithm, RegionsCountFromZeroToGetAndFromOneToRemove)
{
    select();
    com::DispatchPtr a = addRegion({{0, 0}, {10, 0}, {10, 10}}, 1);
    com::DispatchPtr b = addRegion({{0, 0}, {20, 0}, {20, 20}}, 2);
    com::DispatchPtr c = addRegion({{0, 0}, {30, 0}, {30, 30}}, 3);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 3);
    EXPECT_EQ(Late::object(call(kGetRoa, {0})), a);
    EXPECT_EQ(Late::object(call(kGetRoa, {2})), c);
    EXPECT_EQ(call(kGetRoa, {3}).hr, com::E_FAIL);
    EXPECT_EQ(call(kGetRoa, {-1}).hr, com::E_FAIL);

    EXPECT_EQ(call(kRemoveRoa, {1}).hr, com::S_OK);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 2);
    EXPECT_EQ(Late::object(call(kGetRoa, {0})), b);
    EXPECT_EQ(call(kRemoveRoa, {0}).hr, com::E_FAIL);
    EXPECT_EQ(call(kRemoveRoa, {3}).hr, com::E_FAIL);
    // The removed region answers as an unbound object.
    EXPECT_EQ(Late::get(*a, roa::kVertexCount).hr, com::E_FAIL);
    EXPECT_EQ(Late::call(*a, roa::kAddPoint, {1, 1}).hr, com::S_OK);
    EXPECT_EQ(Late::get(*b, roa::kVertexCount).value.toInt(), 3);

    EXPECT_EQ(call(kAbort).hr, com::S_OK);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 0);
}

TEST_F(Algorithm, AbortRemovesEachRegionAsRemoveRoaDoes)
{
    select();
    for (int id : {1, 2, 3})
        addRegion({{0, 0}, {10, 0}, {10, 10}}, id);
    EXPECT_EQ(call(kAbort).hr, com::S_OK);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 0);
    // The object's end flushes the module's log.
    algorithm.reset();
    qobject = nullptr;
    const std::string log = fixture::readFile(env.stateDir() / "Zelt_Objects.log").value_or("");
    size_t removals = 0;
    for (size_t at = log.find("Removing ROA."); at != std::string::npos; at = log.find("Removing ROA.", at + 1))
        ++removals;
    EXPECT_EQ(removals, 3u) << log;
}

TEST_F(Algorithm, SynchronousRunEndsWithOneFinalProgressEventAndNoRegions)
{
    const auto slide = writeSlide();
    select();
    prepareRun(slide);
    addRegion({{100, 100}, {1500, 100}, {1500, 900}, {100, 900}}, 7);
    EventProbe probe(qobject);
    std::vector<com::HResult> settingsInEvents;
    probe.onResultHook = [&](const com::DispatchPtr&) { settingsInEvents.push_back(put(kSaveOutput, {1})); };

    ASSERT_EQ(call(kStart).hr, com::S_OK) << com::errorText().toStdString();
    // Everything arrived inside start, on this thread.
    int finals = 0;
    for (const auto& p : probe.progress)
        finals += Late::get(*p, progress::kPercentComplete).value.toInt() == 100;
    EXPECT_EQ(finals, 1);
    ASSERT_FALSE(probe.progress.empty());
    EXPECT_EQ(Late::get(*probe.progress.back(), progress::kPercentComplete).value.toInt(), 100);
    EXPECT_EQ(Late::get(*probe.progress.back(), progress::kStatus).value.toInt(), 0);
    ASSERT_FALSE(probe.results.empty());
    for (com::HResult hr : settingsInEvents)
        EXPECT_EQ(hr, com::E_FAIL);
    for (QThread* t : probe.threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(get(kRoaCount).value.toInt(), 0);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(get(kSaveOutput).value.toInt(), 0);
}

TEST_F(Algorithm, RunOverAnImageThatDoesNotOpenEndsWithAFailedFinalEvent)
{
    select();
    prepareRun(env.path("missing.tif"));
    EventProbe probe(qobject);
    EXPECT_EQ(call(kStart).hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Unexpected error in start.");
    ASSERT_EQ(probe.progress.size(), 1u);
    const com::DispatchPtr& last = probe.progress.back();
    EXPECT_EQ(Late::get(*last, progress::kPercentComplete).value.toInt(), 100);
    EXPECT_EQ(Late::get(*last, progress::kStatus).value.toInt(), int32_t(com::E_FAIL));
    EXPECT_FALSE(Late::get(*last, progress::kStatusDescription).value.toString().isEmpty());
    EXPECT_EQ(state(), 0);
}

// Waits (turning the event loop) until the condition holds or 60 s have passed.
template <class F>
bool waitFor(F condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The plug-in module is still loaded in this process (a host that holds it has not gone).
bool pluginLoaded(const std::filesystem::path& plugin)
{
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST_F(Algorithm, ThreadedRunDeliversOnTheGuiThreadAndRefusesSettings)
{
    const auto slide = writeSlide();
    select();
    prepareRun(slide);
    EventProbe probe(qobject);
    ASSERT_EQ(put(kUseThread, {1}), com::S_OK);
    ASSERT_EQ(call(kStart).hr, com::S_OK);
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(put(kSaveOutput, {1}), com::E_FAIL);
    EXPECT_EQ(get(kSaveOutput).value.toInt(), 0);
    EXPECT_EQ(put(kImageName, {QString("other.tif")}), com::E_FAIL);
    EXPECT_EQ(com::errorText(), "Cannot change image when processing.");
    ASSERT_TRUE(waitFor([&] {
        return !probe.progress.empty() &&
               Late::get(*probe.progress.back(), progress::kPercentComplete).value.toInt() == 100;
    }));
    ASSERT_TRUE(waitFor([&] { return state() == 0; }));
    for (QThread* t : probe.threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(Late::get(*probe.progress.back(), progress::kStatus).value.toInt(), 0);
    EXPECT_EQ(get(kUseThread).value.toInt(), 0);
    EXPECT_EQ(put(kSaveOutput, {1}), com::S_OK);
}

TEST_F(Algorithm, AbortOnTheGuiThreadWhileTheRunWaitsToDeliverAnEventDoesNotDeadlock)
{
    const auto slide = writeSlide();
    select("ZeltSlowAlgorithm");
    prepareRun(slide);
    addRegion({{0, 0}, {2999, 0}, {2999, 1999}, {0, 1999}}, 1);
    EventProbe probe(qobject);
    ASSERT_EQ(put(kUseThread, {1}), com::S_OK);
    ASSERT_EQ(call(kStart).hr, com::S_OK);
    // This thread takes no events now: the run's first event (after its first view) waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(probe.progress.empty() && probe.results.empty());

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(call(kAbort).hr, com::S_OK);
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 0);
    // The held-up event and the run's final one arrived while abort waited.
    ASSERT_FALSE(probe.progress.empty());
    const com::DispatchPtr& last = probe.progress.back();
    EXPECT_EQ(Late::get(*last, progress::kPercentComplete).value.toInt(), 100);
    // An aborted run is no failure: status 0, and the description says why it ended.
    EXPECT_EQ(Late::get(*last, progress::kStatus).value.toInt(), 0);
    EXPECT_EQ(Late::get(*last, progress::kStatusDescription).value.toString(), "Algorithm processing aborted");
}

TEST_F(Algorithm, ReleasingTheObjectDuringAThreadedRunStopsTheRun)
{
    const auto slide = writeSlide();
    select("ZeltSlowAlgorithm");
    prepareRun(slide);
    ASSERT_EQ(put(kUseThread, {1}), com::S_OK);
    ASSERT_EQ(call(kStart).hr, com::S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    algorithm.reset(); // the last reference: unselects, which aborts the run first
    EXPECT_LT(timer.elapsed(), 30000);
}

// A client that lets go of the object in the handler of the run's final event: the object
// outlives the delivery and everything the run does after it, and then goes, on its own thread.
TEST_F(Algorithm, ReleasingTheObjectInsideTheFinalEventHandlerIsSafe)
{
    const auto slide = writeSlide();
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        if (!algorithm) {
            algorithm = create(zelt::kAlgorithmProgId);
            ASSERT_TRUE(algorithm);
            qobject = dynamic_cast<QObject*>(algorithm.get());
        }
        select();
        prepareRun(slide);
        addRegion({{0, 0}, {1999, 0}, {1999, 1499}, {0, 1499}}, 3);
        bool destroyed = false;
        QThread* destroyedOn = nullptr;
        QObject::connect(qobject, &QObject::destroyed, [&] {
            destroyed = true;
            destroyedOn = QThread::currentThread();
        });
        EventProbe probe(qobject);
        bool released = false;
        probe.onProgressHook = [&](const com::DispatchPtr& p) {
            if (Late::get(*p, progress::kPercentComplete).value.toInt() != 100 || released)
                return;
            released = true;
            algorithm.reset(); // the client's only reference
            EXPECT_FALSE(destroyed);
        };
        ASSERT_EQ(put(kUseThread, {threaded ? 1 : 0}), com::S_OK);
        com::IDispatchable& object = *algorithm;
        ASSERT_EQ(Late::call(object, kStart).hr, com::S_OK);
        ASSERT_TRUE(waitFor([&] { return destroyed; }));
        EXPECT_TRUE(released);
        EXPECT_EQ(destroyedOn, QThread::currentThread());
        ASSERT_FALSE(probe.progress.empty());
        EXPECT_EQ(progressValue(QVariant::fromValue(probe.progress.back()), progress::kStatus).toInt(), 0);
    }
}

TEST_F(Algorithm, AbortAndUnselectFromInsideAProgressHandlerDoNotWaitForTheRun)
{
    const auto slide = writeSlide();
    for (const bool unselect : {false, true}) {
        SCOPED_TRACE(unselect);
        select("ZeltSlowAlgorithm");
        prepareRun(slide);
        setParameter("View Width", int32_t{300});
        setParameter("View Height", int32_t{300});
        EventProbe probe(qobject);
        com::HResult inside = com::E_UNEXPECTED;
        QVariant stateInside;
        probe.onProgressHook = [&](const com::DispatchPtr&) {
            if (inside != com::E_UNEXPECTED)
                return;
            inside = call(unselect ? kUnSelectAlgorithm : kAbort).hr;
            // The run waits for this handler: it is still going, stopped later, not waited for.
            stateInside = get(kState).value;
        };
        ASSERT_EQ(put(kUseThread, {1}), com::S_OK);
        ASSERT_EQ(call(kStart).hr, com::S_OK);
        ASSERT_TRUE(waitFor([&] { return inside != com::E_UNEXPECTED; }));
        EXPECT_EQ(inside, com::S_OK);
        if (unselect) {
            EXPECT_TRUE(get(kState).value.isNull());
        } else {
            EXPECT_EQ(stateInside.toInt(), 1);
            // The run saw the stop once the handler had returned, and ended as an aborted run.
            ASSERT_TRUE(waitFor([&] { return state() == 0 && percentOf(QVariant::fromValue(probe.progress.back())) == 100; }));
            EXPECT_EQ(progressValue(QVariant::fromValue(probe.progress.back()), progress::kStatusDescription).toString(),
                      "Algorithm processing aborted");
        }
        // The object stays usable: a new selection runs to its end.
        select();
        prepareRun(slide);
        EventProbe again(qobject);
        ASSERT_EQ(call(kStart).hr, com::S_OK);
        ASSERT_FALSE(again.progress.empty());
        EXPECT_EQ(percentOf(QVariant::fromValue(again.progress.back())), 100);
        EXPECT_EQ(progressValue(QVariant::fromValue(again.progress.back()), progress::kStatus).toInt(), 0);
    }
    // The run let go of in its handler ends at its next view and releases its host and plug-in
    // by itself; the test does not end (nor its process exit) under it.
    EXPECT_TRUE(waitFor([&] { return !pluginLoaded(fixturePlugin("ZeltSlowAlgorithm")); }));
}

TEST_F(Algorithm, UnselectWhileThePluginWillNotStopEndsWithAnErrorAndTheRunReleasesItsHost)
{
    const auto slide = writeSlide();
    const auto hold = env.path("hold");
    zelt::ZeltAlgorithm* object = startHeldRun(slide, hold, std::chrono::milliseconds(50));
    ASSERT_NE(object, nullptr);
    const std::filesystem::path plugin = object->host()->algorithm().getModulePath();
    // The plug-in holds its first view: neither abort nor unselect can end the run, both say so.
    EXPECT_EQ(call(kAbort).hr, com::E_FAIL);
    EXPECT_EQ(com::errorText(), "The algorithm did not stop in time; its run ends on its own.");
    EXPECT_EQ(call(kUnSelectAlgorithm).hr, com::E_FAIL);
    EXPECT_TRUE(get(kState).value.isNull());
    // The program goes on: another plug-in is selected and run meanwhile.
    select();
    prepareRun(slide);
    EventProbe probe(qobject);
    ASSERT_EQ(call(kStart).hr, com::S_OK);
    ASSERT_FALSE(probe.progress.empty());
    EXPECT_EQ(progressValue(QVariant::fromValue(probe.progress.back()), progress::kStatus).toInt(), 0);
    // Once the plug-in returns, its run ends and releases the host, which terminates the plug-in;
    // nothing more reaches the object that let go of it.
    const size_t events = probe.progress.size();
    std::filesystem::remove(hold);
    ASSERT_TRUE(waitFor([&] { return !pluginLoaded(plugin); }));
    EXPECT_EQ(probe.progress.size(), events);
}

TEST_F(Algorithm, AbortOfAPluginThatWillNotStopWaitsOneStopTimeOut)
{
    const auto hold = env.path("hold");
    // Long enough that what the abort does besides waiting, however slow the machine, stays
    // far below it: one wait of it is then told apart from two.
    constexpr int kTimeoutMs = 5000;
    zelt::ZeltAlgorithm* object = startHeldRun(writeSlide(), hold, std::chrono::milliseconds(kTimeoutMs));
    ASSERT_NE(object, nullptr);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(call(kAbort).hr, com::E_FAIL);
    const qint64 waited = timer.elapsed();
    EXPECT_GE(waited, kTimeoutMs);
    EXPECT_LT(waited, 2 * kTimeoutMs) << "the abort waited for the run more than once";
    std::filesystem::remove(hold);
    ASSERT_TRUE(waitFor([&] { return !object->host()->isRunning(); }));
}

TEST_F(Algorithm, RegionObjectsAreDetachedBeforeTheRunFreesTheirRecords)
{
    const auto slide = writeSlide();
    select();
    prepareRun(slide);
    const com::DispatchPtr region = addRegion({{100, 100}, {900, 100}, {900, 700}, {100, 700}}, 7);
    ASSERT_TRUE(region);
    ASSERT_EQ(Late::get(*region, roa::kVertexCount).value.toInt(), 4);
    EventProbe probe(qobject);
    // The run's end reaches the client after the host has let go of its regions: the object
    // answers as one that is no longer bound, not from a freed record.
    com::HResult atEnd = com::S_OK;
    probe.onProgressHook = [&](const com::DispatchPtr& p) {
        if (Late::get(*p, progress::kPercentComplete).value.toInt() == 100)
            atEnd = Late::get(*region, roa::kVertexCount).hr;
    };
    ASSERT_EQ(call(kStart).hr, com::S_OK);
    ASSERT_FALSE(probe.progress.empty());
    EXPECT_EQ(atEnd, com::E_FAIL);
    EXPECT_EQ(Late::get(*region, roa::kVertexCount).hr, com::E_FAIL);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 0);
}

TEST_F(Algorithm, SavedMarkupIsAnnouncedPerRegionWithItsPathAndRegionId)
{
    const auto slide = writeSlide(2000, 1000);
    select();
    prepareRun(slide);
    const std::string out = (env.path("out") / "slide.kvd").string();
    std::filesystem::create_directories(env.path("out"));
    ASSERT_EQ(put(kMarkupImagePath, {QString::fromStdString(out)}), com::S_OK);
    ASSERT_EQ(put(kSaveOutput, {1}), com::S_OK);
    addRegion({{100, 100}, {900, 100}, {900, 900}, {100, 900}}, 3);
    addRegion({{1100, 100}, {1900, 100}, {1900, 900}, {1100, 900}}, 7);
    EventProbe probe(qobject);
    ASSERT_EQ(call(kStart).hr, com::S_OK) << com::errorText().toStdString();
    // Each region's image is named by the path without its extension and the region id.
    const std::vector<std::pair<std::string, int>> expected = {
        {(env.path("out") / "slide3").string(), 3},
        {(env.path("out") / "slide7").string(), 7},
    };
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& [path, id] : probe.markups)
        seen.emplace_back(std::filesystem::path(path.toStdString()).replace_extension().string(), id);
    EXPECT_EQ(seen, expected);
    for (const auto& [path, id] : probe.markups)
        EXPECT_TRUE(std::filesystem::exists(path.toStdString())) << path.toStdString();
}

} // namespace

namespace {

TEST_F(Algorithm, TheLogIsWrittenToTheStateFolder)
{
    algorithm.reset();
    qobject = nullptr;
    const std::filesystem::path log = env.stateDir() / "Zelt_Objects.log";
    ASSERT_TRUE(std::filesystem::exists(log)) << log;
    EXPECT_GT(std::filesystem::file_size(log), 0u);
}

} // namespace

// ---- failures of the layer below

// Where, among a traced call's allocations, the block that became `object` was made: its last
// allocation at that address, since the object still lives.
std::optional<AllocationSite> siteOf(const AllocationTrace& trace, const com::DispatchPtr& object)
{
    if (!object)
        return std::nullopt;
    const void* block = dynamic_cast<const void*>(object.get());
    const auto& allocations = trace.allocations();
    for (std::size_t i = allocations.size(); i-- > 0;)
        if (allocations[i].address == block)
            return allocations[i].site;
    return std::nullopt;
}

// The first place at which two traces of one call part.
std::optional<std::size_t> firstDifference(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return i;
    return std::nullopt;
}

// A heap that runs out while a parameter request is answered: the request ends with its own
// error line and text instead of a bare out-of-memory code, and the object stays usable. Each
// failure is aimed at the allocation it means, found in a trace of the same call, so that no
// other allocation of that size (a path of that length) can take it.
TEST_F(Algorithm, ParameterRequestsThatRunOutOfMemoryReportTheirException)
{
    if (!allocationFailuresAvailable())
        GTEST_SKIP() << "the allocator cannot be replaced under the sanitizer";
    {
        SCOPED_TRACE("getParameterByName: the name cannot be converted");
        select();
        const QString name(237, QChar('x'));
        constexpr int kLonger = 64;
        const auto traceOf = [&](const QString& asked) {
            AllocationTrace trace;
            call(kGetParameterByName, {asked});
            trace.stop();
            return trace.sizes();
        };
        call(kGetParameterByName, {name}); // what a first request sets up is not in the traces
        // The conversion is the first allocation that grows with the name.
        const std::vector<std::size_t> longer = traceOf(name + QString(kLonger, QChar('x')));
        const std::vector<std::size_t> asked = traceOf(name);
        const std::optional<std::size_t> conversion = firstDifference(asked, longer);
        ASSERT_TRUE(conversion) << "no allocation of the request follows the name's length";
        ASSERT_EQ(longer[*conversion], asked[*conversion] + kLonger) << "at allocation " << *conversion;
        com::Result<QVariant> r;
        {
            FailNextAllocation fail(*conversion);
            r = call(kGetParameterByName, {name});
            EXPECT_TRUE(fail.happened());
        }
        EXPECT_EQ(r.hr, com::E_FAIL);
        EXPECT_EQ(com::errorText(), "Exception in get_Parameter.");
        EXPECT_FALSE(Late::object(r));
        EXPECT_TRUE(Late::object(call(kGetParameterByName, {QString("view width")})));
    }
    {
        SCOPED_TRACE("Parameter: the first parameter object cannot be made while selecting");
        const QString plugin = QString::fromStdString(fixturePlugin("ZeltTestAlgorithm").string());
        // A traced selection shows the code that makes the parameter objects.
        std::optional<AllocationSite> parameterSite;
        {
            AllocationTrace trace;
            const com::HResult hr = call(kSelectAlgorithm, {plugin}).hr;
            trace.stop();
            ASSERT_EQ(hr, com::S_OK) << com::errorText().toStdString();
            parameterSite = siteOf(trace, Late::object(get(kParameter, {0})));
            ASSERT_TRUE(parameterSite) << "the first parameter object is not among the selection's allocations";
        }
        com::Result<QVariant> r;
        {
            FailNextAllocation fail(*parameterSite);
            r = call(kSelectAlgorithm, {plugin});
            EXPECT_TRUE(fail.happened());
        }
        // The selection goes on without that one object.
        EXPECT_EQ(r.hr, com::S_OK) << com::errorText().toStdString();
        com::Result<QVariant> first = get(kParameter, {0});
        EXPECT_EQ(first.hr, com::S_OK);
        EXPECT_FALSE(Late::object(first));
        EXPECT_TRUE(Late::object(get(kParameter, {1})));
    }
    algorithm.reset();
    qobject = nullptr;
    const std::string log = fixture::readFile(env.stateDir() / "Zelt_Objects.log").value_or("");
    size_t lines = 0;
    for (size_t at = log.find("Exception in get_Parameter."); at != std::string::npos;
         at = log.find("Exception in get_Parameter.", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
}

TEST_F(Algorithm, RemoveRoaThatRunsOutOfMemoryFailsAndRemovesNothing)
{
    if (!allocationFailuresAvailable())
        GTEST_SKIP() << "the allocator cannot be replaced under the sanitizer";
    select();
    for (int id : {1, 2, 3})
        addRegion({{0, 0}, {10, 0}, {10, 10}}, id);
    auto* object = dynamic_cast<zelt::ZeltAlgorithm*>(algorithm.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->RemoveRoa(0), com::E_FAIL); // out of range; its log is ready after it
    com::HResult hr = com::S_OK;
    bool escaped = false;
    {
        // The first allocation is the log line's.
        FailNextAllocation fail;
        try {
            hr = object->RemoveRoa(1);
        } catch (const std::bad_alloc&) {
            escaped = true;
        }
        EXPECT_TRUE(fail.happened());
    }
    EXPECT_FALSE(escaped);
    EXPECT_EQ(hr, com::E_FAIL);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 3);
    EXPECT_EQ(call(kRemoveRoa, {1}).hr, com::S_OK);
    EXPECT_EQ(get(kRoaCount).value.toInt(), 2);
}
