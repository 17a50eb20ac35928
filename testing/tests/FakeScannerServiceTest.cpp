// The fake scanner-controller service on its own, driven by a plain socket client.
#include <gtest/gtest.h>

#include <cerrno>

#include <pugixml.hpp>

#include "platform/Socket.h"
#include "testing/FakeScannerService.h"
#include "testing/PictureWriter.h"
#include "testing/ScannerFixtures.h"

using namespace fixture;

namespace {

class Client {
public:
    explicit Client(const FakeScannerService& service) { ok = socket.connect(service.host(), service.port(), 5000); }
    void Send(const std::string& bytes) { EXPECT_TRUE(socket.sendAll(bytes)); }
    // Everything until `count` messages ended, or nothing after 5 s.
    std::string Messages(int count)
    {
        while (Count(buffer, "</Response>") < count) {
            char chunk[65536];
            const ptrdiff_t n = socket.receive(chunk, sizeof chunk, 5000);
            if (n <= 0)
                return {};
            buffer.append(chunk, size_t(n));
        }
        std::string all;
        all.swap(buffer);
        return all;
    }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    platform::Socket socket;
    std::string buffer;
    bool ok = false;
};

std::string Request(const std::string& type, const std::string& id)
{
    return "<Request><MessageType>" + type + "</MessageType><ClientId>" + id + "</ClientId><SessionId></SessionId>"
           "<X>12.500000</X><Y>3.000000</Y></Request>";
}

std::string Reply(const std::string& type, const std::string& id, const std::string& fields)
{
    return "<Response><MessageType>" + type + "</MessageType><ClientId>" + id + "</ClientId>" + fields +
           "</Response>";
}

TEST(FakeScannerService, SplitAndJoinedRequestsAreEachAnsweredWithInterimAndFinal)
{
    FakeScannerService service;
    ASSERT_TRUE(service.ok());
    Client client(service);
    ASSERT_TRUE(client.ok);
    const std::string first = Request("GetState", "17");
    client.Send(first.substr(0, 10));
    client.Send(first.substr(10, 30));
    client.Send(first.substr(40));
    EXPECT_EQ(client.Messages(2), Reply("GetState", "17", "<Stat>2</Stat>") + Reply("GetState", "17", "<Stat>0</Stat>"));
    client.Send("\r\n" + Request("Move", "5") + Request("move", "6"));
    EXPECT_EQ(client.Messages(4), Reply("Move", "5", "<Stat>2</Stat>") + Reply("Move", "5", "<Stat>0</Stat>") +
                                      Reply("move", "6", "<Stat>2</Stat>") + Reply("move", "6", "<Stat>0</Stat>"));
    ASSERT_TRUE(service.waitForRequests(0, 3, 60000));
    const auto requests = service.requests(0);
    EXPECT_EQ(requests[0].raw, first);
    EXPECT_EQ(requests[1].raw, Request("Move", "5"));
    EXPECT_EQ(requests[2].clientId, "6");
    ASSERT_EQ(requests[0].fields.size(), 5u);
    EXPECT_EQ(requests[0].fields[3], std::make_pair(std::string("X"), std::string("12.500000")));
    EXPECT_EQ(requests[0].fields[4], std::make_pair(std::string("Y"), std::string("3.000000")));
    EXPECT_EQ(service.received(0), first + "\r\n" + Request("Move", "5") + Request("move", "6"));
}

TEST(FakeScannerService, RulesChangeTheRepliesAndTheOutputForm)
{
    FakeScannerService service;
    ASSERT_TRUE(service.loadRules("<Rules><Rule MessageType='getstate' Replies='FinalOnly' WrongCaseType='true'>"
                                  "<Final><Stat>0</Stat><Echo>{ClientId}</Echo></Final></Rule>"
                                  "<Rule MessageType='Move' Replies='Duplicate' WrongClientId='true'/></Rules>"));
    std::string error;
    EXPECT_FALSE(service.loadRules("<Rules><Rule MessageType='A' Replies='Sometimes'/></Rules>", &error));
    EXPECT_NE(error.find("Sometimes"), std::string::npos);
    ScannerOutput output;
    output.strayPrefix = "xy";
    output.writesPerMessage = 3;
    service.setOutput(output);
    Client client(service);
    client.Send(Request("GetState", "8"));
    EXPECT_EQ(client.Messages(1), "xy" + Reply("GETSTATE", "8", "<Stat>0</Stat><Echo>8</Echo>"));
    client.Send(Request("Move", "8"));
    EXPECT_EQ(client.Messages(2), "xy" + Reply("Move", "9", "<Stat>0</Stat>") + "xy" + Reply("Move", "9", "<Stat>0</Stat>"));
}

TEST(FakeScannerService, InterimOnlyNoneAndBothRepliesInOneWrite)
{
    FakeScannerService service;
    ScannerRule interim;
    interim.messageType = "Autoscan";
    interim.replies = ScannerRule::Replies::InterimOnly;
    service.setRule(interim);
    ScannerRule none;
    none.messageType = "Move";
    none.replies = ScannerRule::Replies::None;
    service.setRule(none);
    ScannerRule state;
    state.messageType = "GetState";
    ScannerState scanner;
    scanner.autoloaderType = "Tray";
    scanner.focusPoints = {{1, 2, 1.5, -2.25, 0.125, true, false}};
    scanner.inventory = {{1, 3, "Scanned", "SL-1"}};
    scanner.errorLines = {"first", "second"};
    state.finalFields = stateFields(scanner);
    service.setRule(state);
    ScannerOutput output;
    output.repliesInOneWrite = true;
    service.setOutput(output);
    Client client(service);
    client.Send(Request("Autoscan", "1") + Request("Move", "2") + Request("GetState", "3"));
    const std::string replies = client.Messages(3);
    EXPECT_EQ(Client::Count(replies, "<ClientId>1<"), 1);
    EXPECT_EQ(Client::Count(replies, "<ClientId>2<"), 0);
    const size_t final = replies.rfind("<Response>");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(replies.substr(final).c_str()));
    const pugi::xml_node root = document.child("Response");
    EXPECT_STREQ(root.child("Capabilities").child_value("AutoloaderType"), "Tray");
    EXPECT_STREQ(root.child("ArrayOfFocusPoints").child("FocusPoint").child_value("Y"), "-2.250000");
    EXPECT_STREQ(root.child("Inventory").child("Rack").child("Slide").child_value("Status"), "Scanned");
    EXPECT_STREQ(root.child("ErrorQueue").last_child().child_value(), "second");
    EXPECT_EQ(service.requests(0).size(), 3u);
}

TEST(FakeScannerService, PushedMessagesAndLargeImages)
{
    FakeScannerService service;
    Client client(service);
    ASSERT_TRUE(service.waitForConnections(1, 60000));
    const std::string jpeg = scannerJpeg(scannerPicture(1200, 900), JpegHeader::Jfif, 100);
    const std::string fields = imageFields("Image", jpeg);
    ASSERT_GT(fields.size(), 32768u);
    ASSERT_TRUE(service.push(0, "NextVideoCapture", fields));
    const std::string got = client.Messages(1);
    EXPECT_EQ(got, "<Response><MessageType>NextVideoCapture</MessageType>" + fields + "</Response>");
    EXPECT_FALSE(service.push(7, "Move", ""));
    const auto decoded = decodeJpeg(scannerJpeg(scannerPicture(8, 8, 1), JpegHeader::App1First));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channels, 1);
    EXPECT_EQ(scannerJpeg(scannerPicture(8, 8), JpegHeader::App1First).substr(0, 10),
              std::string("\xFF\xD8\xFF\xE1\x00\x08" "Exif", 10));
    EXPECT_EQ(scannerTiff(scannerPicture(4, 4)).substr(0, 2), "II");
    EXPECT_EQ(base64("abcd"), "YWJjZA==");
}

TEST(FakeScannerService, RawFocusLinesUntilTheEndMark)
{
    FakeScannerService service;
    ScannerRule focus;
    focus.messageType = "StartManualFocus";
    focus.replies = ScannerRule::Replies::FinalOnly;
    focus.finalFields = "";
    focus.rawFocusAfter = true;
    service.setRule(focus);
    Client client(service);
    client.Send(Request("StartManualFocus", "123"));
    EXPECT_EQ(client.Messages(1), Reply("StartManualFocus", "123", ""));
    client.Send("12.500000\r-3.250000\r");
    client.Send("<EN");
    client.Send("D>");
    EXPECT_EQ(client.Messages(1), Reply("StartManualFocus", "123", ""));
    ASSERT_TRUE(service.waitForFocusEnd(0, 60000));
    EXPECT_EQ(service.focusLines(0), (std::vector<std::string>{"12.500000", "-3.250000"}));
    client.Send(Request("GetState", "1"));
    EXPECT_EQ(client.Messages(2).size(), 2 * Reply("GetState", "1", "<Stat>0</Stat>").size()) << "back to XML";
    EXPECT_EQ(service.requests(0).size(), 2u) << "the focus lines are no requests";
}

TEST(FakeScannerService, ResetAfterGivesTheClientAResetConnection)
{
    FakeScannerService service;
    ScannerRule reset;
    reset.messageType = "Move";
    reset.replies = ScannerRule::Replies::None;
    reset.resetAfter = true;
    service.setRule(reset);
    Client client(service);
    client.Send(Request("Move", "1"));
    char byte;
    errno = 0;
    EXPECT_EQ(client.socket.receive(&byte, 1, 5000), -1);
    EXPECT_EQ(client.socket.lastError(), ECONNRESET);
}

TEST(FakeScannerService, StopEndsEveryWait)
{
    FakeScannerService service;
    ScannerRule slow;
    slow.messageType = "*";
    slow.delayMs = 600000;
    service.setRule(slow);
    Client client(service);
    client.Send(Request("Anything", "1"));
    ASSERT_TRUE(service.waitForRequests(0, 1, 60000));
    service.stop();
    EXPECT_FALSE(service.waitForRequests(0, 2, 600000));
}

} // namespace
