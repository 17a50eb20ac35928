// Server-side algorithm runs started through the viewport control: the flags each member
// sends, polling, and status reports that arrive as `AlgorithmStatus` on the control's thread.
#include <QThread>

#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

// Holds one delivery of the `AlgorithmStatus` signal. `open()` fills it by position with a braced
// list, so the fields have to stay in the order of the signal's arguments, with the thread check
// last.
struct StatusEvent {
    QString macro;
    int inputLayer = 0;
    short status = 0;
    short progress = 0;
    int outputLayer = 0;
    bool onGuiThread = false;
};

class ViewportAlgorithmTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide(800, 600, false), &error)) << error;
    }

    // The assertions here return from this helper alone, not from the calling test. The poll
    // interval is set before any run starts, so that the waits in the tests stay short.
    void open(CViewportCtrl& control)
    {
        showAt(control, 200, 100);
        ASSERT_TRUE(control.Open(QString::fromStdString(server.location("/slides/a.tif"))))
            << control.ErrorMessage().toStdString();
        control.mainClient().SetAlgorithmPollInterval(20);
        // The control is also the context object, so the connection ends with the control. The
        // lambda writes into the fixture's `events`, which outlives the control because each test
        // keeps its control as a local.
        QObject::connect(&control, &CViewportCtrl::AlgorithmStatus, &control,
                         [this](const QString& macro, int input, short status, short progress, int output) {
                             events.push_back({macro, input, status, progress, output,
                                               QThread::currentThread() == qApp->thread()});
                         });
    }

    // Picks the run requests out of everything the server recorded and keeps their order, so index
    // 0 is the first run started. `rfind` with position 0 can match only at the start, which makes
    // it a prefix test; longer commands with the same beginning count too.
    std::vector<fixture::FakeRequest> runs() const
    {
        std::vector<fixture::FakeRequest> out;
        for (const fixture::FakeRequest& r : server.requests())
            if (r.command.rfind("RUNALGORITHM", 0) == 0)
                out.push_back(r);
        return out;
    }

    fixture::FakeImageServer server;
    std::vector<StatusEvent> events;
};

} // namespace

TEST_F(ViewportAlgorithmTest, StatusChangesArriveAsEventsOnTheControlsThread)
{
    // The trailing 5 is the job number that `RunAlgorithm2` has to hand back. Of the four scripted
    // answers only (1, 40, 0) and (2, 100, 17) lead to events.
    server.setAlgorithmStatuses({{0, 0, 0}, {1, 40, 0}, {1, 40, 0}, {2, 100, 17}}, 5);
    CViewportCtrl control;
    open(control);
    int32_t job = 0;
    ASSERT_TRUE(control.RunAlgorithm2("Nuclei", 3, 1, 9, job)) << control.ErrorMessage().toStdString();
    EXPECT_EQ(job, 5);
    // Both conditions matter: two events alone could end the wait while a check still runs and
    // might fire a third. With `>=`, a surplus event ends the wait and fails the exact count below
    // instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 2 && control.mainClient().GetRunningAlgorithmChecks() == 0; }));
    // The first poll (0, 0) and the repeated (1, 40) change nothing and fire nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].macro, QString("Nuclei"));
    EXPECT_EQ(events[0].inputLayer, 3);
    EXPECT_EQ(events[0].status, 1);
    EXPECT_EQ(events[0].progress, 40);
    EXPECT_EQ(events[1].status, 2);
    EXPECT_EQ(events[1].progress, 100);
    EXPECT_EQ(events[1].outputLayer, 17);
    EXPECT_TRUE(events[0].onGuiThread && events[1].onGuiThread);
}

TEST_F(ViewportAlgorithmTest, PollingGivesTheJobsStatus)
{
    server.setAlgorithmStatuses({{1, 55, 4}});
    CViewportCtrl control;
    open(control);
    // Starting from -1, a value the server never sends here, shows that the call really wrote each
    // argument.
    int16_t status = -1, progress = -1;
    int32_t output = -1;
    ASSERT_TRUE(control.GetAlgorithmStatus(1, status, progress, output));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(progress, 55);
    EXPECT_EQ(output, 4);
}

TEST_F(ViewportAlgorithmTest, FailuresLeaveTheOutArgumentsAlone)
{
    CViewportCtrl control;
    // 77 is an arbitrary marker: a failed start that cleared or replaced the job number would
    // show.
    int32_t job = 77;
    EXPECT_FALSE(control.RunAlgorithm("Nuclei", 1, 0, job)); // no image
    EXPECT_EQ(job, 77);
    int16_t status = -1, progress = -1;
    int32_t output = -1;
    EXPECT_FALSE(control.GetAlgorithmStatus(1, status, progress, output));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(progress, -1);
    EXPECT_EQ(output, -1);
}

TEST_F(ViewportAlgorithmTest, MembersSendTheirMacroXmlAndFlags)
{
    // The only scripted answer is already a finished one, so the checks of all three runs can end
    // and the wait below can succeed.
    server.setAlgorithmStatuses({{2, 100, 0}});
    CViewportCtrl control;
    open(control);
    int32_t job = 0;
    ASSERT_TRUE(control.RunAlgorithm("Plain", 1, 0, job));
    ASSERT_TRUE(control.RunAlgorithmXML("Custom", "<Macro><Step/></Macro>", 1, 1, job));
    ASSERT_TRUE(control.RunAlgorithm3("Third", 1, 1, 2, 0, job));
    ASSERT_TRUE(waitUntil([&] { return control.mainClient().GetRunningAlgorithmChecks() == 0; }));
    const std::vector<fixture::FakeRequest> sent = runs();
    // The size has to be asserted, not just expected, because the lines below index up to
    // `sent[2]`.
    ASSERT_EQ(sent.size(), 3u);
    // The XML travels only with RunAlgorithmXML; RunAlgorithm3 with preProcess 0 differs from
    // the plain run in its flags.
    EXPECT_EQ(sent[0].command.find("Step"), std::string::npos);
    EXPECT_NE(sent[1].command.find("Step"), std::string::npos) << sent[1].command;
    EXPECT_NE(sent[0].command, sent[2].command);
}
