#include "RemoteTestSupport.h"

#include "remote/cServerProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using fixture::HttpReply;
using fixture::HttpServer;
using remotetest::banner;
using remotetest::lastErrorText;
using remotetest::openOn;

namespace {

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    }
    std::string firstBody() const { return server.requests().at(0).body; }
    std::string firstTarget() const { return server.requests().at(0).target; }

    HttpServer server;
    cClientContext context;
    cRemoteConnection connection;
};

// ---------------------------------------------------------------------------------------------
// Refusals for plain web servers

struct RefusalCase {
    const char* name;
    std::function<bool(cRemoteConnection&, cClientContext&)> call;
    int code;
    const char* message;
};

class WebServerRefusal : public ProtocolTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WebServerRefusal, RefusesWithoutSendingAnything)
{
    connection.webServer = true;
    EXPECT_FALSE(GetParam().call(connection, context));
    EXPECT_EQ(context.messenger.getLastErrorCode(), GetParam().code);
    EXPECT_NE(lastErrorText(context).find(std::string(GetParam().message) + "/a.kvd"), std::string::npos)
        << lastErrorText(context);
    EXPECT_EQ(server.connectionCount(), 0);
}

namespace P = cServerProtocol;

INSTANTIATE_TEST_SUITE_P(
    Commands, WebServerRefusal,
    ::testing::Values(
        RefusalCase{"Rename", [](auto& c, auto& x) { return P::rename(c, x, "b.kvd"); }, 180,
                    "Cannot rename webserver file: "},
        RefusalCase{"Delete", [](auto& c, auto& x) { return P::remove(c, x); }, 181, "Cannot destroy webserver file: "},
        RefusalCase{"Title", [](auto& c, auto& x) { return P::setTitle(c, x, "t"); }, 182,
                    "Cannot update title for webserver file: "},
        RefusalCase{"PutAnnotations", [](auto& c, auto& x) { return P::putAnnotations(c, x, "<Annotations/>"); }, 183,
                    "Cannot update annotations for webserver file: "},
        RefusalCase{"RunAlgorithm",
                    [](auto& c, auto& x) {
                        int job = 0;
                        return P::runAlgorithm(c, x, "m", 1, true, nullptr, 0, true, job);
                    },
                    184, "Cannot run server algorithms for webserver file: "},
        RefusalCase{"AlgorithmStatus",
                    [](auto& c, auto& x) {
                        cAlgorithmStatusReply status;
                        return P::getAlgorithmStatus(c, x, 1, status);
                    },
                    185, "Cannot get algorithm status for webserver file: "},
        RefusalCase{"MacroInfo",
                    [](auto& c, auto& x) {
                        cString text;
                        return P::getMacroInfo(c, x, "m", text);
                    },
                    185, "Cannot get macro info for webserver file: "},
        RefusalCase{"DbCall",
                    [](auto& c, auto& x) {
                        cString text;
                        return P::doDBCall(c, x, "m", "<a/>", text);
                    },
                    185, "Cannot call DODBCALL for webserver file: "},
        RefusalCase{"ResetMacroList",
                    [](auto& c, auto& x) {
                        cString text;
                        return P::resetMacroList(c, x, text);
                    },
                    185, "Cannot call RESET?MACROLIST for webserver file: "},
        RefusalCase{"PutViewSettings", [](auto& c, auto& x) { return P::putViewSettings(c, x, "<ViewSettings/>"); },
                    188, "Cannot update view settings for webserver file: "},
        RefusalCase{"MakeKzq",
                    [](auto& c, auto& x) {
                        cString text;
                        return P::makeKzq(c, x, "<a/>", text);
                    },
                    188, "Cannot update view settings for webserver file: "},
        RefusalCase{"AccessLevel",
                    [](auto& c, auto& x) {
                        cString text;
                        return P::getAccessLevel(c, x, text);
                    },
                    276, "Cannot call getAccessLevel for webserver file: "},
        RefusalCase{"UserRights",
                    [](auto& c, auto& x) {
                        cString text;
                        return P::getUserRights(c, x, text);
                    },
                    277, "Cannot call getUserRights for webserver file: "}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProtocolTest, CompressionTablesAndPrescanAreQuietlyAbsentOnAWebServer)
{
    connection.webServer = true;
    std::string data;
    EXPECT_FALSE(P::getCompressionTables(connection, context, 0, 0, data));
    EXPECT_FALSE(P::getPrescan(connection, context, data));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 0);
    EXPECT_EQ(server.connectionCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Rights of older servers

struct RightsCase {
    const char* name;
    bool userRights; // else the access level
    int major;
    int minor;
    HttpReply reply;
    bool ok;
    const char* result;
};

class RightsFallback : public ProtocolTest, public ::testing::WithParamInterface<RightsCase> {};

HttpReply failing(int status, int major, int minor)
{
    HttpReply reply = HttpReply::withStatus(status, "unknown command");
    reply.headers.push_back(banner(major, minor));
    return reply;
}

HttpReply dropped()
{
    HttpReply reply = HttpReply::rawBytes("");
    reply.closeAfter = true;
    return reply;
}

TEST_P(RightsFallback, AnOldServersFailureCountsAsFullRightsButNotARefusedLoginOrNoReply)
{
    const RightsCase& c = GetParam();
    connection.versionMajor = c.major;
    connection.versionMinor = c.minor;
    server.route("/", c.reply);
    cString result;
    const bool ok = c.userRights ? P::getUserRights(connection, context, result)
                                 : P::getAccessLevel(connection, context, result);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(result.str(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RightsFallback,
    ::testing::Values(
        RightsCase{"RightsAnswered", true, 10, 0, HttpReply::ok("SaveAnnotations=0"), true, "SaveAnnotations=0"},
        RightsCase{"RightsOldServer", true, 0, 0, failing(404, 9, 999), true, P::kFullUserRights},
        RightsCase{"RightsOldServerError", true, 0, 0, failing(500, 9, 999), true, P::kFullUserRights},
        RightsCase{"RightsOldServerForbidden", true, 0, 0, failing(403, 5, 0), true, P::kFullUserRights},
        RightsCase{"RightsNewServer", true, 0, 0, failing(404, 10, 0), false, ""},
        RightsCase{"RightsRefusedLogin", true, 0, 0, failing(401, 9, 999), false, ""},
        RightsCase{"RightsLostConnection", true, 9, 999, dropped(), false, ""},
        RightsCase{"LevelAnswered", false, 0, 0, HttpReply::ok("ReadOnly"), true, "ReadOnly"},
        RightsCase{"LevelOldServer", false, 0, 0, failing(501, 8, 1), true, P::kFullAccessLevel},
        RightsCase{"LevelOldServerError", false, 0, 0, failing(500, 8, 1), true, P::kFullAccessLevel},
        RightsCase{"LevelOldServerForbidden", false, 0, 0, failing(403, 7, 0), true, P::kFullAccessLevel},
        RightsCase{"LevelLostConnection", false, 8, 1, dropped(), false, ""},
        RightsCase{"LevelNewerServer", false, 0, 0, failing(404, 8, 2), false, ""},
        RightsCase{"LevelRefusedLogin", false, 0, 0, failing(401, 8, 1), false, ""}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Text results

TEST_F(ProtocolTest, DbCallPostsItsArgumentsAndReportsFailuresAsText)
{
    server.enqueue(HttpReply::ok("<out/>"));
    server.enqueue(HttpReply::withStatus(500, "no such method"));
    cString result;
    ASSERT_TRUE(P::doDBCall(connection, context, "GetCase", "<in id=\"1\"/>", result));
    EXPECT_EQ(result.str(), "<out/>");
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(firstBody(), "DODBCALL+GetCase+<in%20id%3D%221%22%2F>");

    EXPECT_FALSE(P::doDBCall(connection, context, "Nope", "<in/>", result));
    EXPECT_EQ(result.str(), "Error: no such method");
    EXPECT_EQ(context.messenger.getLastErrorCode(), 115);
}

TEST_F(ProtocolTest, RootCommandsOnATokenPathCarryThePrefix)
{
    ASSERT_TRUE(openOn(connection, context, server, "/@@tok/slides/a.kvd"));
    server.enqueue(HttpReply::ok("reset"));
    server.enqueue(HttpReply::ok("A macro"));
    cString result;
    ASSERT_TRUE(P::resetMacroList(connection, context, result));
    EXPECT_EQ(result.str(), "reset");
    ASSERT_TRUE(P::getMacroInfo(connection, context, "Count cells", result));
    EXPECT_EQ(result.str(), "A macro");
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].target, "/@@tok/RESET?MACROLIST");
    EXPECT_EQ(requests[1].target, "/@@tok/GETMACROINFO?Count%20cells");
}

TEST_F(ProtocolTest, FailedMacroInfoGivesNothing)
{
    server.enqueue(HttpReply::withStatus(404, "gone"));
    cString result;
    EXPECT_FALSE(P::getMacroInfo(connection, context, "m", result));
    EXPECT_EQ(result.str(), "");
    EXPECT_EQ(context.messenger.getLastErrorCode(), 114);
}

// ---------------------------------------------------------------------------------------------
// Server-side runs

TEST_F(ProtocolTest, RunAlgorithmTakesTheFormOfTheServersVersion)
{
    HttpReply info = HttpReply::ok("x");
    info.headers.push_back(banner(10, 0));
    server.enqueue(info);
    server.enqueue(HttpReply::ok("Job queued (42)"));
    std::string body;
    ASSERT_TRUE(connection.exchange(context, "INFO", body));
    int job = 0;
    ASSERT_TRUE(P::runAlgorithm(connection, context, "Count", 2, true, nullptr, 0, true, job));
    EXPECT_EQ(job, 42);
    const auto run = server.requests().at(1);
    EXPECT_EQ(run.method, "POST");
    EXPECT_EQ(run.body, "RUNALGORITHM+Count+@2+1+0+0+1");
}

TEST_F(ProtocolTest, AlgorithmStatusIsReadOrRefusedAsMalformed)
{
    server.enqueue(HttpReply::ok("1|50|3"));
    server.enqueue(HttpReply::ok("busy"));
    cAlgorithmStatusReply status;
    ASSERT_TRUE(P::getAlgorithmStatus(connection, context, 9, status));
    EXPECT_EQ(firstTarget(), "/a.kvd?ALGORITHMSTATUS+9");
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.progress, 50);
    EXPECT_EQ(status.outputLayer, 3);
    EXPECT_FALSE(P::getAlgorithmStatus(connection, context, 9, status));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 224);
    EXPECT_NE(lastErrorText(context).find("Invalid reply to ALGORITHMSTATUS from \"/a.kvd\""), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Documents

struct DocumentCase {
    const char* name;
    std::string reply;
    bool ok;
};

class AnnotationReply : public ProtocolTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(AnnotationReply, IsCheckedBeforeUse)
{
    server.enqueue(HttpReply::ok(GetParam().reply));
    cXmlDomNode document;
    EXPECT_EQ(P::getAnnotations(connection, context, false, document), GetParam().ok);
    if (GetParam().ok) {
        ASSERT_FALSE(document.isEmpty());
        EXPECT_STREQ(document.getName(), "Annotations");
    } else {
        EXPECT_TRUE(document.isEmpty());
        EXPECT_EQ(context.messenger.getLastErrorCode(), 223);
        EXPECT_NE(lastErrorText(context).find("Invalid XML from GETANNOTATIONS: \"/a.kvd\""), std::string::npos)
            << lastErrorText(context);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AnnotationReply,
    ::testing::Values(
        DocumentCase{"Plain", "<Annotations><Annotation Id=\"1\"/></Annotations>", true},
        DocumentCase{"WithDeclaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Annotations/>", true},
        DocumentCase{"WrongRoot", "<ViewSettings/>", false},
        DocumentCase{"RootInOtherCase", "<annotations/>", false},
        DocumentCase{"Truncated", "<Annotations><Annotation", false},
        DocumentCase{"NotXml", "Internal error", false}, DocumentCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProtocolTest, WebServerAnnotationsComeFromItsFile)
{
    connection.webServer = true;
    server.enqueue(HttpReply::ok("<Annotations/>"));
    cXmlDomNode document;
    ASSERT_TRUE(P::getAnnotations(connection, context, true, document));
    EXPECT_EQ(firstTarget(), "/a.kvd/annotations.xml");
}

TEST_F(ProtocolTest, DocumentsToSendAreCheckedFirst)
{
    EXPECT_FALSE(P::putAnnotations(connection, context, "<ViewSettings/>"));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 228);
    EXPECT_NE(lastErrorText(context).find("Invalid XML for putAnnotations: \"/a.kvd\""), std::string::npos);
    EXPECT_FALSE(P::putViewSettings(connection, context, "<ViewSettings>"));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 228);
    EXPECT_NE(lastErrorText(context).find("Invalid XML for putViewSettings"), std::string::npos);
    EXPECT_FALSE(P::putAnnotations(connection, context, nullptr));
    EXPECT_EQ(server.connectionCount(), 0);

    server.enqueue(HttpReply::ok());
    ASSERT_TRUE(P::putAnnotations(connection, context, "<Annotations Name=\"a b\"/>"));
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(firstBody(), "PUTANNOTATIONS+<Annotations%20Name%3D%22a%20b%22%2F>");
}

TEST_F(ProtocolTest, ViewSettingsReply)
{
    server.enqueue(HttpReply::ok("<ViewSettings><Gamma>1</Gamma></ViewSettings>"));
    server.enqueue(HttpReply::ok("<Annotations/>"));
    std::string document;
    ASSERT_TRUE(P::getViewSettings(connection, context, document));
    EXPECT_EQ(document, "<ViewSettings><Gamma>1</Gamma></ViewSettings>");
    EXPECT_FALSE(P::getViewSettings(connection, context, document));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 223);
    EXPECT_TRUE(document.empty());
}

TEST_F(ProtocolTest, MakeKzqAnswersWithItsDocument)
{
    server.enqueue(HttpReply::ok("@77"));
    server.enqueue(HttpReply::withStatus(500, "bad set"));
    cString result;
    ASSERT_TRUE(P::makeKzq(connection, context, "<ImageList><Image/></ImageList>", result));
    EXPECT_EQ(result.str(), "<MakeKzq><ImageId>77</ImageId><Status>PASS</Status></MakeKzq>");
    EXPECT_EQ(firstTarget(), "/a.kvd?MAKEKZQ+<ImageList><Image%2F><%2FImageList>");

    EXPECT_FALSE(P::makeKzq(connection, context, "<ImageList/>", result));
    EXPECT_EQ(result.str(), "<MakeKzq><ImageId/><Status>bad set</Status></MakeKzq>");

    EXPECT_FALSE(P::makeKzq(connection, context, "<ImageList", result));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 228);
    EXPECT_EQ(server.requestCount(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Information of servers without XINFO

TEST_F(ProtocolTest, InformationCommandsFollowTheServerVersion)
{
    server.enqueue(HttpReply::ok("4000|3000|256|256|T|D"));
    server.enqueue(HttpReply::ok("2|1000|800|1.0|500|400|2.0"));
    server.enqueue(HttpReply::ok("4000|3000|3|256|256|T|D"));
    server.enqueue(HttpReply::ok("1|1000|800|1.0"));
    cImageInfoReply image;
    cLevelInfoReply levels;

    connection.versionMajor = 5;
    ASSERT_TRUE(P::getImageInfo(connection, context, image));
    EXPECT_EQ(image.depth, "1");
    ASSERT_TRUE(P::getLevelInfo(connection, context, 0, levels));
    EXPECT_EQ(levels.levels.size(), 2u);

    connection.versionMajor = 6;
    ASSERT_TRUE(P::getImageInfo(connection, context, image));
    EXPECT_EQ(image.depth, "3");
    ASSERT_TRUE(P::getLevelInfo(connection, context, 0, levels));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/a.kvd?INFO");
    EXPECT_EQ(requests[1].target, "/a.kvd?PINFO");
    EXPECT_EQ(requests[2].target, "/a.kvd?INFO3");
    EXPECT_EQ(requests[3].target, "/a.kvd?PINFO+0");
}

TEST_F(ProtocolTest, MalformedInformationIsAClearError)
{
    server.enqueue(HttpReply::ok("5000|1|2"));
    cLayerInfoReply layers;
    EXPECT_FALSE(P::getLayerInfo(connection, context, layers));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 224);
    EXPECT_NE(lastErrorText(context).find("Invalid reply to LINFO"), std::string::npos);
}

TEST_F(ProtocolTest, ProfileIsDecodedFromBase64)
{
    server.enqueue(HttpReply::ok("SUNDREFUQQ=="));
    server.enqueue(HttpReply::ok(""));
    std::string profile;
    ASSERT_TRUE(P::getProfile(connection, context, profile));
    EXPECT_EQ(profile, "ICCDATA");
    EXPECT_FALSE(P::getProfile(connection, context, profile));
}

TEST_F(ProtocolTest, IdsAreDecimal)
{
    server.enqueue(HttpReply::ok("17"));
    server.enqueue(HttpReply::ok("oops"));
    int id = 0;
    ASSERT_TRUE(P::getId(connection, context, id));
    EXPECT_EQ(id, 17);
    EXPECT_FALSE(P::getNextAnnotationId(connection, context, id));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 224);
    EXPECT_EQ(server.requests()[1].target, "/a.kvd?GETNEXTANNOTATIONID");
}

} // namespace
