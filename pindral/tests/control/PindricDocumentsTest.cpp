// Annotation documents and server command channels of the navigation control, against a fake
// image server: which save path each data-service version takes, what a save without tracks
// stores, when the model is reloaded, and how command texts are flattened.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/cXmlDomNode.h"
#include "client/cKov.h"
#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "testing/FakeImageServer.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/AnnotationSaveModel.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// Records the track flag of every question the viewport asks of its saved state.
class RecordingSaveModel : public AnnotationSaveModel {
public:
    // The answer MatchesSavedState gives. A test sets it to false to stand for annotations that
    // differ from the saved state.
    bool matches = true;
    // Mutable because the recording overrides are const. One entry is appended per question, in
    // call order, so a test can compare the whole sequence or clear the list before the action it
    // examines.
    mutable std::vector<bool> skipFlags;

    // Constant, so a caller that first asks for a saved state goes on to the questions that are
    // recorded.
    bool HasSavedState() const override { return true; }
    bool MatchesSavedState(bool skipTracks) const override
    {
        skipFlags.push_back(skipTracks);
        return matches;
    }
    // Records the flag and leaves the output untouched, so this model never reports a deleted
    // layer.
    void WriteDeletedXML(std::string&, bool skipTracks) const override { skipFlags.push_back(skipTracks); }
    // Appends instead of assigning, so whatever the caller has already written to the string
    // stays. The empty element is the smallest change document that is still an element.
    void WriteChangedXML(std::string& out, bool skipTracks) const override
    {
        skipFlags.push_back(skipTracks);
        out += "<Annotations/>";
    }
    bool ApplySavedXML(const cXmlDomNode&) override { return true; }
    void TakeSavedState() override {}
};

// Three layers, none selected: a drawn one, a viewing track, and a second drawn one.
std::string layersDocument(int lastId)
{
    // The caller picks the last layer's id: 8 gives a layer that is already numbered, -100 one
    // that still waits for its number. Selected is 0 on all three, so a selection found in a
    // stored document must have been added by the save.
    return "<Annotations>"
           "<Annotation Id=\"5\" Name=\"drawn\" Type=\"4\" Selected=\"0\"><Regions/></Annotation>"
           "<Annotation Id=\"6\" Name=\"track\" Type=\"7\" Selected=\"0\"><Regions/></Annotation>"
           "<Annotation Id=\"" +
           std::to_string(lastId) +
           "\" Name=\"more\" Type=\"4 manual\" Selected=\"0\"><Regions/></Annotation>"
           "</Annotations>";
}

// The tests that need a slide call serve() and then open(), because open() takes the slide and the
// data-service version from the server. Signal relaying and the questions asked without an image
// work on the bare control.
class PindricDocumentsTest : public fixture::TempEnvTest {
protected:
    // Serves one slide from a data server of `version`; PutAnnotations3 is accepted.
    void serve(int32_t version)
    {
        // An ASSERT macro returns only from the function it stands in, so a failure in this helper
        // is recorded while the calling test goes on.
        ASSERT_TRUE(server.ok());
        fixture::SlidePlan plan;
        plan.width = 800;
        plan.height = 600;
        plan.levels = 2;
        plan.compression = fixture::TiffCompression::Lzw;
        const auto path = env.path("slide.tif");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide(kSlide, path, &error)) << error;
        server.setDbCallHandler([this, version](const std::string& method, const std::string& input) -> std::string {
            // The version is packed as major * 1000000 + minor * 1000 + revision. For example
            // 11000999 is answered as 11, 0 and 999, 11001000 as 11, 1 and 0, and 10002000 as 10,
            // 2 and 0.
            if (method == "GetDbVersion")
                return "<DbVersion><Major>" + std::to_string(version / 1000000) + "</Major><Minor>" +
                       std::to_string(version / 1000 % 1000) + "</Minor><Revision>" +
                       std::to_string(version % 1000) + "</Revision></DbVersion>";
            // Reached only by calls other than the version query, which has returned above. Tests
            // can therefore compare the size of dbCalls with the number of calls they caused
            // themselves.
            dbCalls.push_back({method, input});
            if (method == "PutAnnotations3")
                return "<Reply><PutAnnotations3Result><ASResult>0</ASResult></PutAnnotations3Result>"
                       "<AnnotationsNode/></Reply>";
            // Every other method gets this fixed text, which the command test compares literally
            // with what the control hands back.
            return "<Reply>done</Reply>";
        });
    }

    void open()
    {
        control.setTwipsScale({15, 15});
        control.resize(400, 300);
        control.setSuppressErrorMsgs(true);
        ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(server.location(kSlide))))
            << control.vpViewer().ErrorMessage().toStdString();
        // The magnifier shows the same slide, but the recording model below goes to the main
        // viewport alone.
        ASSERT_TRUE(control.vpMagnifier().Open(QString::fromStdString(server.location(kSlide))));
        // Attached after both viewports are open, so skipFlags holds nothing from the opening
        // itself.
        control.vpViewer().setAnnotationSaveModel(model);
    }

    // The main viewport's live collection, not a snapshot: a save or a reload is visible through
    // it at once. The tests use it only after open().
    annotations::CAnnotations& model_() { return *control.vpViewer().annotationsObject(); }

    // Counts the commands received so far that begin with the keyword. The count runs from the
    // start of the test and is not reset between steps.
    int count(const std::string& keyword) const
    {
        int n = 0;
        // With a start position of 0, rfind can match at the beginning of the command only, so a
        // keyword further inside a command text is not counted.
        for (const std::string& c : server.commands())
            n += c.rfind(keyword, 0) == 0 ? 1 : 0;
        return n;
    }

    static constexpr const char* kSlide = "/slides/a.tif";

    // Members are constructed in declaration order, so this one brings up the Qt application
    // before the control, which is a widget, is built. Moving it below the control would break
    // that.
    struct App {
        App() { fixture::qtApp(); }
    } app;
    // Declared before the control and therefore destroyed after it, so the server outlives the
    // control that talks to it.
    fixture::FakeImageServer server;
    CPindric control;
    std::shared_ptr<RecordingSaveModel> model = std::make_shared<RecordingSaveModel>();
    std::vector<std::pair<std::string, std::string>> dbCalls;
};

} // namespace

// Each carriage return and each line feed becomes one space, so a CR LF pair leaves two spaces and
// the length of the text does not change. The same text must reach the server and the caller's
// variable.
TEST_F(PindricDocumentsTest, CommandTextsLoseTheirLineBreaksAlsoForTheCaller)
{
    serve(11001000);
    open();

    // Late-bound, as the host calls it: the flattened text is written back into its variable.
    std::array<QVariant, 2> args{QVariant(QStringLiteral("GetStuff")), QVariant(QStringLiteral("<A>1</A>\r\n<B>2</B>\n"))};
    const auto reply = com::invoke(control, "DoDBCall", com::InvokeKind::Method, args);
    ASSERT_TRUE(reply.succeeded());
    EXPECT_EQ(reply.value.toString(), QStringLiteral("<Reply>done</Reply>"));
    EXPECT_EQ(args[1].toString(), QStringLiteral("<A>1</A>  <B>2</B> "));
    EXPECT_EQ(args[0].toString(), QStringLiteral("GetStuff"));
    // One entry: the version query is answered without being recorded, and the flattened command
    // is sent once.
    ASSERT_EQ(dbCalls.size(), 1u);
    EXPECT_EQ(dbCalls[0].first, "GetStuff");
    EXPECT_EQ(dbCalls[0].second, "<A>1</A>  <B>2</B> ");

    // A lone carriage return counts as a line break too. The text is a named variable because the
    // call rewrites it in place.
    QString fused = QStringLiteral("a\rb");
    control.DoFuseCmd(QStringLiteral("GetGamma"), fused);
    EXPECT_EQ(fused, QStringLiteral("a b"));
    QString dev = QStringLiteral("\n");
    control.DoDevCmd(QStringLiteral("x"), dev);
    EXPECT_EQ(dev, QStringLiteral(" "));

    // The attribute channel leaves its text alone.
    QString name = QStringLiteral("Top\r\n");
    control.GetAttribute(name);
    EXPECT_EQ(name, QStringLiteral("Top\r\n"));
}

// The comparison is exact: a different case, a trailing space, an added letter or an empty name
// all fall outside the list.
TEST(PindricFuseMethods, OnlyTheEightExactNamesStayWithTheMainView)
{
    for (const char* method :
         {"GetAdjustments", "GetMembers", "SetAdjustments", "GetMeas", "GetGamma", "MakeKZQ", "GetHisto", "SaveViewSet"})
        EXPECT_TRUE(CPindric::MainViewOnlyFuseMethod(QString::fromLatin1(method))) << method;
    for (const char* method : {"getgamma", "GETGAMMA", "GetGamma ", "SetGamma", "", "SaveViewSets"})
        EXPECT_FALSE(CPindric::MainViewOnlyFuseMethod(QString::fromLatin1(method))) << method;
}

// 11.1.0 is the first version on the incremental path. The next test uses 11.0.999, so the two
// together fix the boundary from both sides.
TEST_F(PindricDocumentsTest, RecentServerSavesOnlyTheChangesWithTheTrackFlag)
{
    serve(11001000);
    open();
    for (bool withoutTracks : {true, false}) {
        // Both recordings are emptied, so the second round is judged on its own calls alone.
        model->skipFlags.clear();
        dbCalls.clear();
        // Passed as a variable and compared afterwards, which shows that the save does not change
        // the caller's flag.
        bool flag = withoutTracks;
        const auto saved = control.PutNavAnnotationXML(flag);
        ASSERT_TRUE(saved.succeeded());
        EXPECT_TRUE(saved.value);
        EXPECT_EQ(flag, withoutTracks);
        // Without this check the loop below would also pass if the model had never been asked.
        ASSERT_FALSE(model->skipFlags.empty());
        for (bool skip : model->skipFlags)
            EXPECT_EQ(skip, withoutTracks);
        ASSERT_EQ(dbCalls.size(), 1u);
        EXPECT_EQ(dbCalls[0].first, "PutAnnotations3");
    }
    // Counted over both rounds: neither of them fell back to sending the whole document.
    EXPECT_EQ(count("PUTANNOTATIONS"), 0);
}

// Layers 5, 6 and 8 go in. Layer 6 is the track and is left out, and since no layer was selected
// the last remaining one, 8, is marked in the stored document.
TEST_F(PindricDocumentsTest, OlderServerStoresADocumentWithoutTracksAndTheLastLayerSelected)
{
    serve(11000999);
    open();
    ASSERT_EQ(model_().setXML(QString::fromStdString(layersDocument(8))), com::S_OK);
    ASSERT_EQ(model_().Count(), 3);
    // The starting condition of the case: with a layer already selected, the mark on layer 8 would
    // not show that the save had put it there.
    ASSERT_FALSE(model_().SelectedAnnotation());

    bool withoutTracks = true;
    const auto saved = control.PutNavAnnotationXML(withoutTracks);
    ASSERT_TRUE(saved.succeeded());
    EXPECT_TRUE(saved.value);
    EXPECT_TRUE(dbCalls.empty()) << "no incremental save below 11.1.0";

    const auto stored = server.annotations(kSlide);
    ASSERT_TRUE(stored.has_value());
    // Parsed rather than compared as text, so the check depends on ids, order and selection but
    // not on how the document is formatted.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(stored->c_str()));
    std::vector<std::pair<int, int>> layers; // id, selected
    for (const auto& layer : doc.child("Annotations").children("Annotation"))
        layers.emplace_back(layer.attribute("Id").as_int(), layer.attribute("Selected").as_int());
    EXPECT_EQ(layers, (std::vector<std::pair<int, int>>{{5, 0}, {8, 1}}));

    // The viewport's own collection keeps its track and its (empty) selection; every layer was
    // numbered, so nothing was read back.
    EXPECT_EQ(model_().Count(), 3);
    EXPECT_FALSE(model_().SelectedAnnotation());
    EXPECT_EQ(count("GETANNOTATIONS"), 0);

    // With the tracks the document goes as it is.
    bool withTracks = false;
    ASSERT_TRUE(control.PutNavAnnotationXML(withTracks).value);
    EXPECT_EQ(server.annotations(kSlide), model_().XML().toStdString());
}

// The id -100 marks a layer without a number from the server. After the store the model is fetched
// once, and exactly one GETANNOTATIONS shows that neither the viewport nor the control repeats it.
TEST_F(PindricDocumentsTest, ALayerStillUnnumberedReloadsTheModelOnce)
{
    // Below 10.2.1 the viewport reads nothing back itself.
    serve(10002000);
    open();
    ASSERT_EQ(model_().setXML(QString::fromStdString(layersDocument(-100))), com::S_OK);
    bool withTracks = false;
    const auto saved = control.PutNavAnnotationXML(withTracks);
    ASSERT_TRUE(saved.succeeded());
    EXPECT_TRUE(saved.value);
    EXPECT_EQ(count("GETANNOTATIONS"), 1);
}

TEST_F(PindricDocumentsTest, RefusedStoreLeavesTheModelAsItWas)
{
    serve(11000999);
    open();
    ASSERT_EQ(model_().setXML(QString::fromStdString(layersDocument(8))), com::S_OK);
    const QString before = model_().XML();
    fixture::FakeImageServer::Fault refuse;
    // The server answers PUTANNOTATIONS with an error status. Ten refusals cover both saves below.
    refuse.kind = fixture::FakeImageServer::Fault::Status;
    refuse.command = "PUTANNOTATIONS";
    refuse.times = 10;
    server.addFault(refuse);

    QString other = QStringLiteral("<Annotations><Annotation Id=\"9\" Type=\"4\"/></Annotations>");
    const auto put = control.PutAnnotationXML(other);
    // Two separate results: the call itself succeeds, and its value False reports that the
    // document was not stored.
    ASSERT_TRUE(put.succeeded());
    EXPECT_FALSE(put.value);
    EXPECT_EQ(model_().XML(), before);

    bool withoutTracks = true;
    const auto saved = control.PutNavAnnotationXML(withoutTracks);
    ASSERT_TRUE(saved.succeeded());
    EXPECT_FALSE(saved.value);
    // The save without tracks needs a document that lacks layer 6 and selects layer 8. Neither
    // change may be left behind in the model when the store is refused.
    EXPECT_EQ(model_().XML(), before);
    EXPECT_EQ(count("GETANNOTATIONS"), 0);
}

TEST_F(PindricDocumentsTest, StoredDocumentIsReadBackIntoTheModel)
{
    serve(11000999);
    open();
    QString document = QString::fromStdString(layersDocument(8));
    const auto put = control.PutAnnotationXML(document);
    ASSERT_TRUE(put.succeeded());
    ASSERT_TRUE(put.value);
    EXPECT_EQ(model_().Count(), 3);

    // Emptied first, so the three layers counted afterwards can have come only from the server.
    ASSERT_EQ(model_().setXML(QStringLiteral("<Annotations/>")), com::S_OK);
    const auto read = control.GetAnnotationXML();
    ASSERT_TRUE(read.succeeded());
    EXPECT_TRUE(read.value.contains(QStringLiteral("Name=\"more\""))) << read.value.toStdString();
    ASSERT_EQ(model_().Count(), 3);
    // Items are numbered from 1, so the third is the layer with id 8.
    EXPECT_EQ(model_().Item(3).value->AnnotationId(), 8);
}

TEST_F(PindricDocumentsTest, ChangeQuestionsPassTheTrackFlagAndNeedAnImage)
{
    // A model that does not match its saved state is what makes the two questions below answer
    // True.
    model->matches = false;
    bool withoutTracks = true;
    // No image yet: False without asking.
    EXPECT_FALSE(control.NavAnnotationXMLChanged(withoutTracks));
    EXPECT_TRUE(model->skipFlags.empty());

    serve(11001000);
    open();
    EXPECT_TRUE(control.NavAnnotationXMLChanged(withoutTracks));
    EXPECT_TRUE(control.AnnotationXMLchanged());
    // One question per call: the first passes on the caller's flag, and the second, which has no
    // parameter, asks with the tracks included.
    EXPECT_EQ(model->skipFlags, (std::vector<bool>{true, false}));
}

// The signals are emitted directly on the viewports, so no server or slide is needed. Each one
// from the main viewport arrives once at the control, and those from the magnifier do not arrive
// at all.
TEST_F(PindricDocumentsTest, MainViewportServerEventsAreRaisedAgain)
{
    std::vector<QString> seen;
    QObject::connect(&control, &CPindric::AlgorithmStatus,
                     [&](QString macro, int32_t input, int16_t status, int16_t progress, int32_t output) {
                         seen.push_back(macro + QStringLiteral(" %1 %2 %3 %4").arg(input).arg(status).arg(progress).arg(output));
                     });
    int authentications = 0;
    QObject::connect(&control, &CPindric::Authenticate, [&] { ++authentications; });

    emit control.vpViewer().AlgorithmStatus(QStringLiteral("Nuclei"), 3, 1, 40, 7);
    emit control.vpViewer().Authenticate(0);
    emit control.vpMagnifier().AlgorithmStatus(QStringLiteral("ignored"), 1, 1, 1, 1);
    emit control.vpMagnifier().Authenticate(0);

    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("Nuclei 3 1 40 7")}));
    EXPECT_EQ(authentications, 1);
}

TEST_F(PindricDocumentsTest, AnalysisRunReportsItsStatusThroughTheControl)
{
    serve(11001000);
    open();
    // The server reports job 5 with status 2, progress 100 and output layer 12. The same numbers
    // are expected in the event and in the later query.
    server.setAlgorithmStatuses({{2, 100, 12}}, 5);
    // A short interval lets the status arrive well inside the five-second limit of the wait below.
    control.vpViewer().mainClient().SetAlgorithmPollInterval(20);
    std::vector<std::array<int, 4>> reports;
    QObject::connect(&control, &CPindric::AlgorithmStatus,
                     [&](QString, int32_t input, int16_t status, int16_t progress, int32_t output) {
                         reports.push_back({input, status, progress, output});
                     });

    int32_t job = 0;
    // A marker value: it is still 9 after the start, since the result layer becomes known only
    // with the status.
    int32_t outputLayer = 9;
    ASSERT_TRUE(control.RunAlgorithm2(QStringLiteral("Nuclei"), 3, true, job, outputLayer));
    EXPECT_EQ(job, 5);
    EXPECT_EQ(outputLayer, 9);

    // No event loop is running in the test, so events are pumped here in slices of up to 10 ms
    // until a report arrives. The deadline keeps a missing report from hanging the test.
    QDeadlineTimer deadline(5000);
    while (reports.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::array<int, 4>{3, 2, 100, 12}));

    QString status;
    int16_t progress = 0;
    int32_t resultLayer = 0;
    ASSERT_TRUE(control.GetAlgorithmStatus(job, status, progress, resultLayer));
    // The query gives the status as text, while the event carries it as a number.
    EXPECT_EQ(status, QStringLiteral("2"));
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(resultLayer, 12);
}
