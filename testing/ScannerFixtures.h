#pragma once
// Pictures and reply texts for tests against the fake scanner-controller service: JPEG and
// TIFF files in memory, Base64 of their bytes, and the fields of the service's replies
// (authentication, state, area-camera modes, images), written as the service writes them.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/Pattern.h"

namespace fixture {

// A JPEG of the picture (1 or 3 channels) with a JFIF header, or with an APP1 ("Exif")
// segment first and no JFIF header, as cameras write them.
enum class JpegHeader { Jfif, App1First };
std::string scannerJpeg(const Image& image, JpegHeader header = JpegHeader::Jfif, int quality = 90);
// An uncompressed striped TIFF of the picture, in memory.
std::string scannerTiff(const Image& image);
// A picture of the macro pattern, for images in replies.
Image scannerPicture(int width, int height, int channels = 3);

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string base64(std::string_view bytes);

// `name`Size and `name`Data of an image field: the Base64 length and the Base64 text.
std::string imageFields(const std::string& name, std::string_view bytes);

// Fields of an "Authenticate" reply: Stat, Error (when not empty), Version, SessionId.
// The service's statuses include -104 and -105 (log in first) and -106.
std::string authenticateFields(int stat, const std::string& version, const std::string& sessionId,
                               const std::string& error = {});

struct ScannerFocusPoint {
    int mx = 0, my = 0;
    double x = 0, y = 0, z = 0;
    bool set = false, valid = false;
};

struct ScannerSlot {
    int rack = 1;
    int slide = 1;
    std::string status = "Empty";
    std::string barcode;
    std::string quenmarUrl = {}; // left out when empty
};

struct ScannerState {
    int stat = 0;
    bool autoMacroFocus = true;
    bool autoloader = true;
    std::string autoloaderType = "Rack"; // or "Tray"
    int numberOfRacks = 2;
    int slidesPerRack = 4;
    bool hysterisis = false;
    bool videoFeed = true;
    bool allow40x = true;
    std::vector<std::string> magnifications = {"20", "40"};
    std::optional<int> magLevel = 20; // none: the reply has no MagLevel
    std::string stripeWidth = "1";
    std::string autoMode = "s"; // activity letters: p under way, s, f
    // Letters of AutoTissueFind, AutoPlacePoints, AutoFocus, Prescanning and Scanning by name
    // ("s" when not named); a name listed in `absentActivities` is left out of the reply.
    std::map<std::string, std::string> activities;
    std::vector<std::string> absentActivities;
    std::vector<ScannerFocusPoint> focusPoints;
    int currentRack = 1;
    int currentSlide = 1;
    std::vector<ScannerSlot> inventory;
    std::vector<std::string> errorLines;
    std::string extraFields; // literal XML appended at the end
};

// Fields of a "GetState" reply: Stat, limits, MagLevel, StripeWidth, activities,
// ArrayOfFocusPoints, Capabilities, Inventory and ErrorQueue.
std::string stateFields(const ScannerState& state);

struct ScannerCameraMode {
    std::string description = "1280x960";
    int width = 1280;
    int height = 960;
};
// Fields of an "AreaCamModes" reply: Stat, Modes (Mode with Desc, Width, Height), CurrMode.
std::string cameraModeFields(const std::vector<ScannerCameraMode>& modes, const std::string& current, int stat = 0);

// Fields of a "GetSlideImage" reply: Stat and one Racks/Rack/Slide with the macro and label
// pictures (JPEG bytes; an empty one is left out).
std::string slideImageFields(int rack, int slide, std::string_view macroJpeg, std::string_view labelJpeg, int stat = 0);

// A message that does not parse, whose one attribute holds `fieldBytes` bytes:
// <X a="xx...x"></Response> (its closing tag matches no opening one).
std::string malformedField(size_t fieldBytes);

} // namespace fixture
