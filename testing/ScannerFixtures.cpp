/*
 * Builds the pictures and XML fragments from which tests compose replies of the fake scanner
 * service. Replies grow from the inside out: element() wraps a text in a tag, and its result
 * serves as the text of the enclosing element. Pictures travel as encoded bytes through base64()
 * and imageFields() into slideImageFields(). The field functions return sibling elements without a
 * common root, so the caller has to supply the enclosing message. Nothing is shared between calls.
 */
#include "testing/ScannerFixtures.h"

#include <algorithm>

#include "platform/Numbers.h"
#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

namespace fixture {

namespace {

// The text goes in unescaped, which is what lets elements nest; a literal text holding < or & must
// be escaped by the caller.
std::string element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

std::string number(double value)
{
    return platform::cFormat("%f", value);
}

std::string flag(bool value)
{
    return value ? "True" : "False";
}

} // namespace

std::string scannerJpeg(const Image& image, JpegHeader header, int quality)
{
    std::string jpeg = encodeJpeg(image, quality);
    // A failed encoding gives an empty string, which is returned as it is; the size test also
    // covers the header bytes read below.
    if (header == JpegHeader::Jfif || jpeg.size() < 6)
        return jpeg;
    // Replace the APP0 (JFIF) segment behind the start marker by an APP1 "Exif" segment.
    if (uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0) {
        // The segment length is big-endian and counts its own two bytes but not the marker, so
        // marker and segment take 2 + length bytes. A length of 00 10 (16) removes 18 bytes.
        const size_t length = (size_t(uint8_t(jpeg[4])) << 8) | uint8_t(jpeg[5]);
        jpeg.erase(2, 2 + length);
    }
    // Length 8 covers its own two bytes and the six of "Exif" with two zeros. The explicit count
    // of 10 keeps those zeros, and the literal is split because E is a hex digit that \x08 would
    // otherwise absorb.
    const std::string app1 = std::string("\xFF\xE1\x00\x08" "Exif\x00\x00", 10);
    jpeg.insert(2, app1);
    return jpeg;
}

std::string scannerTiff(const Image& image)
{
    return encodeTiff(image);
}

// Any channel count other than 1 takes the branch that writes three samples per pixel, so pass 1
// or 3.
Image scannerPicture(int width, int height, int channels)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = macroPixel(x, y);
            uint8_t* p = image.pixels.data() + (size_t(y) * width + x) * channels;
            if (channels == 1) {
                p[0] = greyOf(c);
            } else {
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        }
    return image;
}

std::string base64(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes, so 4 bytes need 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t stop bytes above 127 from being sign-extended into the other bits.
        // "Man" gives 0x4D616E, whose 6-bit groups 19, 22, 5 and 46 become "TWFu".
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                           uint8_t(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One or two bytes are left; the missing low bits count as zero. One byte gives two characters
    // and "==", as "M" becomes "TQ==", and two give three characters and "=".
    if (rest > 0) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string imageFields(const std::string& name, std::string_view bytes)
{
    // The size field counts Base64 characters, not picture bytes: 4 bytes report 8. The data tag
    // is written by hand because element() would repeat the attribute in the closing tag.
    const std::string text = base64(bytes);
    return element(name + "Size", std::to_string(text.size())) + "<" + name + "Data type='binary'>" + text + "</" +
           name + "Data>";
}

std::string authenticateFields(int stat, const std::string& version, const std::string& sessionId,
                               const std::string& error)
{
    std::string out = element("Stat", std::to_string(stat));
    if (!error.empty())
        out += element("Error", error);
    return out + element("Version", version) + element("SessionId", sessionId);
}

// Writes the fields in a fixed order. Empty lists of focus points or magnifications still give an
// empty element, whereas MagLevel and ErrorQueue disappear when there is nothing to report.
std::string stateFields(const ScannerState& s)
{
    std::string out = element("Stat", std::to_string(s.stat));
    out += element("MacroXPixelSize", number(0.05)) + element("MacroYPixelSize", number(0.05));
    out += element("ZUpperLimit", number(100)) + element("ZLowerLimit", number(-100));
    out += element("MFUpperLimit", number(50)) + element("MFLowerLimit", number(-50));
    if (s.magLevel)
        out += element("MagLevel", std::to_string(*s.magLevel));
    out += element("StripeWidth", s.stripeWidth);
    out += element("SlideMode", "Normal") + element("CacheSlideSettings", "False");
    out += element("InterstripeAutoFocus", "False");
    for (const char* activity :
         {"AutoMode", "AutoTissueFind", "AutoPlacePoints", "AutoFocus", "Prescanning", "Scanning"}) {
        // Absence wins over a letter: an activity listed here is left out even if `activities`
        // names it too.
        if (std::find(s.absentActivities.begin(), s.absentActivities.end(), activity) != s.absentActivities.end())
            continue;
        // An entry in `activities` takes precedence, for AutoMode as well; `autoMode` is only the
        // fallback for that one activity, and the others fall back to "s".
        const auto named = s.activities.find(activity);
        const std::string letter = std::string(activity) == "AutoMode" ? s.autoMode : "s";
        out += element(activity, named != s.activities.end() ? named->second : letter);
    }
    std::string points;
    for (const ScannerFocusPoint& p : s.focusPoints)
        points += element("FocusPoint", element("MX", std::to_string(p.mx)) + element("MY", std::to_string(p.my)) +
                                            element("X", number(p.x)) + element("Y", number(p.y)) +
                                            element("Z", number(p.z)) + element("Set", flag(p.set)) +
                                            element("Valid", flag(p.valid)));
    out += element("ArrayOfFocusPoints", points);
    std::string magnifications;
    for (const std::string& m : s.magnifications)
        magnifications += element("Magnification", m);
    out += element("Capabilities",
                   element("AutoMacroFocus", flag(s.autoMacroFocus)) + element("Autoloader", flag(s.autoloader)) +
                       element("AutoloaderType", s.autoloaderType) +
                       element("NumberOfRacks", std::to_string(s.numberOfRacks)) +
                       element("SlidesPerRack", std::to_string(s.slidesPerRack)) +
                       element("Hysterisis", flag(s.hysterisis)) + element("VideoFeed", flag(s.videoFeed)) +
                       element("Allow40x", flag(s.allow40x)) + element("Magnifications", magnifications));
    std::string inventory = element("CurrentRack", std::to_string(s.currentRack)) +
                            element("CurrentSlide", std::to_string(s.currentSlide));
    // Each slot gets a Rack element of its own, so two slides of rack 1 appear as two Rack
    // elements with Number 1.
    for (const ScannerSlot& slot : s.inventory)
        inventory += element("Rack", element("Number", std::to_string(slot.rack)) +
                                         element("Slide", element("Number", std::to_string(slot.slide)) +
                                                              element("Status", slot.status) +
                                                              element("BarcodeId", slot.barcode) +
                                                              (slot.quenmarUrl.empty()
                                                                   ? std::string()
                                                                   : element("QuenmarURL", slot.quenmarUrl))));
    out += element("Inventory", inventory);
    if (!s.errorLines.empty()) {
        std::string lines;
        for (const std::string& line : s.errorLines)
            lines += element("Line", line);
        out += element("ErrorQueue", lines);
    }
    return out + s.extraFields;
}

// `current` is written as given and is not checked against the descriptions in `modes`, so a test
// can name a mode that the list lacks.
std::string cameraModeFields(const std::vector<ScannerCameraMode>& modes, const std::string& current, int stat)
{
    std::string list;
    for (const ScannerCameraMode& m : modes)
        list += element("Mode", element("Desc", m.description) + element("Width", std::to_string(m.width)) +
                                    element("Height", std::to_string(m.height)));
    return element("Stat", std::to_string(stat)) + element("Modes", list) + element("CurrMode", current);
}

std::string slideImageFields(int rack, int slide, std::string_view macroJpeg, std::string_view labelJpeg, int stat)
{
    // Collected first because the pictures belong inside Slide, next to its Number; with both
    // empty the slide carries only that number.
    std::string pictures;
    if (!macroJpeg.empty())
        pictures += imageFields("MacroImage", macroJpeg);
    if (!labelJpeg.empty())
        pictures += imageFields("LabelImage", labelJpeg);
    return element("Stat", std::to_string(stat)) +
           element("Racks", element("Rack", element("Number", std::to_string(rack)) +
                                                element("Slide", element("Number", std::to_string(slide)) + pictures)));
}

// The message is 19 bytes longer than the attribute: 6 before it and 13 after, so
// malformedField(3) returns 22 bytes.
std::string malformedField(size_t fieldBytes)
{
    return "<X a=\"" + std::string(fieldBytes, 'x') + "\"></Response>";
}

} // namespace fixture
