/*
 * Turns the element tree of a reply into a filled result object, with one function for each kind
 * of reply. Fields go through the readers of ReplyReaders.h, so a missing field leaves its member
 * at the default, and pictures are decoded into framework images that the object keeps. The quick
 * snap and slide image parses give null when Stat is 0 but a needed element or picture is missing;
 * the others return their object whatever fields the reply lacks. Nothing is kept between calls.
 */
#include "scanner/drovane/control/ReplyParsers.h"

#include "messaging/IntegerValue.h"
#include "messaging/StringValue.h"
#include "messaging/iMessage.h"
#include "scanner/drovane/control/ReplyImages.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

// Drops the lookup result, so a missing field and an empty one both come back as an empty string.
std::string textOf(const ZRef<iXMLNode>& reply, const char* path)
{
    std::string text;
    getReplyString(reply, path, text);
    return text;
}

// Folds a null parent, a failed lookup and an empty result into null, so calls can be nested and
// only the last result needs a test.
ZRef<iXMLNode> child(const ZRef<iXMLNode>& node, const char* name)
{
    ZRef<iXMLNode> found;
    if (!node || node->FindChild(name, found) != kMsgOk)
        return nullptr;
    return found;
}

// Null without a factory or when the factory gives no image; callers test for it before they
// decode.
ZRef<iImage> newImage(iServerFactory* factory)
{
    return ZRef<iImage>(factory ? factory->CreateImage() : nullptr);
}

// An image of a size/data pair that the parse needs: false when the size is above 0 and
// there is no data, or no image can be made.
bool gatedImage(iServerFactory* factory, const ZRef<iXMLNode>& element, const char* sizeName, const char* dataName,
                bool label, ZRef<iImage>& image)
{
    int32_t size = 0;
    // No size field, or a size of 0 or less, means there is no picture here: the result is true
    // and image is left as it was, so callers must test image as well as the result.
    if (!ReadInt(element, sizeName, size) || size <= 0)
        return true;
    image = newImage(factory);
    if (!image || !child(element, dataName))
        return false;
    // The decoder's result is not passed on: data that is present but does not decode still gives
    // true, with an image object that holds no picture.
    ReadImageField(element, sizeName, dataName, image.Get(), label);
    return true;
}

} // namespace

com::Ptr<CAutoscan> ParseAutoscanReply(const ZRef<iXMLNode>& reply)
{
    auto object = com::make<CAutoscan>();
    object->m_elapsedTime = textOf(reply, "ElapsedTime");
    ReadInt(reply, "Stat", object->m_stat);
    object->m_imageId = textOf(reply, "ImageId");
    object->m_quenmarUrl = textOf(reply, "QuenmarURL");
    object->m_errorLines = ReadErrorLines(reply);
    return object;
}

com::Ptr<CAutoscan> ParseQuickScanReply(const ZRef<iXMLNode>& reply)
{
    auto object = ParseAutoscanReply(reply);
    std::string error;
    // Only the presence of ErrorQueue counts: an empty queue gives no lines and still keeps the
    // lone Error out of the list.
    if (!child(reply, "ErrorQueue") && ReadText(reply, "Error", error))
        object->m_errorLines.push_back(error);
    return object;
}

com::Ptr<CCaptureZStack> ParseCaptureZStackReply(const ZRef<iXMLNode>& reply)
{
    auto object = com::make<CCaptureZStack>();
    ReadInt(reply, "Stat", object->m_stat);
    // A reply without Stat leaves 0 here and is read as a success. With another value the three
    // texts stay empty, while the error lines are read in both cases.
    if (object->m_stat == 0) {
        ReadText(reply, "ImageId", object->m_imageId);
        ReadText(reply, "QuenmarURL", object->m_quenmarUrl);
        ReadText(reply, "CompressedFileLocation", object->m_compressedFileLocation);
    }
    object->m_errorLines = ReadErrorLines(reply);
    return object;
}

com::Ptr<CAreaCameraModes> ParseAreaCameraModesReply(const ZRef<iXMLNode>& reply)
{
    auto object = com::make<CAreaCameraModes>();
    ReadInt(reply, "Stat", object->m_stat);
    if (auto modes = child(reply, "Modes"); modes && modes->IsContainer()) {
        // NextChild goes on from a position that the node itself keeps, so the walk must start
        // with a rewind.
        modes->RewindChildren();
        ZRef<iXMLNode> mode;
        while (modes->NextChild(mode) == kMsgOk && mode) {
            // Leaf children are skipped without an entry, so the mode indexes count containers
            // only: a leaf followed by two modes gives indexes 0 and 1.
            if (!mode->IsContainer())
                continue;
            CAreaCameraModes::Mode entry;
            // A mode that lacks Desc, Width or Height is still added, with empty text or 0 in that
            // place, and so keeps its index.
            if (auto desc = child(mode, "Desc"))
                desc->GetText(entry.description);
            ReadInt(mode, "Width", entry.width);
            ReadInt(mode, "Height", entry.height);
            object->m_modes.push_back(std::move(entry));
        }
    }
    ReadText(reply, "CurrMode", object->m_currentMode);
    ReadFloat(reply, "PixelSize", object->m_pixelSize);
    object->m_errorLines = ReadErrorLines(reply);
    return object;
}

com::Ptr<CGetMacroCameraImage> ParseMacroCameraImageReply(iServerFactory* factory, const ZRef<iXMLNode>& reply,
                                                          bool hiRes)
{
    auto object = com::make<CGetMacroCameraImage>();
    ReadInt(reply, "Stat", object->m_stat);
    ReadText(reply, "ImageId", object->m_imageId);
    object->m_quenmarUrl = textOf(reply, "QuenmarURL");
    if (!hiRes) {
        ReadText(reply, "MacroFilename", object->m_macroFilename);
        ReadText(reply, "UntouchedFilename", object->m_untouchedFilename);
        ReadText(reply, "PresnapFilename", object->m_presnapFilename);
    }
    // The image object is stored before decoding and stays there when the reply has no picture, so
    // a null member means that no image could be made, not that the picture was missing.
    object->m_macroImage = newImage(factory);
    if (object->m_macroImage)
        ReadReplyImage(reply, object->m_macroImage.Get());
    object->m_labelImage = newImage(factory);
    if (object->m_labelImage)
        ReadReplyLabelImage(reply, object->m_labelImage.Get());
    object->m_errorLines = ReadErrorLines(reply);
    return object;
}

com::Ptr<CMacroFocus> ParseMacroFocusReply(const ZRef<iXMLNode>& reply)
{
    auto object = com::make<CMacroFocus>();
    ReadInt(reply, "Stat", object->m_stat);
    ReadDouble(reply, "MacroFocusValue", object->m_value);
    object->m_errorLines = ReadErrorLines(reply);
    return object;
}

com::Ptr<CQuickSnap> ParseQuickSnapReply(iServerFactory* factory, const ZRef<iXMLNode>& reply)
{
    auto object = com::make<CQuickSnap>();
    ReadInt(reply, "Stat", object->m_stat);
    if (object->m_stat == 0) {
        auto images = child(reply, "SlideImages");
        if (!images)
            return nullptr;
        // Declared outside the loop, so an entry that lacks Rack or Slide keeps the number of the
        // entry before it: Rack 2, Slide 1 followed by an entry with only Slide 2 is stored under
        // {2, 2}.
        int32_t rack = 0, slide = 0;
        ZRef<iXMLNode> entry;
        for (int32_t found = images->FindChild("Slide", entry); found == kMsgOk && entry;
             found = images->FindNextChild("Slide", entry)) {
            ReadInt(entry, "Rack", rack);
            ReadInt(entry, "Slide", slide);
            ZRef<iImage> macro, label;
            // One entry with a size above 0 but no data gives up the whole reply, including the
            // images already stored.
            if (!gatedImage(factory, entry, "MacroImageSize", "MacroImageData", false, macro))
                return nullptr;
            // Only real images enter the table. When a rack and slide pair comes twice, the later
            // image replaces the earlier one, but a later entry without a picture leaves it in
            // place.
            if (macro)
                object->m_macroImageTable[{rack, slide}] = macro;
            if (!gatedImage(factory, entry, "LabelImageSize", "LabelImageData", false, label))
                return nullptr;
            if (label)
                object->m_labelImageTable[{rack, slide}] = label;
        }
    }
    object->m_errorLines = ReadErrorLines(reply);
    return object;
}

com::Ptr<CSlideImage> ParseSlideImageReply(iServerFactory* factory, const ZRef<iXMLNode>& reply)
{
    auto object = com::make<CSlideImage>();
    ReadInt(reply, "Stat", object->m_stat);
    // Error lines are not read for this reply, and CSlideImage's dispatch table has no entries for
    // them.
    if (object->m_stat != 0)
        return object;
    // The inner lookup may give null, which child accepts, so one test covers both levels.
    auto rack = child(child(reply, "Racks"), "Rack");
    if (!rack)
        return nullptr;
    int32_t number = -1;
    if (ReadInt(rack, "Number", number))
        object->m_rack = int16_t(number);
    auto slide = child(rack, "Slide");
    if (!slide)
        return nullptr;
    if (ReadInt(slide, "Number", number))
        object->m_slide = int16_t(number);
    // Decodes straight into the member, which stays null when the slide has no macro picture;
    // MacroImage then answers S_FALSE.
    if (!gatedImage(factory, slide, "MacroImageSize", "MacroImageData", false, object->m_macroImage))
        return nullptr;
    // A slide image's label is a JPEG whatever its header (JFIF or Exif).
    if (!gatedImage(factory, slide, "LabelImageSize", "LabelImageData", false, object->m_labelImage))
        return nullptr;
    // A slide without stripes is a complete result, with a stripe count of 0.
    auto stripes = child(slide, "Stripes");
    if (!stripes)
        return object;
    int32_t total = 0;
    ReadInt(stripes, "TotalStripes", total);
    // The count is the one the reply states, not the number of images collected below, so
    // GetStripe has to test against both.
    object->m_stripeCount = int16_t(total);
    ZRef<iXMLNode> stripe;
    for (int32_t found = stripes->FindChild("Stripe", stripe); found == kMsgOk && stripe;
         found = stripes->FindNextChild("Stripe", stripe)) {
        ZRef<iImage> image;
        if (!gatedImage(factory, stripe, "StripeImageSize", "StripeImageData", false, image))
            return nullptr;
        // Entries without a picture are left out and later ones move up: with pictures in the
        // first and third entries, m_stripes holds them at 0 and 1.
        if (image)
            object->m_stripes.push_back(image);
    }
    return object;
}

} // namespace drovane
