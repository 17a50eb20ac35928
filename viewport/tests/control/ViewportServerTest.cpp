// Credentials, proxy and user agent of the viewport control (kept alike on both image
// clients) and the requests it passes to the image server and the data server.
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

// Shared base of the tests below. The fake image server is a fixture member, so it outlives the
// controls, which are locals of the test bodies. A test normally calls serve() to put a slide on
// the server, opens it with openServed(), and then judges the control by what it returns and by
// what the server recorded: commands through count(), data server calls through dbCalls, and whole
// requests where the credentials or the path matter.
class ViewportServerTest : public ViewportTest {
protected:
    // A server with one slide whose data server answers `version` (0: no version reply).
    void serve(int32_t version)
    {
        // A failed ASSERT leaves only this helper, which is why it returns void; the calling test
        // carries on and fails at its own check that the slide opened.
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide(1200, 900, false), &error)) << error;
        // The version number packs three parts as major * 1000000 + minor * 1000 + revision. For
        // 10001999 the divisions give major 10, minor 1 and revision 999; 11001000 gives 11, 1 and
        // 0. With version 0 even GetDbVersion falls through to the plain reply, which holds no
        // version. Calls are recorded before they are answered, so dbCalls also holds those the
        // control makes on its own account.
        server.setDbCallHandler([this, version](const std::string& method, const std::string& input) {
            dbCalls.emplace_back(method, input);
            if (method == "GetDbVersion" && version > 0)
                return "<DbVersion><Major>" + std::to_string(version / 1000000) + "</Major><Minor>" +
                       std::to_string(version / 1000 % 1000) + "</Minor><Revision>" +
                       std::to_string(version % 1000) + "</Revision></DbVersion>";
            // Naming the method in the reply lets a test tell that its own call was the one
            // answered.
            return std::string("<Reply>") + method + "</Reply>";
        });
    }

    bool openServed(CViewportCtrl& control)
    {
        return control.Open(QString::fromStdString(server.location("/slides/a.tif")));
    }

    // Matches the start of the recorded command, so a command followed by arguments is counted
    // too. A longer command beginning with the same letters would also count, so pass a name that
    // is no prefix of another.
    int count(const std::string& command) const
    {
        int n = 0;
        for (const std::string& c : server.commands())
            n += c.rfind(command, 0) == 0 ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
    // Method and input of the data server calls, in order of arrival.
    std::vector<std::pair<std::string, std::string>> dbCalls;
};

} // namespace

// Three forms are taken as ready authorization values: text starting with "Basic " or "Vkt " is
// kept whole, and "/@@" is cut off so that the rest becomes the value. Anything else is a password
// and is combined with the user id, which therefore has to be set first.
TEST_F(ViewportServerTest, PasswordPutTellsTokensFromPasswords)
{
    CViewportCtrl control;
    control.setUserid("alice");
    control.setPassword("Basic YWxpY2U6cHc=");
    EXPECT_EQ(control.Password(), QString("Basic YWxpY2U6cHc="));
    control.setPassword("Vkt 0011");
    EXPECT_EQ(control.Password(), QString("Vkt 0011"));
    control.setPassword("/@@session-token");
    EXPECT_EQ(control.Password(), QString("session-token"));

    // A password is turned into an authorization value at once and never read back.
    control.setPassword("secret");
    // The exact value is left open here: it must exist, must not show the password, and must be
    // the same on the overlay client, or the two clients would log in differently.
    const QString built = control.Password();
    EXPECT_FALSE(built.isEmpty());
    EXPECT_FALSE(built.contains("secret"));
    EXPECT_EQ(std::string(control.overlayClient().GetPassword()), built.toStdString());

    // A new user id clears the value; without a user id nothing is built.
    control.setUserid("");
    EXPECT_EQ(control.Password(), QString());
    control.setPassword("secret");
    EXPECT_EQ(control.Password(), QString());
    EXPECT_EQ(std::string(control.overlayClient().GetPassword()), std::string());
}

// The proxy settings are written through the control and read back from the overlay client as
// well, since a value that reached one client alone would send the two through different routes.
TEST_F(ViewportServerTest, ProxySettingsReachBothClients)
{
    CViewportCtrl control;
    control.setProxyServerUseWindows(false);
    control.setProxyServerName("proxy.example");
    EXPECT_EQ(control.ProxyServerName(), QString("proxy.example"));
    // Naming a proxy without giving a port yields port 80. An explicit port replaces it, and
    // clearing the name puts the port back to 0.
    EXPECT_EQ(control.ProxyServerPort(), 80);
    EXPECT_EQ(control.overlayClient().GetProxyPort(), 80);
    control.setProxyServerPort(3128);
    EXPECT_EQ(control.ProxyServerPort(), 3128);
    EXPECT_EQ(control.overlayClient().GetProxyPort(), 3128);
    control.setProxyServerName("");
    EXPECT_EQ(control.ProxyServerPort(), 0);

    control.setProxyServerUserid("bob");
    EXPECT_EQ(std::string(control.overlayClient().GetProxyUserid()), "bob");
    // A value with a known prefix is kept as it is, as with the server password. A plain one is
    // built into a "Basic " value from the user id set above.
    control.setProxyServerPassword("Vkt ready");
    EXPECT_EQ(control.ProxyServerPassword(), QString("Vkt ready"));
    // "/@@" means nothing special for the proxy: it is a password like any other.
    control.setProxyServerPassword("/@@pw");
    EXPECT_TRUE(control.ProxyServerPassword().startsWith("Basic "));
    EXPECT_EQ(std::string(control.overlayClient().GetProxyPassword()), control.ProxyServerPassword().toStdString());
    // The value belongs to the user id it was built with, so a change of user drops it and the
    // password has to be set again afterwards.
    control.setProxyServerUserid("carol");
    EXPECT_EQ(control.ProxyServerPassword(), QString());

    // The clients add their own name to the host's.
    control.setUserAgent("Lucivue/1.0");
    EXPECT_TRUE(control.UserAgent().startsWith("Lucivue/1.0"));
    EXPECT_EQ(std::string(control.overlayClient().GetUserAgent()), control.UserAgent().toStdString());

    // The late-bound second names reach the same members.
    std::vector<QVariant> value{QVariant(QString("dave"))};
    // The put goes through the dispatch table under the name ProxyUserid, and the read through the
    // member ProxyServerUserid; equal values show that both names share one setting.
    EXPECT_EQ(com::invoke(control, "ProxyUserid", com::InvokeKind::PropertyPut, value).hr, com::S_OK);
    EXPECT_EQ(control.ProxyServerUserid(), QString("dave"));
}

TEST_F(ViewportServerTest, RemoteRequestHandsBackEveryByte)
{
    ASSERT_TRUE(server.ok());
    // The length is given because the text holds a zero byte: built from the literal alone, the
    // string would end after "ab".
    const std::string body("ab\0cd\xff\x01xyz", 10);
    server.setCommandHandler([&](const fixture::FakeRequest& request) -> std::optional<fixture::HttpReply> {
        if (request.command != "RAW")
            return std::nullopt;
        fixture::HttpReply reply;
        reply.body = body;
        return reply;
    });
    CViewportCtrl control;
    QString response;
    // Starts at a value no reply can have, so the 10 checked below must have been written by the
    // call.
    int32_t length = -1;
    ASSERT_TRUE(control.RemoteRequest(QString::fromStdString(server.host()), static_cast<int16_t>(server.port()),
                                      "/slides?RAW", response, 0, length))
        << control.ErrorMessage().toStdString();
    EXPECT_EQ(control.ErrorCode(), 0);
    EXPECT_EQ(length, 10);
    ASSERT_EQ(response.size(), 10);
    // The zero byte arrives as a character of its own, and byte 0xff as U+00FF. A conversion that
    // stops at zero would give 2 characters, and one that reads UTF-8 would not keep 0xff.
    EXPECT_EQ(response.at(2).unicode(), 0);
    EXPECT_EQ(response.at(5).unicode(), 0xff);
    EXPECT_EQ(response.toLatin1().toStdString(), body);
}

// The request goes out in the reply's 8-bit text, one byte per character; a character beyond it
// is refused before anything is sent.
TEST_F(ViewportServerTest, RemoteRequestSendsItsTextAsTheReplyIsRead)
{
    ASSERT_TRUE(server.ok());
    server.setCommandHandler([&](const fixture::FakeRequest& request) -> std::optional<fixture::HttpReply> {
        if (request.command != "RAW")
            return std::nullopt;
        fixture::HttpReply reply;
        // Echoing the path sends the text through both conversions, so one test covers the way out
        // and the way back.
        reply.body = request.path;
        return reply;
    });
    CViewportCtrl control;
    QString response;
    int32_t length = -1;
    const QString path = QStringLiteral("/slides/caf\u00e9");
    ASSERT_TRUE(control.RemoteRequest(QString::fromStdString(server.host()), static_cast<int16_t>(server.port()),
                                      path + QStringLiteral("?RAW"), response, 0, length))
        << control.ErrorMessage().toStdString();
    ASSERT_FALSE(server.requests().empty());
    // U+00E9 leaves as the single byte 0xe9; in UTF-8 it would be the two bytes 0xc3 0xa9, and the
    // server would see another path.
    EXPECT_EQ(server.requests().back().path, "/slides/caf\xe9");
    EXPECT_EQ(response, path);

    // Emptied so that the last check speaks of the second call alone. Its U+20AC lies above 0xff
    // and has no one-byte form, so the call has to fail on the client's side.
    server.clearRequests();
    QString untouched = QStringLiteral("untouched");
    EXPECT_FALSE(control.RemoteRequest(QString::fromStdString(server.host()), static_cast<int16_t>(server.port()),
                                       QStringLiteral("/slides/\u20ac?RAW"), untouched, 0, length));
    EXPECT_EQ(control.ErrorCode(), CViewportCtrl::kErrorRequestText);
    EXPECT_EQ(untouched, QStringLiteral("untouched"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ViewportServerTest, FailedRemoteRequestSetsTheErrorAndKeepsTheResponse)
{
    ASSERT_TRUE(server.ok());
    // The RAW command is answered with status 500. The caller's response must keep its old text,
    // so a caller can't mistake a partial or error body for a reply.
    server.addFault({fixture::FakeImageServer::Fault::Status, "RAW", 1, 0, 0, 500, "broken"});
    CViewportCtrl control;
    QString response("untouched");
    int32_t length = 7;
    EXPECT_FALSE(control.RemoteRequest(QString::fromStdString(server.host()), static_cast<int16_t>(server.port()),
                                       "/slides?RAW", response, 0, length));
    EXPECT_NE(control.ErrorCode(), 0);
    EXPECT_FALSE(control.ErrorMessage().isEmpty());
    EXPECT_EQ(response, QString("untouched"));

    // A server name that would smuggle a path is refused before anything is sent.
    server.clearRequests();
    EXPECT_FALSE(control.RemoteRequest("127.0.0.1/evil", static_cast<int16_t>(server.port()), "/x?RAW", response, 0,
                                       length));
    EXPECT_NE(control.ErrorCode(), 0);
    EXPECT_TRUE(server.requests().empty());
}

// The control holds credentials for the server of its open image. A RemoteRequest to a different
// server, even from the same control, has to go out without them.
TEST_F(ViewportServerTest, CredentialsStayWithTheirServer)
{
    serve(0);
    fixture::FakeImageServer other;
    ASSERT_TRUE(other.ok());
    CViewportCtrl control;
    showAt(control, 200, 100);
    control.setUserid("alice");
    control.setPassword("Basic YWxpY2U6cHc=");
    ASSERT_TRUE(openServed(control)) << control.ErrorMessage().toStdString();
    ASSERT_FALSE(server.requests().empty());
    // The very first request already carries the value, so the control doesn't wait to be refused
    // before it sends it.
    EXPECT_EQ(server.requests().front().authorization, "Basic YWxpY2U6cHc=");

    QString response;
    int32_t length = 0;
    control.RemoteRequest(QString::fromStdString(other.host()), static_cast<int16_t>(other.port()), "/x?INFO",
                          response, 0, length);
    // Without this check the loop below would pass on an empty list. The result of the
    // RemoteRequest itself doesn't matter here, only that the request arrived and what it carried.
    ASSERT_FALSE(other.requests().empty());
    for (const fixture::FakeRequest& r : other.requests())
        EXPECT_EQ(r.authorization, "") << r.command;
}

// From data server version 10.2.0 on, the control hands out temporary ids itself: they start at
// -100 and count down, and the image server is not asked.
TEST_F(ViewportServerTest, NextAnnotationIdIsLocalFromVersion10_2_0)
{
    serve(11001000);
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openServed(control));
    ASSERT_EQ(control.DataServerVersion(), 11001000);
    EXPECT_EQ(control.GetNextAnnotationId(), -100);
    EXPECT_EQ(control.GetNextAnnotationId(), -101);
    EXPECT_EQ(count("GETNEXTANNOTATIONID"), 0);
}

TEST_F(ViewportServerTest, NextAnnotationIdComesFromTheServerBelow10_2_0)
{
    // Version 10.1.999, the highest number this packing allows below 10.2.0, so the test sits
    // right at the edge of the rule.
    serve(10001999);
    CViewportCtrl control;
    showAt(control, 200, 100);
    EXPECT_EQ(control.GetNextAnnotationId(), 0); // no image: the request fails
    ASSERT_TRUE(openServed(control));
    ASSERT_EQ(control.DataServerVersion(), 10001999);
    const int32_t id = control.GetNextAnnotationId();
    EXPECT_GT(id, 0);
    // Covers both calls: the one made without an image returned 0 and sent no such command.
    EXPECT_EQ(count("GETNEXTANNOTATIONID"), 1);
}

TEST_F(ViewportServerTest, ServerTextsPassThrough)
{
    serve(0);
    server.setMacroList("Nuclei\nMembrane\n");
    server.setAccessLevel(std::string("Admin"));
    CViewportCtrl control;
    showAt(control, 200, 100);
    // Without an image these getters return fixed values, "NoAccess", an empty text and 0, so the
    // values checked after opening must come from the server.
    EXPECT_EQ(control.GetAccessLevel(), QString("NoAccess"));
    EXPECT_EQ(control.MacroList(), QString());
    EXPECT_EQ(control.GetQuorvelPlus(), 0);
    ASSERT_TRUE(openServed(control));

    EXPECT_EQ(control.MacroList(), QString("Nuclei\nMembrane\n"));
    EXPECT_EQ(control.GetAccessLevel(), QString("Admin"));
    // Drops whatever opening the image recorded; the size check below then counts DoDBCall's own
    // call alone.
    dbCalls.clear();
    EXPECT_EQ(control.DoDBCall("GetThing", "<In a=\"1\"/>"), QString("<Reply>GetThing</Reply>"));
    ASSERT_EQ(dbCalls.size(), 1u);
    EXPECT_EQ(dbCalls[0].second, "<In a=\"1\"/>");
    EXPECT_EQ(control.ErrorCode(), 0);
}

TEST_F(ViewportServerTest, RenameAndDeleteGoToTheImagesServer)
{
    serve(0);
    CViewportCtrl control;
    showAt(control, 200, 100);
    EXPECT_FALSE(control.Rename("/slides/b.tif")); // no image
    EXPECT_FALSE(control.Delete());

    ASSERT_TRUE(openServed(control));
    // Rename comes before Delete because a successful delete closes the image, and a later Rename
    // would fail for want of one.
    EXPECT_TRUE(control.Rename("/slides/b.tif")) << control.ErrorMessage().toStdString();
    EXPECT_EQ(count("RENAME"), 1);
    EXPECT_TRUE(control.Delete()) << control.ErrorMessage().toStdString();
    EXPECT_EQ(count("DELETE"), 1);
    // The client lets go of a deleted image.
    EXPECT_FALSE(control.mainClient().IsOpen());
    EXPECT_EQ(control.ImagePath(), QString());
}

// ---- A new login while the image stays open ----

TEST_F(ViewportServerTest, ViewRefusedMidSessionIsDrawnCompletelyAfterTheNewLoginWithoutMoving)
{
    serve(0);
    server.requireCredentials("alice", "first");
    // The same view read with good credentials throughout.
    QImage expected;
    {
        // The reference lives in its own block and is gone before the server changes its password,
        // so its picture comes wholly from the first session.
        CViewportCtrl reference;
        reference.setUserid("alice");
        reference.setPassword("first");
        reference.resize(300, 200);
        ASSERT_TRUE(openServed(reference)) << reference.ErrorMessage().toStdString();
        reference.show();
        ASSERT_TRUE(settle(reference));
        expected = reference.grab().toImage();
    }

    CViewportCtrl control;
    control.setUserid("alice");
    control.setPassword("first");
    control.resize(300, 200);
    // The view's tiles are not read ahead before the session ends.
    control.setPrefetch(false);
    // Both settings stay off until the password has changed, and the control is not shown yet.
    // Otherwise tiles could be read in the first session and the refusal would never be met.
    control.setProgressiveRendering(false);
    ASSERT_TRUE(openServed(control)) << control.ErrorMessage().toStdString();
    // The login goes through the Authenticate signal, which the test answers in place of a user.
    control.setEnableAuthEvent(true);
    const int viewX = control.mainClient().GetViewX();
    const int viewY = control.mainClient().GetViewY();

    // The server ends the session before the view's tiles are read; the user logs in again.
    server.requireCredentials("alice", "second");
    control.setPrefetch(true);
    control.setProgressiveRendering(true);
    int events = 0;
    // The order matters: setting the user id clears the authorization value, so the password has
    // to follow it.
    QObject::connect(&control, &CViewportCtrl::Authenticate, [&](short) {
        ++events;
        control.setUserid("alice");
        control.setPassword("second");
    });
    const std::string firstAuthorization = control.mainClient().GetPassword();
    control.show();
    // A raised event is not enough: the control must also have finished with the login before its
    // new authorization value is compared.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return events > 0 && !control.authenticationPending();
    }));
    const std::string secondAuthorization = control.mainClient().GetPassword();
    ASSERT_NE(secondAuthorization, firstAuthorization);

    // Drawn again by itself, complete, at the same place.
    ASSERT_TRUE(settle(control));
    EXPECT_EQ(control.mainClient().GetViewX(), viewX);
    EXPECT_EQ(control.mainClient().GetViewY(), viewY);
    // Drawing again after the login must leave the host's own settings as they were switched on
    // above.
    EXPECT_TRUE(control.Prefetch());
    EXPECT_TRUE(control.ProgressiveRendering());
    const QImage shown = control.grab().toImage();
    ASSERT_EQ(shown.size(), expected.size());
    // Counting the pixels tells a maintainer how much of the view is wrong: a single missing tile
    // gives a large number, a stray pixel gives 1.
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// The rights of the open image: the server's answer; full rights for a local image and where a
// server that answered gives none; no rights when the login was refused or no reply came.
TEST_F(ViewportServerTest, UserRightsAfterAFailedRequest)
{
    using Fault = fixture::FakeImageServer::Fault;
    const QString full = QString::fromLatin1(CViewportCtrl::kDefaultUserRights);
    // A case without a fault gets the rights text set on the server below. The others differ in
    // how GETUSERRIGHTS fails: status 404 or 500 is still an answer and gives the full rights,
    // while 401 or a closed connection gives an empty text. The major version is varied because
    // the outcome must not depend on it.
    const struct {
        const char* name;
        int major, minor;
        std::optional<Fault> fault;
        QString expected;
    } cases[] = {
        {"answered", 9, 1, std::nullopt, QStringLiteral("SaveAnnotations=0 RunAnalysis=1")},
        {"login refused", 9, 1, Fault{Fault::Status, "GETUSERRIGHTS", 100, 0, 0, 401, "no"}, QString()},
        {"login refused, version 10", 10, 0, Fault{Fault::Status, "GETUSERRIGHTS", 100, 0, 0, 401, "no"}, QString()},
        {"no reply", 9, 1, Fault{Fault::Close, "GETUSERRIGHTS", 100}, QString()},
        {"unknown command", 9, 1, Fault{Fault::Status, "GETUSERRIGHTS", 100, 0, 0, 404, "unknown"}, full},
        {"server error, version 10", 10, 0, Fault{Fault::Status, "GETUSERRIGHTS", 100, 0, 0, 500, "broken"}, full},
    };
    serve(0);
    server.setUserRights(std::string("SaveAnnotations=0 RunAnalysis=1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.setVersion(c.major, c.minor);
        // A new control for each case, so that no rights text from an earlier one can be carried
        // over.
        CViewportCtrl control;
        ASSERT_TRUE(openServed(control)) << control.ErrorMessage().toStdString();
        // Added after the image is open, so opening meets a server without faults and the failure
        // falls on the rights request.
        if (c.fault)
            server.addFault(*c.fault);
        EXPECT_EQ(control.UserRights(), c.expected);
    }
    server.clearFaults();

    // Opened from a file path, so there is no image server to ask and the default rights apply.
    CViewportCtrl local;
    ASSERT_TRUE(local.Open(QString::fromStdString(writeSlide(300, 200, false))));
    EXPECT_EQ(local.UserRights(), full);
}
