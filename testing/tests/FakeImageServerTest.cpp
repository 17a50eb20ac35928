#include "testing/FakeImageServer.h"

#include "testing/PictureWriter.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include "base/cBase64.h"
#include "base/cCipher.h"
#include "base/cIDEA.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <string>

namespace {

using fixture::FakeImageServer;
using platform::Socket;

struct Response {
    int status = 0;
    std::string head;
    std::string body;
    bool complete = false;
};

// One request on its own connection, read by its Content-Length.
Response ask(const FakeImageServer& server, const std::string& method, const std::string& target,
             const std::string& body = {}, const std::string& authorization = {}) {
    Response response;
    Socket socket;
    if (!socket.connect("127.0.0.1", server.port(), 2000))
        return response;
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    if (!authorization.empty())
        request += "Authorization: " + authorization + "\r\n";
    if (method == "POST")
        request += "Content-length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (!socket.sendAll(request))
        return response;
    std::string received;
    char buffer[65536];
    size_t headEnd = std::string::npos;
    long long length = -1;
    for (;;) {
        if (headEnd != std::string::npos && length >= 0 && received.size() >= headEnd + 4 + size_t(length))
            break;
        const ptrdiff_t n = socket.receive(buffer, sizeof buffer, 3000);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            const size_t at = received.find("Content-Length: ");
            length = at < headEnd ? std::stoll(received.substr(at + 16)) : 0;
        }
    }
    if (headEnd == std::string::npos)
        return response;
    response.head = received.substr(0, headEnd);
    response.status = std::stoi(received.substr(9, 3));
    response.body = received.substr(headEnd + 4);
    response.complete = length >= 0 && response.body.size() == size_t(length);
    return response;
}

std::string fromBase64(const std::string& text) {
    cBase64 coder;
    size_t length = 0;
    const char* bytes = coder.decode(text.c_str(), &length);
    return std::string(bytes, length);
}

// The text of the first element `name` inside `xml`.
std::string element(const std::string& xml, const std::string& name, size_t from = 0) {
    const size_t open = xml.find("<" + name, from);
    if (open == std::string::npos)
        return {};
    const size_t start = xml.find('>', open) + 1;
    return xml.substr(start, xml.find("</" + name + ">", start) - start);
}

class FakeImageServerTest : public fixture::TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.ok());
        plan.width = 600;
        plan.height = 400;
        plan.levels = 2;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegYCbCr = false;
        plan.thumbnail = fixture::PicturePlan{150, 100};
        plan.label = fixture::PicturePlan{80, 40};
        plan.macro = fixture::PicturePlan{120, 50};
        tiff = env.path("s.kvd");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(tiff, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide("/f/s.kvd", tiff, &error)) << error;
    }

    FakeImageServer server;
    fixture::SlidePlan plan;
    std::filesystem::path tiff;
};

TEST_F(FakeImageServerTest, DescribesTheSlideInOneXinfoRecord) {
    const Response r = ask(server, "GET",
                           "/f/s.kvd?XINFO+<xinfo><getthumb/><getlabel%20crypt=\"IDEA\"/><getprofile/></xinfo>");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.head.find("Server: Velmora Quenmar v9.1"), std::string::npos);
    EXPECT_EQ(element(r.body, "width"), "600");
    EXPECT_EQ(element(r.body, "levels"), "2");
    const size_t second = r.body.find("<level id=\"1\">");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(element(r.body, "zoom", second), "2");
    EXPECT_FALSE(element(r.body, "cdata", second).empty());

    // The thumbnail is a plain JPEG of its size; the label is enciphered with the shared key.
    const std::string thumb = element(r.body, "thumb");
    const auto thumbnail = fixture::decodeJpeg(fromBase64(element(thumb, "image")));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 150);
    EXPECT_EQ(element(thumb, "zoom"), "4");
    const std::string label = element(r.body, "label");
    ASSERT_NE(label.find("<image crypt=\"IDEA\">"), std::string::npos);
    const std::string frame = fromBase64(element(label, "image"));
    cIDEA idea;
    idea.setKey(cipherKeyText().c_str());
    std::vector<uint8_t> plain;
    ASSERT_EQ(idea.decrypt(frame.data(), frame.size(), plain), 0);
    const auto labelImage = fixture::decodeJpeg(std::string(plain.begin(), plain.end()));
    ASSERT_TRUE(labelImage);
    EXPECT_EQ(labelImage->width, 80);
    // The macro was not asked for: its size only.
    EXPECT_EQ(element(element(r.body, "macro"), "width"), "120");
    EXPECT_EQ(element(r.body, "macro").find("<image"), std::string::npos);
}

TEST_F(FakeImageServerTest, ServesTilesAsStoredAndTheOlderCommands) {
    const Response block = ask(server, "GET", "/f/s.kvd?BLOCK+2+1+0+0");
    ASSERT_EQ(block.status, 200);
    EXPECT_EQ(block.body, fixture::readRawTile(tiff, 0, 1 * 3 + 2));
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?BLOCK+3+0+0+0").status, 404);

    server.setVersion(5, 0);
    server.setXinfoSupported(false);
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?XINFO+<xinfo/>").status, 404);
    // Levels, then macro and label marked by their zooms, then the thumbnail as smallest level.
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?PINFO").body, "5|600|400|1|300|200|2|120|50|1.01|80|40|1.0|150|100|4");
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?INFO").body.substr(0, 16), "600|400|256|256|");
    const std::string fileInfo = ask(server, "GET", "/f/s.kvd?FINFO").body;
    EXPECT_EQ(fileInfo.substr(fileInfo.find('|')), "|2|90|JPEG using libjpeg");
    const auto picture = fixture::decodeJpeg(ask(server, "GET", "/f/s.kvd?0+0+60+0+-3+50").body);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 60);
    EXPECT_EQ(picture->height, 25);

    const Response tables = ask(server, "GET", "/f/s.kvd?CINFO+1+0");
    TIFF* t = TIFFOpen(tiff.c_str(), "r");
    ASSERT_TRUE(t);
    ASSERT_TRUE(TIFFSetDirectory(t, 2));
    uint32_t length = 0;
    const void* bytes = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_JPEGTABLES, &length, &bytes));
    EXPECT_EQ(tables.body, std::string(static_cast<const char*>(bytes), length));
    TIFFClose(t);
}

TEST_F(FakeImageServerTest, ListsFoldersAsTheVersionWritesThem) {
    server.addFolder("/f", "Folder F");
    server.addFolder("/f/sub", "Sub");
    server.addListingLine("/f", "extra|link|0|0|0|1|0|0|000|0|0|L");
    const Response info = ask(server, "GET", "/f?INFO");
    EXPECT_EQ(info.body, "f|0|0|0|Folder F\r\n");

    const Response v9 = ask(server, "GET", "/f?DIR3+I+C");
    EXPECT_NE(v9.body.find("s.kvd|kvd|"), std::string::npos);
    EXPECT_NE(v9.body.find("|600|400|1|256|256|111|2|90||"), std::string::npos) << v9.body;
    EXPECT_NE(v9.body.find("sub|dir|0|0|0|1|0|0|000|0|0|Sub\n"), std::string::npos) << v9.body;
    EXPECT_NE(v9.body.find("extra|link|"), std::string::npos);

    server.setVersion(5, 0);
    const Response v5 = ask(server, "GET", "/f?");
    EXPECT_NE(v5.body.find("|600|400|256|256||"), std::string::npos) << v5.body;
}

TEST_F(FakeImageServerTest, ChecksBasicAndEncipheredCredentials) {
    server.requireCredentials("ann", "pw");
    server.acceptToken("tok");
    const auto basic = [](const std::string& text) {
        cBase64 coder;
        return "Basic " + std::string(coder.encode(text.data(), text.size()));
    };
    cCipher cipher(cipherKeyText().c_str(), cCipher::kBase64);
    const std::string vkt = "Vkt " + std::string(cipher.encryptString("ann:pw", 6));
    struct Case {
        const char* name;
        std::string target;
        std::string authorization;
        int status;
    } cases[] = {
        {"Basic", "/f/s.kvd?GETID", basic("ann:pw"), 200},
        {"Vkt", "/f/s.kvd?GETID", vkt, 200},
        {"Token", "/f/s.kvd?GETID", "tok", 200},
        {"TokenPath", "/@@tok/x?GETID", "", 404}, // authorized, but nothing there
        {"WrongPassword", "/f/s.kvd?GETID", basic("ann:no"), 401},
        {"None", "/f/s.kvd?GETID", "", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(server, "GET", c.target, {}, c.authorization).status, c.status);
    }
    EXPECT_EQ(server.requests().back().authorization, "");
}

TEST_F(FakeImageServerTest, MisbehavesWhenToldTo) {
    FakeImageServer::Fault cut;
    cut.kind = FakeImageServer::Fault::Cut;
    cut.command = "BLOCK";
    cut.cutAfter = 100;
    cut.times = 2;
    server.addFault(cut);
    FakeImageServer::Fault refused;
    refused.kind = FakeImageServer::Fault::Status;
    refused.status = 503;
    refused.body = "busy";
    refused.command = "GETID";
    server.addFault(refused);

    for (int i = 0; i < 2; ++i) {
        const Response r = ask(server, "GET", "/f/s.kvd?BLOCK+0+0+0+0");
        EXPECT_FALSE(r.complete);
    }
    EXPECT_TRUE(ask(server, "GET", "/f/s.kvd?BLOCK+0+0+0+0").complete);
    const Response busy = ask(server, "GET", "/f/s.kvd?GETID");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "busy");
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?GETID").status, 200);

    FakeImageServer::Fault close;
    close.kind = FakeImageServer::Fault::Close;
    server.addFault(close);
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?GETID").status, 0);
}

TEST_F(FakeImageServerTest, KeepsSideDataAndRunsScriptedServices) {
    EXPECT_EQ(ask(server, "POST", "/f/s.kvd", "PUTANNOTATIONS+%3CAnnotations%2F%3E").status, 200);
    EXPECT_EQ(server.annotations("/f/s.kvd"), std::optional<std::string>("<Annotations/>"));
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?GETANNOTATIONS").body, "<Annotations/>");
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?TITLE+A%20title").status, 200);
    EXPECT_EQ(server.title("/f/s.kvd"), "A title");

    server.setAlgorithmStatuses({{1, 50, 0}, {2, 100, 4}}, 9);
    EXPECT_EQ(ask(server, "POST", "/f/s.kvd", "RUNALGORITHM+m+@1+0").body, "Job started (9)");
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?ALGORITHMSTATUS+9").body, "1|50|0");
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?ALGORITHMSTATUS+9").body, "2|100|4");
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?ALGORITHMSTATUS+9").body, "2|100|4");

    server.setDbCallHandler([](const std::string& method, const std::string& input) { return method + "=" + input; });
    EXPECT_EQ(ask(server, "POST", "/f/s.kvd", "DODBCALL+Find+%3CQ%2F%3E").body, "Find=<Q/>");
    EXPECT_EQ(ask(server, "POST", "/f/s.kvd", "GETACCESSLEVEL").status, 404);
    server.setMacroInfo("count", "Counts cells");
    EXPECT_EQ(ask(server, "GET", "/@@tok/GETMACROINFO?count").body, "Counts cells");
    EXPECT_TRUE(server.requests().back().root);

    const auto commands = server.commands();
    EXPECT_EQ(commands.front(), "PUTANNOTATIONS+%3CAnnotations%2F%3E");
}

TEST_F(FakeImageServerTest, AsAWebServerServesFilesOnly) {
    server.setWebServer("nginx/1.22");
    server.addFile("/web/scan/SlideScan.ini", "[Header]\n");
    const Response file = ask(server, "GET", "/web/scan/SlideScan.ini");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "[Header]\n");
    EXPECT_NE(file.head.find("Server: nginx/1.22"), std::string::npos);
    EXPECT_TRUE(server.requests().back().file);
    EXPECT_EQ(ask(server, "GET", "/f/s.kvd?XINFO+<xinfo/>").status, 404);
    EXPECT_EQ(ask(server, "GET", "/web/scan/FinalScan.ini").status, 404);
}

} // namespace
