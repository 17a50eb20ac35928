// View settings of the image access client: the gamma tables, false colour with its hue and
// table, grey, inversion and the ICC switch; and the documents in which a fused image's member
// settings are stored with the image and handed to the fusion window.
//
// The flags are atomics and the tables change under viewSettingsLock, so the view pass can run
// on image-engine workers while the owner changes them (the pass sees them at its next run).
#include "client/cKov.h"

#include "base/cXmlNode.h"
#include "color/dColorManage.h"
#include "file/cImageFile.h"
#include "pixel/PixelHsv.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// The flag documents write 0 and 1 and read "1" as on, anything else as off.
bool flagOn(const char* text) { return text && platform::cAtoi(text) == 1; }

} // namespace

// Entry i holds i, so a lookup through this table leaves a value as it is. SetGamma uses it for a
// channel without a table of its own, and preparePassTables uses it for all three channels while
// gamma is off.
std::array<uint8_t, 256> cKov::identityTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return table;
}

// Each pointer that is not null must refer to 256 readable bytes; a null pointer resets that
// channel to identity. The call also switches gamma on, so a caller that wants the tables stored
// but inactive has to call SetGammaEnabled(false) afterwards, as ComputeMemberTable does.
void cKov::SetGamma(const uint8_t* red, const uint8_t* green, const uint8_t* blue)
{
    {
        std::lock_guard<std::mutex> guard(viewSettingsLock);
        auto copy = [](std::array<uint8_t, 256>& table, const uint8_t* source) {
            if (source)
                std::memcpy(table.data(), source, table.size());
            else
                table = identityTable();
        };
        copy(gammaRed, red);
        copy(gammaGreen, green);
        copy(gammaBlue, blue);
        // preparePassTables compares this number and not the table bytes. Without the increment it
        // would go on handing out lookup tables built from the previous gamma.
        ++gammaGeneration;
    }
    // Set only after the tables are complete, so a pass that sees gamma switched on by this call
    // also finds the new tables.
    gammaEnabled = true;
}

// Reads the stored red table whether or not gamma is enabled. An index outside 0..255 gives 0,
// which a caller cannot tell from a real entry of 0.
int cKov::GetGamma(int i) const { return i >= 0 && i < 256 ? gammaRed[static_cast<size_t>(i)] : 0; }

int cKov::GetGammaTableG(int i) const { return i >= 0 && i < 256 ? gammaGreen[static_cast<size_t>(i)] : 0; }

int cKov::GetGammaTableB(int i) const { return i >= 0 && i < 256 ? gammaBlue[static_cast<size_t>(i)] : 0; }

void cKov::SetGammaEnabled(bool on)
{
    gammaEnabled = on;
    if (context.messenger.logging())
        logLine("Gamma adjustment %s", on ? "enabled" : "disabled");
}

// Without an open image the call is ignored, and the flag keeps its value even when the request is
// to switch off. The transform name is looked up only for the log line.
void cKov::SetICM(bool on)
{
    if (!IsOpen())
        return;
    icm = on;
    if (!context.messenger.logging())
        return;
    if (on) {
        std::optional<cString> name;
        if (colourManager)
            name = colourManager->getTransformName(imageFile);
        logLine("ICM Transform Enabled: transform = %s", name ? name->c_str() : "(null)");
    } else {
        logLine("ICM Transform Disabled");
    }
}

// The caller must hold viewSettingsLock, since falseColorTable and falseColorTableHue change
// together here. The table is kept until another hue is asked for. The result tells whether
// falseColorTable can be used.
bool cKov::buildFalseColorTableLocked(int hue)
{
    if (hue < 0 || hue > 255)
        return false;
    if (falseColorTableHue == hue)
        return true;
    uint8_t rgb[3] = {0, 0, 0};
    // A failed conversion leaves the table and its hue untouched. The result is then true if a
    // table of an earlier hue is still there, and false if falseColorTableHue is negative, meaning
    // none was built.
    if (!hsvToRgb(hue, 255, 255, rgb[0], rgb[1], rgb[2], 0))
        return falseColorTableHue >= 0;
    double factor[3];
    for (int c = 0; c < 3; ++c) {
        // Faint components are dropped so that a pure hue stays pure.
        int component = rgb[c] < 10 ? 0 : rgb[c];
        factor[c] = component / 255.0;
    }
    // Level i is the full colour scaled by i / 255, from black at 0 upwards. With a component of
    // 128, level 200 gives 200 * 128 / 255 = 100.39, stored as 100.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            falseColorTable[static_cast<size_t>(i * 3 + c)] = static_cast<uint8_t>(i * factor[c]);
    falseColorTableHue = hue;
    return true;
}

// A hue outside 0..255 is ignored and the former one stays, so the -1 that the documents write for
// a member without a client does no harm when read back. Setting a hue does not switch false
// colour on.
void cKov::SetFalseHue(int hue)
{
    if (hue < 0 || hue > 255)
        return;
    std::lock_guard<std::mutex> guard(viewSettingsLock);
    falseHue = hue;
    buildFalseColorTableLocked(hue);
}

// Copies the 256 RGB entries out under the lock, so the caller can use them without holding it.
// When no hue is set the result is false and the caller's array is left unwritten.
bool cKov::GetFalseColorTable(uint8_t (&table)[768])
{
    std::lock_guard<std::mutex> guard(viewSettingsLock);
    int hue = falseHue;
    if (hue < 0 || !buildFalseColorTableLocked(hue))
        return false;
    std::memcpy(table, falseColorTable.data(), sizeof table);
    return true;
}

// No generation count is needed for the flags: preparePassTables compares their values directly at
// the next pass.
void cKov::SetMakeGray(bool on) { makeGray = on; }

void cKov::SetInvertColors(bool on) { invertColors = on; }

void cKov::SetAutoConThumb(bool on) { autoConThumb = on; }

// Writes the document that LoadViewSettings reads, one Image element per member in member order.
// An image that is not fused gives nullopt.
std::optional<std::string> cKov::WriteViewSettings()
{
    if (!isFused())
        return std::nullopt;
    cXmlNode root;
    root.setName("ViewSettings");
    root.addChildInt("AutoConThumb", autoConThumb ? 1 : 0);
    const int count = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
    for (int m = 0; m < count; ++m) {
        const cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(m)];
        const cKov* client = member.client;
        cXmlNode* image = root.addChild("Image");
        image->addChild("Name", member.name.c_str());
        image->addChildInt("Visible", member.visible ? 1 : 0);
        image->addChildInt("FalseColor", client && client->falseColor ? 1 : 0);
        // A member without a client gets -1 here and 0 for the client's flags, so each Image
        // element has the same children.
        image->addChildInt("FalseHue", client ? client->falseHue.load() : -1);
        image->addChildInt("MakeGray", client && client->makeGray ? 1 : 0);
        image->addChildInt("InvertColors", client && client->invertColors ? 1 : 0);
        image->addChildInt("B", member.brightness);
        image->addChildInt("C", member.contrast);
        // Two decimals are kept, so a gamma of 2.2222 comes back as 2.22.
        image->addChildFormat("G", "%.2f", member.gamma);
        image->addChildInt("LowClip", member.lowClip);
        image->addChildInt("HighClip", member.highClip);
        image->addChildInt("OffsetX", member.offsetX);
        image->addChildInt("OffsetY", member.offsetY);
    }
    cString text;
    root.toString(text, 1, false);
    return std::string(text.c_str());
}

bool cKov::SaveViewSettings()
{
    if (!isFused() || !imageFile->fusedChanged)
        return false;
    imageFile->fusedChanged = false;
    std::optional<std::string> text = WriteViewSettings();
    if (!text)
        return false;
    return imageFile->putViewSettings(context, text->c_str());
}

// A null text means the settings stored with the image; otherwise the given document is applied.
// Elements that are absent leave the current value alone. True means the document was parsed, even
// if none of its names matched a member.
bool cKov::LoadViewSettings(const char* text)
{
    if (!isFused() || !imageFile->fusedChanged)
        return false;
    // SaveViewSettings and LoadViewSettings both consume this flag: whichever runs first clears
    // it, and the other then returns false until it is set again.
    imageFile->fusedChanged = false;

    // Declared outside the block because text points into this string until the parse is done.
    std::optional<std::string> stored;
    if (!text) {
        stored = imageFile->getViewSettings(context);
        if (!stored || stored->empty()) {
            // Slides of this scanner look best with their fused thumbnail stretched.
            if (strncasecmp(imageFile->description.c_str(), "Velmora", 7) == 0)
                autoConThumb = true;
            return false;
        }
        text = stored->c_str();
    }

    // Parsed whole before anything is applied: a broken document changes nothing, silently.
    cXmlNode document;
    if (!document.parse(text))
        return false;

    if (const char* value = document.getChildText("AutoConThumb"))
        autoConThumb = flagOn(value);

    const int count = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
    const int images = document.getChildCount("Image");
    for (int n = 0; n < images; ++n) {
        const cXmlNode* image = document.getChild("Image", n);
        const char* name = image ? image->getChildText("Name") : nullptr;
        if (!name)
            continue;
        // Members are found by name, ignoring case, so the order of the elements need not match
        // the order of the members. If a name occurs twice among the members, the first one is
        // taken.
        cFusedMember* member = nullptr;
        for (int m = 0; m < count && !member; ++m)
            if (strcasecmp(imageFile->fusedMembers[static_cast<size_t>(m)].name.c_str(), name) == 0)
                member = &imageFile->fusedMembers[static_cast<size_t>(m)];
        if (!member) {
            if (context.messenger.logging())
                logLine("Fused image member %s not found", name);
            continue;
        }
        if (const char* value = image->getChildText("Visible"))
            member->visible = flagOn(value);
        // These four settings live in the member's own client. A member without one skips them and
        // still takes the values below.
        if (cKov* client = member->client) {
            if (const char* value = image->getChildText("FalseColor"))
                client->falseColor = flagOn(value);
            // Goes through the setter for its range check and so that the colour table is built at
            // once.
            if (const char* value = image->getChildText("FalseHue"))
                client->SetFalseHue(platform::cAtoi(value));
            if (const char* value = image->getChildText("MakeGray"))
                client->makeGray = flagOn(value);
            if (const char* value = image->getChildText("InvertColors"))
                client->invertColors = flagOn(value);
        }
        // These numbers are only stored here; no gamma table is rebuilt. ComputeMemberTable turns
        // them into one and limits the gamma.
        if (const char* value = image->getChildText("B"))
            member->brightness = platform::cAtoi(value);
        if (const char* value = image->getChildText("C"))
            member->contrast = platform::cAtoi(value);
        if (const char* value = image->getChildText("G"))
            member->gamma = platform::cAtof(value);
        if (const char* value = image->getChildText("LowClip"))
            member->lowClip = platform::cAtoi(value);
        if (const char* value = image->getChildText("HighClip"))
            member->highClip = platform::cAtoi(value);
        if (const char* value = image->getChildText("OffsetX"))
            member->offsetX = platform::cAtoi(value);
        if (const char* value = image->getChildText("OffsetY"))
            member->offsetY = platform::cAtoi(value);
    }
    return true;
}

// Carries all that WriteViewSettings writes plus what identifies and describes each member. It
// leaves fusedChanged alone, so it can be called at any time. A null or empty rootName gives
// "ViewSet".
std::optional<std::string> cKov::GetAdjustments(const char* rootName)
{
    if (!isFused())
        return std::nullopt;
    cXmlNode root;
    root.setName(rootName && *rootName ? rootName : "ViewSet");
    root.addChildInt("AutoConThumb", autoConThumb ? 1 : 0);
    const int count = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
    for (int m = 0; m < count; ++m) {
        const cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(m)];
        const cKov* client = member.client;
        const cImageFile* memberImage = client ? client->imageFile : nullptr;
        cXmlNode* image = root.addChild("Image");
        image->addChild("Path", member.path.c_str());
        image->addChild("Name", member.name.c_str());
        image->addChildInt("ID", member.imageId);
        image->addChild("Dye", member.dye.c_str());
        image->addChild("Desc", member.infoText.c_str());
        // The member's own hue, as opposed to FalseHue below, which is the one its client uses
        // now.
        image->addChildInt("DefaultHue", member.falseHue);
        image->addChildInt("Channels", memberImage ? memberImage->samplesPerPixel : 0);
        image->addChildInt("Visible", member.visible ? 1 : 0);
        image->addChildInt("FalseColor", client && client->falseColor ? 1 : 0);
        image->addChildInt("FalseHue", client ? client->falseHue.load() : -1);
        image->addChildInt("MakeGray", client && client->makeGray ? 1 : 0);
        image->addChildInt("InvertColors", client && client->invertColors ? 1 : 0);
        image->addChildInt("B", member.brightness);
        image->addChildInt("C", member.contrast);
        image->addChildFormat("G", "%.2f", member.gamma);
        image->addChildInt("LowClip", member.lowClip);
        image->addChildInt("HighClip", member.highClip);
        image->addChildInt("OffsetX", member.offsetX);
        image->addChildInt("OffsetY", member.offsetY);
    }
    cString text;
    root.toString(text, -1, false);
    return std::string(text.c_str());
}

// Turns the brightness, contrast, gamma and clip values of member k into one 256-entry curve,
// returns it in table and installs it in the member's client. For an invalid k or an image that is
// not fused the table is all zero and the result 0.
int cKov::ComputeMemberTable(int k, uint8_t table[256])
{
    std::memset(table, 0, 256);
    if (!isFused() || k < 0 || k >= std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers))
        return 0;
    cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(k)];
    if (member.gamma == 0.0)
        member.gamma = 1.0;
    // Limits the exponent to 0.1..10 and writes the matching gamma back: a gamma of 20 gives 0.05,
    // raised to 0.1, and is stored as 10. The negated comparison also catches NaN, and negative
    // gammas end at 0.1 too.
    double power = std::min(1.0 / member.gamma, 10.0);
    if (!(power > 0.1))
        power = 0.1;
    member.gamma = 1.0 / power;

    const double slope = 255.0 / (255.0 - 2.0 * member.contrast);
    for (int i = 0; i < 256; ++i) {
        // The low clip is the first level kept and the high clip the first level forced to 255, so
        // 0 and 256 clip nothing.
        if (i < member.lowClip) {
            table[i] = 0;
        } else if (i >= member.highClip) {
            table[i] = 255;
        } else {
            // With contrast 50 the slope is 255 / 155 = 1.645. Level 100 with brightness 10
            // becomes 174.5, cut to 174, and gamma 2 (power 0.5) turns that into 210.
            const double v = std::trunc(std::clamp(slope * i + member.brightness, 0.0, 255.0));
            table[i] = static_cast<uint8_t>(std::trunc(255.0 * std::pow(v / 255.0, power)));
        }
    }
    if (cKov* client = member.client) {
        client->SetGamma(table, table, table);
        const bool neutral = member.brightness == 0 && member.contrast == 0 && member.gamma == 1.0 &&
                             member.lowClip == 0 && member.highClip == 256;
        // Must follow SetGamma, which switches gamma on. Neutral settings switch it off again, so
        // the view pass need not apply a curve that changes nothing.
        client->SetGammaEnabled(!neutral);
    }
    return 1;
}

// Reads the curve back from the member's client; the red table stands for all three, since
// ComputeMemberTable installs the same curve in each. A member without a client gives identity. On
// a result of 0 the table is left unwritten.
int cKov::GetMemberGammaTable(int k, uint8_t table[256])
{
    if (!isFused() || k < 0 || k >= std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers))
        return 0;
    const cKov* client = imageFile->fusedMembers[static_cast<size_t>(k)].client;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(client ? client->GetGamma(i) : i);
    return 1;
}
