// File transfer, the generic command and the setting commands.
#include <clocale>
#include <filesystem>
#include <functional>

#include <QXmlStreamReader>

#include "messaging/QvkServerFactory.h"
#include "scanner/drovane/control/ResultObjects.h"
#include "scanner/drovane/tests/ControllerFixture.h"
#include "testing/ScannerFixtures.h"

namespace drovanetest {
namespace {

using Replies = fixture::ScannerRule::Replies;
using FieldList = std::vector<std::pair<std::string, std::string>>;

FieldList ownFields(const fixture::ScannerRequest& request)
{
    return request.fields.size() < 3 ? FieldList{} : FieldList(request.fields.begin() + 3, request.fields.end());
}

bool parses(const QString& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

TEST_F(ControllerTest, GetFileWritesExactlyTheStatedBytes)
{
    connect();
    const std::string bytes("\x01\x00\xff", 3);
    const auto local = env.root() / "copy.bin";
    fixture::writeFile(local, "an older and longer file");
    rule("GetFile", Replies::InterimThenFinal,
         "<Stat>1</Stat><Filesize>3</Filesize><Filedata>" + fixture::base64(bytes) + "</Filedata>");
    int32_t stat = 9;
    ASSERT_EQ(control->GetFile("/scans/a.bin", QString::fromStdString(local.string()), stat), com::S_OK);
    EXPECT_EQ(stat, 1);
    EXPECT_EQ(fixture::readFile(local), bytes);
    EXPECT_EQ(lastRequest(1).field("File"), "/scans/a.bin");

    const std::string four = fixture::base64("abcd");
    // No stated bytes (a size out of range reads as 0): the status 11, no file.
    for (const char* size : {"0", "999999999999"}) {
        rule("GetFile", Replies::InterimThenFinal,
             std::string("<Stat>4</Stat><Filesize>") + size + "</Filesize><Filedata>" + four + "</Filedata>");
        const auto empty = env.root() / "size0";
        stat = 9;
        EXPECT_EQ(int32_t(control->GetFile("x", QString::fromStdString(empty.string()), stat)), 11) << size;
        EXPECT_EQ(stat, 4);
        EXPECT_FALSE(std::filesystem::exists(empty));
    }
    const std::vector<std::pair<std::string, std::string>> refused{
        {"<Stat>0</Stat><Filesize>10</Filesize><Filedata>" + four + "</Filedata>", "short"},
        {"<Stat>0</Stat><Filesize>4</Filesize>", "nodata"},
    };
    for (const auto& [fields, name] : refused) {
        rule("GetFile", Replies::InterimThenFinal, fields);
        const auto target = env.root() / name;
        stat = 9;
        EXPECT_EQ(control->GetFile("x", QString::fromStdString(target.string()), stat), com::S_FALSE) << name;
        EXPECT_EQ(stat, 0) << name; // the Stat is kept
        EXPECT_FALSE(std::filesystem::exists(target)) << name;
    }
    rule("GetFile", Replies::InterimThenFinal, "<Stat>0</Stat><Filesize>4</Filesize><Filedata>" + four + "</Filedata>");
    const auto missing = env.root() / "no-such-folder" / "f.bin";
    EXPECT_EQ(control->GetFile("x", QString::fromStdString(missing.string()), stat), com::S_FALSE);
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    // Refused transfers leave the earlier file as it was.
    EXPECT_EQ(fixture::readFile(local), bytes);
}

TEST_F(ControllerTest, GenericCommandFillsIdentifiersAndReturnsParsableText)
{
    connect();
    rule("GetState", Replies::InterimThenFinal, "<Stat>3</Stat><Note>a &amp; b &lt;c&gt;</Note>");
    int32_t stat = 0;
    QString xml = "old";
    // Caller text that does not parse: nothing sent.
    EXPECT_EQ(control->SendGenericCommand("<MessageType>GetState</Message", -1, stat, xml), com::S_FALSE);
    EXPECT_TRUE(xml.isNull());
    EXPECT_EQ(control->SendGenericCommand("", -1, stat, xml), com::S_FALSE);
    ASSERT_EQ(control->SendGenericCommand(
                  "<MessageType>GetState</MessageType><ClientId></ClientId><SessionId></SessionId>", -1, stat, xml),
              com::S_OK);
    EXPECT_EQ(stat, 3);
    EXPECT_TRUE(xml.startsWith("<Response>")) << xml.toStdString();
    EXPECT_TRUE(parses(xml)) << xml.toStdString();
    EXPECT_TRUE(xml.contains("a &amp; b &lt;c&gt;")) << xml.toStdString();
    ASSERT_TRUE(service.waitForRequests(0, 1, 5000));
    const auto requests = service.requests(0);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].fields.size(), 3u);
    EXPECT_EQ(requests[0].fields[0].first, "MessageType");
    EXPECT_EQ(requests[0].fields[1].first, "ClientId");
    EXPECT_FALSE(requests[0].fields[1].second.empty());
    EXPECT_EQ(requests[0].fields[2].first, "SessionId");

    // Not waited: S_OK, no text, the status untouched.
    stat = 77;
    EXPECT_EQ(control->SendGenericCommand("<MessageType>Ping</MessageType>", 0, stat, xml), com::S_OK);
    EXPECT_TRUE(xml.isNull());
    EXPECT_EQ(stat, 77);
    EXPECT_EQ(lastRequest(2).fields.size(), 1u); // no ClientId element is added
}

// Caller texts that the message's own parser takes whole go out: a bare ampersand or a
// reference the parser keeps as written is no reason to refuse the command.
TEST_F(ControllerTest, GenericCommandSendsTextsTheMessageParserTakes)
{
    connect();
    rule("SetRackStatus", Replies::InterimThenFinal, "<Stat>0</Stat>");
    const std::pair<const char*, const char*> cases[] = {
        {"Loaded & ready", "Loaded & ready"},
        {"a&nbsp;b", "a&nbsp;b"},
        {"x &amp; y", "x & y"},
    };
    size_t sent = 0;
    for (const auto& [written, received] : cases) {
        int32_t stat = 9;
        QString xml;
        const std::string text =
            std::string("<MessageType>SetRackStatus</MessageType><ClientId/><Status>") + written + "</Status>";
        ASSERT_EQ(control->SendGenericCommand(QString::fromStdString(text), -1, stat, xml), com::S_OK) << written;
        EXPECT_EQ(stat, 0) << written;
        EXPECT_EQ(lastRequest(++sent).field("Status").value_or("<none>"), received) << written;
    }
}

TEST_F(ControllerTest, SettingCommandsSendTheirFieldsAndReadTheStat)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    connect();
    rule("*", Replies::InterimThenFinal, "<Stat>4</Stat>");
    struct Case {
        std::function<com::HResult(int32_t&)> call;
        std::string type;
        FieldList fields;
    };
    drovane::CController& c = *control;
    const Case cases[] = {
        {[&](int32_t& s) { return c.SetScanarea(1.5f, 2, 10.25f, 7, s); }, "SetScanArea",
         {{"X", "1.500000"}, {"Y", "2.000000"}, {"W", "10.250000"}, {"H", "7.000000"}}},
        {[&](int32_t& s) { return c.SetScanareaMacroUnits(1, -2, 3, 4, s); }, "SetScanArea",
         {{"MX", "1"}, {"MY", "-2"}, {"MW", "3"}, {"MH", "4"}}},
        {[&](int32_t& s) { return c.SetPrescanPoint(0.5f, -1, s); }, "SetPrescanPoint",
         {{"X", "0.500000"}, {"Y", "-1.000000"}}},
        {[&](int32_t& s) { return c.SetPrescanPointMacroUnits(8, 9, s); }, "SetPrescanPoint", {{"MX", "8"}, {"MY", "9"}}},
        {[&](int32_t& s) { return c.SetCurrentSlide(2, 14, s); }, "SetCurrentSlide", {{"Rack", "2"}, {"Slide", "14"}}},
        {[&](int32_t& s) { return c.SetRackStatus(3, "Loaded & ready", s); }, "SetRackStatus",
         {{"Rack", "3"}, {"Status", "Loaded & ready"}}},
        {[&](int32_t& s) { return c.SetProperty("Lamp", "On", s); }, "SetProperty",
         {{"PropertyName", "Lamp"}, {"Value", "On"}}},
    };
    size_t sent = 0;
    for (const Case& k : cases) {
        int32_t stat = 0;
        EXPECT_EQ(k.call(stat), com::S_OK) << k.type;
        EXPECT_EQ(stat, 4) << k.type;
        const auto request = lastRequest(++sent);
        EXPECT_EQ(request.messageType, k.type);
        EXPECT_EQ(ownFields(request), k.fields) << k.type << " locale de_DE available: " << german;
    }
    std::setlocale(LC_ALL, saved.c_str());

    rule("GetCurrentSlide", Replies::InterimThenFinal, "<Stat>0</Stat><Rack>70000</Rack><Slide>-1</Slide>");
    int16_t rack = 0, slide = 0;
    int32_t stat = 9;
    ASSERT_EQ(control->GetCurrentSlide(rack, slide, stat), com::S_OK);
    EXPECT_EQ(rack, 4464);
    EXPECT_EQ(slide, -1);
    EXPECT_EQ(stat, 0);

    // No reply in time: the area and point settings report -101, the others leave the status.
    rule("*", Replies::None);
    stat = 0;
    EXPECT_EQ(control->SetScanarea(1, 2, 3, 4, stat), com::S_FALSE);
    EXPECT_EQ(stat, drovane::kStatFailed);
    stat = 0;
    EXPECT_EQ(control->SetPrescanPointMacroUnits(1, 2, stat), com::S_FALSE);
    EXPECT_EQ(stat, drovane::kStatFailed);
    stat = 5;
    EXPECT_EQ(control->SetProperty("a", "b", stat), com::S_FALSE);
    EXPECT_EQ(stat, 5);
}

TEST_F(ControllerTest, AreaAndPointSettingsWithoutAMessageLeaveTheStatus)
{
    connect();
    rule("*", Replies::InterimThenFinal, "<Stat>4</Stat>");
    drovane::CController& c = *control;
    const std::function<com::HResult(int32_t&)> calls[] = {
        [&](int32_t& s) { return c.SetScanarea(1, 2, 3, 4, s); },
        [&](int32_t& s) { return c.SetScanareaMacroUnits(1, 2, 3, 4, s); },
        [&](int32_t& s) { return c.SetPrescanPoint(1, 2, s); },
        [&](int32_t& s) { return c.SetPrescanPointMacroUnits(1, 2, s); },
    };
    auto* factory = dynamic_cast<QvkServerFactory*>(control->factory());
    ASSERT_NE(factory, nullptr);
    for (const auto& call : calls) {
        factory->FailNextCreation(QvkServerFactory::Failure::NoMemory);
        int32_t stat = 5;
        EXPECT_EQ(call(stat), com::S_FALSE);
        EXPECT_EQ(stat, 5);
    }
    // Nothing went out; the next command works.
    int32_t stat = 0;
    EXPECT_EQ(control->SetPrescanPoint(1, 2, stat), com::S_OK);
    EXPECT_EQ(stat, 4);
    EXPECT_EQ(lastRequest(1).messageType, "SetPrescanPoint");
    EXPECT_EQ(service.requests(0).size(), 1u);
}

TEST_F(ControllerTest, SettingCommandsBeforeConnectSendNothing)
{
    int32_t stat = 5;
    EXPECT_EQ(control->SetScanarea(1, 2, 3, 4, stat), com::S_FALSE);
    EXPECT_EQ(stat, 5);
    int16_t rack = 1, slide = 2;
    EXPECT_EQ(control->GetCurrentSlide(rack, slide, stat), com::S_FALSE);
    EXPECT_EQ(rack, 1);
    QString xml;
    EXPECT_EQ(control->SendGenericCommand("<MessageType>X</MessageType>", -1, stat, xml), com::S_FALSE);
    EXPECT_EQ(control->GetFile("a", "b", stat), com::S_FALSE);
    EXPECT_EQ(stat, 5);
}

// The service's texts are code page 1252 bytes, one per character: "\xB5" is "µ". On the way
// out a character without such a byte becomes "?" (the message writer then leaves out every
// byte from 0x80 up, so "é" does not reach the wire but the "?" does).
TEST_F(ControllerTest, ServiceTextsAreOneBytePerCharacterBothWays)
{
    connect();
    const QString micro = QString::fromUtf16(u"5 \u00B5m");
    const std::string microBytes = "5 \xB5m";
    size_t sent = 0;
    int32_t stat = 9;

    rule("*", Replies::InterimThenFinal, "<Stat>0</Stat>");
    const QString wide = QString::fromUtf16(u"\u00E9\u2192x");
    ASSERT_EQ(control->SetProperty("Unit", wide, stat), com::S_OK);
    EXPECT_EQ(lastRequest(++sent).field("Value").value_or("<none>"), "?x");
    QString sentXml;
    const QString fields = "<MessageType>SetRackStatus</MessageType><ClientId/><Status>" + wide + "</Status>";
    ASSERT_EQ(control->SendGenericCommand(fields, -1, stat, sentXml), com::S_OK);
    EXPECT_EQ(lastRequest(++sent).field("Status").value_or("<none>"), "?x");

    // Replies: a command's text, the generic command's reply text, a result object's texts.
    rule("GetProperty", Replies::InterimThenFinal, "<Stat>0</Stat><Value>" + microBytes + "</Value>");
    QString value;
    ASSERT_EQ(control->GetProperty("Unit", stat, value), com::S_OK);
    EXPECT_EQ(value, micro);
    rule("Echo", Replies::InterimThenFinal, "<Stat>0</Stat><Note>" + microBytes + "</Note>");
    QString xml;
    ASSERT_EQ(control->SendGenericCommand("<MessageType>Echo</MessageType><ClientId/>", -1, stat, xml), com::S_OK);
    EXPECT_TRUE(xml.contains("<Note>" + micro + "</Note>")) << xml.toStdString();
    rule("Authenticate", Replies::InterimThenFinal,
         "<Stat>0</Stat><Version>" + microBytes + "</Version><Error>" + microBytes +
             "</Error><SessionId>s</SessionId>");
    QString version, error;
    ASSERT_EQ(control->Authenticate("client", version, stat, error), com::S_OK);
    EXPECT_EQ(version, micro);
    EXPECT_EQ(error, micro);
    rule("Autoscan", Replies::InterimThenFinal,
         "<Stat>0</Stat><ImageId>" + microBytes + "</ImageId><ErrorQueue><Line>" + microBytes +
             "</Line></ErrorQueue>");
    com::DispatchPtr out;
    ASSERT_EQ(control->Autoscan(-1, -1, out), com::S_OK);
    auto* scan = dynamic_cast<drovane::CAutoscan*>(out.get());
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->ImageId(), micro);
    QString line;
    scan->GetErrorLine(0, line);
    EXPECT_EQ(line, micro);

    // Unsolicited messages: the texts of their events.
    QSignalSpy racks(control.get(), &drovane::CController::RackStatusChanged);
    QSignalSpy lcd(control.get(), &drovane::CController::LCDUpdateReceived);
    QSignalSpy generic(control.get(), &drovane::CController::GenericMessageReceived);
    ASSERT_TRUE(
        push("RackStatusChange", "<Stat>0</Stat><RackNumber>1</RackNumber><Status>" + microBytes + "</Status>"));
    ASSERT_TRUE(racks.wait(5000));
    EXPECT_EQ(racks.at(0).at(2).toString(), micro);
    ASSERT_TRUE(push("LCDUpdate", "<Stat>0</Stat><Line1>" + microBytes + "</Line1>"));
    ASSERT_TRUE(lcd.wait(5000));
    EXPECT_EQ(lcd.at(0).at(1).toString(), micro);
    ASSERT_TRUE(push("Unit" + microBytes, "<Stat>0</Stat><Note>" + microBytes + "</Note>"));
    ASSERT_TRUE(generic.wait(5000));
    EXPECT_EQ(generic.at(0).at(1).toString(), "Unit" + micro);
    EXPECT_TRUE(generic.at(0).at(3).toString().contains("<Note>" + micro + "</Note>"));

    // The host name is held in the same 8-bit form.
    control->setHost(QString::fromUtf16(u"h\u00E9\u2192"));
    EXPECT_EQ(control->Host(), QString::fromUtf16(u"h\u00E9?"));
}

} // namespace
} // namespace drovanetest
