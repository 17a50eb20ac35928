#pragma once
// A fake image server on the loopback HTTP harness, written from the image-server protocol:
// it serves slides written by the fixture writer (read with libtiff) and folders of them with
// the server's commands, answers as a chosen server version or as a plain web server, checks
// "Basic" and enciphered "Vkt" authorization (401 when refused), keeps annotations and view
// settings per slide, runs scripted server-side algorithms and database calls, and can be told
// to close, delay, stall or cut its replies.
//
// Requests are addressed as the client writes them: GET <path>?<command>, POST <path> with the
// command as body, GET /<command> for root commands, and GET <folder>/<file> for the files of a
// web-slide folder. Every request is recorded with its decoded path and command.
//
// Slides must be tiled 8-bit TIFF pyramids (the base level first, further tiled directories as
// levels; a stripped directory 1 without NewSubfileType is the thumbnail, NewSubfileType 1 the
// label and 9 the macro, as the slide writer makes them). JPEG tiles are served as stored with
// their level's shared tables (compression type 2, whose tables decode without colour
// conversion: write such slides with RGB JPEG storage); other tiles are served decoded
// (compression type 0).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/HttpServer.h"
#include "testing/Pattern.h"
#include "testing/SlideWriter.h"

namespace fixture {

struct FakeRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // the slide or folder path, percent-decoded; "/" for root commands
    std::string command; // the command as sent (arguments still encoded); for files, the file name
    std::string authorization; // the Authorization header, empty when none was sent
    std::string userAgent;     // the User-Agent header, empty when none was sent
    bool root = false;         // a root command ("GET /<command>", access-token prefix removed)
    bool file = false;         // a file asked for by its path alone
    std::chrono::steady_clock::time_point arrived{}; // when the server read it
};

struct FakeAlgorithmStatus {
    int status = 0;
    int progress = 0;
    int outputLayer = 0;
};

// An analysis macro stored on the server: its list entry and its `Algorithms` document.
struct FakeMacro {
    int id = 0;
    std::string name;
    std::string document;
    bool incremental = false;
    bool isDefault = false;
};

// A server analysis job as RUNALGORITHM started it.
struct FakeJob {
    int id = 0;
    std::string macro;
    int inputLayer = 0;
    bool markup = false;
    int outputLayer = 0;
    bool preprocess = false;
    bool cancelled = false; // CancelJob arrived: ALGORITHMSTATUS answers "cancelled" from then on
};

class FakeImageServer {
public:
    // What the server does instead of answering one request.
    struct Fault {
        enum Kind {
            Close,  // close the connection without a reply
            Cut,    // write `cutAfter` bytes of the reply, then close
            Delay,  // wait `delayMs`, then reply as usual
            Stall,  // answer nothing until the client closes
            Status, // answer `status` with `body`
            Hold,   // hold every such request `delayMs` before answering (until the client
                    // closes when 0), however many arrive, until clearFaults()
            Gated,  // reply as usual once `gate` is open (or the server stops)
        };
        Kind kind = Close;
        std::string command{}; // applies to requests whose command begins with this (empty: any)
        int times = 1;         // how many requests it applies to
        size_t cutAfter = 0;
        int delayMs = 0;
        int status = 500;
        std::string body{};
        std::shared_ptr<const ReplyGate> gate{};
        // Narrows `command` further to the requests this accepts (empty: all it matches); it
        // runs on the server's thread and must not call the server.
        std::function<bool(const FakeRequest&)> only{};
    };

    // An image server of version 9.1 that answers XINFO.
    FakeImageServer();
    ~FakeImageServer();
    FakeImageServer(const FakeImageServer&) = delete;
    FakeImageServer& operator=(const FakeImageServer&) = delete;

    bool ok() const { return http_.ok(); }
    int port() const { return http_.port(); }
    std::string host() const { return http_.host(); }
    // "//127.0.0.1:<port>" followed by the path.
    std::string location(std::string_view path) const;
    HttpServer& http() { return http_; }

    // ---- The peer ----
    // Answers with the banner "Velmora Quenmar v<major>.<minor>".
    void setVersion(int major, int minor);
    // Off: "XINFO" is an unknown command (404), as on servers before it existed.
    void setXinfoSupported(bool supported);
    // Answers as a plain web server with this banner: files only, every command unknown.
    void setWebServer(std::string banner = "Apache/2.4.57 (Debian)");
    // Adds a "QuorvelPlus" header with this value to every reply (none when negative).
    void setQuorvelPlus(int value);

    // ---- Content ----
    // Serves the TIFF at `serverPath` (e.g. "/slides/a.kvd"); false with `error` when it cannot
    // be read. The folders above it are listed.
    bool addSlide(const std::string& serverPath, const std::filesystem::path& tiff, std::string* error = nullptr);
    // A folder with a title, listed even when it holds nothing.
    void addFolder(const std::string& serverPath, const std::string& title = {});
    std::string folderTitle(const std::string& serverPath) const;
    // A listing line served as it is at the end of the folder's listing.
    void addListingLine(const std::string& folderPath, std::string line);
    // A file served by its path (web-slide folders, data); any mode.
    void addFile(const std::string& serverPath, std::string bytes);
    // The reply to XINFO for `serverPath`, served as given (e.g. a fused set's record).
    void setXinfoReply(const std::string& serverPath, std::string reply);
    // "/@<number>" stands for the slide at `serverPath` (GETURI answers it).
    void setImageNumber(int number, const std::string& serverPath);
    void setTitle(const std::string& serverPath, const std::string& title);
    void setPrescan(const std::string& serverPath, std::string bytes);
    // A scan's image set: a request of `serverPath` (e.g. "/@1234") with no command answers
    // `document` as it is (any bytes, any length), after the credential check.
    void setImageSet(const std::string& serverPath, std::string document);

    // ---- Side data and services ----
    // Stored documents as UTF-8 text; nothing when none was stored.
    void setAnnotations(const std::string& serverPath, std::string document);
    std::optional<std::string> annotations(const std::string& serverPath) const;
    // The slide's title as the server holds it (TITLE changes it).
    std::string title(const std::string& serverPath) const;
    void setViewSettings(const std::string& serverPath, std::string document);
    std::optional<std::string> viewSettings(const std::string& serverPath) const;
    void setMacroList(std::string text);
    void setMacroInfo(const std::string& macro, std::string text);
    // ALGORITHMSTATUS answers these in turn, repeating the last one; jobs count from `firstJob`.
    void setAlgorithmStatuses(std::vector<FakeAlgorithmStatus> statuses, int firstJob = 1);
    // DODBCALL answers the handler's text for (method, decoded input). Without a handler the
    // server answers the analysis calls itself from its stored macros and jobs:
    // "ListMacroNames" (all macros, or those of the "<MacroName>" asked for), "GetMacroInfo2"
    // ("<MacroId>": the stored document, empty when none), "PutMacro" (stores or replaces the
    // named macro; refused with `putMacroError` when that is set) and "CancelJob" ("<JobId>").
    void addMacro(FakeMacro macro);
    std::vector<FakeMacro> macros() const;
    void setPutMacroError(std::optional<std::string> message);
    std::vector<FakeJob> jobs() const;
    // The DODBCALLs that arrived: method and decoded input.
    std::vector<std::pair<std::string, std::string>> dbCalls() const;
    void setDbCallHandler(std::function<std::string(const std::string& method, const std::string& input)> handler);
    // GETACCESSLEVEL and GETUSERRIGHTS answer these; nothing makes the command unknown (404).
    void setAccessLevel(std::optional<std::string> text);
    void setUserRights(std::optional<std::string> text);
    // Answers any request before the built-in commands do; nothing lets them answer.
    void setCommandHandler(std::function<std::optional<HttpReply>(const FakeRequest&)> handler);

    // ---- Credentials ----
    // Every request must carry "Basic" or "Vkt" authorization of this user and password (or an
    // accepted token); others get 401.
    void requireCredentials(std::string userid, std::string password);
    // An access token accepted as the whole Authorization value, and in paths "/@@<token>/...".
    void acceptToken(std::string token);

    // ---- Faults ----
    // The server goes away: held requests and kept-alive connections are cut, new ones refused.
    void stop() { http_.stop(); }
    // The server is started again on the same port, with its slides and faults as they are.
    bool restart() { return http_.restart(); }
    void addFault(Fault fault);
    // Ends every fault still in force (a held request already waiting stays held).
    void clearFaults();

    // ---- What arrived ----
    std::vector<FakeRequest> requests() const;
    // The commands in order of arrival.
    std::vector<std::string> commands() const;
    // How many of them begin with `prefix`.
    size_t commandCount(const std::string& prefix) const;
    // Forgets the requests and the DODBCALLs that arrived so far.
    void clearRequests();
    // Called on the server's thread as each request arrives, before a fault or an answer
    // applies to it: a test learns that a request has come (a held one, say) at the moment it
    // does. It must not call the server; an empty function removes it.
    void setRequestObserver(std::function<void(const FakeRequest&)> observer);

    // Whether the request asks for a tile of pyramid level `level` ("BLOCK+column+row+level+layer").
    static bool asksForTileOfLevel(const FakeRequest& request, int level);
    // Holds every request for a tile of `level` `delayMs` (0: until the client lets go).
    static Fault holdingTilesOf(int level, int delayMs = 0);
    // A slide of a few levels of RGB JPEG tiles (which the server serves as they are stored)
    // with a thumbnail.
    static SlidePlan servedPyramid(int width, int height, int levels);

    // A picture sized as a picture command asks for it (height 0 keeps the aspect ratio),
    // nearest neighbour.
    static Image resize(const Image& image, int width, int height);

private:
    struct Level {
        int width = 0;
        int height = 0;
        int tileWidth = 0;
        int tileHeight = 0;
        int across = 0;
        int down = 0;
        std::string tables;             // shared JPEG tables, empty when none
        std::vector<std::string> tiles; // as served
    };
    struct Slide {
        std::vector<Level> levels;
        int samplesPerPixel = 3;
        bool jpeg = false;
        std::optional<Image> thumbnail, label, macro;
        std::string iccProfile;
        std::string description;
        std::string title;
        double fileSize = 0;
        std::optional<std::string> annotations, viewSettings, prescan, xinfo;
    };
    struct Folder {
        std::string title;
        std::vector<std::string> extraLines;
    };

    std::optional<HttpReply> handle(const HttpRequest& request);
    HttpReply answer(const FakeRequest& request);
    HttpReply answerSlide(const FakeRequest& request, Slide& slide, const std::string& keyword,
                          const std::vector<std::string>& arguments);
    HttpReply answerFolder(const std::string& path, const std::string& keyword,
                           const std::vector<std::string>& arguments);
    bool authorized(const std::string& authorization, const std::string& path) const;
    Slide* findSlide(const std::string& path);
    bool isFolder(const std::string& path) const;
    std::string listing(const std::string& folder) const;
    std::string xinfo(const Slide& slide, const std::string& command) const;
    std::string levelInfo(const Slide& slide) const;
    void applyBanner();

    mutable std::mutex mutex_;
    int major_ = 9;
    int minor_ = 1;
    bool xinfo_ = true;
    std::optional<std::string> webBanner_;
    int quorvelPlus_ = -1;
    std::map<std::string, Slide> slides_;
    std::map<std::string, Folder> folders_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> imageSets_;
    std::map<int, std::string> imageNumbers_;
    std::string macroList_;
    std::map<std::string, std::string> macroInfo_;
    std::string builtInDbCall(const std::string& method, const std::string& input);
    std::vector<FakeMacro> storedMacros_;
    std::optional<std::string> putMacroError_;
    std::vector<FakeJob> jobs_;
    std::vector<std::pair<std::string, std::string>> dbCalls_;
    std::vector<FakeAlgorithmStatus> statuses_;
    size_t statusIndex_ = 0;
    int nextJob_ = 1;
    int nextId_ = 1;
    int nextImageNumber_ = 1000;
    std::function<std::string(const std::string&, const std::string&)> dbCall_;
    std::optional<std::string> accessLevel_;
    std::optional<std::string> userRights_;
    std::function<std::optional<HttpReply>(const FakeRequest&)> commandHandler_;
    std::function<void(const FakeRequest&)> requestObserver_;
    std::optional<std::pair<std::string, std::string>> credentials_;
    std::vector<std::string> tokens_;
    std::vector<Fault> faults_;
    std::vector<FakeRequest> requests_;
    // Last member: its threads call back into everything above and are joined before it goes.
    HttpServer http_;
};

} // namespace fixture
