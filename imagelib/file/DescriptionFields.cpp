#include "file/DescriptionFields.h"

#include "platform/Numbers.h"
#include "platform/Text.h"

#include <cstring>
#include <string_view>

std::optional<std::string> getDescriptionField(const char* description, const char* name)
{
    if (!description || !name)
        return std::nullopt;
    const std::string_view text(description);
    const std::string lowerText = platform::asciiLower(text);
    const std::string lowerName = platform::asciiLower(name);

    size_t bar = lowerText.find('|');
    while (bar != std::string::npos) {
        const size_t start = bar + 1;
        if (lowerText.compare(start, lowerName.size(), lowerName) == 0) {
            size_t p = start + lowerName.size();
            while (p < text.size() && (text[p] == ' ' || text[p] == '='))
                ++p;
            size_t end = p;
            while (end < text.size() && text[end] != '|' && text[end] != '\n')
                ++end;
            return std::string(text.substr(p, end - p));
        }
        bar = lowerText.find('|', start);
    }
    return std::nullopt;
}

namespace {

// The magnification that a slide's file name implies, 0 when it implies none.
int magnificationFromPath(const char* path)
{
    if (!path)
        return 0;
    std::string_view name(path);
    const size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const size_t backslash = name.find_last_of('\\');
    if (backslash != std::string_view::npos)
        name.remove_prefix(backslash + 1);
    const std::string lower = platform::asciiLower(name);

    static constexpr struct {
        const char* token;
        int magnification;
    } kTokens[] = {{"20x", 20}, {"40x", 40}, {"60x", 60}, {"80x", 80}, {"100x", 100}};
    for (const auto& token : kTokens) {
        if (lower.find(token.token) != std::string::npos)
            return token.magnification;
    }
    const auto endsWith = [&](std::string_view suffix) {
        return lower.size() >= suffix.size() &&
               lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".kvd") || endsWith(".jp2") || (!lower.empty() && lower[0] == '@'))
        return 20;
    return 0;
}

} // namespace

void parseMagnification(const char* description, const char* path, int16_t* magnification,
                        float* mpp, int* acquisitionBitDepth)
{
    int16_t mag = 0;
    if (auto field = getDescriptionField(description, "AppMag"))
        mag = static_cast<int16_t>(platform::cAtoi(*field));
    float microns = 0.0f;
    if (auto field = getDescriptionField(description, "MPP"))
        microns = static_cast<float>(platform::cAtof(*field));

    // Round 10 / mpp to a step that grows with the magnification (20, 40, 60 ... for the
    // usual objectives, halves below 2).
    // The float mpp is compared with the double 0.001 (an mpp of "0.001" is just above it),
    // and 10 / mpp is worked out in double before it is kept as a float.
    if (mag == 0 && microns > 0.001) {
        const float f = static_cast<float>(10.0 / microns);
        double step = static_cast<int>((f + 1) * 0.25);
        if (step <= 0.5)
            step = 0.5;
        const int multiple = static_cast<int>((f + step * 0.5) / step);
        mag = static_cast<int16_t>(static_cast<int>(step * multiple));
    }
    if (mag == 0)
        mag = static_cast<int16_t>(magnificationFromPath(path));

    if (acquisitionBitDepth) {
        if (auto field = getDescriptionField(description, "Acquisition Bit Depth"))
            *acquisitionBitDepth = platform::cAtoi(*field);
    }
    if (microns < 0.001 && mag != 0)
        microns = static_cast<float>(14.0 / (mag * 1.5));

    if (magnification)
        *magnification = mag;
    if (mpp)
        *mpp = microns;
}

bool isFluorescence(const char* description, int samplesPerPixel)
{
    return samplesPerPixel == 1 || (description && std::strstr(description, "Dye") != nullptr);
}
