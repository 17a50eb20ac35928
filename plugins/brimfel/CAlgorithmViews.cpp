// The per-view analysis of the fluorescence counter: the channel set-up from the view's
// metadata, the 16-bit channel planes, dye matching, the pixel pass, the region and run totals
// and the reports they close.
#include "plugins/brimfel/CAlgorithm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Numbers.h"
#include "plugins/brimfel/DyeColours.h"
#include "plugins/brimfel/classifyDyePixels.h"

namespace {

int64_t viewPixels(const ChannelListRecord& view)
{
    const int64_t width = int64_t{view.P2x} - view.P1x;
    const int64_t height = int64_t{view.P2y} - view.P1y;
    return width > 0 && height > 0 ? width * height : 0;
}

// A metadata number read in decimal only, as far as it goes: leading blanks, a sign, digits
// with one point and an exponent; 0 when no digit comes. A hexadecimal or "inf" text is not
// a pixel size.
double decimalNumber(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    auto digits = [&](size_t& at) {
        const size_t start = at;
        while (at < n && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - start;
    };
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t mantissa = digits(i);
    if (i < n && text[i] == '.') {
        ++i;
        mantissa += digits(i);
    }
    if (mantissa == 0)
        return 0.0;
    size_t end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits(i) > 0)
            end = i;
    }
    return platform::cAtof(std::string_view(text).substr(start, end - start));
}

} // namespace

void brimfel::CAlgorithm::ReleaseChannelPlanes()
{
    while (channelPlaneCount_ > 0) {
        --channelPlaneCount_;
        channelPlanes_[channelPlaneCount_].reset();
    }
    channelPlanes_.clear();
    planePixels_ = 0;
    planesReady_ = 0;
}

void brimfel::CAlgorithm::SetupDyeChannels(const ChannelListRecord& view)
{
    ReleaseChannelPlanes();
    channelDyeNames_.clear();
    channelDisplayColors_.clear();
    // The texts carry over from channel to channel: a channel without "MPP" or "DisplayColor"
    // takes the previous channel's.
    std::string dye;
    std::string mpp;
    std::string colour;
    const int count = std::clamp(view.channelCount(), 0, 65535);
    channelPlaneCount_ = static_cast<uint16_t>(count);
    planePixels_ = static_cast<size_t>(viewPixels(view));
    channelPlanes_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const ChannelRecord& channel = view.channels[static_cast<size_t>(i)];
        // Zero-filled: a channel whose samples are never copied reads as no signal.
        channelPlanes_[static_cast<size_t>(i)] = std::make_unique<uint16_t[]>(planePixels_ + 1);
        if (channel.getMetaDataValue("Dye", dye) != 0)
            dye = count == 3 ? (i == 0 ? "Red" : i == 1 ? "Green" : "Blue") : "Dye " + std::to_string(i);
        channelDyeNames_.push_back(dye);
        channel.getMetaDataValue("MPP", mpp);
        channel.getMetaDataValue("DisplayColor", colour);
        const double m = decimalNumber(mpp);
        pixelAreaMm2_ = m * m / 1000 / 1000;
        // A colour beyond 32 bits keeps its low 32 bits, as a C conversion of the text would.
        channelDisplayColors_.push_back(static_cast<int32_t>(static_cast<uint32_t>(platform::cAtoll(colour))));
    }
    planesReady_ = 1;
}

void brimfel::CAlgorithm::CopyChannelPlanes(const ChannelListRecord& view)
{
    const int count = std::min(view.channelCount(), static_cast<int>(channelPlaneCount_));
    for (int i = 0; i < count; ++i)
        copyChannelPlane(view, i);
}

void brimfel::CAlgorithm::copyChannelPlane(const ChannelListRecord& view, int i)
{
    const size_t pixels = static_cast<size_t>(viewPixels(view));
    if (pixels == 0 || pixels > planePixels_ || i < 0 || i >= static_cast<int>(channelPlaneCount_))
        return;
    const ChannelRecord& channel = view.channels[static_cast<size_t>(i)];
    uint16_t* plane = channelPlanes_[static_cast<size_t>(i)].get();
    const uint8_t* source = channel.ViewBufferPointer;
    const int bits = channel.BitsPerSample;
    if (!source || bits <= 0 || bits > 16)
        return;
    if (bits <= 8) {
        for (size_t k = 0; k < pixels; ++k)
            plane[k] = source[k];
    } else if (channel.ByteAlignment == 1) {
        std::memcpy(plane, source, pixels * sizeof(uint16_t));
    } else if (channel.ByteAlignment == 0) {
        const int shift = 16 - bits;
        for (size_t k = 0; k < pixels; ++k) {
            uint16_t sample;
            std::memcpy(&sample, source + 2 * k, sizeof sample);
            plane[k] = static_cast<uint16_t>(sample >> shift);
        }
    }
}

int brimfel::CAlgorithm::inputError(const std::string& text)
{
    LogText(2, 0, text.c_str());
    SetError(ZELT_E_ANALYSIS_FAILED, text.c_str());
    return ZELT_E_ANALYSIS_FAILED;
}

int brimfel::CAlgorithm::matchDyes()
{
    for (int d = 0; d < dyeRequest_.dyeCount; ++d) {
        int32_t& channel = dyeRequest_.dyeChannels[d];
        channel = -1;
        for (size_t k = 0; k < channelDyeNames_.size(); ++k) {
            if (dyeNamesMatch(dyeRequest_.dyeNames[d], channelDyeNames_[k])) {
                channel = static_cast<int32_t>(k);
                dyeRequest_.dyeNames[d] = channelDyeNames_[k];
                break;
            }
        }
        if (channel == -1)
            return inputError("Input Error: Dye " + dyeRequest_.dyeNames[d] + " not found");
    }
    return 0;
}

void brimfel::CAlgorithm::accumulateRegion(const cDyeStatistics& view, ViewPosRecord& position)
{
    auto* region = static_cast<cDyeStatistics*>(position.RegionData);
    const bool created = region == nullptr;
    AccumulateInto(view, region);
    if (created)
        regionStatistics_.emplace_back(region);
    position.RegionData = region;
}

int brimfel::CAlgorithm::AnalyzeMultiChannelView(ChannelListRecord* view, ViewPosRecord* position)
{
    if (!view || !position)
        return -1;
    const int64_t pixels = viewPixels(*view);
    const bool hasData = view->channelCount() > 0 && view->channels[0].ViewBufferPointer;
    // A view with more samples or other channels than the planes hold is set up again from
    // its own metadata rather than copied past the planes' end.
    const bool planesFit = static_cast<size_t>(pixels) <= planePixels_ && view->channelCount() == channelPlaneCount_;
    if (hasData && pixels > kMaxViewPixels)
        return inputError("Input Error: View of " + std::to_string(pixels) + " pixels is too large");
    if (hasData && pixels * view->channelCount() > kMaxPlaneSamples)
        return inputError("Input Error: View of " + std::to_string(view->channelCount()) + " channels of " +
                          std::to_string(pixels) + " pixels is too large");
    if (!planesReady_ || (hasData && !planesFit))
        SetupDyeChannels(*view);
    if (hasData) {
        if (!view->MaskBufferPointer || !view->MarkupBufferPointer)
            return inputError("Input Error: View without mask or markup buffer");
        // Every channel is copied, before the dyes are looked for: a later view whose channel
        // cannot be copied is counted from what its plane last received.
        CopyChannelPlanes(*view);
        viewPixelAreaMm2_ = pixelAreaMm2_ / (view->Zoom * view->Zoom);
        if (dyeRequest_.dyeCount > view->channelCount())
            return inputError("Input Error: Number of requested dyes is more than the dyes in image");
        if (const int matched = matchDyes(); matched != 0)
            return matched;

        DyeViewPlanes input;
        input.width = view->P2x - view->P1x;
        input.height = view->P2y - view->P1y;
        input.bitsPerSample = view->channels[0].BitsPerSample;
        for (const auto& plane : channelPlanes_)
            input.channelPlanes.push_back(plane.get());
        input.markup = view->MarkupBufferPointer;
        input.mask = view->MaskBufferPointer;
        dyeRequest_.dyeColours.clear();
        for (int d = 0; d < dyeRequest_.dyeCount; ++d)
            dyeRequest_.dyeColours.push_back(channelDisplayColors_[static_cast<size_t>(dyeRequest_.dyeChannels[d])]);
        dyeDisplayColors_ = BuildClassColours(dyeRequest_.dyeColours);
        input.classColours = dyeDisplayColors_;

        cDyeStatistics statistics;
        const int bits = input.bitsPerSample;
        statistics.Init(dyeRequest_.dyeCount, bits >= 0 && bits <= 30 ? int32_t{1} << bits : 0);
        classifyDyePixels(input, dyeRequest_, statistics);
        accumulateRegion(statistics, *position);
        cDyeStatistics* run = runStatistics_.release();
        AccumulateInto(statistics, run);
        runStatistics_.reset(run);
    }
    if (position->ReportRegionResult) {
        SendAccumulatedResult(nullptr, 0, 0, position->RegionData, eREGION);
        ReleaseChannelPlanes();
    }
    if (position->ReportSummaryResult) {
        SendAccumulatedResult(nullptr, 1, 1, runStatistics_.get(), eSUMMARY);
        ReleaseChannelPlanes();
        runStatistics_.reset();
    }
    return 0;
}
