// Opening a scan through its image set, on the real main frame against the fake image server:
// the token, the scanner login and the login loop, the reply cut after "</WMX>", a scan that is
// already open, the credentials kept from other hosts, the cap on replies, and the viewer
// started with the image-set file as its one argument.
#include <filesystem>
#include <fstream>

#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>

#include "../FrameFixture.h"
#include "remote/ScanImageSet.h"
#include "shell/LoginDialog.h"
#include "shell/ShellUtils.h"
#include "testing/FakeImageServer.h"

namespace fs = std::filesystem;

namespace {

using remote::ScanImageSetOutcome;

// Puts the scanner login, token and server address into plain fields over the program's own host,
// which still supplies the rest on the real frame. The getters read the fields at the moment of
// the call, so a test can change them between two openings made with the same ScanImageSet.
class TestHost : public remote::ProgramScanImageSetHost {
public:
    using ProgramScanImageSetHost::ProgramScanImageSetHost;
    QString ScannerUserName() const override { return user; }
    QString ScannerPassword() const override { return password; }
    QString ScannerToken() const override { return token; }
    QString QuenmarHost() const override { return quenmarHost; }
    int32_t QuenmarPort() const override { return quenmarPort; }

    // The initializer belongs to quenmarHost alone; user, password and token start as null
    // strings, so a test that sets none of them opens a scan without scanner credentials.
    QString user, password, token, quenmarHost = QStringLiteral("127.0.0.1");
    int32_t quenmarPort = 0;
};

class ScanImageSetTest : public fixture::FrameTest {
protected:
    // The base set-up comes first, then the frame, because TestHost is built on *frame. The host
    // gets the fake server's own port, which makes that server the configured one; a test that
    // wants a foreign server changes quenmarHost or quenmarPort afterwards. The viewer is a shell
    // script that only writes down its arguments.
    void SetUp() override
    {
        FrameTest::SetUp();
        ASSERT_TRUE(server.ok());
        makeFrame();
        frame->show();
        host = std::make_unique<TestHost>(*frame);
        host->quenmarPort = server.port();
        record = env.path("launch/args.txt");
        host->setViewerProgram(QString::fromStdString(recordingScript(env.path("launch/viewer.sh"), record).string()));
        scanUrl = QString::fromStdString(server.location("/@1234"));
    }

    // The host was built on the frame, so it goes before the base class takes its own things down.
    void TearDown() override
    {
        host.reset();
        FrameTest::TearDown();
    }

    // Writes an executable script that stores its argument count and then its arguments, one to a
    // line, because printf repeats its format for as many arguments as it gets. One argument
    // /tmp/a.wmx gives the lines "1" and "/tmp/a.wmx". The text goes to a .part file that is then
    // renamed, so launched(), which waits for the final name to exist, cannot read half a record.
    // Both paths stand in single quotes and must not contain one.
    static fs::path recordingScript(const fs::path& script, const fs::path& record)
    {
        fs::create_directories(script.parent_path());
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '"
            << record.string() << ".part' '" << record.string() << "'\n";
        // The stream is closed before anyone runs the script: the buffered text has to reach the
        // disk, and Linux refuses to execute a file that is still open for writing.
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // The viewer's arguments: their count, then each.
    QStringList launched()
    {
        // The wait keeps the event loop running for up to ten seconds, since the viewer is a
        // separate process that may finish after the opening has returned. A timeout gives an
        // empty list, which fails the size checks of the callers.
        if (!QTest::qWaitFor([&] { return fs::exists(record); }, 10000))
            return {};
        QFile file(QString::fromStdString(record.string()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        // The last newline leaves an empty piece after the split: "1\nfile\n" becomes "1", "file"
        // and "", and the third is dropped.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        // Without the removal, the next call in the same test would find this record at once and
        // report the earlier launch again.
        fs::remove(record);
        return lines;
    }

    // A file that cannot be opened gives the same empty array as an empty file, so a comparison
    // with text also proves that the file is there.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Answers the next login window with these texts and OK, or with Cancel.
    void queueLogin(const QString& user, const QString& password, bool ok = true)
    {
        // The handler runs later, when the window opens, so it takes copies of the texts;
        // references to the caller's temporaries would be gone by then. Handlers queued one after
        // another answer successive windows. The cast to a reference throws if some other dialog
        // turns up.
        dialogs.queueDialog([=](QDialog& dialog) {
            auto& login = dynamic_cast<shell::LoginDialog&>(dialog);
            login.txtUsername->setText(user);
            login.txtPassword->setText(password);
            QTest::mouseClick(ok ? login.cmdOK : login.cmdCancel, Qt::LeftButton);
        });
    }

    // Collects the authorization values of the requests for the scan address, in the order the
    // server lists them. Requests for other paths are left out, and a request sent without
    // credentials counts as an empty string.
    std::vector<std::string> authorizations() const
    {
        std::vector<std::string> values;
        for (const fixture::FakeRequest& r : server.requests())
            if (r.path == "/@1234")
                values.push_back(r.authorization);
        return values;
    }

    // The address is inserted as it stands, without XML escaping, so it must not contain
    // characters such as "&" or "<".
    std::string imageSet(const std::string& url) const
    {
        return "<?xml version=\"1.0\"?><WMX><Image><URL>" + url + "</URL></Image></WMX>";
    }

    fixture::FakeImageServer server;
    std::unique_ptr<TestHost> host;
    fs::path record;
    QString scanUrl;
};

TEST_F(ScanImageSetTest, TheTokenFetchesTheSetWhichIsCutAfterItsEndAndHandedToTheViewer)
{
    server.acceptToken("T0K3N");
    const std::string set = imageSet("//elsewhere/@1234");
    server.setImageSet("/@1234", set + "\r\ntrailing bytes the server left");
    host->token = QStringLiteral("T0K3N");
    // A user name is set beside the token to show which one goes first: the single request carries
    // the token, and no login follows.
    host->user = QStringLiteral("nobody");

    remote::ScanImageSet opener(*host);
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Started);

    const QString file = opener.imageSetFile();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(shell::GetTempFolder())) << file.toStdString();
    EXPECT_TRUE(file.endsWith(QLatin1String(".wmx")));
    EXPECT_EQ(contents(file), QByteArray::fromStdString(set));
    // The mask keeps the read bits of group and others, and the expected value is none of them:
    // the file is readable to its owner alone.
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(launched(), (QStringList{QStringLiteral("1"), file}));
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"T0K3N"}));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.dialogsShown().empty()); // no login
}

// Four attempts run in order: the token "stale", the scanner login anna/wrong, the first window
// with another wrong password, and the second window with the right one. The server must have seen
// at least these four; the check leaves room for extra requests.
TEST_F(ScanImageSetTest, ARefusedTokenFallsBackToTheScannerLoginThenToTheLoginWindowUntilAccepted)
{
    server.requireCredentials("anna", "secret");
    server.setImageSet("/@1234", imageSet("//elsewhere/@1234"));
    host->token = QStringLiteral("stale");
    host->user = QStringLiteral("anna");
    host->password = QStringLiteral("wrong");
    queueLogin(QStringLiteral("anna"), QStringLiteral("still wrong"));
    queueLogin(QStringLiteral("anna"), QStringLiteral("secret"));

    remote::ScanImageSet opener(*host);
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Started);
    EXPECT_EQ(dialogs.dialogsShown().size(), 2u);
    const std::vector<std::string> sent = authorizations();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front(), "stale");
    // The token has no space in it, so a space tells that the last value is of the other kind.
    EXPECT_NE(sent.back().find(' '), std::string::npos); // a user/password value at the end
    EXPECT_EQ(launched().size(), 2);
    // The login window gave the session its credentials, as every login does.
    EXPECT_EQ(shell.SessionUserId, QStringLiteral("anna"));
}

TEST_F(ScanImageSetTest, ACancelledLoginOpensNothing)
{
    server.requireCredentials("anna", "secret");
    server.setImageSet("/@1234", imageSet("//elsewhere/@1234"));
    queueLogin({}, {}, false);

    remote::ScanImageSet opener(*host);
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Cancelled);
    EXPECT_TRUE(opener.imageSetFile().isEmpty());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(ScanImageSetTest, AnOpenScanOnlyComesToTheFront)
{
    const QString slide = writeSlide("scan.tif");
    std::string error;
    ASSERT_TRUE(server.addSlide("/scans/1234.kvd", slide.toStdString(), &error)) << error;
    const std::string location = server.location("/scans/1234.kvd");
    shell::OpenImageRequest open;
    open.imagePath = QString::fromStdString(location);
    auto* shown = dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(open));
    ASSERT_NE(shown, nullptr);
    auto* other = openSlide("other.tif");
    // The other window is brought to the front first; otherwise the scan would already be active
    // and its coming forward could not be seen.
    frame->mdiArea()->setActiveSubWindow(other->subWindow());
    ASSERT_EQ(frame->ActiveForm(), other);
    // The set names the address under which the slide was opened. The scan address itself is a
    // different one, so the match can be found only after the set has been fetched and read.
    server.setImageSet("/@1234", imageSet(location));

    remote::ScanImageSet opener(*host);
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::AlreadyOpen);
    EXPECT_EQ(frame->ActiveForm(), shown);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("The specified slide is already open."));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
    EXPECT_TRUE(opener.imageSetFile().isEmpty());
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(ScanImageSetTest, ScannerCredentialsNeverGoToAnotherServer)
{
    server.setImageSet("/@1234", imageSet("//elsewhere/@1234"));
    host->token = QStringLiteral("T0K3N");
    host->user = QStringLiteral("anna");
    host->password = QStringLiteral("secret");
    // The name now differs from the host in scanUrl, which still leads to the fake server. The
    // request goes out with an empty authorization although token, user and password are all set.
    host->quenmarHost = QStringLiteral("quenmar.example");

    remote::ScanImageSet opener(*host);
    // An open server answers without them.
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Started);
    EXPECT_EQ(authorizations(), (std::vector<std::string>{""}));
    EXPECT_EQ(launched().size(), 2);

    // The configured host on another port is another server too; one that wants credentials
    // gets none, and no login window asks for them.
    host->quenmarHost = QStringLiteral("127.0.0.1");
    // Picks a port that surely differs from the server's: 80, or 81 if the server itself happens
    // to listen on 80.
    host->quenmarPort = server.port() == 80 ? 81 : 80;
    // Forgets the first opening's request, so the single empty value expected below belongs to the
    // refused opening.
    server.clearRequests();
    server.requireCredentials("anna", "secret");
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Refused);
    EXPECT_EQ(authorizations(), (std::vector<std::string>{""}));
    EXPECT_TRUE(dialogs.dialogsShown().empty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error opening image"));
}

TEST_F(ScanImageSetTest, ASetWithoutItsEndIsWrittenWholeAndEachOpeningReplacesTheFile)
{
    const std::string open = "<WMX><Image><URL>//elsewhere/@1234</URL></Image>";
    server.setImageSet("/@1234", open);
    remote::ScanImageSet opener(*host);
    ASSERT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Started);
    const QString first = opener.imageSetFile();
    EXPECT_EQ(contents(first), QByteArray::fromStdString(open));
    // Waiting here also removes the first record, so the later wait sees the second launch and not
    // this one.
    EXPECT_EQ(launched().size(), 2);

    ASSERT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Started);
    const QString second = opener.imageSetFile();
    // A second opening with the same object uses a new file name and deletes the earlier file.
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(launched().size(), 2);
}

TEST_F(ScanImageSetTest, RepliesAreTakenUpToTheCap)
{
    const std::string set = imageSet("//elsewhere/@1234");
    // The whole reply is longer than the cap, but the set and its end stand at the start, within
    // it. The rest is cut off and the opening succeeds.
    server.setImageSet("/@1234", set + std::string(remote::kImageSetReplyCap, 'x'));
    remote::ScanImageSet opener(*host);
    ASSERT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Started);
    EXPECT_EQ(contents(opener.imageSetFile()), QByteArray::fromStdString(set));
    EXPECT_EQ(launched().size(), 2);

    // Here the cap falls inside the filler, so the part that is taken holds neither the end nor an
    // image address. A set that merely lacks its end is still opened, as the test before this one
    // shows.
    server.setImageSet("/@1234", "<WMX>" + std::string(remote::kImageSetReplyCap, 'x') + "</WMX>");
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Refused);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error opening image"));
}

TEST_F(ScanImageSetTest, AViewerThatCannotStartLeavesNoFile)
{
    server.setImageSet("/@1234", imageSet("//elsewhere/@1234"));
    host->setViewerProgram(QString::fromStdString(env.path("no such viewer").string()));
    remote::ScanImageSet opener(*host);
    EXPECT_EQ(opener.OpenScanFromImageSet(scanUrl), ScanImageSetOutcome::Failed);
    EXPECT_TRUE(opener.imageSetFile().isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error opening image"));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::None);
    // The name of the deleted file is not known any more, so the temporary folder itself is
    // searched for leftover sets; folders inside it are not entered.
    for (const auto& entry : fs::directory_iterator(shell::GetTempFolder().toStdString()))
        EXPECT_NE(entry.path().extension(), ".wmx") << entry.path();
}

TEST(ScanAddressTest, HostPortAndPath)
{
    struct Case {
        const char* url;
        bool parsed;
        const char* host;
        int port;
        const char* path;
    };
    // A port left out means 80, and 65535 is still accepted while 0 and 70000 are not. The path
    // comes without its leading slash and keeps its query, as in "a/b?c". An address is rejected
    // when it has no path, no leading slashes or an empty host, as in "///@1".
    const Case cases[] = {
        {"//scan.lab:8080/@1234", true, "scan.lab", 8080, "@1234"},
        {"//scan.lab/@1234", true, "scan.lab", 80, "@1234"},
        {"//scan.lab:65535/a/b?c", true, "scan.lab", 65535, "a/b?c"},
        {"http://scan.lab:81/@7", true, "scan.lab", 81, "@7"},
        {"//scan.lab:70000/@1", false, "", 0, ""},
        {"//scan.lab:0/@1", false, "", 0, ""},
        {"//scan.lab", false, "", 0, ""},
        {"scan.lab/@1", false, "", 0, ""},
        {"///@1", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto a = remote::ParseScanAddress(QString::fromLatin1(c.url));
        ASSERT_EQ(a.has_value(), c.parsed);
        if (!a)
            continue;
        EXPECT_EQ(a->host, QString::fromLatin1(c.host));
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->path, QString::fromLatin1(c.path));
    }
    // The first end counts, so the second one is cut off with the "x" before it. In the next line
    // no end is found and the limit of 6 characters applies: "<WMX>" is five, which leaves room
    // for "a".
    EXPECT_EQ(remote::CutImageSetReply(QStringLiteral("<WMX/></WMX>x</WMX>"), 100), QStringLiteral("<WMX/></WMX>"));
    EXPECT_EQ(remote::CutImageSetReply(QStringLiteral("<WMX>abc"), 6), QStringLiteral("<WMX>a"));
    EXPECT_EQ(remote::ImageSetUrl(QStringLiteral("<URL>a</URL><URL>b</URL>")), QStringLiteral("a"));
    // A closing tag that stands before the opening one does not close it, so there is no address.
    EXPECT_FALSE(remote::ImageSetUrl(QStringLiteral("</URL><URL>a")).has_value());
}

} // namespace
