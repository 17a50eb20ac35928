/*
 * Builds, takes apart and compares JP2 files in memory and on disk. The box builders nest: content
 * goes in, a framed box comes out, and the results are appended in file order to form a crafted
 * file. In the other direction, the box walk finds a code stream inside a file, and the
 * code-stream parser splits it so that header segments can be dropped or changed and the stream
 * put together again. writeImages() makes whole files through the layer from image plans. The test
 * fixture routes the layer's messages and errors into one shared report object for the length of a
 * test.
 */
#pragma once
// Helpers of the JPEG 2000 file tests: capture of the file layer's reports, JP2 files written
// through the layer, box and code-stream builders for crafted files, and the OpenJPEG tools.
#include "jp2/JP2.h"
#include "jp2/cJP2codecKDU.h"

#include "Jp2TestSupport.h"
#include "base/cMessenger.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace jp2file {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// ---- Reports ----

struct Reports {
    // Held by the two hooks while they append. The lookups, allErrors() and clear() take no lock,
    // so call them when nothing is reporting.
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::string> errors;

    // Static because the hook is a plain function with a context pointer; self must be the Reports
    // registered with it. The text is copied, so it need only live for the call.
    static void onMessage(void* self, const char* text)
    {
        auto* r = static_cast<Reports*>(self);
        std::lock_guard<std::mutex> hold(r->mutex);
        r->messages.emplace_back(text);
    }
    static void onError(void* self, const char* text)
    {
        auto* r = static_cast<Reports*>(self);
        std::lock_guard<std::mutex> hold(r->mutex);
        r->errors.emplace_back(text);
    }
    // Plain, case-sensitive substring search. An empty needle matches as soon as there is one
    // line, but an empty list still gives false.
    static bool contains(const std::vector<std::string>& lines, const std::string& needle)
    {
        for (const std::string& line : lines)
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }
    bool error(const std::string& needle) { return contains(errors, needle); }
    bool message(const std::string& needle) { return contains(messages, needle); }
    std::string allErrors() const
    {
        std::string out;
        for (const std::string& line : errors)
            out += line + "\n";
        return out;
    }
    void clear()
    {
        messages.clear();
        errors.clear();
    }
};

// A test with its own folder and the layer's hooks pointed at `reports`.
class JP2FileTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first; after that the layer holds the address of `reports`, which
        // therefore has to stay in place until TearDown().
        fixture::TempEnvTest::SetUp();
        JP2::setMessageHook(&reports, &Reports::onMessage);
        JP2::setErrorHook(&reports, &Reports::onError);
    }
    void TearDown() override
    {
        // Point the hooks away from `reports` before the fixture is destroyed; a later report
        // would otherwise write into a dead object.
        JP2::setMessageHook(nullptr, &cMessenger::jp2Log);
        JP2::setErrorHook(nullptr, &cMessenger::jp2Error);
    }
    std::string file(const char* name) const { return env.path(name).string(); }

    Reports reports;
};

// ---- Bytes ----

inline void be16(Bytes& b, uint32_t v)
{
    // High byte first, as JP2 stores its numbers. Bits above 16 are dropped: 0x12345 is written as
    // 23 45.
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void be32(Bytes& b, uint32_t v)
{
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
inline void be64(Bytes& b, uint64_t v)
{
    be32(b, uint32_t(v >> 32));
    be32(b, uint32_t(v));
}
// No bounds are known here: the caller makes sure that two bytes are readable, or four for
// get32().
inline uint32_t get16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t get32(const uint8_t* p)
{
    return (get16(p) << 16) | get16(p + 2);
}
// Overwrites in place, so a length or marker in a finished buffer can be altered without moving
// the bytes behind it.
inline void set16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void set32(uint8_t* p, uint32_t v)
{
    set16(p, v >> 16);
    set16(p + 2, v & 0xFFFF);
}
inline void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}
inline void append(Bytes& b, const std::string& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

inline Bytes readAll(const std::string& path)
{
    // A file that can't be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline bool writeAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// ---- Boxes ----

inline Bytes box(const char* type, const Bytes& content)
{
    Bytes b;
    // The length counts its own four bytes and the type: 4 bytes of content give 12.
    be32(b, uint32_t(content.size() + 8));
    // Exactly four characters are taken, so short types need their trailing spaces, as in "xml ".
    append(b, std::string(type, 4));
    append(b, content);
    return b;
}
inline Bytes longBox(const char* type, const Bytes& content)
{
    Bytes b;
    // Length 1 tells a reader that the real length follows the type as 64 bits. The header is then
    // 16 bytes, so 4 bytes of content give 20.
    be32(b, 1);
    append(b, std::string(type, 4));
    be64(b, content.size() + 16);
    append(b, content);
    return b;
}
// A box whose LBox 0 runs to the end of the file.
inline Bytes openBox(const char* type, const Bytes& content)
{
    Bytes b;
    // Must be the last box of a file, since anything appended behind it reads as its content.
    be32(b, 0);
    append(b, std::string(type, 4));
    append(b, content);
    return b;
}
inline Bytes fileStart()
{
    // The signature box takes 12 bytes and the file type box 20 (brand, version 0, one compatible
    // brand), so the next box starts at offset 32.
    Bytes b = box("jP  ", Bytes{0x0D, 0x0A, 0x87, 0x0A});
    Bytes ftyp;
    append(ftyp, std::string("jp2 "));
    be32(ftyp, 0);
    append(ftyp, std::string("jp2 "));
    append(b, box("ftyp", ftyp));
    return b;
}
inline Bytes ihdr(uint32_t width, uint32_t height, uint16_t components = 3, uint8_t bits = 8)
{
    Bytes c;
    // The format puts height before width, the reverse of the parameter order.
    be32(c, height);
    be32(c, width);
    be16(c, components);
    // The depth is stored less one: 8 bits become 7. Passing 0 wraps to 255, which the format uses
    // for depths that vary by component.
    c.push_back(uint8_t(bits - 1));
    c.push_back(7);
    c.push_back(0);
    c.push_back(0);
    return box("ihdr", c);
}
inline Bytes colrEnum(uint32_t colourSpace = 16)
{
    // Method 1 means an enumerated colour space: 16 is sRGB, 17 greyscale.
    Bytes c{1, 0, 0};
    be32(c, colourSpace);
    return box("colr", c);
}
inline Bytes colrIcc(size_t profileSize)
{
    // Method 2 means an ICC profile. The bytes behind are a repeating filler of the requested
    // size, not a usable profile.
    Bytes c{2, 0, 0};
    for (size_t i = 0; i < profileSize; ++i)
        c.push_back(uint8_t(i * 7));
    return box("colr", c);
}
inline Bytes xmlBox(const std::string& text)
{
    Bytes c(text.begin(), text.end());
    // The terminating zero is part of the box: a 4-character text gives 8 + 4 + 1 = 13 bytes.
    c.push_back(0);
    return box("xml ", c);
}
inline Bytes headerBox(uint32_t width, uint32_t height, const Bytes& extra = colrEnum(), uint16_t components = 3)
{
    // The image header has to be the first box inside jp2h. `extra` holds finished boxes; pass an
    // empty one to leave the colour box out.
    Bytes c = ihdr(width, height, components);
    append(c, extra);
    return box("jp2h", c);
}

// ---- Code streams ----

struct Segment {
    uint32_t marker = 0;
    size_t at = 0;     // position of the marker in the stream
    size_t length = 0; // whole segment, marker included
};

// The main-header segments (SOC excluded) up to the first SOT, and the tile-parts behind.
struct CodeStream {
    Bytes bytes;
    std::vector<Segment> header;
    std::vector<Segment> tileParts; // SOT to the next SOT or EOC
    // Offset at which the main header ended; rebuilt() copies from here to the end.
    size_t firstTilePart = 0;

    explicit CodeStream(Bytes stream) : bytes(std::move(stream))
    {
        // Skip the two-byte SOC, which has no length field.
        size_t at = 2;
        while (at + 4 <= bytes.size() && get16(&bytes[at]) != 0xFF90) {
            // A segment's length field counts itself but not the marker, hence the 2: a field of
            // 12 means 14 bytes in the stream.
            const size_t length = 2 + get16(&bytes[at + 2]);
            header.push_back({get16(&bytes[at]), at, length});
            at += length;
        }
        firstTilePart = at;
        while (at + 12 <= bytes.size() && get16(&bytes[at]) == 0xFF90) {
            // The tile-part length sits behind the marker, segment length and tile index (2 bytes
            // each). It counts from the SOT marker to the end of the tile's data, so adding it
            // lands on the next SOT or on EOC.
            const size_t length = get32(&bytes[at + 6]);
            tileParts.push_back({0xFF90, at, length});
            at += length;
        }
    }
    // Gives the first match, or null when there is none. The pointer goes into `header`, so it
    // lasts no longer than this object.
    const Segment* find(uint32_t marker) const
    {
        for (const Segment& s : header)
            if (s.marker == marker)
                return &s;
        return nullptr;
    }
    Bytes segment(const Segment& s) const
    {
        return Bytes(bytes.begin() + std::ptrdiff_t(s.at), bytes.begin() + std::ptrdiff_t(s.at + s.length));
    }
    // SOC, the given main-header segments, then the tile-parts and EOC as they are.
    Bytes rebuilt(const std::vector<Bytes>& segments) const
    {
        Bytes out{0xFF, 0x4F};
        for (const Bytes& s : segments)
            append(out, s);
        // The tile-parts need no patching when the main header changes size, because they store
        // lengths and not positions.
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(firstTilePart), bytes.end());
        return out;
    }
    // The main-header segments with those of one marker left out.
    std::vector<Bytes> segmentsWithout(uint32_t marker) const
    {
        // Order is kept, so the result can be edited and handed straight to rebuilt().
        std::vector<Bytes> out;
        for (const Segment& s : header)
            if (s.marker != marker)
                out.push_back(segment(s));
        return out;
    }
};

// The boxes of a JP2 file (top level).
struct FileBox {
    std::string type;
    size_t start = 0;
    // Becomes 16 when the box uses the 64-bit length; the content starts at start + header.
    size_t header = 8;
    size_t length = 0;
};
inline std::vector<FileBox> fileBoxes(const Bytes& file)
{
    std::vector<FileBox> out;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        FileBox b;
        b.start = at;
        b.type = std::string(reinterpret_cast<const char*>(&file[at + 4]), 4);
        uint64_t length = get32(&file[at]);
        if (length == 1) {
            length = (uint64_t(get32(&file[at + 8])) << 32) | get32(&file[at + 12]);
            b.header = 16;
        } else if (length == 0) {
            // Length 0 reaches to the end of the file, which also ends the walk.
            length = file.size() - at;
        }
        // The length is recorded as the box claims it, without clipping to the file.
        b.length = size_t(length);
        out.push_back(b);
        // A length shorter than the box's own header, such as 5, can't lead to a next box. The box
        // is still listed, and the walk stops.
        if (length < b.header)
            break;
        at += size_t(length);
    }
    return out;
}
// The content of the n-th code-stream box of a file.
inline Bytes codeStreamOf(const Bytes& file, int n = 0)
{
    // n counts down on code-stream boxes only, as the type is tested first. With n = 1 the first
    // one is passed over and the second returned; too few give an empty result.
    for (const FileBox& b : fileBoxes(file))
        if (b.type == "jp2c" && n-- == 0)
            return Bytes(file.begin() + std::ptrdiff_t(b.start + b.header), file.begin() + std::ptrdiff_t(b.start + b.length));
    return {};
}

// ---- Files written through the layer ----

struct ImagePlan {
    int width = 0;
    int height = 0;
    int tile = 512;
    std::string xml;        // no XML box when empty
    int components = 3;
    int quality = 70;
    int patternLevel = 0;   // the picture: the slide pattern at this level
};

inline Bytes imagePixels(const ImagePlan& plan)
{
    return fixture::Image::generate(plan.width, plan.height,
                                    [&](int x, int y) { return fixture::patternPixel(plan.patternLevel, x, y); },
                                    plan.components)
        .pixels;
}

// The packed pixels of one tile of an image (clipped at the edges).
inline Bytes tilePixels(const Bytes& image, int width, int height, int components, int tileWidth, int tileHeight,
                        int col, int row)
{
    // Edge tiles keep their real size: at width 1000 and tile width 512, column 1 is 1000 - 512 =
    // 488 pixels wide. The column and row must lie inside the image.
    const int w = std::min(tileWidth, width - col * tileWidth);
    const int h = std::min(tileHeight, height - row * tileHeight);
    Bytes out(size_t(w) * h * components);
    // Copied row by row because the strides differ: the tile is packed to its own width w, the
    // image to its full width.
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w * components],
                    &image[(size_t(row * tileHeight + y) * width + size_t(col) * tileWidth) * components],
                    size_t(w) * components);
    return out;
}

// Writes the images one after another; false with the layer's last error when a step fails.
inline bool writeImages(const std::string& path, const std::vector<ImagePlan>& images, std::string* why = nullptr)
{
    JP2Ptr jp2(JP2::create(path.c_str()));
    if (!jp2) {
        if (why)
            *why = "create failed";
        return false;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const ImagePlan& plan = images[i];
        // The first image goes into the newly created file as it is; each later one needs
        // nextImage() before its settings.
        if (i > 0 && !jp2->nextImage()) {
            if (why)
                *why = jp2->lastError();
            return false;
        }
        jp2->setWidth(plan.width);
        jp2->setHeight(plan.height);
        // The plan's tile size is the starting value. Everything below uses tw and th after
        // chooseTileSize(), so the settings and the tile grid agree.
        int tw = plan.tile, th = plan.tile;
        JP2::chooseTileSize(plan.width, plan.height, tw, th);
        jp2->setTileWidth(tw);
        jp2->setTileHeight(th);
        jp2->setComponents(plan.components);
        jp2->setQuality(plan.quality);
        jp2->setColourSpace(plan.components == 1 ? 17 : 16);
        if (!plan.xml.empty())
            jp2->setXmlBox(plan.xml.c_str());
        const Bytes pixels = imagePixels(plan);
        // Rounded up so that a partial tile counts: (1000 + 511) / 512 = 2.
        const int across = (plan.width + tw - 1) / tw;
        const int down = (plan.height + th - 1) / th;
        for (int row = 0; row < down; ++row)
            for (int col = 0; col < across; ++col) {
                const Bytes tile = tilePixels(pixels, plan.width, plan.height, plan.components, tw, th, col, row);
                // Zero counts as failure too, and the first failing tile ends the whole write.
                if (jp2->compressTile(col, row, tile.data(), int(tile.size())) <= 0) {
                    if (why)
                        *why = jp2->lastError();
                    return false;
                }
            }
    }
    return true;
}

// The tile compressed on its own and decoded straight back by a built-in engine configured
// as the file layer configures its own.
inline Bytes directDecode(const Bytes& tile, int w, int h, int tileWidth, int tileHeight, int components,
                          int quality)
{
    cJP2codecKDU engine;
    // The engine is set to the full tile size, while compress() and decompress() get the real w
    // and h, which are smaller for an edge tile.
    engine.setTileSize(tileWidth, tileHeight);
    engine.setComponents(components);
    engine.setBitsPerComponent(8);
    engine.setQuality(quality);
    Bytes stream(size_t(tileWidth) * tileHeight * components);
    const int n = engine.compress(stream.data(), tile.data(), w, h);
    if (n <= 0)
        return {};
    Bytes out(size_t(w) * h * components);
    const int r = engine.decompress(out.data(), stream.data(), w, h, n);
    if (r <= 0)
        return {};
    // The result has the size the decoder returned, so a test can check the size as well as the
    // pixels. Empty means that either step failed.
    out.resize(size_t(r));
    return out;
}

// ---- The OpenJPEG tools ----

inline bool haveTool(const char* name)
{
    // The shell does the lookup, and its exit status is the answer; the output is thrown away.
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
inline bool haveOpenJpegTools()
{
    return haveTool("opj_compress") && haveTool("opj_decompress");
}
inline bool run(const std::string& command)
{
    // True only for exit status 0. The redirection binds to the last command, so in "a && b" the
    // output of a still shows.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool writePpm(const std::string& path, const Bytes& rgb, int width, int height)
{
    Bytes out;
    // The text header ends with a single newline and the pixels follow at once: for 640 by 480 it
    // is 15 bytes long.
    append(out, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    append(out, rgb);
    return writeAll(path, out);
}
// A binary PPM (P6, maxval 255); empty on anything else.
inline Bytes readPpm(const std::string& path, int& width, int& height)
{
    const Bytes in = readAll(path);
    size_t at = 0;
    auto token = [&]() {
        // Skips white space and # comments before a token. Reading then stops on the white space
        // behind the token without consuming it.
        while (at < in.size() && (isspace(in[at]) || in[at] == '#')) {
            if (in[at] == '#')
                while (at < in.size() && in[at] != '\n')
                    ++at;
            else
                ++at;
        }
        std::string t;
        while (at < in.size() && !isspace(in[at]))
            t.push_back(char(in[at++]));
        return t;
    };
    if (token() != "P6")
        return {};
    // Text that isn't a number, or a missing token, becomes 0 and is refused below. The caller's
    // width and height may have been changed even when the result is empty.
    width = std::atoi(token().c_str());
    height = std::atoi(token().c_str());
    if (token() != "255" || width <= 0 || height <= 0)
        return {};
    // Exactly one white-space byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes such as 10 or 32.
    ++at;
    // A short file is refused, while extra bytes behind the pixels are ignored: 2 by 2 needs 12
    // bytes.
    if (in.size() < at + size_t(width) * height * 3)
        return {};
    return Bytes(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + size_t(width) * height * 3));
}

} // namespace jp2file
