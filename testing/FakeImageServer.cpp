/*
 * Stands in for an image server in tests: slides, folders, files, macros and faults are loaded
 * through setters, and requests arriving at the HTTP server are answered from that state. Each
 * request goes through `handle`, which records it, applies the first matching fault and otherwise
 * calls `answer`, which checks authorization and passes the command to the slide or folder code.
 * One mutex guards the shared state; `handle` holds it for the whole answer, so the private
 * helpers read and change that state without locking. A slide added from a TIFF is read into
 * memory once, and tiles, listings and descriptions are served from that copy.
 */
#include "testing/FakeImageServer.h"

#include "testing/PictureWriter.h"
#include "testing/SlideWriter.h"

#include "base/cBase64.h"
#include "base/cCipher.h"
#include "base/cIDEA.h"
#include "platform/Numbers.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fixture {

namespace {

// Numbers on the wire are written the C way whatever locale a test's program has chosen.
std::string format(const char* fmt, double value) {
    return platform::cFormat(fmt, value);
}

// Percent-decoding of paths and arguments ("%41" becomes "A"; a "%" without two hex digits stays).
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // The test i + 2 < size keeps both digits inside the text, so a "%4" at the end is copied
        // as it stands. For "%41" the digits are 4 and 1, giving 4 * 16 + 1 = 65, which is "A",
        // and the index moves past them. A "+" is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    cBase64 coder;
    return coder.encode(bytes.data(), bytes.size());
}

// A null from the decoder becomes an empty string. In `authorized` that simply fails to match,
// because the expected text holds at least the ":" between user and password.
std::string base64Decode(const std::string& text) {
    cBase64 coder;
    size_t length = 0;
    const char* bytes = coder.decode(text.c_str(), &length);
    return bytes ? std::string(bytes, length) : std::string();
}

// Empty parts are kept, so positions stay reliable: "a++b" gives "a", "" and "b". The result has
// at least one part, even for an empty text.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

int toInt(const std::string& text) {
    return platform::cAtoi(text);
}

// Folders are named without a trailing "/" (the root is "/").
std::string normalFolder(std::string path) {
    // The size test keeps the root itself: "/a//" becomes "/a", while "/" stays "/". An empty path
    // also becomes the root, so a folder has one key in `folders_` however it was written.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.empty() ? "/" : path;
}

// "/a/b.tif" gives "/a", while "/a" and "/" both give "/". The root being its own parent is why
// loops that climb or compare parents test for "/" separately.
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path that ends in "/" has an empty name, so the root's name is the empty string.
std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Root commands are the last component of the request path (after an access-token prefix).
bool isRootKeyword(const std::string& name) {
    return name == "GETMACROLIST" || name == "GETMACROINFO" || name == "RESET";
}

// Used for binary bodies too, such as raw tiles and JPEG pictures; the body is passed on byte for
// byte as a successful reply.
HttpReply textReply(std::string body) {
    HttpReply reply = HttpReply::ok(std::move(body));
    return reply;
}

HttpReply unknown(const std::string& what) {
    return HttpReply::withStatus(404, "Unknown command: " + what);
}

} // namespace

// The banner is set before the handler is installed, so the headers are in place when the first
// request can be handled.
FakeImageServer::FakeImageServer() {
    applyBanner();
    http_.setHandler([this](const HttpRequest& request) { return handle(request); });
}

// The handler captures `this`, so the HTTP server is stopped here, before the maps, the mutex and
// the callbacks it uses are destroyed.
FakeImageServer::~FakeImageServer() {
    http_.stop();
}

// The result has no scheme, just "//", host, port and path. The path is appended unchanged, so it
// should begin with "/".
std::string FakeImageServer::location(std::string_view path) const {
    return "//" + host() + ":" + std::to_string(port()) + std::string(path);
}

// Takes no lock itself: the setters call it with `mutex_` held, and the constructor calls it
// before requests are handled. It builds the whole header list anew each time, so a setter needs
// to change just its own field. A negative `quorvelPlus_` leaves that header out.
void FakeImageServer::applyBanner() {
    std::vector<HttpHeader> headers;
    headers.push_back({"Server", webBanner_ ? *webBanner_
                                            : "Velmora Quenmar v" + std::to_string(major_) + "." + std::to_string(minor_)});
    if (quorvelPlus_ >= 0)
        headers.push_back({"QuorvelPlus", std::to_string(quorvelPlus_)});
    http_.setDefaultHeaders(std::move(headers));
}

// The version changes more than the banner: `listing` adds columns from major versions 6, 7 and 9
// on.
void FakeImageServer::setVersion(int major, int minor) {
    std::lock_guard lock(mutex_);
    major_ = major;
    minor_ = minor;
    applyBanner();
}

void FakeImageServer::setXinfoSupported(bool supported) {
    std::lock_guard lock(mutex_);
    xinfo_ = supported;
}

// Once a banner is set here the object behaves as a plain web server: `handle` no longer
// recognises root commands, and `answer` serves files or a 404 instead of image commands. A later
// `setVersion` does not undo this, as `webBanner_` takes precedence.
void FakeImageServer::setWebServer(std::string banner) {
    std::lock_guard lock(mutex_);
    webBanner_ = std::move(banner);
    applyBanner();
}

void FakeImageServer::setQuorvelPlus(int value) {
    std::lock_guard lock(mutex_);
    quorvelPlus_ = value;
    applyBanner();
}

// ---- Content ----

bool FakeImageServer::addSlide(const std::string& serverPath, const std::filesystem::path& tiffPath,
                               std::string* error) {
    const auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    // The file is opened and decoded without the mutex, so a long read does not hold up requests.
    // The slide enters `slides_` at the end, once reading has succeeded, and a failure leaves the
    // map as it was.
    TIFF* tif = TIFFOpen(tiffPath.c_str(), "r");
    if (!tif)
        return fail("cannot open " + tiffPath.string());
    Slide slide;
    std::error_code ec;
    slide.fileSize = static_cast<double>(std::filesystem::file_size(tiffPath, ec));
    int directory = 0;
    std::string problem;
    // One pass per TIFF directory. A directory becomes a pyramid level, the thumbnail, the label
    // or the macro, or is skipped when it fits none of these. The loop ends at the first problem
    // or after the last directory.
    do {
        uint32_t width = 0, height = 0, subfile = 0;
        uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 8;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        // The defaulted getter supplies the TIFF default when a tag is absent, so a file without
        // these tags still gives usable values.
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        // The tag's presence is kept apart from its value, because an absent tag leaves `subfile`
        // at 0 just as a stored 0 would. The thumbnail test below depends on that difference.
        const bool hasSubfile = TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) != 0;
        // Description, colour profile, sample count and compression are taken from the first
        // directory and stand for the whole slide. The pointers from libtiff belong to the open
        // file, so their contents are copied into strings here.
        if (directory == 0) {
            const char* description = nullptr;
            if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description)
                slide.description = description;
            uint32_t profileLength = 0;
            const void* profile = nullptr;
            if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile)
                slide.iccProfile.assign(static_cast<const char*>(profile), profileLength);
            slide.samplesPerPixel = samples;
            slide.jpeg = compression == COMPRESSION_JPEG;
        }
        // The break leaves the do loop, so `TIFFReadDirectory` is not called again and the file is
        // still closed below before the error is returned.
        if (bits != 8) {
            problem = "only 8-bit slides are served";
            break;
        }
        // Tiled directories are pyramid levels unless their subfile type is 1 or 9, which mark the
        // label and the macro here. Levels are kept in file order; the code that serves them takes
        // the first as the base.
        if (TIFFIsTiled(tif) && !(hasSubfile && (subfile == 1 || subfile == 9))) {
            Level level;
            uint32_t tw = 0, th = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
            level.width = static_cast<int>(width);
            level.height = static_cast<int>(height);
            level.tileWidth = static_cast<int>(tw);
            level.tileHeight = static_cast<int>(th);
            // Division rounded up, so a partly filled last column or row counts: a width of 1000
            // with tiles of 256 gives (1000 + 255) / 256 = 4 columns. `BLOCK` uses these counts as
            // its bounds and to find a tile.
            level.across = (level.width + level.tileWidth - 1) / level.tileWidth;
            level.down = (level.height + level.tileHeight - 1) / level.tileHeight;
            if (compression == COMPRESSION_JPEG) {
                // Tiles of such a level can leave out the shared quantization and Huffman tables.
                // They are kept per level so that `CINFO` and the XINFO document can hand them to
                // the client, which needs them to decode the raw tiles.
                uint32_t tablesLength = 0;
                const void* tables = nullptr;
                if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesLength, &tables) && tables)
                    level.tables.assign(static_cast<const char*>(tables), tablesLength);
            }
            const tmsize_t decodedSize = TIFFTileSize(tif);
            // libtiff numbers tiles row by row from the top left, and pushing them in that order
            // is what lets `BLOCK` find one by row * across + column.
            for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
                std::string bytes;
                // JPEG tiles are taken as their compressed bytes, so clients receive what the file
                // holds with no second loss of quality. Tiles of other compressions are decoded
                // and served as plain samples.
                if (compression == COMPRESSION_JPEG) {
                    uint64_t* counts = nullptr;
                    // The byte count gives the buffer its size before the raw read; afterwards the
                    // string is cut to the number of bytes really read.
                    if (TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts) && counts)
                        bytes.resize(static_cast<size_t>(counts[t]));
                    const tmsize_t n = TIFFReadRawTile(tif, t, bytes.data(), static_cast<tmsize_t>(bytes.size()));
                    if (n < 0) {
                        problem = "cannot read raw tile";
                        break;
                    }
                    bytes.resize(static_cast<size_t>(n));
                } else {
                    bytes.resize(static_cast<size_t>(decodedSize));
                    if (TIFFReadEncodedTile(tif, t, bytes.data(), decodedSize) < 0) {
                        problem = "cannot decode tile";
                        break;
                    }
                }
                level.tiles.push_back(std::move(bytes));
            }
            slide.levels.push_back(std::move(level));
        } else if (!TIFFIsTiled(tif) && directory == 1 && !hasSubfile) {
            // The second directory, when stripped and without a subfile tag, is the thumbnail.
            // `readTiffImage` gets the path and the directory number rather than the open handle,
            // and reports trouble through `problem`, which ends the loop.
            slide.thumbnail = readTiffImage(tiffPath, directory, &problem);
        } else if (hasSubfile && subfile == 1) {
            slide.label = readTiffImage(tiffPath, directory, &problem);
        } else if (hasSubfile && subfile == 9) {
            slide.macro = readTiffImage(tiffPath, directory, &problem);
        } else if (directory == 0) {
            problem = "the base level must be tiled";
        }
        ++directory;
    } while (problem.empty() && TIFFReadDirectory(tif));
    // Every way out of the loop comes through here, so the handle is closed once whether or not
    // there was a problem.
    TIFFClose(tif);
    if (!problem.empty())
        return fail(problem);
    if (slide.levels.empty())
        return fail("no tiled levels");

    std::lock_guard lock(mutex_);
    // Replaces the whole entry at this path. A title, annotations, view settings or prescan set
    // earlier are lost, so call those setters after this method.
    slides_[serverPath] = std::move(slide);
    return true;
}

void FakeImageServer::addFolder(const std::string& serverPath, const std::string& title) {
    std::lock_guard lock(mutex_);
    // Adding a folder again changes its title and keeps its extra listing lines, which live in the
    // same entry.
    folders_[normalFolder(serverPath)].title = title;
}

std::string FakeImageServer::folderTitle(const std::string& serverPath) const {
    std::lock_guard lock(mutex_);
    const auto found = folders_.find(normalFolder(serverPath));
    return found == folders_.end() ? std::string() : found->second.title;
}

std::string FakeImageServer::title(const std::string& serverPath) const {
    std::lock_guard lock(mutex_);
    const auto found = slides_.find(serverPath);
    return found == slides_.end() ? std::string() : found->second.title;
}

void FakeImageServer::addListingLine(const std::string& folderPath, std::string line) {
    std::lock_guard lock(mutex_);
    // Naming an unknown folder creates it, so it then counts as existing for `isFolder`. The line
    // is stored as given and `listing` adds the line end.
    folders_[normalFolder(folderPath)].extraLines.push_back(std::move(line));
}

void FakeImageServer::setImageSet(const std::string& serverPath, std::string document) {
    std::lock_guard lock(mutex_);
    imageSets_[serverPath] = std::move(document);
}

void FakeImageServer::addFile(const std::string& serverPath, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[serverPath] = std::move(bytes);
}

void FakeImageServer::setXinfoReply(const std::string& serverPath, std::string reply) {
    std::lock_guard lock(mutex_);
    // Indexing creates the slide when the path is new. Such an entry has no levels: it can serve
    // this reply, annotations or a title, but commands that need pixels answer 404 and listings
    // leave it out. The other setters that index `slides_` work the same way.
    slides_[serverPath].xinfo = std::move(reply);
}

void FakeImageServer::setImageNumber(int number, const std::string& serverPath) {
    std::lock_guard lock(mutex_);
    imageNumbers_[number] = serverPath;
}

void FakeImageServer::setTitle(const std::string& serverPath, const std::string& title) {
    std::lock_guard lock(mutex_);
    slides_[serverPath].title = title;
}

void FakeImageServer::setPrescan(const std::string& serverPath, std::string bytes) {
    std::lock_guard lock(mutex_);
    slides_[serverPath].prescan = std::move(bytes);
}

void FakeImageServer::setAnnotations(const std::string& serverPath, std::string document) {
    std::lock_guard lock(mutex_);
    slides_[serverPath].annotations = std::move(document);
}

std::optional<std::string> FakeImageServer::annotations(const std::string& serverPath) const {
    std::lock_guard lock(mutex_);
    const auto found = slides_.find(serverPath);
    // An unknown slide and a slide without annotations both give nothing, so a caller cannot tell
    // the two apart by this result. `viewSettings` behaves alike.
    return found == slides_.end() ? std::nullopt : found->second.annotations;
}

void FakeImageServer::setViewSettings(const std::string& serverPath, std::string document) {
    std::lock_guard lock(mutex_);
    slides_[serverPath].viewSettings = std::move(document);
}

std::optional<std::string> FakeImageServer::viewSettings(const std::string& serverPath) const {
    std::lock_guard lock(mutex_);
    const auto found = slides_.find(serverPath);
    return found == slides_.end() ? std::nullopt : found->second.viewSettings;
}

void FakeImageServer::setMacroList(std::string text) {
    std::lock_guard lock(mutex_);
    macroList_ = std::move(text);
}

void FakeImageServer::setMacroInfo(const std::string& macro, std::string text) {
    std::lock_guard lock(mutex_);
    macroInfo_[macro] = std::move(text);
}

void FakeImageServer::setAlgorithmStatuses(std::vector<FakeAlgorithmStatus> statuses, int firstJob) {
    std::lock_guard lock(mutex_);
    statuses_ = std::move(statuses);
    // Starts the new sequence from its first entry. The position is shared by all jobs rather than
    // kept per job, so polling two jobs uses up the sequence twice as fast.
    statusIndex_ = 0;
    nextJob_ = firstJob;
}

void FakeImageServer::addMacro(FakeMacro macro) {
    std::lock_guard lock(mutex_);
    storedMacros_.push_back(std::move(macro));
}

std::vector<FakeMacro> FakeImageServer::macros() const {
    std::lock_guard lock(mutex_);
    return storedMacros_;
}

void FakeImageServer::setPutMacroError(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    putMacroError_ = std::move(message);
}

std::vector<FakeJob> FakeImageServer::jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

std::vector<std::pair<std::string, std::string>> FakeImageServer::dbCalls() const {
    std::lock_guard lock(mutex_);
    return dbCalls_;
}

namespace {

// The text of the first <tag>...</tag> of a small request document, or nothing.
std::optional<std::string> elementText(const std::string& xml, const std::string& tag) {
    // A plain text search, enough for small requests: the opening tag must be written without
    // attributes, and the first match wins. Both tags must be present, otherwise nothing is
    // returned.
    const size_t open = xml.find("<" + tag + ">");
    if (open == std::string::npos)
        return std::nullopt;
    // The 2 covers the angle brackets around the name: for a tag of 7 letters found at position
    // 10, the content starts at 10 + 7 + 2 = 19.
    const size_t start = open + tag.size() + 2;
    const size_t close = xml.find("</" + tag + ">", start);
    if (close == std::string::npos)
        return std::nullopt;
    return xml.substr(start, close - start);
}

std::string xmlUnescape(std::string text) {
    // The ampersand entity comes last. Replaced first, it would turn an escaped "&amp;lt;" into
    // "&lt;" and then into a bracket, undoing two levels of escaping instead of one.
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        // The search resumes one character after the replacement, so an ampersand just written is
        // not read again as the start of another entity.
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    }
    return text;
}

std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// Imitates the database service on `storedMacros_` and `jobs_`. It runs from `answerSlide` while
// `handle` holds the mutex, so it must not lock. It is used when no handler was given to
// `setDbCallHandler`.
std::string FakeImageServer::builtInDbCall(const std::string& method, const std::string& input) {
    if (method == "ListMacroNames") {
        const std::optional<std::string> wanted = elementText(input, "MacroName");
        std::string reply = "<ListMacroNamesResponse><MacroArray>";
        for (const FakeMacro& macro : storedMacros_) {
            // Without a name in the request every stored macro is listed; with one, just those
            // whose name is exactly equal after unescaping.
            if (wanted && xmlUnescape(*wanted) != macro.name)
                continue;
            reply += "<Macro Id=\"" + std::to_string(macro.id) + "\" Name=\"" + xmlEscape(macro.name) +
                     "\" Incremental=\"" + (macro.incremental ? "1" : "0") + "\"" +
                     (macro.isDefault ? " IsDefault=\"1\"" : "") + "/>";
        }
        return reply + "</MacroArray><ASResult>0</ASResult></ListMacroNamesResponse>";
    }
    if (method == "GetMacroInfo2") {
        // A missing id reads as 0. When no stored macro has the id, the reply body is empty rather
        // than an error document.
        const int id = std::atoi(elementText(input, "MacroId").value_or("0").c_str());
        for (const FakeMacro& macro : storedMacros_) {
            if (macro.id == id)
                return macro.document;
        }
        return {};
    }
    if (method == "PutMacro") {
        if (putMacroError_) {
            return "<PutMacroResponse><ASResult>1</ASResult><ASMessage>" + *putMacroError_ +
                   "</ASMessage></PutMacroResponse>";
        }
        // The document is cut out by position rather than parsed: the name runs to the first quote
        // followed by a bracket, and the body from there to the last closing tag. Searching for
        // the closing tag from the end lets the body contain anything in between.
        const std::string open = "<MacroInfo Name=\"";
        const size_t nameAt = input.find(open);
        const size_t nameEnd = nameAt == std::string::npos ? nameAt : input.find("\">", nameAt + open.size());
        const size_t close = input.rfind("</MacroInfo>");
        // When the opening part is not found, `nameEnd` is the not-found value too, so this one
        // test covers a missing name as well as a missing or misplaced end, before any substring
        // is taken.
        if (nameEnd == std::string::npos || close == std::string::npos || close < nameEnd)
            return "<PutMacroResponse><ASResult>1</ASResult><ASMessage>Malformed request</ASMessage></PutMacroResponse>";
        const std::string name = xmlUnescape(input.substr(nameAt + open.size(), nameEnd - nameAt - open.size()));
        std::string document = input.substr(nameEnd + 2, close - nameEnd - 2);
        auto found = std::find_if(storedMacros_.begin(), storedMacros_.end(),
                                  [&](const FakeMacro& macro) { return macro.name == name; });
        // A known name keeps its id and flags and gets a new document; its place in the list does
        // not change either.
        if (found != storedMacros_.end()) {
            found->document = std::move(document);
        } else {
            // New ids are one above the highest in use, starting at 1: with ids 3 and 5 stored,
            // the new macro gets 6.
            int id = 1;
            for (const FakeMacro& macro : storedMacros_)
                id = std::max(id, macro.id + 1);
            storedMacros_.push_back(FakeMacro{id, name, std::move(document)});
        }
        return "<PutMacroResponse><ASResult>0</ASResult></PutMacroResponse>";
    }
    if (method == "CancelJob") {
        // The job is marked rather than removed, so it stays visible in `jobs` and
        // `ALGORITHMSTATUS` can report it as cancelled. An unknown id is also answered with
        // success.
        const int id = std::atoi(elementText(input, "JobId").value_or("0").c_str());
        for (FakeJob& job : jobs_) {
            if (job.id == id)
                job.cancelled = true;
        }
        return "<CancelJobResponse><ASResult>0</ASResult></CancelJobResponse>";
    }
    return "<Result/>";
}

void FakeImageServer::setDbCallHandler(std::function<std::string(const std::string&, const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    // The handler replaces the built-in calls completely; it is not asked first with a fallback.
    // It runs with `mutex_` held, so calling a locking method of this object from it would
    // deadlock.
    dbCall_ = std::move(handler);
}

void FakeImageServer::setAccessLevel(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    accessLevel_ = std::move(text);
}

void FakeImageServer::setUserRights(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    userRights_ = std::move(text);
}

void FakeImageServer::setCommandHandler(std::function<std::optional<HttpReply>(const FakeRequest&)> handler) {
    std::lock_guard lock(mutex_);
    // The handler sees a request after authorization and before the built-in answers. Returning
    // nothing passes the request on. It runs with `mutex_` held and must not call back into this
    // object's locking methods.
    commandHandler_ = std::move(handler);
}

void FakeImageServer::setRequestObserver(std::function<void(const FakeRequest&)> observer) {
    std::lock_guard lock(mutex_);
    requestObserver_ = std::move(observer);
}

void FakeImageServer::requireCredentials(std::string userid, std::string password) {
    std::lock_guard lock(mutex_);
    credentials_ = std::make_pair(std::move(userid), std::move(password));
}

void FakeImageServer::acceptToken(std::string token) {
    std::lock_guard lock(mutex_);
    // Tokens add up with each call. The first one also switches authorization on, even when no
    // credentials are required, because `authorized` lets everyone in only while both are unset.
    tokens_.push_back(std::move(token));
}

void FakeImageServer::clearFaults() {
    std::lock_guard<std::mutex> guard(mutex_);
    faults_.clear();
}

void FakeImageServer::addFault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

std::vector<FakeRequest> FakeImageServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeImageServer::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& request : requests_)
        out.push_back(request.command);
    return out;
}

size_t FakeImageServer::commandCount(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    // Counts commands that begin with the prefix, so "BLOCK" counts every tile request and an
    // empty prefix counts every request. Requests that met a fault are included, since they are
    // recorded first.
    return size_t(std::count_if(requests_.begin(), requests_.end(),
                                [&](const FakeRequest& request) { return request.command.rfind(prefix, 0) == 0; }));
}

void FakeImageServer::clearRequests() {
    std::lock_guard lock(mutex_);
    // Forgets requests and database calls; started jobs and the position in the status sequence
    // remain.
    requests_.clear();
    dbCalls_.clear();
}

bool FakeImageServer::asksForTileOfLevel(const FakeRequest& request, int level) {
    const std::vector<std::string> fields = split(request.command, '+');
    // A tile command is BLOCK, column, row, level and a last field: "BLOCK+3+4+1+0" asks for a
    // tile of level 1. The level is compared as text, so "01" would not match.
    return fields.size() == 5 && fields[0] == "BLOCK" && fields[3] == std::to_string(level);
}

FakeImageServer::Fault FakeImageServer::holdingTilesOf(int level, int delayMs) {
    Fault hold;
    // A hold is not used up by matching, so it applies to every such tile until `clearFaults`. A
    // positive delay makes the replies late; zero or less leaves them unanswered.
    hold.kind = Fault::Hold;
    hold.command = "BLOCK";
    hold.delayMs = delayMs;
    hold.only = [level](const FakeRequest& request) { return asksForTileOfLevel(request, level); };
    return hold;
}

SlidePlan FakeImageServer::servedPyramid(int width, int height, int levels) {
    SlidePlan plan;
    plan.width = width;
    plan.height = height;
    plan.levels = levels;
    plan.jpegYCbCr = false;
    plan.thumbnail = PicturePlan{256, 256};
    return plan;
}

Image FakeImageServer::resize(const Image& image, int width, int height) {
    // An empty image or a width that is not positive gives an empty image, which also keeps the
    // division by the image's width below from being by zero.
    if (image.empty() || width <= 0)
        return {};
    // A missing height follows the picture's proportions: 1000 x 500 at width 200 gives 500 * 200
    // / 1000 = 100. Very flat pictures would round to 0, so 1 is the least. The wide type keeps
    // the product from overflowing.
    if (height <= 0)
        height = std::max(1, static_cast<int>(static_cast<long long>(image.height) * width / image.width));
    Image out;
    out.width = width;
    out.height = height;
    out.channels = image.channels;
    out.pixels.resize(static_cast<size_t>(width) * height * image.channels);
    for (int y = 0; y < height; ++y) {
        // Takes the nearest source pixel at or before the scaled position, without blending: going
        // from 4 pixels to 2 uses columns 0 and 2. Since y is below the height, the result stays
        // inside the source.
        const int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
            std::memcpy(&out.pixels[(static_cast<size_t>(y) * width + x) * image.channels],
                        &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * image.channels],
                        static_cast<size_t>(image.channels));
        }
    }
    return out;
}

// ---- Answering ----

bool FakeImageServer::authorized(const std::string& authorization, const std::string& path) const {
    // With neither credentials nor tokens set, every request is let in. As soon as one of them is
    // set, a request must match a token or the credentials.
    if (!credentials_ && tokens_.empty())
        return true;
    // Here the whole header value must equal a token, with no scheme removed first.
    if (std::find(tokens_.begin(), tokens_.end(), authorization) != tokens_.end())
        return true;
    // A path through an access token ("/@@<token>/...") carries its own authorization.
    for (const auto& token : tokens_) {
        if (path.find("/@@" + token + "/") != std::string::npos)
            return true;
    }
    if (!credentials_)
        return false;
    const std::string expected = credentials_->first + ":" + credentials_->second;
    if (authorization.rfind("Basic ", 0) == 0)
        return base64Decode(authorization.substr(6)) == expected;
    // The second scheme carries the same "user:password" text, encrypted with IDEA under the
    // shared key and then written as base64. Both steps are undone and the plain text compared; a
    // decryption that reports anything but 0 is refused.
    if (authorization.rfind("Vkt ", 0) == 0) {
        const std::string frame = base64Decode(authorization.substr(4));
        cIDEA idea;
        idea.setKey(cipherKeyText().c_str());
        std::vector<uint8_t> plain;
        const int result = idea.decrypt(frame.data(), frame.size(), plain);
        idea.clearKey();
        return result == 0 && std::string(plain.begin(), plain.end()) == expected;
    }
    return false;
}

FakeImageServer::Slide* FakeImageServer::findSlide(const std::string& path) {
    auto found = slides_.find(path);
    if (found != slides_.end())
        return &found->second;
    // An image number stands for the slide it names.
    if (path.rfind("/@", 0) == 0 && path.size() > 2 && path[2] != '@') {
        const auto number = imageNumbers_.find(toInt(path.substr(2)));
        if (number != imageNumbers_.end()) {
            found = slides_.find(number->second);
            if (found != slides_.end())
                return &found->second;
        }
    }
    return nullptr;
}

bool FakeImageServer::isFolder(const std::string& path) const {
    const std::string folder = normalFolder(path);
    if (folders_.count(folder))
        return true;
    // The closing "/" makes the prefix match whole names: "/a/" matches "/a/b.tif" but not
    // "/ab/c.tif". A slide therefore makes each folder above it exist without `addFolder`.
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    for (const auto& [slidePath, slide] : slides_) {
        if (slidePath.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

std::optional<HttpReply> FakeImageServer::handle(const HttpRequest& http) {
    FakeRequest request;
    request.method = http.method;
    request.authorization = http.header("Authorization").value_or("");
    request.userAgent = http.header("User-Agent").value_or("");
    const std::string target = http.target;
    const size_t question = target.find('?');
    // The path is decoded here, but the command is left encoded until it has been split at "+".
    // That way an encoded plus inside an argument, "%2B", does not break it in two.
    std::string path = percentDecode(target.substr(0, question));
    std::string command = question == std::string::npos ? std::string() : target.substr(question + 1);
    // A posted command travels in the body and replaces whatever stood after the question mark.
    if (http.method == "POST")
        command = http.body;

    // Held until the reply is built, so requests are answered one at a time and see consistent
    // state. Observer, command handler, database handler and fault conditions all run under it;
    // the mutex is not recursive, so they must not call the public locking methods.
    std::lock_guard lock(mutex_);
    // A root command is the last component of the path; the rest is an access-token prefix.
    const std::string last = nameOf(path);
    if (!webBanner_ && isRootKeyword(last)) {
        request.root = true;
        // The query is joined back to the keyword, so a request for GETMACROINFO with the query
        // "m" is recorded and answered as the one command "GETMACROINFO?m".
        command = last + (question == std::string::npos ? std::string() : "?" + target.substr(question + 1));
        path = "/";
    }
    request.path = path;
    request.command = command;
    // A file is asked for by its path alone; a web server knows nothing else.
    if (question == std::string::npos && http.method == "GET" && (webBanner_ || files_.count(path))) {
        request.file = true;
        // The file name serves as the command, so recorded commands and fault prefixes can pick
        // out a file request as they do any other.
        request.command = nameOf(path);
    }
    request.arrived = std::chrono::steady_clock::now();
    // Recorded before faults and authorization, so tests also see requests that were refused,
    // delayed or cut. The observer, too, is told before any reply exists.
    requests_.push_back(request);
    if (requestObserver_)
        requestObserver_(request);

    // Faults come first.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // An empty command in a fault matches every request, otherwise the command must begin with
        // it. The first matching fault decides, so the order in which faults were added matters.
        if (!it->command.empty() && request.command.rfind(it->command, 0) != 0)
            continue;
        if (it->only && !it->only(request))
            continue;
        // Copied because the erase below destroys the stored fault and makes the iterator invalid.
        // Each case returns, so the loop does not go on with that iterator.
        Fault fault = *it;
        // Every kind but Hold is counted: a fault with times 2 drops to 1 on the first match and
        // is removed on the second, while still applying to that second request.
        if (fault.kind != Fault::Hold && --it->times <= 0)
            faults_.erase(it);
        switch (fault.kind) {
        case Fault::Close: {
            HttpReply reply = HttpReply::ok();
            reply.cutAfter = 0;
            return reply;
        }
        case Fault::Stall:
            return HttpReply::stalled();
        case Fault::Hold: {
            if (fault.delayMs <= 0)
                return HttpReply::stalled();
            HttpReply reply = answer(request);
            reply.delayMs = fault.delayMs;
            return reply;
        }
        case Fault::Status:
            return HttpReply::withStatus(fault.status, fault.body);
        case Fault::Cut: {
            // The command is carried out in full before its reply is cut. A cut `PUTANNOTATIONS`
            // has therefore stored its document although the client does not get the whole answer;
            // delayed and gated replies also take effect at once.
            HttpReply reply = answer(request);
            reply.cutAfter = fault.cutAfter;
            return reply;
        }
        case Fault::Delay: {
            HttpReply reply = answer(request);
            reply.delayMs = fault.delayMs;
            return reply;
        }
        case Fault::Gated: {
            HttpReply reply = answer(request);
            reply.gate = fault.gate;
            return reply;
        }
        }
    }
    return answer(request);
}

HttpReply FakeImageServer::answer(const FakeRequest& request) {
    // Comes before everything else in this method, so a command handler does not see unauthorized
    // requests. Faults are handled earlier and can answer without this check.
    if (!authorized(request.authorization, request.path))
        return HttpReply::withStatus(401, "Access denied: invalid credentials");
    if (commandHandler_) {
        if (auto reply = commandHandler_(request))
            return *reply;
    }
    // An image set is the reply to a bare path. With a command on the same path, the request goes
    // on to the slide or folder code.
    if (!webBanner_ && !request.root && request.command.empty()) {
        const auto set = imageSets_.find(request.path);
        if (set != imageSets_.end())
            return textReply(set->second);
    }
    // Files: everything a web server has, and plain files of an image server.
    if (webBanner_ || request.file) {
        const auto file = files_.find(request.path);
        if (!request.file || file == files_.end())
            return HttpReply::withStatus(404, "<html><body>Not Found</body></html>");
        return textReply(file->second);
    }

    const std::string& command = request.command;
    // The keyword is what stands before the first "+", and the rest is split at each further one.
    // "INFO" has no arguments, while "TITLE+" has one that is empty.
    const size_t plus = command.find('+');
    const std::string keyword = command.substr(0, plus);
    const std::vector<std::string> arguments =
        plus == std::string::npos ? std::vector<std::string>() : split(command.substr(plus + 1), '+');

    if (request.root) {
        if (keyword == "GETMACROLIST")
            return textReply(macroList_);
        if (keyword.rfind("GETMACROINFO?", 0) == 0) {
            // 13 is the length of "GETMACROINFO?", so what remains is the macro's name, which is
            // decoded before the lookup.
            const auto found = macroInfo_.find(percentDecode(keyword.substr(13)));
            return found == macroInfo_.end() ? unknown("macro") : textReply(found->second);
        }
        if (keyword == "RESET?MACROLIST")
            return textReply("Macro list reset");
        return unknown(keyword);
    }
    // Slides are tried before folders, so a path that is both is answered as a slide. The
    // reference leads into `slides_`, which lets commands such as `TITLE` change the stored slide.
    if (Slide* slide = findSlide(request.path))
        return answerSlide(request, *slide, keyword, arguments);
    if (isFolder(request.path))
        return answerFolder(request.path, keyword, arguments);
    return HttpReply::withStatus(404, "File not found: " + request.path);
}

HttpReply FakeImageServer::answerFolder(const std::string& path, const std::string& keyword,
                                        const std::vector<std::string>& arguments) {
    const std::string folder = normalFolder(path);
    if (keyword == "INFO") {
        const auto found = folders_.find(folder);
        const std::string title = found == folders_.end() ? std::string() : found->second.title;
        return textReply(nameOf(folder) + "|0|0|0|" + title + "\r\n");
    }
    if (keyword == "DIR3" || keyword.empty())
        return textReply(listing(folder));
    if (keyword == "TITLE") {
        // A folder that existed just because a slide lies below it gets its own entry here, which
        // keeps the title. A missing argument clears the title.
        folders_[folder].title = percentDecode(arguments.empty() ? std::string() : arguments[0]);
        return textReply("OK");
    }
    return unknown(keyword);
}

std::string FakeImageServer::listing(const std::string& folder) const {
    const auto line = [&](const std::string& name, const std::string& kind, double size, int width, int height,
                          int tileWidth, int tileHeight, const std::string& sides, int compression, int quality,
                          const std::string& title, const std::optional<std::string>& description) {
        // The number of columns depends on the major version. From 6 on a "1" follows the height,
        // from 7 on the three side flags follow the tile size, and from 9 on compression and
        // quality come after those. Readers must count columns by version to find the title.
        std::string text = name + "|" + kind + "|" + format("%.0f", size) + "|" + std::to_string(width) + "|" +
                           std::to_string(height) + "|";
        if (major_ >= 6)
            text += "1|";
        text += std::to_string(tileWidth) + "|" + std::to_string(tileHeight) + "|";
        if (major_ >= 7)
            text += sides + "|";
        if (major_ >= 9)
            text += std::to_string(compression) + "|" + std::to_string(quality) + "|";
        text += title;
        // A folder passes no description and so has one column fewer than a slide, while a slide
        // with an empty description still gets the separator.
        if (description)
            text += "|" + *description;
        return text + "\n";
    };

    std::string out;
    std::vector<std::string> subfolders;
    // A subfolder may be found through its own entry and again through every slide below it, so
    // names are collected without duplicates and written later.
    const auto addFolderName = [&](const std::string& sub) {
        if (std::find(subfolders.begin(), subfolders.end(), sub) == subfolders.end())
            subfolders.push_back(sub);
    };
    for (const auto& [path, entry] : folders_) {
        // The root is its own parent, so without the first test it would be listed inside itself.
        if (path != "/" && path != folder && parentOf(path) == folder)
            addFolderName(nameOf(path));
    }
    for (const auto& [path, slide] : slides_) {
        if (slide.levels.empty())
            continue;
        std::string parent = parentOf(path);
        if (parent == folder) {
            const Level& base = slide.levels.front();
            std::string sides;
            // Three flags in the order thumbnail, macro, label: "101" means a thumbnail and a
            // label but no macro.
            sides += slide.thumbnail ? '1' : '0';
            sides += slide.macro ? '1' : '0';
            sides += slide.label ? '1' : '0';
            std::string extension = nameOf(path);
            extension = extension.find('.') == std::string::npos ? "slide" : extension.substr(extension.rfind('.') + 1);
            std::string description = slide.description;
            // Each entry takes one line, so line breaks in a description would split it in two. A
            // carriage return with a line feed becomes two spaces.
            std::replace(description.begin(), description.end(), '\r', ' ');
            std::replace(description.begin(), description.end(), '\n', ' ');
            out += line(nameOf(path), extension, slide.fileSize, base.width, base.height, base.tileWidth,
                        base.tileHeight, sides, slide.jpeg ? 2 : 0, slide.jpeg ? 90 : 0, slide.title, description);
        } else {
            // A deeper slide makes its folders appear.
            std::string child = path;
            // Climbs until the parent is the listed folder or the root. Listing "/a" with a slide
            // at "/a/b/c/d.tif", the child goes to "/a/b/c" and then "/a/b", whose name "b" is
            // added. A slide at "/x/y.tif" stops at "/x" and adds nothing.
            while (parentOf(child) != folder && parentOf(child) != "/" && child != "/")
                child = parentOf(child);
            if (parentOf(child) == folder && child != path)
                addFolderName(nameOf(child));
        }
    }
    for (const auto& sub : subfolders) {
        const auto found = folders_.find(folder == "/" ? "/" + sub : folder + "/" + sub);
        out += line(sub, "dir", 0, 0, 0, 0, 0, "000", 0, 0, found == folders_.end() ? "" : found->second.title,
                    std::nullopt);
    }
    if (const auto found = folders_.find(folder); found != folders_.end()) {
        // Extra lines come last and exactly as given, after the slides and subfolders, so a test
        // can place entries there that the code above would not produce.
        for (const auto& extra : found->second.extraLines)
            out += extra + "\n";
    }
    return out;
}

// Builds the XINFO document. The slide must have at least one level; `answerSlide` checks that
// before calling. The base level supplies the overall size and the reference for every zoom.
std::string FakeImageServer::xinfo(const Slide& slide, const std::string& command) const {
    const Level& base = slide.levels.front();
    std::string x = "<xinfo>";
    const auto element = [&](const char* name, const std::string& value) {
        x += std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
    };
    element("width", std::to_string(base.width));
    element("height", std::to_string(base.height));
    element("depth", "1");
    element("bitsPerSampl", "8");
    element("acqBitsPerSampl", "8");
    element("samplPerPix", std::to_string(slide.samplesPerPixel));
    element("tilewidth", std::to_string(base.tileWidth));
    element("tileheight", std::to_string(base.tileHeight));
    element("comptype", slide.jpeg ? "2" : "0");
    element("compquality", slide.jpeg ? "90" : "0");
    element("compcodec", slide.jpeg ? "JPEG using libjpeg" : "None");
    element("filesize", format("%.0f", slide.fileSize));
    element("title", slide.title);
    element("description", slide.description);
    element("layers", "1");
    x += "<layer id=\"0\"><zoff>0</zoff><depth>1</depth><levels>" + std::to_string(slide.levels.size()) + "</levels>";
    for (size_t i = 0; i < slide.levels.size(); ++i) {
        const Level& level = slide.levels[i];
        x += "<level id=\"" + std::to_string(i) + "\">";
        element("width", std::to_string(level.width));
        element("height", std::to_string(level.height));
        // Zoom is how many base pixels one pixel of this level covers across: 4096 over 1024 gives
        // 4, and the base itself gives 1.
        element("zoom", format("%.10g", static_cast<double>(base.width) / level.width));
        element("tilewidth", std::to_string(level.tileWidth));
        element("tileheight", std::to_string(level.tileHeight));
        if (!level.tables.empty())
            element("cdata", base64(level.tables));
        x += "</level>";
    }
    x += "</layer>";

    // The size of an existing picture is described in any case, but its data is included just when
    // the command asks for it by tag. Only the thumbnail carries a zoom.
    const auto picture = [&](const char* name, const std::optional<Image>& image, const char* request, bool zoom) {
        if (!image)
            return;
        x += std::string("<") + name + ">";
        element("width", std::to_string(image->width));
        element("height", std::to_string(image->height));
        if (zoom)
            element("zoom", format("%.10g", static_cast<double>(base.width) / image->width));
        const size_t asked = command.find(request);
        if (asked != std::string::npos) {
            std::string jpeg = encodeJpeg(*image, 90);
            // The search for "crypt" is limited to this picture's own tag, so asking for an
            // encrypted label does not encrypt the thumbnail as well. Without a closing bracket it
            // runs to the end of the command.
            const size_t tagEnd = command.find('>', asked);
            const bool crypt = command.substr(asked, tagEnd - asked).find("crypt") != std::string::npos;
            if (crypt) {
                cIDEA idea;
                // The JPEG is encrypted first and then written as base64, and the attribute tells
                // the client to reverse both steps.
                idea.setKey(cipherKeyText().c_str());
                std::vector<uint8_t> frame;
                idea.encrypt(jpeg.data(), jpeg.size(), frame);
                idea.clearKey();
                jpeg.assign(frame.begin(), frame.end());
                x += "<image crypt=\"IDEA\">" + base64(jpeg) + "</image>";
            } else {
                x += "<image>" + base64(jpeg) + "</image>";
            }
        }
        x += std::string("</") + name + ">";
    };
    picture("thumb", slide.thumbnail, "<getthumb", true);
    picture("label", slide.label, "<getlabel", false);
    picture("macro", slide.macro, "<getmacro", false);
    if (!slide.iccProfile.empty() && command.find("<getprofile") != std::string::npos)
        x += "<profile><length>" + std::to_string(slide.iccProfile.size()) + "</length><data>" +
             base64(slide.iccProfile) + "</data></profile>";
    return x + "</xinfo>";
}

std::string FakeImageServer::levelInfo(const Slide& slide) const {
    // The pyramid, then (from the third entry on) the macro at zoom 1.01 and the label at 1.0,
    // then the thumbnail as the smallest level.
    const Level& base = slide.levels.front();
    std::vector<std::string> entries;
    for (const Level& level : slide.levels)
        entries.push_back(std::to_string(level.width) + "|" + std::to_string(level.height) + "|" +
                          format("%.10g", static_cast<double>(base.width) / level.width));
    // With a single level the macro and the label are left out, as they would otherwise take the
    // second place.
    if (entries.size() >= 2) {
        if (slide.macro)
            entries.push_back(std::to_string(slide.macro->width) + "|" + std::to_string(slide.macro->height) + "|1.01");
        if (slide.label)
            entries.push_back(std::to_string(slide.label->width) + "|" + std::to_string(slide.label->height) + "|1.0");
    }
    if (slide.thumbnail)
        entries.push_back(std::to_string(slide.thumbnail->width) + "|" + std::to_string(slide.thumbnail->height) + "|" +
                          format("%.10g", static_cast<double>(base.width) / slide.thumbnail->width));
    // The count leads, followed by three fields per entry. A base of 4000 x 3000 with one level of
    // 1000 x 750 and no pictures gives "2|4000|3000|1|1000|750|4".
    std::string out = std::to_string(entries.size());
    for (const auto& entry : entries)
        out += "|" + entry;
    return out;
}

HttpReply FakeImageServer::answerSlide(const FakeRequest& request, Slide& slide, const std::string& keyword,
                                       const std::vector<std::string>& arguments) {
    // A missing argument reads as empty text, so the branches below need not check the count;
    // where a number is expected it then goes through the integer conversion.
    const auto argument = [&](size_t i) { return i < arguments.size() ? arguments[i] : std::string(); };
    // False for a slide made by a setter alone. Commands down to the later test on this flag work
    // without levels, and `base` is null for them; after that test it can be used freely.
    const bool described = !slide.levels.empty();
    const Level* base = described ? &slide.levels.front() : nullptr;

    if (keyword == "XINFO") {
        // A reply set by a test goes first, even when XINFO is switched off or the slide has no
        // levels.
        if (slide.xinfo)
            return textReply(*slide.xinfo);
        if (!xinfo_ || !described)
            return unknown(keyword);
        return textReply(xinfo(slide, request.command));
    }
    if (keyword == "GETURI") {
        if (request.path.rfind("/@", 0) == 0) {
            const auto found = imageNumbers_.find(toInt(request.path.substr(2)));
            if (found != imageNumbers_.end())
                return textReply(found->second);
        }
        return unknown(keyword);
    }
    if (keyword == "GETANNOTATIONS" || keyword == "GETANNOTATIONS2")
        return textReply(slide.annotations.value_or("<Annotations/>"));
    if (keyword == "PUTANNOTATIONS") {
        // Stored decoded, so `annotations` and the next `GETANNOTATIONS` return the document as
        // the client meant it.
        slide.annotations = percentDecode(argument(0));
        return textReply("OK");
    }
    if (keyword == "GETVIEWSET")
        return textReply(slide.viewSettings.value_or("<ViewSettings/>"));
    if (keyword == "PUTVIEWSET") {
        slide.viewSettings = percentDecode(argument(0));
        return textReply("OK");
    }
    if (keyword == "TITLE") {
        slide.title = percentDecode(argument(0));
        return textReply("OK");
    }
    if (keyword == "RENAME" || keyword == "DELETE")
        return textReply("OK");
    if (keyword == "PRESCAN")
        return slide.prescan ? textReply(*slide.prescan) : unknown(keyword);
    if (keyword == "RUNALGORITHM") {
        FakeJob job;
        job.id = nextJob_++;
        job.macro = percentDecode(argument(0));
        const std::string input = argument(1);
        // The layer number follows the last "@" of the second argument: "x@2" gives 2. Without an
        // "@" the whole argument is read as the number.
        job.inputLayer = std::atoi(input.substr(input.rfind('@') == std::string::npos ? 0 : input.rfind('@') + 1).c_str());
        job.markup = argument(2) == "1";
        // Servers of version 9 and later are also sent the output layer and the pre-processing.
        if (arguments.size() >= 6) {
            // These two are counted from the end: with six arguments the output layer is the fifth
            // and the pre-processing flag the sixth.
            job.outputLayer = std::atoi(arguments[arguments.size() - 2].c_str());
            job.preprocess = arguments.back() == "1";
        }
        jobs_.push_back(job);
        return textReply("Job started (" + std::to_string(job.id) + ")");
    }
    if (keyword == "ALGORITHMSTATUS") {
        const int id = std::atoi(argument(0).c_str());
        for (const FakeJob& job : jobs_) {
            // Checked before the prepared statuses, so a cancelled job reports status 3 and does
            // not use up an entry of the sequence.
            if (job.id == id && job.cancelled)
                return textReply("3|0|0");
        }
        if (statuses_.empty())
            return unknown(keyword);
        // The last entry repeats once the sequence is used up: with two statuses, polls give the
        // first, the second, and then the second again.
        const FakeAlgorithmStatus status = statuses_[std::min(statusIndex_, statuses_.size() - 1)];
        ++statusIndex_;
        return textReply(std::to_string(status.status) + "|" + std::to_string(status.progress) + "|" +
                         std::to_string(status.outputLayer));
    }
    if (keyword == "DODBCALL") {
        const std::string method = argument(0);
        const std::string input = percentDecode(argument(1));
        // Recorded with the input decoded and before it is answered, so `dbCalls` shows calls
        // whatever handler replies to them.
        dbCalls_.emplace_back(method, input);
        return textReply(dbCall_ ? dbCall_(method, input) : builtInDbCall(method, input));
    }
    if (keyword == "GETACCESSLEVEL")
        return accessLevel_ ? textReply(*accessLevel_) : unknown(keyword);
    if (keyword == "GETUSERRIGHTS")
        return userRights_ ? textReply(*userRights_) : unknown(keyword);
    if (keyword == "GETID" || keyword == "GETNEXTANNOTATIONID")
        return textReply(std::to_string(nextId_++));
    if (keyword == "MAKEKZQ")
        return textReply("@" + std::to_string(nextImageNumber_++));

    // From here on the commands read the levels, so a slide without any is answered like an
    // unknown command.
    if (!described)
        return unknown(keyword);
    if (keyword == "FINFO")
        return textReply(format("%.0f", slide.fileSize) + (slide.jpeg ? "|2|90|JPEG using libjpeg" : "|0|0|None"));
    if (keyword == "INFO" || keyword == "INFO3") {
        std::string reply = std::to_string(base->width) + "|" + std::to_string(base->height) + "|";
        if (keyword == "INFO3")
            reply += "1|";
        return textReply(reply + std::to_string(base->tileWidth) + "|" + std::to_string(base->tileHeight) + "|" +
                         slide.title + "|" + slide.description);
    }
    if (keyword == "LINFO")
        return textReply("1|0|1");
    if (keyword == "PINFO")
        return textReply(levelInfo(slide));
    if (keyword == "CINFO") {
        const int level = toInt(argument(0));
        // A level without JPEG tables is answered like an unknown command instead of with an empty
        // body, so the client can tell that there are none.
        if (level < 0 || level >= static_cast<int>(slide.levels.size()) || slide.levels[level].tables.empty())
            return unknown(keyword);
        return textReply(slide.levels[level].tables);
    }
    if (keyword == "BLOCK") {
        const int column = toInt(argument(0));
        const int row = toInt(argument(1));
        const int level = toInt(argument(2));
        // The last argument must be 0, in keeping with the single layer that the slide
        // descriptions report.
        if (level < 0 || level >= static_cast<int>(slide.levels.size()) || toInt(argument(3)) != 0)
            return HttpReply::withStatus(404, "No such level");
        const Level& l = slide.levels[level];
        if (column < 0 || row < 0 || column >= l.across || row >= l.down)
            return HttpReply::withStatus(404, "No such tile");
        // Tiles lie row by row: with 4 tiles across, row 2 and column 3 is tile 2 * 4 + 3 = 11.
        // The bounds were checked above. A JPEG tile goes out as stored in the file, with its
        // shared tables available through `CINFO`.
        return textReply(l.tiles[static_cast<size_t>(row) * l.across + column]);
    }
    if (keyword == "PROFILE")
        return slide.iccProfile.empty() ? unknown(keyword) : textReply(base64(slide.iccProfile));
    // The arguments from the second on are width, height, picture code and JPEG quality:
    // "0+0+200+0+-1+80" asks for the thumbnail, 200 wide, at quality 80. Code -1 is the thumbnail,
    // -2 the label and any other the macro. A height of 0 lets `resize` keep the proportions.
    if (keyword == "0" && arguments.size() >= 5) {
        const int width = toInt(argument(1));
        const int height = toInt(argument(2));
        const int code = toInt(argument(3));
        const std::optional<Image>& image = code == -1 ? slide.thumbnail : code == -2 ? slide.label : slide.macro;
        if (!image || width <= 0)
            return HttpReply::withStatus(404, "No such image");
        return textReply(encodeJpeg(resize(*image, width, height), toInt(argument(4))));
    }
    return unknown(keyword);
}

} // namespace fixture
