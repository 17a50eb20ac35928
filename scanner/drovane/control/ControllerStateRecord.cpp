/*
 * Reads the service's state replies into one shared ControllerStateRecord and keeps its slides up
 * to date. ParseStateReply reads the capabilities on their own and may refuse them before it
 * touches the record; then it fills in the plain values, the focus points, the pictures, the slide
 * on the stage and, for an autoloader, the inventory. The inventory slots are sized from the
 * capabilities, so these must be in the record first. Two ways of reading are mixed on purpose:
 * the helpers ending in Or turn a missing field into 0 or empty text, while a bare ReadInt,
 * ReadFloat or ReadText leaves the old value standing.
 */
#include "scanner/drovane/control/ControllerStateRecord.h"

#include <algorithm>

#include "messaging/StringValue.h"
#include "messaging/iMessage.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "scanner/drovane/control/ReplyImages.h"
#include "scanner/drovane/control/ReplyReaders.h"
#include "scanner/drovane/control/StateObjects.h"

namespace drovane {

namespace {

// Accepts a null node and answers null, so calls can be nested: a missing "Capabilities" simply
// makes the inner "Magnifications" lookup come back empty.
ZRef<iXMLNode> child(const ZRef<iXMLNode>& node, const char* name)
{
    ZRef<iXMLNode> found;
    if (!node || node->FindChild(name, found) != kMsgOk)
        return nullptr;
    return found;
}

// Fresh values: a missing field gives 0 or the empty text, never an older value.
std::string textOr(const ZRef<iXMLNode>& node, const char* path)
{
    std::string text;
    ReadText(node, path, text);
    return text;
}
// The path may step into a child with a dot, as in "ScanArea.MX". The zero set first is what
// remains when the read finds nothing.
int32_t intOr(const ZRef<iXMLNode>& node, const char* path)
{
    int32_t value = 0;
    ReadInt(node, path, value);
    return value;
}
double doubleOr(const ZRef<iXMLNode>& node, const char* path)
{
    double value = 0;
    ReadDouble(node, path, value);
    return value;
}
// A single-precision number of the text; 0 beyond that range, never an infinite value.
float floatOr(const ZRef<iXMLNode>& node, const char* path)
{
    StringValue value;
    value.SetString(textOr(node, path));
    return value.ToFloat();
}
bool boolText(const std::string& text)
{
    StringValue value;
    value.SetString(text.c_str());
    return value.ToBool();
}

// The XML text of the element with its own tags, or nothing when it is missing.
std::optional<std::string> elementXml(const ZRef<iXMLNode>& node, const char* name)
{
    // The empty optional lets callers tell a missing element from one without content: the stage
    // read then goes on, while the inventory and status reads stop.
    ZRef<iXMLNode> found = child(node, name);
    if (!found)
        return std::nullopt;
    std::string xml;
    NodeToXmlText(found, xml);
    return xml;
}

} // namespace

// Upper and lower case count alike, and the whole text must match: "S" gives 1, but "stop" gives
// 4, as does empty text.
int32_t ActivityLetterCode(const std::string& letter)
{
    if (platform::iequals(letter, "s"))
        return 1;
    if (platform::iequals(letter, "f"))
        return 2;
    if (platform::iequals(letter, "p"))
        return 3;
    return 4;
}

// Fields missing from the reply keep the value the object had. ParseStateReply passes a new object
// each time, so there they keep their defaults, not those of an earlier reply.
int32_t CIControllerCapabilities::Parse(const ZRef<iXMLNode>& root)
{
    std::string text;
    // The field is set only after a successful read, because text is shared by all these calls and
    // may still hold the previous field's value.
    auto readBool = [&](const char* path, bool& field) {
        if (ReadText(root, path, text))
            field = boolText(text);
    };
    readBool("Capabilities.AutoMacroFocus", AutoMacroFocus);
    readBool("Capabilities.Autoloader", Autoloader);
    ReadText(root, "Capabilities.AutoloaderType", AutoloaderType);
    ReadInt(root, "Capabilities.NumberOfRacks", NumberOfRacks);
    ReadInt(root, "Capabilities.SlidesPerRack", SlidesPerRack);
    readBool("Capabilities.Hysterisis", Hysterisis);
    readBool("Capabilities.VideoFeed", VideoFeed);
    readBool("Capabilities.Allow40x", Allow40x);

    ZRef<iXMLNode> list = child(child(root, "Capabilities"), "Magnifications");
    if (!list)
        return kMsgOk;
    // Cleared only now that the list is known to be there; a reply without one returned above with
    // the old entries kept.
    magnifications.clear();
    // NextChild goes on from the node's current position, so an earlier walk over the same list
    // would otherwise make this one start late or find nothing.
    list->RewindChildren();
    ZRef<iXMLNode> entry;
    while (list->NextChild(entry) == kMsgOk && entry) {
        // Comments and declarations sit among the children too; they name no magnification.
        if (entry->IsComment() || entry->IsDeclaration())
            continue;
        std::string magnification;
        entry->GetText(magnification);
        magnifications.push_back(std::move(magnification));
    }
    return kMsgOk;
}

// The index counts from 0: with two entries, 0 and 1 are valid, while -1 and 2 give
// kMsgNoSuchChild and leave value as it was.
int32_t CIControllerCapabilities::GetMagnification(int32_t index, std::string& value) const
{
    if (index < 0 || size_t(index) >= magnifications.size())
        return kMsgNoSuchChild;
    value = magnifications[size_t(index)];
    return kMsgOk;
}

// These fields are overwritten even when the element lacks them, so a status message without
// ImageId sets it to 0. The stage passes withStatus as false, as its Status is reset instead.
void CISlideState::ReadCommonFields(const ZRef<iXMLNode>& element, bool withStatus)
{
    if (withStatus)
        Status = textOr(element, "Status");
    ImageId = intOr(element, "ImageId");
    UncompressedFilename = textOr(element, "UncompressedFilename");
    CompressedFilename = textOr(element, "CompressedFilename");
    QuenmarUrl = textOr(element, "QuenmarURL");
    QualityFactor = doubleOr(element, "QualityFactor");
}

// Reads the macro image, then the label image. The inventory flag makes it more lenient: a size
// that is missing or not positive keeps the image already held, and a picture that does not decode
// is passed over.
int32_t CISlideState::ReadImages(const ZRef<iXMLNode>& element, bool inventory)
{
    struct Pair {
        const char* size;
        const char* data;
        ZRef<iImage>* member;
    };
    // The order matters: when the macro image ends the read early, the label image is not looked
    // at and stays as it was.
    const Pair pairs[2] = {{"MacroImageSize", "MacroImageData", &MacroImage},
                           {"LabelImageSize", "LabelImageData", &LabelImage}};
    for (const Pair& pair : pairs) {
        int32_t size = 0;
        if (!ReadInt(element, pair.size, size) || size <= 0) {
            if (!inventory)
                *pair.member = nullptr;
            continue;
        }
        // The new image is stored before its data is read, so after a missing data element or a
        // failed decode the member holds this new object, not the previous picture.
        ZRef<iImage> image(m_factory ? m_factory->CreateImage() : nullptr);
        *pair.member = image;
        if (!image)
            return 2; // the factory gave no image
        // A positive size without its data element ends the read for the stage and the inventory
        // alike.
        if (!child(element, pair.data))
            return kMsgNoSuchChild;
        const int32_t decoded = ReadImageField(element, pair.size, pair.data, image.Get(), false);
        // A stage macro image that does not decode ends the read: what follows keeps its values.
        if (!inventory && pair.member == &MacroImage && decoded != kMsgOk)
            return decoded;
    }
    return kMsgOk;
}

// Reads the slide on the stage, whose fields sit directly in the reply with the areas nested in
// ScanArea and ClearSpot. Values are stored as they are read, so an error code means that the
// fields up to that point are already set.
int32_t CISlideState::ParseSlideState(const ZRef<iXMLNode>& element)
{
    Status.reset();
    ReadCommonFields(element, false);
    if (auto xml = elementXml(element, "ScanDetails"))
        ScanDetails = std::move(xml);
    ScanX = doubleOr(element, "ScanArea.X");
    ScanY = doubleOr(element, "ScanArea.Y");
    ScanW = doubleOr(element, "ScanArea.W");
    ScanH = doubleOr(element, "ScanArea.H");
    ScanMacroX = intOr(element, "ScanArea.MX");
    ScanMacroY = intOr(element, "ScanArea.MY");
    ScanMacroW = intOr(element, "ScanArea.MW");
    ScanMacroH = intOr(element, "ScanArea.MH");
    PrescanX = doubleOr(element, "ClearSpot.X");
    PrescanY = doubleOr(element, "ClearSpot.Y");
    PrescanMacroX = intOr(element, "ClearSpot.MX");
    PrescanMacroY = intOr(element, "ClearSpot.MY");
    TotalStripes = intOr(element, "TotalStripes");
    CurrentStripe = intOr(element, "CurrentStripe");
    // Without SlideData the read stops here: images, BarcodeId and MacroFocus keep what they had,
    // which for the new object made by ParseStateReply is their defaults.
    if (!child(element, "SlideData"))
        return kMsgNoSuchChild;
    if (const int32_t images = ReadImages(element, false); images != kMsgOk)
        return images;
    BarcodeId = textOr(element, "BarcodeId");
    MacroFocus = doubleOr(element, "MacroFocus");
    return kMsgOk;
}

// Takes the same values as ParseSlideState from flat names, such as "ScanX" instead of
// "ScanArea.X", and reads Status too.
int32_t CISlideState::ParseInventorySlide(const ZRef<iXMLNode>& element)
{
    ReadCommonFields(element, true);
    // ScanDetails is required here, unlike on the stage: without it only the common fields are
    // updated and the rest of the slot stays.
    auto xml = elementXml(element, "ScanDetails");
    if (!xml)
        return kMsgNoSuchChild;
    ScanDetails = std::move(xml);
    ScanX = doubleOr(element, "ScanX");
    ScanY = doubleOr(element, "ScanY");
    ScanW = doubleOr(element, "ScanW");
    ScanH = doubleOr(element, "ScanH");
    ScanMacroX = intOr(element, "ScanMacroX");
    ScanMacroY = intOr(element, "ScanMacroY");
    ScanMacroW = intOr(element, "ScanMacroW");
    ScanMacroH = intOr(element, "ScanMacroH");
    PrescanX = doubleOr(element, "PrescanX");
    PrescanY = doubleOr(element, "PrescanY");
    PrescanMacroX = intOr(element, "PrescanMacroX");
    PrescanMacroY = intOr(element, "PrescanMacroY");
    if (const int32_t images = ReadImages(element, true); images != kMsgOk)
        return images;
    BarcodeId = textOr(element, "BarcodeId");
    MacroFocus = doubleOr(element, "MacroFocus");
    return kMsgOk;
}

// Status news carries less than an inventory entry: only the common fields and ScanDetails change,
// while the areas, images and barcode stay. The common fields are already updated when a missing
// ScanDetails returns kMsgNoSuchChild.
int32_t CISlideState::ApplySlideStatusChange(const ZRef<iXMLNode>& element)
{
    ReadCommonFields(element, true);
    auto xml = elementXml(element, "ScanDetails");
    if (!xml)
        return kMsgNoSuchChild;
    ScanDetails = std::move(xml);
    return kMsgOk;
}

// Slides count from 1 and the list from 0, so rack 2, slide 3 is inventory[2][2]. An unknown rack,
// a slide below 1 or one past the end gives null, which callers must test.
SlideStateRef ControllerStateRecord::slot(int32_t rack, int32_t slide) const
{
    // Looked up with find, as operator[] would add an empty rack for each unknown number and
    // cannot be used in a const method.
    const auto it = inventory.find(rack);
    if (it == inventory.end() || slide < 1 || size_t(slide) > it->second.size())
        return nullptr;
    return it->second[size_t(slide) - 1];
}

std::vector<CFocusPoints::FocusPoint> ReadFocusPoints(const ZRef<iXMLNode>& array)
{
    std::vector<CFocusPoints::FocusPoint> points;
    // No list means no points, so a state reply without ArrayOfFocusPoints empties the record's
    // list.
    if (!array)
        return points;
    array->RewindChildren();
    ZRef<iXMLNode> entry;
    while (array->NextChild(entry) == kMsgOk && entry) {
        CFocusPoints::FocusPoint p;
        p.MX = intOr(entry, "MX");
        p.MY = intOr(entry, "MY");
        p.X = floatOr(entry, "X");
        p.Y = floatOr(entry, "Y");
        p.Z = floatOr(entry, "Z");
        p.Set = boolText(textOr(entry, "Set"));
        p.Valid = boolText(textOr(entry, "Valid"));
        points.push_back(p);
    }
    return points;
}

namespace {

// Makes a blank slot for every slide the capabilities claim, then fills those the reply describes.
// With 2 racks of 5 slides, racks 1 and 2 get five slots each, even if the reply lists a single
// slide.
void ReadInventory(ControllerStateRecord& record, iServerFactory* factory, const ZRef<iXMLNode>& reply)
{
    const CIControllerCapabilities& caps = *record.capabilities;
    record.inventory.clear();
    const int32_t racks = std::min(caps.NumberOfRacks, kMaxRacks);
    // The lower bound matters because the count is cast to size_t for reserve, where a negative
    // number would turn into a huge one. A negative rack count needs no such care: the loop below
    // just does not run.
    const int32_t slides = std::clamp(caps.SlidesPerRack, 0, kMaxSlidesPerRack);
    auto newSlots = [&](int32_t count) {
        std::vector<SlideStateRef> list;
        list.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            list.push_back(std::make_shared<CISlideState>(ZRef<iServerFactory>(factory)));
        return list;
    };
    for (int32_t rack = 1; rack <= racks; ++rack)
        record.inventory[rack] = newSlots(slides);
    // An autoloader of type "Rack", in any case, gets one more slot under rack 0, beside the
    // numbered racks.
    if (platform::iequals(caps.AutoloaderType, "Rack"))
        record.inventory[0] = newSlots(1);

    // Without this element the blank slots stay, and CurrentRack and CurrentSlide keep their
    // earlier values.
    ZRef<iXMLNode> inventory = child(reply, "Inventory");
    if (!inventory)
        return;
    ReadInt(inventory, "CurrentRack", record.CurrentRack);
    ReadInt(inventory, "CurrentSlide", record.CurrentSlide);
    // Declared outside the loop so that the number carries over. It starts at 0, so a first Rack
    // without a Number can only fill the rack 0 slot, where there is one.
    int32_t rackNumber = 0; // a Rack without Number takes the number of the one before it
    ZRef<iXMLNode> rack;
    for (int32_t r = inventory->FindChild("Rack", rack); r == kMsgOk && rack;
         r = inventory->FindNextChild("Rack", rack)) {
        ReadInt(rack, "Number", rackNumber);
        ZRef<iXMLNode> slide;
        // If a slide number comes twice in a rack, both entries are read into the same slot and
        // the later one's fields win.
        for (int32_t s = rack->FindChild("Slide", slide); s == kMsgOk && slide;
             s = rack->FindNextChild("Slide", slide)) {
            // Zero, negative and out-of-range numbers name no slot and are skipped.
            if (SlideStateRef state = record.slot(rackNumber, intOr(slide, "Number")))
                state->ParseInventorySlide(slide);
        }
    }
}

} // namespace

// Returns null in two cases that callers tell apart by refusal: without a record or reply the text
// is left alone, while a reply with too many slides fills it.
com::Ptr<CControllerState> ParseStateReply(const std::shared_ptr<ControllerStateRecord>& shared,
                                           iServerFactory* factory, const ZRef<iXMLNode>& reply,
                                           std::string* refusal)
{
    if (!shared || !reply)
        return nullptr;
    // Read into an object of its own, so a refused reply leaves the shared record exactly as it
    // was.
    auto caps = std::make_shared<CIControllerCapabilities>();
    caps->Parse(reply);
    if (caps->Autoloader) {
        // Multiplied in 64 bits: 100000 racks of 100000 slides make 10000000000, which would
        // overflow 32 bits and could slip under the limit. Negative counts become 0 first, as -3
        // times -4 would otherwise claim 12 slides.
        const int64_t claimed = int64_t(std::max(caps->NumberOfRacks, 0)) * std::max(caps->SlidesPerRack, 0);
        if (claimed > kMaxAutoloaderSlides) {
            if (refusal)
                *refusal = platform::cFormat("State refused: %d racks of %d slides are more than the %d slides an "
                                             "autoloader holds",
                                             caps->NumberOfRacks, caps->SlidesPerRack, int(kMaxAutoloaderSlides));
            return nullptr;
        }
    }
    auto object = com::make<CControllerState>();
    object->Bind(shared);
    ControllerStateRecord& record = *shared;

    // From here on the record changes in place. These bare reads keep the previous reply's value
    // for a field that is missing.
    ReadInt(reply, "Stat", record.StatCode);
    ReadFloat(reply, "MacroXPixelSize", record.MacroXPixelSize);
    ReadFloat(reply, "MacroYPixelSize", record.MacroYPixelSize);
    ReadFloat(reply, "ZUpperLimit", record.ZUpperLimit);
    ReadFloat(reply, "ZLowerLimit", record.ZLowerLimit);
    ReadFloat(reply, "MFUpperLimit", record.MFUpperLimit);
    ReadFloat(reply, "MFLowerLimit", record.MFLowerLimit);
    // Every reply states its magnification: one without it means 0, not the one before.
    record.MagLevel = 0;
    ReadInt(reply, "MagLevel", record.MagLevel);
    ReadText(reply, "StripeWidth", record.StripeWidth);
    // Each reply carries the whole list: it replaces the one before.
    record.focusPoints = ReadFocusPoints(child(reply, "ArrayOfFocusPoints"));

    int32_t prescanSize = 0;
    // A reply that does not mention the size keeps the picture already held; one that states it
    // always drops the old picture first.
    if (ReadInt(reply, "PrescanImageSize", prescanSize)) {
        // The size only switches the picture off (0) or on (any other number): how many bytes
        // there are is what the data decodes to.
        record.prescanImage = nullptr;
        if (prescanSize != 0 && factory) {
            record.prescanImage = factory->CreateImage();
            if (ZRef<iXMLNode> data = child(reply, "PrescanData"); data && record.prescanImage)
                ReadImageData(data, record.prescanImage.Get(), false);
        }
    }
    std::string text;
    if (ReadText(reply, "InterstripeAutoFocus", text))
        record.InterstripeAutoFocus = boolText(text);
    ReadText(reply, "SlideMode", record.SlideMode);
    if (ReadText(reply, "CacheSlideSettings", text))
        record.CacheSlideSettings = boolText(text);
    for (size_t i = 0; i < record.activities.size(); ++i) {
        // The index ties kActivityFields to activities, so both must keep the same order. An
        // activity missing from the reply keeps its last code.
        if (ReadText(reply, kActivityFields[i], text))
            record.activities[i] = ActivityLetterCode(text);
    }

    // Must come before ReadInventory, which takes its rack and slide counts from here.
    record.capabilities = caps;

    auto stage = std::make_shared<CISlideState>(ZRef<iServerFactory>(factory));
    // The result is not looked at: a stage read that ended early is still stored, with the fields
    // it got to. As the object is new, nothing of the previous slide remains in it.
    stage->ParseSlideState(reply);
    record.slideOnStage = stage;

    // For a reply without an autoloader the inventory is not touched at all, neither cleared nor
    // rebuilt.
    if (caps->Autoloader)
        ReadInventory(record, factory, reply);
    record.errorLines = ReadErrorLines(reply);
    return object;
}

} // namespace drovane
