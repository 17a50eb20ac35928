// Fused images: how a fused image describes itself from its members (the composition asks the
// members' clients, so it lives here with them), the command channel of the image fusion
// window, the fused thumbnail and the members' histograms.
#include "client/cKov.h"

#include "base/cXmlNode.h"
#include "file/cImageFile.h"
#include "pixel/PixelHsv.h"
#include "remote/cRemoteConnection.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include <strings.h>

namespace {

// Each row pairs the attribute name a member's client is asked for with the text put before its
// value in the description. The order of the rows is the order of the description lines.
const char* const kMemberAttributes[][2] = {
    {"Dye", "\r\n  |   Dye="},
    {"Exposure Time", "\r\n  |   Exposure Time="},
    {"Exposure Scale", "\r\n  |   Exposure Scale="},
    {"Excitation Wavelength", "\r\n  |   Excitation Wavelength="},
    {"Emission Wavelength", "\r\n  |   Emission Wavelength="},
    {"Excitation Filter", "\r\n  |   Excitation Filter="},
    {"Emission Filter", "\r\n  |   Emission Filter="},
};

// Owns one member's label or macro as three bytes per pixel, rows packed without padding. The
// sizes stay 0 when there are no pixels.
struct Picture {
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
};

// Fetches the label or macro through the member's client. A null client, a member without the
// picture and a failed read all give an empty Picture with zero sizes, so the caller needs to test
// only its pixels.
Picture memberPicture(cKov* client, bool label)
{
    Picture p;
    if (!client || !(label ? client->HasLabel() : client->HasMacro()))
        return p;
    int w = 0, h = 0;
    if ((label ? client->GetLabelImage(p.pixels, w, h, 0) : client->GetMacroImage(p.pixels, w, h, 0)) && p.pixels) {
        p.width = w;
        p.height = h;
    } else {
        // A failed read may still have left something in the buffer; dropping it keeps pixels and
        // sizes in step.
        p.pixels.reset();
    }
    return p;
}

// The label or macro of a fused image: one picture when every member has the same one, else
// the members' pictures side by side (labels) or stacked (macros).
void composeSidePicture(cImageFile& file, bool label)
{
    cAuxImage& target = label ? file.label : file.macro;
    // A picture that is already there is kept, so composing a second time neither reads the
    // members nor replaces it.
    if (target.pixels)
        return;
    const int members = std::clamp(file.memberCount, 0, cImageFile::kMaxFusedMembers);
    Picture pictures[cImageFile::kMaxFusedMembers];
    bool complete = true, alike = true;
    for (int i = 0; i < members; ++i) {
        pictures[i] = memberPicture(file.fusedMembers[i].client, label);
        complete &= pictures[i].pixels != nullptr;
        // Compared with the sizes held in the target, which composeFused fills from the first
        // member when they were 0.
        alike &= pictures[i].width == target.width && pictures[i].height == target.height;
    }
    if (complete && alike && members > 0) {
        // This length fits each buffer only because all the pictures were just found to have the
        // target's size; memcmp must not run before that test.
        const size_t bytes = static_cast<size_t>(target.width) * 3 * target.height;
        bool same = true;
        for (int i = 1; i < members && same; ++i)
            same = std::memcmp(pictures[i].pixels.get(), pictures[0].pixels.get(), bytes) == 0;
        if (same) {
            // With a single member the comparison loop never runs, so its picture is taken as it
            // is.
            target.pixels = std::move(pictures[0].pixels);
            return;
        }
    }
    int width = 0, height = 0;
    bool any = false;
    for (int i = 0; i < members; ++i) {
        any |= pictures[i].pixels != nullptr;
        if (label) {
            // The total reserves two columns or rows per member while the drawing position
            // advances by one, so the pictures stay inside the montage. Two labels 100 wide give a
            // width of 204 and start at columns 0 and 101. A member without a picture still takes
            // its gap.
            width += pictures[i].width + 2;
            height = std::max(height, pictures[i].height);
        } else {
            width = std::max(width, pictures[i].width);
            height += pictures[i].height + 2;
        }
    }
    if (!any || width <= 0 || height <= 0)
        return;
    // The trailing parentheses zero the buffer, so gaps and the space beside smaller pictures stay
    // black.
    std::unique_ptr<uint8_t[]> montage(new (std::nothrow) uint8_t[static_cast<size_t>(width) * 3 * height]());
    if (!montage)
        return;
    int at = 0;
    for (int i = 0; i < members; ++i) {
        const Picture& p = pictures[i];
        for (int y = 0; p.pixels && y < p.height; ++y) {
            const int row = label ? y : at + y;
            const int column = label ? at : 0;
            // Row and column count pixels of the montage, hence the factor 3. With width 204, row
            // 1 and column 101 the copy starts at byte (204 + 101) * 3 = 915.
            std::memcpy(montage.get() + (static_cast<size_t>(row) * width + column) * 3,
                        p.pixels.get() + static_cast<size_t>(y) * p.width * 3, static_cast<size_t>(p.width) * 3);
        }
        at += (label ? p.width : p.height) + 1;
    }
    target.pixels = std::move(montage);
    target.width = width;
    target.height = height;
}

} // namespace

// Fills the fused image's own record from its members, and the order of the steps matters: the
// reference is picked before sizes, scales and level 0 are taken from it, and the label and macro
// sizes are defaulted before their pictures are composed. Returns false when the reference has no
// client or file; the members' dyes, description texts and reference marks have been written by
// then.
bool cImageFile::composeFused()
{
    const int members = std::clamp(memberCount, 0, kMaxFusedMembers);
    // Gives null for a member without a client, so each use below tests the result.
    auto fileOf = [&](int i) -> cImageFile* {
        cKov* client = fusedMembers[i].client;
        return client ? client->GetImageFile() : nullptr;
    };

    // 1. Dyes, description lines and false-colour hues.
    for (int i = 0; i < members; ++i) {
        cFusedMember& member = fusedMembers[i];
        cKov* client = member.client;
        std::string text = platform::cFormat("|Fused Image %d = %s", i, member.name.c_str());
        bool anyAttribute = false;
        for (const auto& attribute : kMemberAttributes) {
            const auto value = client ? client->GetAttribute(attribute[0]) : std::nullopt;
            if (!value)
                continue;
            // The dye serves twice: it is kept in the member as well as written into the
            // description.
            if (std::strcmp(attribute[0], "Dye") == 0)
                member.dye = value->c_str();
            text += attribute[1] + *value;
            anyAttribute = true;
        }
        if (!anyAttribute)
            text += "\r\n  |   . = N/A";
        // Held per member here and joined into the description in step 7, once the reference is
        // known.
        member.infoText = text.c_str();
        if (const auto color = client ? client->GetAttribute("DisplayColor") : std::nullopt) {
            // The attribute is a decimal number with red in the high byte: 16711680 is 0xFF0000
            // and splits into 255, 0, 0. Only the hue is kept, and a member without the attribute,
            // or whose conversion fails, keeps the falseHue it had.
            const long long rgb = platform::cAtoll(color->c_str());
            uint8_t hue = 0, saturation = 0, value = 0;
            if (rgbToHsv(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                         static_cast<int>(rgb & 0xFF), hue, saturation, value, 0))
                member.falseHue = hue;
        }
    }

    // 2. The reference: the smallest area in microns. Sizes are those the members' clients
    // show, so a member opened on a region counts with that region.
    int reference = 0;
    // A negative value means that no member has been measured yet, so the first usable one is
    // taken whatever its size.
    double smallest = -1;
    for (int i = 0; i < members; ++i) {
        const cImageFile* f = fileOf(i);
        cKov* client = fusedMembers[i].client;
        if (!f || !client)
            continue;
        // A member without a resolution counts with 1.0, so it is compared by its pixel count.
        const double mppOf = f->mpp > 0 ? f->mpp : 1.0;
        const double area = static_cast<double>(client->GetImageWidth()) * client->GetImageHeight() * mppOf;
        // The strict comparison lets the earlier member win a tie, which keeps the choice stable
        // for members of equal size.
        if (smallest < 0 || area < smallest) {
            smallest = area;
            reference = i;
        }
    }
    for (int i = 0; i < members; ++i)
        fusedMembers[i].isReference = i == reference;
    // Step 8 skips the reference, so its scale has to be set here. With no members, index 0 is
    // used and the null test below ends the composition.
    fusedMembers[reference].scale = 1.0;
    referenceMember = reference;
    const cImageFile* ref = fileOf(reference);
    cKov* refClient = fusedMembers[reference].client;
    if (!ref || !refClient)
        return false;

    // 3. Properties, when no record described the image.
    if (imageSize < 1) {
        const cImageFile* first = fileOf(0);
        captureType = first ? first->captureType : 0;
        compCodec = first ? first->compCodec : cString();
        int qualities = first ? first->compQuality : 0;
        imageSize = first ? first->imageSize : 0.0f;
        fileSize = first ? first->fileSize : 0.0f;
        for (int i = 1; i < members; ++i) {
            const cImageFile* f = fileOf(i);
            if (!f)
                continue;
            // One member that differs from the first is enough for the mixed value; later members
            // that agree do not set it back.
            if (first && f->captureType != first->captureType)
                captureType = 2;
            if (first && strcasecmp(f->compCodec.c_str(), first->compCodec.c_str()) != 0)
                compCodec = "(various)";
            qualities += f->compQuality;
            imageSize += f->imageSize;
            fileSize += f->fileSize;
        }
        // An integer mean over all members, rounded down: qualities 80 and 85 give 82. The test
        // guards the division.
        compQuality = members > 0 ? qualities / members : 0;
        compType = 17;
        // Each member counts as one channel of the fused image, whatever its own number of
        // samples.
        samplesPerPixel = members;
        left = refClient->GetRegionX();
        top = refClient->GetRegionY();
        width = refClient->GetImageWidth();
        height = refClient->GetImageHeight();
        appMag = ref->appMag;
        mpp = ref->mpp;
        bitsPerSample = ref->bitsPerSample;
        acqBitsPerSample = ref->acqBitsPerSample;
        depth = 1;
    }

    // 4. One layer of one level.
    layers[0] = cImageLayer{0, depth, 0, 1};
    // The fused image presents just one level, so level entry 0, filled in step 6, is the only one
    // these counts lead to.
    levelsPerLayer[0] = 1;

    // 5. Whether every member has the reference's pyramid.
    sameGeometry = true;
    for (int i = 0; i < members && sameGeometry; ++i) {
        const cImageFile* f = fileOf(i);
        // The reference would only be compared with itself.
        if (i == reference)
            continue;
        if (!f || f->layerCount != ref->layerCount) {
            sameGeometry = false;
            break;
        }
        // Bounded by kMaxLayers as well as by the layer count, since levelsPerLayer is indexed
        // with it.
        for (int l = 0; l < ref->layerCount && l < kMaxLayers && sameGeometry; ++l) {
            if (f->levelsPerLayer[l] != ref->levelsPerLayer[l]) {
                sameGeometry = false;
                break;
            }
            for (int v = 0; v < ref->levelsPerLayer[l]; ++v) {
                // The entries are looked up per file because the same layer and level may sit at
                // different indexes. A negative entry must be caught before it is used as an
                // index, and the order of the conditions does that.
                const int a = f->levelEntry(l, v), b = ref->levelEntry(l, v);
                if (a < 0 || b < 0 || f->levels[a].width != ref->levels[b].width ||
                    f->levels[a].height != ref->levels[b].height || f->levels[a].zoom != ref->levels[b].zoom) {
                    sameGeometry = false;
                    break;
                }
            }
        }
    }

    // 6. Level entry 0 from the reference's image and tiles as its client reports them: a
    // reference read in strips reports no tile width, and the fused level is then one tile.
    cImageLevel& level = levels[0];
    // Starts from defaults so that nothing from an earlier composition remains in fields not set
    // below.
    level = cImageLevel{};
    level.width = refClient->GetImageWidth();
    level.height = refClient->GetImageHeight();
    level.tileWidth = refClient->GetTileWidth();
    level.tileHeight = refClient->GetTileHeight();
    if (level.tileWidth <= 0 || level.tileHeight <= 0) {
        level.tileWidth = level.width;
        if (level.tileHeight <= 0)
            level.tileHeight = level.height;
        level.tilesAcross = 1;
        level.tilesDown = 1;
    } else {
        // Rounds up so that a partly filled last tile counts: a width of 1000 with tiles of 256
        // gives 1255 / 256 = 4.
        level.tilesAcross = (level.width + level.tileWidth - 1) / level.tileWidth;
        level.tilesDown = (level.height + level.tileHeight - 1) / level.tileHeight;
    }
    level.zoom = 1.0;
    level.bitsPerSample = ref->bitsPerSample;
    level.samplesPerPixel = members;

    // 7. Description.
    const char* version = refClient->GetVersion();
    std::string text =
        platform::cFormat("Velmora Image Library v%s\r\n[%dx%d]  ", version ? version : "", refClient->GetImageWidth(),
                          refClient->GetImageHeight());
    if (appMag > 0)
        text += platform::cFormat(" |AppMag = %d|MPP = %.5f", appMag, static_cast<double>(mpp));
    // The acquisition depth is named only when it differs from the stored one.
    if (acqBitsPerSample != bitsPerSample)
        text += platform::cFormat(" |Acquisition Bit Depth = %d", acqBitsPerSample);
    for (int i = 0; i < members; ++i)
        text += fusedMembers[i].infoText.str();
    description = text.c_str();

    // 8. Scales against the reference, to four decimals.
    if (ref->mpp > 0.001f) {
        for (int i = 0; i < members; ++i) {
            const cImageFile* f = fileOf(i);
            if (i == reference || !f)
                continue;
            // Formatting and reading back rounds the ratio: 0.5 against a reference of 0.25 gives
            // 2.0000, and 0.3 against 0.7 gives 0.4286. The views multiply their zoom by this
            // scale. When the reference has no usable resolution the scales keep the values they
            // had.
            fusedMembers[i].scale = platform::cAtof(
                platform::cFormat("%.4f", static_cast<double>(f->mpp) / static_cast<double>(ref->mpp)).c_str());
        }
    }

    // 9. Default sizes of label and macro.
    if (const cImageFile* first = fileOf(0)) {
        // Only a missing size is filled in. This has to come before composeSidePicture, which
        // compares the members' pictures with it.
        if (label.width == 0) {
            label.width = first->label.width;
            label.height = first->label.height;
        }
        if (macro.width == 0) {
            macro.width = first->macro.width;
            macro.height = first->macro.height;
        }
    }

    // 10 and 11. A thumbnail to draw into when every member has one like the reference's.
    bool thumbnailsAlike = ref->thumbnail.isPresent();
    for (int i = 0; i < members && thumbnailsAlike; ++i) {
        const cImageFile* f = fileOf(i);
        thumbnailsAlike = f && f->thumbnail.isPresent() && f->thumbnail.width == ref->thumbnail.width &&
                          f->thumbnail.height == ref->thumbnail.height;
    }
    // The old buffer goes even if no new one follows; RebuildFusedThumbnail then returns 0 because
    // it finds no pixels to draw into.
    thumbnail.pixels.reset();
    if (thumbnailsAlike && ref->thumbnail.width > 0 && ref->thumbnail.height > 0) {
        thumbnail.width = ref->thumbnail.width;
        thumbnail.height = ref->thumbnail.height;
        thumbnail.zoom = ref->thumbnail.zoom;
        thumbnail.present = 1;
        // Zeroed, so the thumbnail is black until RebuildFusedThumbnail draws the members.
        thumbnail.pixels.reset(new (std::nothrow)
                                   uint8_t[static_cast<size_t>(thumbnail.width) * 3 * thumbnail.height]());
    }

    // 12 and 13.
    composeSidePicture(*this, true);
    composeSidePicture(*this, false);
    // Set after composing, because a montage replaces the width and height.
    label.present = label.width != 0 ? 1 : 0;
    macro.present = macro.width != 0 ? 1 : 0;
    return true;
}

// ---- The fused-image command channel ----

namespace {

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Writes 256 elements in index order. They carry no index of their own, so the reader has to
// count: the first is value 0, the last 255.
std::string tableReply(const char* command, int k, const char* item, const int* values)
{
    std::string reply = platform::cFormat("%s<%s>\n<Image>%d</Image>", kXmlDeclaration, command, k);
    for (int i = 0; i < 256; ++i)
        reply += platform::cFormat("<%s>%d</%s>", item, values[i], item);
    return reply + "</" + command + ">";
}

// The member's brightness, contrast, gamma and clipping from the elements that are present;
// true when one of them changed.
bool applyBcg(cFusedMember& member, const cXmlNode& input)
{
    bool changed = false;
    // An absent element leaves the field alone, which lets a command send only what it wants
    // changed. Present values are clamped: a Brightness of 200 is stored as 127.
    auto integer = [&](const char* name, int& field, int low, int high) {
        const char* text = input.getChildText(name);
        if (!text)
            return;
        const int value = platform::cAtoi(text);
        if (value != field) {
            field = std::clamp(value, low, high);
            changed = true;
        }
    };
    integer("Brightness", member.brightness, -127, 127);
    integer("Contrast", member.contrast, -127, 127);
    if (const char* text = input.getChildText("Gamma")) {
        const double value = platform::cAtof(text);
        if (value != member.gamma) {
            member.gamma = value;
            changed = true;
        }
    }
    integer("LowClip", member.lowClip, 0, 127);
    // The upper clip is exclusive, hence 256 as its limit, which keeps value 255 in. The two
    // ranges do not meet, so a low clip set here stays below a high clip set here.
    integer("HighClip", member.highClip, 128, 256);
    return changed;
}

// The result tells whether the element was present, not what it said; when it is absent, value is
// untouched. Only the number 1 reads as true, so 0 and 2 both give false.
bool flag(const cXmlNode& input, const char* name, bool& value)
{
    const char* text = input.getChildText(name);
    if (!text)
        return false;
    value = platform::cAtoi(text) == 1;
    return true;
}

} // namespace

// Runs one command and returns its reply. Apart from the first "FAIL", the text lives in the
// file's fuseReply, so the pointer holds only until the next command writes there. The changed
// flag is raised by SetAdjustments, by SetBCG and by a ThumbAutoCon that carries its element;
// LoadViewSet raises only the file's own fusedChanged.
const char* cKov::DoFuseCmd(const char* command, const char* input, bool& changed)
{
    changed = false;
    if (!IsOpen())
        return "FAIL";
    cImageFile& file = *imageFile;
    // The default reply: an unknown command or a failed histogram or gamma request writes none of
    // its own and so answers FAIL.
    file.fuseReply = "FAIL";
    const std::string name = command ? command : "";
    cMessenger& messenger = context.messenger;

    // The selection window sends "MakeKZQ" (the spelling the navigation control keeps to the
    // main view); the client's own name is "MakeKzq". Either reaches the make.
    if (strcasecmp(name.c_str(), "MakeKzq") == 0) {
        cString result;
        // Handled before the fused test, so it works on an unfused image too, but only over a
        // remote connection.
        if (connection && connection->remote && file.makeKzq(context, input ? input : "", result))
            file.fuseReply = result;
        return file.fuseReply.c_str();
    }
    if (!isFused()) {
        if (messenger.logging())
            logLine("Prevented fused command on unfused image");
        // On an unfused image the other commands do nothing and still answer PASS, so the sender
        // does not take them for errors.
        file.fuseReply = "PASS";
        return file.fuseReply.c_str();
    }
    const int members = std::clamp(file.memberCount, 0, cImageFile::kMaxFusedMembers);
    auto invalid = [&](const char* text) {
        if (messenger.logging())
            messenger.reportError(280, "%s", text);
        file.fuseReply = "FAIL";
        return file.fuseReply.c_str();
    };

    if (name == "LoadViewSet") {
        // Set whether or not the settings load, and the reply is PASS in both cases.
        file.fusedChanged = true;
        LoadViewSettings(input);
        RebuildFusedThumbnail();
        file.fuseReply = "PASS";
        return file.fuseReply.c_str();
    }
    if (name == "SaveViewSet") {
        SaveViewSettings();
        file.fuseReply = "PASS";
        return file.fuseReply.c_str();
    }
    if (name == "GetAdjustments" || name == "GetMembers") {
        const auto document = GetAdjustments(name.c_str());
        file.fuseReply = document ? document->c_str() : "FAIL";
        // Reading the state clears the mark that the setting commands leave.
        file.fusedChanged = false;
        return file.fuseReply.c_str();
    }

    cXmlNode document;
    // The commands above work without an XML document; everything from here on needs one, so a
    // null input is refused.
    if (!input || !document.parse(input))
        return invalid("DoFuseCmd: Invalid XML");

    if (name == "SetAdjustments") {
        // Image elements are matched to members by position, not by a number inside them. Surplus
        // elements are ignored, and members without an element keep their settings.
        for (int k = 0; k < members && k < document.getChildCount("Image"); ++k) {
            const cXmlNode* image = document.getChild("Image", k);
            cFusedMember& member = file.fusedMembers[static_cast<size_t>(k)];
            cKov* client = member.client;
            bool on = false;
            if (flag(*image, "Visible", on))
                member.visible = on;
            if (client && flag(*image, "MakeGray", on))
                client->SetMakeGray(on);
            if (client && flag(*image, "InvertColors", on))
                client->SetInvertColors(on);
            if (client && flag(*image, "FalseColor", on))
                client->SetFalseColor(on);
            if (const char* hue = image->getChildText("FalseHue"); hue && client)
                client->SetFalseHue(platform::cAtoi(hue));
            // The table depends on these values and not on the offsets, so moving a member does
            // not ask for a new one.
            const bool recompute = applyBcg(member, *image);
            if (const char* x = image->getChildText("OffsetX"))
                member.offsetX = platform::cAtoi(x);
            if (const char* y = image->getChildText("OffsetY"))
                member.offsetY = platform::cAtoi(y);
            if (recompute) {
                uint8_t table[256];
                ComputeMemberTable(k, table);
            }
        }
        // Once after the loop, as every rebuild fetches the thumbnails of all visible members.
        RebuildFusedThumbnail();
        changed = true;
        file.fusedChanged = true;
        file.fuseReply = "PASS";
        return file.fuseReply.c_str();
    }
    if (name == "ThumbAutoCon") {
        bool on = false;
        // Without the element nothing is switched or marked as changed, yet the reply is still
        // PASS.
        if (flag(document, "AutoConThumb", on)) {
            SetAutoConThumb(on);
            RebuildFusedThumbnail();
            changed = true;
            file.fusedChanged = true;
        }
        file.fuseReply = "PASS";
        return file.fuseReply.c_str();
    }

    const char* imageText = document.getChildText("Image");
    // A missing Image element becomes -1 and fails the same range test as a number outside the
    // members.
    const int k = imageText ? platform::cAtoi(imageText) : -1;
    if (k < 0 || k >= members)
        return invalid("DoFuseCmd: Invalid Image Number");
    if (name == "SetBCG") {
        // The result is not needed here: the reply carries the table, so it is computed even when
        // no value changed.
        applyBcg(file.fusedMembers[static_cast<size_t>(k)], document);
        uint8_t table[256];
        ComputeMemberTable(k, table);
        int values[256];
        // Widened from bytes because tableReply takes ints, which histogram counts need.
        std::copy(table, table + 256, values);
        file.fuseReply = tableReply("SetBCG", k, "gam", values).c_str();
        RebuildFusedThumbnail();
        changed = true;
        file.fusedChanged = true;
    } else if (name == "GetHisto") {
        int histogram[256];
        if (GetMemberHistogram(k, histogram))
            file.fuseReply = tableReply("GetHisto", k, "bin", histogram).c_str();
    } else if (name == "GetGamma") {
        uint8_t table[256];
        if (GetMemberGammaTable(k, table)) {
            int values[256];
            std::copy(table, table + 256, values);
            file.fuseReply = tableReply("GetGamma", k, "gam", values).c_str();
        }
    }
    return file.fuseReply.c_str();
}

// Adds the thumbnails of the visible members into the buffer made by composeFused. Returns 0 only
// when the image is not fused or has no buffer; with nothing to draw it leaves a black picture and
// returns 1.
int cKov::RebuildFusedThumbnail()
{
    if (!isFused())
        return 0;
    cAuxImage& thumb = imageFile->thumbnail;
    const int w = thumb.width, h = thumb.height;
    if (!thumb.pixels || w <= 0 || h <= 0)
        return 0;
    const size_t bytes = static_cast<size_t>(w) * 3 * h;
    const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
    int drawn = 0;
    for (int i = 0; i < members; ++i) {
        cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(i)];
        cKov* client = member.client;
        if (!client || !member.visible)
            continue;
        // Switched for the picture alone: the member's setters would log and tell its host of
        // an orientation change that nobody made.
        const bool gammaWas = client->gammaEnabled;
        // The contrast is stretched once on the finished sum below, so the members' own gamma is
        // left out of it.
        if (autoConThumb)
            client->gammaEnabled = false;
        const int transformWas = client->transform;
        client->transform = 0;
        std::unique_ptr<uint8_t[]> picture;
        int pw = w, ph = h;
        // The sum runs over the bytes of a w by h picture, so a member that delivers another size
        // is skipped rather than read past its end.
        const bool got = client->GetThumbnail(picture, pw, ph, false) && picture && pw == w && ph == h;
        // Both switches are put back before the result is tested, so a member that is skipped also
        // gets its state back.
        client->transform = transformWas;
        client->gammaEnabled = gammaWas;
        if (!got)
            continue;
        if (drawn == 0) {
            // The first picture replaces the old buffer, which also clears the previous drawing;
            // counting drawn pictures rather than using the index keeps this right when member 0
            // is hidden. A pointer to the old pixels is invalid after this.
            thumb.pixels = std::move(picture);
        } else {
            uint8_t* out = thumb.pixels.get();
            const uint8_t* in = picture.get();
            // The channels add like light and stop at full: 200 + 100 gives 255 instead of
            // wrapping to 44.
            for (size_t b = 0; b < bytes; ++b)
                out[b] = static_cast<uint8_t>(std::min(255, out[b] + in[b]));
        }
        ++drawn;
    }
    if (drawn == 0) {
        std::memset(thumb.pixels.get(), 0, bytes);
        return 1;
    }
    if (autoConThumb)
        AutoContrast(thumb.pixels.get(), w, h, true, true, nullptr, nullptr);
    return 1;
}

// Counts the member's values over its whole view at the current zoom, reading it in pieces.
// Returns 0 when a piece cannot be read, and the counts then cover only the pieces before it.
int cKov::GetMemberHistogram(int k, int histogram[256])
{
    // Done before the checks, so a caller that ignores the result still gets zeros and not stale
    // numbers.
    std::fill(histogram, histogram + 256, 0);
    if (!isFused() || k < 0 || k >= std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers))
        return 0;
    cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(k)];
    cKov* client = member.client;
    if (!client)
        return 0;
    const double z = zoomX * member.scale;
    client->SetView(viewX, viewY, viewWidth, viewHeight, z, z, focus, 0);
    const bool falseColorWas = client->GetFalseColor();
    const bool grayWas = client->GetMakeGray();
    // With false colour on, the bytes would hold the display hue instead of the sample. It has to
    // be off before the pixels are read.
    client->SetFalseColor(false);
    const cImageFile* memberFile = client->GetImageFile();
    // A three-sample member is turned grey so that one byte per pixel stands for it in the count
    // below.
    if (memberFile && memberFile->samplesPerPixel == 3)
        client->SetMakeGray(true);
    // The same rounding and signs as in getFusedView, so the counted pixels lie where the member
    // is shown: an offset of 10 at zoom 0.5 gives 5.
    const int ox = static_cast<int>(std::trunc(member.offsetX * z + 0.5));
    const int oy = static_cast<int>(std::trunc(member.offsetY * z + 0.5));
    const int W = client->GetViewWidth(), H = client->GetViewHeight();
    bool ok = true;
    for (int y = 0; y < H && ok; y += 1024) {
        for (int x = 0; x < W && ok; x += 1024) {
            // Pieces of at most 1024 by 1024 keep the buffer small however large the view is. A
            // width of 2500 is read as 1024, 1024 and 452.
            const int pw = std::min(1024, W - x), ph = std::min(1024, H - y);
            std::unique_ptr<uint8_t[]> piece;
            if (!client->GetViewBitmap(piece, x - ox, y + oy, pw, ph, false, true) || !piece) {
                ok = false;
                break;
            }
            const uint8_t* p = piece.get();
            for (int64_t i = 0; i < static_cast<int64_t>(pw) * ph; ++i) {
                const int v = p[i * 3];
                // The low clip is included and the high clip is not: with 10 and 200 the values 10
                // to 199 count, and the neutral 0 and 256 let every value through.
                if (v >= member.lowClip && v < member.highClip)
                    ++histogram[v];
            }
        }
    }
    // The loops stop through ok rather than returning, so the member's display settings are
    // restored after a failed read too.
    client->SetFalseColor(falseColorWas);
    client->SetMakeGray(grayWas);
    return ok ? 1 : 0;
}
