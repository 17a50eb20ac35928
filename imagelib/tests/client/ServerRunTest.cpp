// Server-side algorithm runs through the image access client: the callbacks a status-check
// thread makes for a sequence of statuses, its end, the limit of concurrent checks, stopping,
// and the forwarders of the image's other server calls.
#include "RemoteKovTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using fixture::FakeAlgorithmStatus;
using fixture::FakeImageServer;
using remotekov::LogLines;
using remotekov::RemoteSlideTest;
using remotekov::kSlidePath;
using remotekov::waitFor;

namespace {

struct Told {
    std::string macro;
    int inputLayer, status, progress, outputLayer;
    friend bool operator==(const Told&, const Told&) = default;
};

std::ostream& operator<<(std::ostream& out, const Told& t)
{
    return out << "(" << t.macro << " " << t.inputLayer << " " << t.status << " " << t.progress << " "
               << t.outputLayer << ")";
}

struct Recorder {
    std::mutex mutex;
    std::vector<Told> calls;

    static void record(void* self, const char* macro, int inputLayer, int status, int progress, int outputLayer)
    {
        auto* me = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> guard(me->mutex);
        me->calls.push_back({macro ? macro : "", inputLayer, status, progress, outputLayer});
    }
    std::vector<Told> snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};

class ServerRunTest : public RemoteSlideTest {
protected:
    // A client on the served slide, polling every few milliseconds.
    void open(cKov& client, LogLines* log = nullptr)
    {
        if (log)
            client.Init(log, &LogLines::collect);
        client.SetAlgorithmPollInterval(5);
        ASSERT_TRUE(client.openImage(location().c_str())) << client.GetLastError().c_str();
    }
    int statusPolls()
    {
        int n = 0;
        for (const std::string& command : server.commands())
            n += command.rfind("ALGORITHMSTATUS", 0) == 0 ? 1 : 0;
        return n;
    }
};

struct SequenceCase {
    const char* name;
    std::vector<FakeAlgorithmStatus> statuses;
    std::vector<std::pair<int, int>> told; // (status, progress) in order
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class StatusSequence : public ServerRunTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(StatusSequence, TellsEachChangeOnceAndEndsWithTheRun)
{
    const SequenceCase& c = GetParam();
    server.setAlgorithmStatuses(c.statuses, 7);
    Recorder recorder;
    cKov client(0, 16LL << 20);
    open(client);
    client.SetAlgorithmCallback(&recorder, &Recorder::record);

    int job = 0;
    ASSERT_TRUE(client.RunAlgorithm("Nuclei", 3, 0, job, nullptr, 2, 1)) << client.GetLastError().c_str();
    EXPECT_EQ(job, 7);
    ASSERT_TRUE(waitFor([&] { return client.GetRunningAlgorithmChecks() == 0; }));

    std::vector<Told> expected;
    for (const auto& [status, progress] : c.told)
        expected.push_back({"Nuclei", 3, status, progress, 4});
    EXPECT_EQ(recorder.snapshot(), expected);
    // One poll per status of the sequence, none after the last.
    EXPECT_EQ(statusPolls(), static_cast<int>(c.statuses.size()));
    EXPECT_EQ(server.commands().back(), "ALGORITHMSTATUS+7");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StatusSequence,
    testing::Values(
        SequenceCase{"ProgressRepeats",
                     {{1, 0, 4}, {1, 50, 4}, {1, 50, 4}, {1, 100, 4}, {2, 100, 4}},
                     {{1, 0}, {1, 50}, {1, 100}, {2, 100}}},
        SequenceCase{"QueuedThenDone", {{0, 0, 4}, {0, 50, 4}, {0, 100, 4}, {3, 100, 4}}, {{0, 50}, {0, 100}, {3, 100}}},
        SequenceCase{"EndsAtTheFirstPoll", {{2, 0, 4}}, {{2, 0}}},
        SequenceCase{"NegativeStatusEnds", {{1, 10, 4}, {-1, 10, 4}}, {{1, 10}, {-1, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerRunTest, WithoutACallbackTheRunIsNotWatched)
{
    server.setAlgorithmStatuses({{1, 0, 0}});
    cKov client(0, 16LL << 20);
    open(client);
    int job = 0;
    ASSERT_TRUE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 0);

    Recorder recorder;
    client.SetAlgorithmCallback(&recorder, &Recorder::record);
    client.SetAlgorithmCallback(&recorder, nullptr);
    ASSERT_TRUE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 0);
    EXPECT_EQ(statusPolls(), 0);
}

TEST_F(ServerRunTest, ARefusedRunOrNoImageGivesFalse)
{
    Recorder recorder;
    cKov client(0, 16LL << 20);
    client.SetAlgorithmCallback(&recorder, &Recorder::record);
    int job = -1;
    EXPECT_FALSE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    EXPECT_EQ(job, 0);

    open(client);
    FakeImageServer::Fault refused;
    refused.kind = FakeImageServer::Fault::Status;
    refused.status = 401;
    refused.command = "RUNALGORITHM";
    server.addFault(refused);
    EXPECT_FALSE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    EXPECT_EQ(client.GetLastErrorCode(), 121);
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 0);

    // A local image runs nothing on a server.
    cKov local(0, 16LL << 20);
    ASSERT_TRUE(local.openImage(localPath.c_str()));
    local.SetAlgorithmCallback(&recorder, &Recorder::record);
    EXPECT_FALSE(local.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    EXPECT_EQ(local.GetRunningAlgorithmChecks(), 0);
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST_F(ServerRunTest, AFailedPollEndsTheCheckWithoutACallback)
{
    server.setAlgorithmStatuses({{1, 0, 0}});
    FakeImageServer::Fault failed;
    failed.kind = FakeImageServer::Fault::Status;
    failed.status = 500;
    failed.command = "ALGORITHMSTATUS";
    server.addFault(failed);
    LogLines log;
    Recorder recorder;
    cKov client(0, 16LL << 20);
    open(client, &log);
    client.SetAlgorithmCallback(&recorder, &Recorder::record);
    int job = 0;
    ASSERT_TRUE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    ASSERT_TRUE(waitFor([&] { return client.GetRunningAlgorithmChecks() == 0; }));
    EXPECT_TRUE(recorder.snapshot().empty());
    EXPECT_TRUE(log.contains("getAlgorithmStatus failed: 1"));
    // The thread's own lines reach the client's log, with one prefix.
    EXPECT_TRUE(log.contains("cKov:Remote ALGORITHMSTATUS request failed"));
    EXPECT_FALSE(log.contains("cKov:cKov:"));
    // The owner's connection was not the one that failed.
    EXPECT_EQ(client.GetLastErrorCode(), 0);
}

TEST_F(ServerRunTest, ATwentyFirstRunIsAcceptedButNotWatched)
{
    server.setAlgorithmStatuses({{1, 0, 0}}); // every run stays at work
    LogLines log;
    Recorder recorder;
    cKov client(0, 16LL << 20);
    open(client, &log);
    client.SetAlgorithmPollInterval(50);
    client.SetAlgorithmCallback(&recorder, &Recorder::record);
    int job = 0;
    for (int i = 0; i < cKov::kAlgorithmCheckSlots; ++i)
        ASSERT_TRUE(client.RunAlgorithm("Nuclei", i, 0, job, nullptr, 0, 1)) << i;
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 20);
    // Every check tells its first status once.
    ASSERT_TRUE(waitFor([&] { return recorder.snapshot().size() == 20u; }));

    ASSERT_TRUE(client.RunAlgorithm("Extra", 99, 0, job, nullptr, 0, 1));
    EXPECT_EQ(job, 21);
    EXPECT_TRUE(log.contains("Too many concurrent algorithm check threads (20/20)"));
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 20);
    int runs = 0;
    for (const std::string& command : server.commands())
        runs += command.rfind("RUNALGORITHM", 0) == 0 ? 1 : 0;
    EXPECT_EQ(runs, 21);
    for (const Told& told : recorder.snapshot())
        EXPECT_EQ(told.macro, "Nuclei");

    // Closing the image stops every check.
    client.CloseFile();
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 0);
    EXPECT_FALSE(log.contains("did not stop"));
    const int polls = statusPolls();
    cThread::sleep(60);
    EXPECT_EQ(statusPolls(), polls);
    EXPECT_EQ(recorder.snapshot().size(), 20u);
}

TEST_F(ServerRunTest, ClosingInterruptsAPollTheServerDoesNotAnswer)
{
    server.setAlgorithmStatuses({{1, 0, 0}});
    FakeImageServer::Fault stall;
    stall.kind = FakeImageServer::Fault::Stall;
    stall.command = "ALGORITHMSTATUS";
    server.addFault(stall);
    LogLines log;
    Recorder recorder;
    cKov client(0, 16LL << 20);
    open(client, &log);
    client.SetAlgorithmCallback(&recorder, &Recorder::record);
    int job = 0;
    ASSERT_TRUE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    ASSERT_TRUE(waitFor([&] { return statusPolls() == 1; }));
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 1);
    client.CloseFile();
    // Stopped in time: without the interrupt it would wait for the receive time-out.
    EXPECT_EQ(client.GetRunningAlgorithmChecks(), 0);
    EXPECT_FALSE(log.contains("did not stop"));
    EXPECT_FALSE(log.contains("getAlgorithmStatus failed"));
    EXPECT_TRUE(recorder.snapshot().empty());

    // A run on the next image is watched again.
    server.setAlgorithmStatuses({{2, 100, 0}});
    ASSERT_TRUE(client.openImage(location().c_str()));
    ASSERT_TRUE(client.RunAlgorithm("Nuclei", 1, 0, job, nullptr, 0, 1));
    ASSERT_TRUE(waitFor([&] { return client.GetRunningAlgorithmChecks() == 0; }));
    EXPECT_EQ(recorder.snapshot(), (std::vector<Told>{{"Nuclei", 1, 2, 100, 0}}));
}

TEST_F(ServerRunTest, DestroyingTheClientStopsItsChecks)
{
    server.setAlgorithmStatuses({{1, 0, 0}});
    Recorder recorder;
    {
        cKov client(0, 16LL << 20);
        open(client);
        client.SetAlgorithmCallback(&recorder, &Recorder::record);
        int job = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client.RunAlgorithm("Nuclei", i, 0, job, nullptr, 0, 1));
        ASSERT_TRUE(waitFor([&] { return recorder.snapshot().size() == 3u; }));
    }
    const int polls = statusPolls();
    cThread::sleep(30);
    EXPECT_EQ(statusPolls(), polls);
}

// ---- Forwarders ----

TEST_F(ServerRunTest, ForwardersReachTheImagesServerCalls)
{
    server.setAnnotations(kSlidePath, "<Annotations><Annotation Id=\"1\"/></Annotations>");
    server.setMacroInfo("Nuclei", "<Macro Name=\"Nuclei\"/>");
    server.setAccessLevel(std::string("Full"));
    server.setQuorvelPlus(3);
    server.setAlgorithmStatuses({{1, 40, 6}});
    server.setDbCallHandler([](const std::string& method, const std::string& input) {
        return "<Reply method=\"" + method + "\">" + input + "</Reply>";
    });

    cKov client(0, 16LL << 20);
    // Without an image: nothing, and nothing is sent.
    int16_t status = -1, progress = -1;
    int outputLayer = -1;
    EXPECT_FALSE(client.GetAnnotations());
    EXPECT_FALSE(client.GetAnnotations2());
    EXPECT_EQ(client.PutAnnotations("<Annotations/>"), 0);
    EXPECT_EQ(client.GetAlgorithmStatus(1, status, progress, outputLayer), 0);
    EXPECT_FALSE(client.GetMacroInfo("Nuclei"));
    EXPECT_FALSE(client.DoDBCall("GetCase", "<In/>"));
    EXPECT_FALSE(client.ResetMacroList());
    EXPECT_FALSE(client.GetAccessLevel());
    EXPECT_EQ(client.GetQuorvelPlus(), 0);
    EXPECT_TRUE(server.requests().empty());

    open(client);
    std::optional<std::string> annotations = client.GetAnnotations();
    ASSERT_TRUE(annotations) << client.GetLastError().c_str();
    EXPECT_NE(annotations->find("<Annotation Id=\"1\""), std::string::npos) << *annotations;
    EXPECT_EQ(client.PutAnnotations("<Annotations><Annotation Id=\"2\"/></Annotations>"), 1);
    EXPECT_NE(server.annotations(kSlidePath)->find("Id=\"2\""), std::string::npos);
    EXPECT_EQ(client.PutAnnotations("<annotations/>"), 0);
    EXPECT_EQ(client.GetLastErrorCode(), 228);

    ASSERT_EQ(client.GetAlgorithmStatus(5, status, progress, outputLayer), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(progress, 40);
    EXPECT_EQ(outputLayer, 6);
    EXPECT_EQ(server.commands().back(), "ALGORITHMSTATUS+5");

    EXPECT_EQ(client.GetMacroInfo("Nuclei").value_or(""), "<Macro Name=\"Nuclei\"/>");
    EXPECT_EQ(client.DoDBCall("GetCase", "<In a=\"1\"/>").value_or(""), "<Reply method=\"GetCase\"><In a=\"1\"/></Reply>");
    EXPECT_EQ(client.ResetMacroList().value_or(""), "Macro list reset");
    EXPECT_EQ(client.GetAccessLevel().value_or(""), "Full");
    EXPECT_EQ(client.GetQuorvelPlus(), 3);
}

TEST_F(ServerRunTest, AFailedRightsQueryNeverGivesFullAccess)
{
    cKov client(0, 16LL << 20);
    open(client);
    for (int status : {401, 500}) {
        SCOPED_TRACE(status);
        FakeImageServer::Fault refused;
        refused.kind = FakeImageServer::Fault::Status;
        refused.status = status;
        refused.command = "GETACCESSLEVEL";
        server.addFault(refused);
        EXPECT_FALSE(client.GetAccessLevel());
        EXPECT_NE(client.GetLastErrorCode(), 0);
    }
}

} // namespace
