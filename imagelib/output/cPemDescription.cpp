// The image description texts of an output: the two header lines, the description fields
// (own fields, then what the input's description still says) and the per-directory texts.
#include "output/cPem.h"

#include "client/cKov.h"
#include "codec/CompressionTypes.h"
#include "output/OutputHelpers.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

namespace {

// Removes "|name..." up to, not including, the next "|".
void removeField(std::string& text, const char* name)
{
    // The bar in front anchors the match at the start of a field, so "AppMag" does not hit
    // "|OriginalAppMag". The name is matched as a prefix, and only the first hit is removed.
    const size_t at = text.find(std::string("|") + name);
    if (at == std::string::npos)
        return;
    // Searching from at + 1 steps over the field's own bar. Removing "AppMag" from "|AppMag =
    // 20|MPP = 0.5" leaves "|MPP = 0.5"; a last field is cut to the end of the text.
    const size_t end = text.find('|', at + 1);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
}

// A value inside the description: a "|" would start a field of its own.
std::string descriptionValue(const char* text)
{
    std::string value = text ? text : "";
    std::replace(value.begin(), value.end(), '|', '/');
    return value;
}

bool hasField(const std::string& text, const char* name)
{
    return text.find(std::string("|") + name) != std::string::npos;
}

} // namespace

// Runs in firstBlock before the writer's begin(), since the directory and thumbnail texts are put
// together from the header and descriptionFields set here. Inherited fields that no longer hold
// are taken out of a copy of the input's description, and their new values are gathered in `own`.
void cPem::buildDescription()
{
    cPemBody& b = body_;
    cKov* c = b.client;
    const int iw = b.imageWidth(), ih = b.imageHeight();
    const bool region = b.inputLeft() != 0 || b.inputTop() != 0 || b.inputWidth() != iw || b.inputHeight() != ih;
    b.header = platform::cFormat("Velmora Image Library v%s\r\n%dx%d", cPemBody::kVersion, iw, ih);
    if (region)
        b.header += platform::cFormat(" [%d,%d %dx%d]", b.inputLeft(), b.inputTop(), b.inputWidth(), b.inputHeight());
    b.header += platform::cFormat(" (%dx%d)", b.tileWidth, b.tileHeight);

    std::string own = b.ownFields;
    const bool memory = c->IsMemoryImage();
    // An input that already carries both attributes keeps them, so a region cut from an earlier
    // cut still names the first size.
    if (region && !memory && (!c->GetAttribute("OriginalWidth") || !c->GetAttribute("OriginalHeight")))
        own += platform::cFormat("|OriginalWidth = %d|OriginalHeight = %d", iw, ih);
    std::string inherited = memory || !c->GetImageDescription() ? std::string() : c->GetImageDescription();
    // Text that does not open with a field needs a separator, because it is appended straight
    // after the compression text.
    if (!inherited.empty() && inherited[0] != '|')
        inherited.insert(0, ";");
    // Scaling changes magnification and pixel size in opposite directions: at zoomX 0.5, AppMag 40
    // becomes 20 and MPP 0.25 becomes 0.5. The input's values move to the Original fields unless
    // an earlier scaling has already filled those.
    if (b.zoomX != 1.0 && !memory) {
        if (hasField(inherited, "AppMag")) {
            if (!c->GetAttribute("OriginalAppMag"))
                own += platform::cFormat("|OriginalAppMag = %d", platform::cAtoi(c->GetAttribute("AppMag").value_or("")));
            removeField(inherited, "AppMag");
        }
        // Adding 0.9 before the cut to int rounds most fractions up: 0.25 * 10 = 2.5 gives 3,
        // while 20.0 stays 20.
        if (c->GetImageAppMag() > 0)
            own += platform::cFormat("|AppMag = %d", static_cast<int>(b.zoomX * c->GetImageAppMag() + 0.9));
        if (hasField(inherited, "MPP")) {
            if (!c->GetAttribute("OriginalMPP"))
                own += platform::cFormat("|OriginalMPP = %.4f", platform::cAtof(c->GetAttribute("MPP").value_or("")));
            removeField(inherited, "MPP");
        }
        if (c->GetMicronsPerPixel() > 0)
            own += platform::cFormat("|MPP = %.4f", double(c->GetMicronsPerPixel()) / b.zoomX);
    }
    // directoryDescription adds its own TotalDepth for layered output, so the input's must not
    // come along.
    removeField(inherited, "TotalDepth");
    if (!memory && c->GetGammaEnabled())
        own += platform::cFormat("|Adjusted = %d", 1);
    if (!memory && c->GetTransform() != 0)
        own += platform::cFormat("|Transformed = %d", c->GetTransform());
    if (!memory && c->GetFilter())
        own += platform::cFormat("|Filtered = %d", c->GetFilterType());
    // Dropped even when no profile is embedded, so the text never names the input's profile
    // without one in the output.
    removeField(inherited, "ICC Profile");
    int profileLength = 0;
    if (body_.embeddedProfile(profileLength) && profileLength > 0) {
        const auto profile = c->GetSourceProfileName();
        own += platform::cFormat("|ICC Profile = %s", profile ? descriptionValue(profile->c_str()).c_str() : "");
    }
    removeField(inherited, "Acquisition Bit Depth");
    if (b.acqBitDepth != 8 && b.acqBitDepth > 0)
        inherited += platform::cFormat("|Acquisition Bit Depth = %d", b.acqBitDepth);
    b.descriptionFields = inherited + own;
}

std::string cPemBody::directoryDescription(int layer, int level) const
{
    const cPemLevel& l = levels[static_cast<size_t>(level)];
    std::string text = header;
    if (l.width != inputWidth() || l.height != inputHeight())
        text += platform::cFormat(" -> %dx%d", l.width, l.height);
    const char* format = compressionDescriptionFormat(compType);
    if (compType == 4 || compType == 10)
        text += platform::cFormat(" JPEG/YCC Q=%d (%d)", l.quality, MapJpegQuality(l.quality));
    else if (format && std::string(format).find("%d") != std::string::npos)
        text += platform::cFormat(format, l.quality);
    else
        text += format ? format : " RAW";
    // Higher layers end here, without the description fields or TotalDepth: layer 2 with a step of
    // 3 gets only "|OffsetZ = 6".
    if (layer > 0)
        return text + platform::cFormat("|OffsetZ = %d", layer * layerStep);
    if (level == 0)
        text += descriptionFields;
    // A single-layer input has no depth of its own, so it is taken from the span of the output: 5
    // layers with a step of 2 give 4 * 2 + 1 = 9.
    if (outputLayers >= 2)
        text += platform::cFormat("|TotalDepth = %d",
                                  inputLayers > 1 ? inputLayers : (outputLayers - 1) * layerStep + 1);
    return text;
}

std::string cPemBody::thumbnailDescription() const
{
    std::string text = platform::cFormat("Velmora Image Library v%s\n%dx%d -> %dx%d", kVersion, inputWidth(),
                                         inputHeight(), thumbWidth, thumbHeight);
    if (!descriptionFields.empty())
        text += " - " + descriptionFields;
    return text;
}

// lastBlock sets the label size just before the writer's finish(), so the text is meant for that
// stage.
std::string cPemBody::labelDescription() const
{
    return platform::cFormat("Velmora Image Library v%s\nlabel %dx%d", kVersion, labelWidth, labelHeight);
}

std::string cPemBody::macroDescription() const
{
    return platform::cFormat("Velmora Image Library v%s\nmacro %dx%d", kVersion, macroWidth, macroHeight);
}
