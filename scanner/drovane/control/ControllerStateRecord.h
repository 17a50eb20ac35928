#pragma once
// The scanner's state as the service reports it in every "GetState" reply: the record each
// control keeps (shared with the `ControllerState` objects it hands out, which may outlive
// it), the capabilities holder made afresh per reply, and the per-slide state holders of the
// slide on the stage and of the autoloader inventory. All of it is written and read on the
// control's thread only.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/ZRef.h"
#include "messaging/iImage.h"
#include "messaging/iServerFactory.h"
#include "messaging/iXMLNode.h"
#include "platform/com/Unknown.h"
#include "scanner/drovane/control/ResultObjects.h"

namespace drovane {

class CControllerState;

// The most slots an autoloader holds, racks times slides: a reply that claims more is refused
// whole, since every state reply rebuilds the inventory slot by slot.
inline constexpr int64_t kMaxAutoloaderSlides = 10000;
// Inventory sizes beyond these are taken as these. Any shape of an accepted reply fits: only
// racks without slots (a SlidesPerRack of 0) can go beyond, and those hold nothing to look up.
inline constexpr int32_t kMaxRacks = int32_t(kMaxAutoloaderSlides);
inline constexpr int32_t kMaxSlidesPerRack = int32_t(kMaxAutoloaderSlides);

// "s" 1, "f" 2, "p" 3 (under way), any other text 4; without regard to case.
int32_t ActivityLetterCode(const std::string& letter);

class CIControllerCapabilities {
public:
    // Fills the holder from the reply's `Capabilities`; a missing field keeps its default.
    int32_t Parse(const ZRef<iXMLNode>& root);
    // 1 and the entry; anything else for an index outside the list (value untouched).
    int32_t GetMagnification(int32_t index, std::string& value) const;
    int32_t GetMagnificationsCount() const { return int32_t(magnifications.size()); }

    bool AutoMacroFocus = false, Autoloader = false, Hysterisis = false, VideoFeed = false, Allow40x = false;
    std::string AutoloaderType;
    int32_t NumberOfRacks = 0, SlidesPerRack = 0;
    std::vector<std::string> magnifications;
};

// One slide's status values. A member without a value has never been filled; a parse that
// ran without finding the field leaves a present but unset value (0 or empty text).
class CISlideState {
public:
    explicit CISlideState(ZRef<iServerFactory> factory) : m_factory(std::move(factory)) {}

    // The slide on the stage, from the root of a state reply.
    int32_t ParseSlideState(const ZRef<iXMLNode>& element);
    // One `Slide` element of the reply's `Inventory`.
    int32_t ParseInventorySlide(const ZRef<iXMLNode>& element);
    // A "SlideStatusChange" message, in place.
    int32_t ApplySlideStatusChange(const ZRef<iXMLNode>& element);

    std::optional<std::string> Status, UncompressedFilename, CompressedFilename, QuenmarUrl, ScanDetails, BarcodeId;
    std::optional<int32_t> ImageId, ScanMacroX, ScanMacroY, ScanMacroW, ScanMacroH, PrescanMacroX, PrescanMacroY,
        TotalStripes, CurrentStripe;
    std::optional<double> QualityFactor, ScanX, ScanY, ScanW, ScanH, PrescanX, PrescanY, MacroFocus;
    ZRef<iImage> MacroImage, LabelImage;

private:
    // Status, image id, file names, URL and quality factor: the fields all three layouts share.
    void ReadCommonFields(const ZRef<iXMLNode>& element, bool withStatus);
    int32_t ReadImages(const ZRef<iXMLNode>& element, bool inventory);

    ZRef<iServerFactory> m_factory;
};

using SlideStateRef = std::shared_ptr<CISlideState>;

struct ControllerStateRecord {
    std::vector<std::string> errorLines;
    int32_t StatCode = 0;
    float MacroXPixelSize = 0, MacroYPixelSize = 0, ZUpperLimit = 0, ZLowerLimit = 0, MFUpperLimit = 0,
          MFLowerLimit = 0;
    int32_t MagLevel = 0;
    std::string StripeWidth;
    ZRef<iImage> prescanImage;
    std::string SlideMode;
    bool CacheSlideSettings = false;
    bool InterstripeAutoFocus = false;
    // AutoMode, AutoTissueFind, AutoPlacePoints, AutoFocus, Prescanning, Scanning.
    std::array<int32_t, 6> activities{};
    std::shared_ptr<const CIControllerCapabilities> capabilities;
    std::vector<CFocusPoints::FocusPoint> focusPoints;
    int32_t CurrentRack = 0, CurrentSlide = 0;
    SlideStateRef slideOnStage;
    // Rack number to its slide slots; slide n at position n - 1.
    std::map<int32_t, std::vector<SlideStateRef>> inventory;

    // The slot of (rack, slide), slide counted from 1; null outside the inventory.
    SlideStateRef slot(int32_t rack, int32_t slide) const;
};

// The activity fields in reply order, as `activities` holds them.
inline constexpr const char* kActivityFields[6] = {"AutoMode",    "AutoTissueFind", "AutoPlacePoints",
                                                   "AutoFocus",   "Prescanning",    "Scanning"};

// Refreshes the record from a state reply and returns a live view of it. Null, with the record
// untouched, when no object can be made or when the reply claims a larger inventory than an
// autoloader holds (then `refusal`, when given, says why).
com::Ptr<CControllerState> ParseStateReply(const std::shared_ptr<ControllerStateRecord>& record,
                                           iServerFactory* factory, const ZRef<iXMLNode>& reply,
                                           std::string* refusal = nullptr);
// The focus points of an `ArrayOfFocusPoints` element (any child name, document order).
std::vector<CFocusPoints::FocusPoint> ReadFocusPoints(const ZRef<iXMLNode>& array);

} // namespace drovane
