// Annotation saving of the viewport control: the whole document through the image client by
// data-server version, and the piecewise "PutAnnotations3" save with its reply checks.
#include "base/cXmlDomNode.h"
#include "testing/FakeImageServer.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/AnnotationSaveModel.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

// A model that writes fixed texts and records what the control asks of it.
class RecordingSaveModel : public AnnotationSaveModel {
public:
    bool hasSavedState = true;
    bool matches = true;
    bool applyResult = true;
    // Shared by the comparison and both writers, so it records their calls in one sequence. It is
    // mutable because those methods are const.
    mutable std::vector<bool> skipFlags;
    std::vector<std::string> applied;
    // Counts the calls that make the current annotations the saved state. Tests read it to tell
    // whether a save was taken as accepted.
    int snapshots = 0;

    bool HasSavedState() const override { return hasSavedState; }
    bool MatchesSavedState(bool skipTracks) const override
    {
        skipFlags.push_back(skipTracks);
        return matches;
    }
    void WriteDeletedXML(std::string& out, bool skipTracks) const override
    {
        skipFlags.push_back(skipTracks);
        out += "<DeletedAnnotations><Annotation Id=\"7\" /></DeletedAnnotations>";
    }
    void WriteChangedXML(std::string& out, bool skipTracks) const override
    {
        skipFlags.push_back(skipTracks);
        out += "<Annotations><Annotation Id=\"-100\"/></Annotations>";
    }
    bool ApplySavedXML(const cXmlDomNode& annotations) override
    {
        // getName may give null, and building a std::string from null is undefined, so null is
        // recorded as an empty name.
        applied.emplace_back(annotations.getName() ? annotations.getName() : "");
        return applyResult;
    }
    void TakeSavedState() override { ++snapshots; }
};

class ViewportSavingTest : public ViewportTest {
protected:
    // A server with one slide whose data server is at `version` and answers PutAnnotations3
    // with `reply`.
    void serve(int32_t version)
    {
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide(800, 600, false), &error)) << error;
        // The handler captures the fixture and reads reply when a call arrives, so a test may
        // change reply after serve and the next save gets the new text. Only version is fixed at
        // this point.
        server.setDbCallHandler([this, version](const std::string& method, const std::string& input) {
            // The version number is split into three parts: 11001000 gives major 11, minor 11001 %
            // 1000 = 1 and revision 0, that is 11.1.0.
            if (method == "GetDbVersion")
                return "<DbVersion><Major>" + std::to_string(version / 1000000) + "</Major><Minor>" +
                       std::to_string(version / 1000 % 1000) + "</Minor><Revision>" +
                       std::to_string(version % 1000) + "</Revision></DbVersion>";
            // Calls other than GetDbVersion are all recorded as saves, so an unexpected data call
            // would show up in the counts.
            saves.push_back(input);
            return reply;
        });
    }

    void openWithModel(CViewportCtrl& control)
    {
        showAt(control, 200, 100);
        ASSERT_TRUE(control.Open(QString::fromStdString(server.location("/slides/a.tif"))))
            << control.ErrorMessage().toStdString();
        // Attached only after the image is open, so what the model records comes from the calls
        // the test makes itself.
        control.setAnnotationSaveModel(model);
    }

    int count(const std::string& command) const
    {
        int n = 0;
        for (const std::string& c : server.commands())
            n += c == command ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
    // Shared with the control, so the test can change the model's answers and read its records
    // while the control uses it.
    std::shared_ptr<RecordingSaveModel> model = std::make_shared<RecordingSaveModel>();
    // The default is an accepted save: result 0 and an annotations node with no children, hence
    // nothing to merge.
    std::string reply = "<Reply><PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result>"
                        "<AnnotationsNode/></Reply>";
    std::vector<std::string> saves;
};

constexpr const char* kChangedThenDeleted =
    "<AnnotationsNode><Annotations><Annotation Id=\"-100\"/></Annotations>"
    "<DeletedAnnotations><Annotation Id=\"7\" /></DeletedAnnotations></AnnotationsNode>";

} // namespace

TEST_F(ViewportSavingTest, SaveBeforeVersion11_1_0SendsNothing)
{
    // 11000999 means 11.0.999, the last number below 11.1.0, so this tests the boundary from
    // below. The next test uses 11.1.0 itself.
    serve(11000999);
    CViewportCtrl control;
    openWithModel(control);
    EXPECT_FALSE(control.SaveAnnotations(0));
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(model->snapshots, 0);
}

TEST_F(ViewportSavingTest, AcceptedSaveSendsChangesThenDeletionsAndTakesTheSavedState)
{
    serve(11001000);
    CViewportCtrl control;
    openWithModel(control);
    EXPECT_TRUE(control.SaveAnnotations(1));
    ASSERT_EQ(saves.size(), 1u);
    // The image id comes first when the server gives one.
    const std::string& request = saves[0];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    ASSERT_EQ(request.rfind("<ImageId>", 0), 0u) << request;
    const size_t node = request.find("</ImageId>");
    ASSERT_NE(node, std::string::npos);
    // Skips the ten characters of the closing ImageId tag. What remains must be exactly the node
    // with the changes first and the deletions after them.
    EXPECT_EQ(request.substr(node + 10), kChangedThenDeleted);
    // One flag comes from each writer, both true for index 1. A comparison with the saved state
    // would have added a third entry, so the save does not ask for one.
    EXPECT_EQ(model->skipFlags, (std::vector<bool>{true, true}));
    // Nothing to merge, but the save counts.
    EXPECT_TRUE(model->applied.empty());
    EXPECT_EQ(model->snapshots, 1);
    EXPECT_EQ(control.ErrorCode(), 0);
}

TEST_F(ViewportSavingTest, WithoutAnImageIdTheRequestStartsWithTheNode)
{
    serve(11001000);
    server.setCommandHandler([](const fixture::FakeRequest& request) -> std::optional<fixture::HttpReply> {
        // Only the request for the image id is refused. Returning no reply leaves the other
        // commands to the server's usual handling.
        if (request.command == "GETID")
            return fixture::HttpReply::withStatus(404, "unknown");
        return std::nullopt;
    });
    CViewportCtrl control;
    openWithModel(control);
    EXPECT_TRUE(control.SaveAnnotations(0));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], kChangedThenDeleted);
}

TEST_F(ViewportSavingTest, ServersAnnotationsAreMergedAndTheirOutcomeCounts)
{
    serve(11001000);
    reply = "<Reply><PutAnnotations3Result><ASResult>3</ASResult></PutAnnotations3Result>"
            "<AnnotationsNode><Annotations><Annotation Id=\"12\"/></Annotations></AnnotationsNode></Reply>";
    CViewportCtrl control;
    openWithModel(control);
    EXPECT_TRUE(control.SaveAnnotations(0));
    // The model is given the inner Annotations element, not the AnnotationsNode around it. The
    // positive result 3 is accepted just as 0 is.
    EXPECT_EQ(model->applied, (std::vector<std::string>{"Annotations"}));
    EXPECT_EQ(model->snapshots, 1);

    model->applyResult = false;
    EXPECT_FALSE(control.SaveAnnotations(0));
    // The count stays at 1 from the first save: when the merge fails, the save reports failure and
    // the saved state is not renewed.
    EXPECT_EQ(model->snapshots, 1);
}

struct BadReply {
    // Also used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* reply;
};

void PrintTo(const BadReply& r, std::ostream* os)
{
    *os << r.name;
}

class ViewportSavingReplyTest : public ViewportSavingTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(ViewportSavingReplyTest, RefusedReplyLeavesTheSavedStateAlone)
{
    serve(11001000);
    reply = GetParam().reply;
    CViewportCtrl control;
    openWithModel(control);
    EXPECT_FALSE(control.SaveAnnotations(0));
    // The request did go out once, so the refusal comes from checking the reply and not from an
    // earlier condition.
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_TRUE(model->applied.empty());
    EXPECT_EQ(model->snapshots, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ViewportSavingReplyTest,
    ::testing::Values(
        BadReply{"NoAnnotationsNode",
                 "<Reply><PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result></Reply>"},
        BadReply{"NodeInsideTheResult", "<Reply><PutAnnotations3Result><ASResult>0</ASResult><AnnotationsNode/>"
                                        "</PutAnnotations3Result></Reply>"},
        BadReply{"NegativeResult", "<Reply><PutAnnotations3Result><ASResult>-2</ASResult></PutAnnotations3Result>"
                                   "<AnnotationsNode><Annotations/></AnnotationsNode></Reply>"},
        BadReply{"EmptyResult", "<Reply><PutAnnotations3Result><ASResult></ASResult></PutAnnotations3Result>"
                                "<AnnotationsNode/></Reply>"},
        BadReply{"NoResult", "<Reply><AnnotationsNode/></Reply>"},
        BadReply{"DataServerError", "Error: database unavailable"},
        BadReply{"Unparsable", "<Reply><PutAnnotations3Result>"},
        BadReply{"Empty", ""}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

// The model decides, with or without a saved state (without one it compares with the empty
// document, so drawn annotations are never taken for unchanged).
TEST_F(ViewportSavingTest, ChangedWhenTheModelDiffersFromWhatWasLastLoadedOrSaved)
{
    CViewportCtrl control;
    EXPECT_FALSE(control.IsAnnotationsChanged(0)); // no model
    control.setAnnotationSaveModel(model);
    model->matches = false;
    model->hasSavedState = false;
    EXPECT_TRUE(control.IsAnnotationsChanged(0));
    model->hasSavedState = true;
    EXPECT_TRUE(control.IsAnnotationsChanged(5));
    model->matches = true;
    EXPECT_FALSE(control.IsAnnotationsChanged(0));
    // Three entries for four calls, since the first was made without a model. Index 0 gives false
    // and index 5 gives true, so a nonzero index asks for tracks to be skipped.
    EXPECT_EQ(model->skipFlags, (std::vector<bool>{false, true, false}));
}

TEST_F(ViewportSavingTest, WholeDocumentFormFollowsTheVersion)
{
    // 10002000 means 10.2.0, where the older GETANNOTATIONS command is still used. The next test
    // starts one revision later, at 10.2.1, where GETANNOTATIONS2 takes over.
    serve(10002000);
    CViewportCtrl control;
    openWithModel(control);
    server.setAnnotations("/slides/a.tif", "<Annotations><Annotation Id=\"5\"/></Annotations>");
    EXPECT_TRUE(control.GetAnnotationXML().contains("<Annotation Id=\"5\""));
    EXPECT_EQ(count("GETANNOTATIONS"), 1);
    EXPECT_EQ(count("GETANNOTATIONS2"), 0);

    // A new annotation at 10.2.0 is not read back.
    server.clearRequests();
    EXPECT_TRUE(control.PutAnnotationXML("<Annotations><Annotation Id=\"-100\"/></Annotations>"));
    EXPECT_EQ(count("GETANNOTATIONS"), 0);
}

TEST_F(ViewportSavingTest, NewAnnotationsAreReadBackFromVersion10_2_1)
{
    serve(10002001);
    CViewportCtrl control;
    openWithModel(control);
    // Fetched before the requests are cleared, so any request this causes is not counted against
    // the put.
    ASSERT_NE(control.annotationsObject(), nullptr);
    server.clearRequests();
    const QString put = "<Annotations><Annotation Id=\"-100\" Name=\"new\"/></Annotations>";
    EXPECT_TRUE(control.PutAnnotationXML(put));
    EXPECT_EQ(count("GETANNOTATIONS2"), 1);
    // The model holds what the server stored.
    EXPECT_EQ(control.annotationsObject()->Count(), 1);

    server.clearRequests();
    // The id 3 is positive, unlike the -100 of the new annotation above, so there is nothing new
    // to learn from the server and no read follows.
    EXPECT_TRUE(control.PutAnnotationXML("<Annotations><Annotation Id=\"3\"/></Annotations>"));
    EXPECT_EQ(count("GETANNOTATIONS2"), 0);
}

TEST_F(ViewportSavingTest, WithoutAnImageNothingIsReadOrStored)
{
    CViewportCtrl control;
    // Qt treats a null and an empty string as equal, so this accepts either as "no annotations".
    EXPECT_EQ(control.GetAnnotationXML(), QString());
    EXPECT_FALSE(control.PutAnnotationXML("<Annotations/>"));
}
