// What the analysis framework reads through a client beside the viewer's operations: the RGB
// output switch, views as separate sample planes, the source colour profile, fused-set members
// and the neutral display settings an analysis reads a fused set with.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "color/dColorManage.h"
#include "file/cImageFile.h"
#include "pixel/PixelSamples.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

int cKov::GetRGBOutput() const { return IsOpen() || memoryStream ? rgbOutput : 1; }

void cKov::SetRGBOutput(int flag)
{
    flag = flag ? 1 : 0;
    if ((!IsOpen() && !memoryStream) || rgbOutput == flag)
        return;
    rgbOutput = flag;
    if (memoryStream) {
        // The strips are the producer's pixels in one form; only decoded blocks change form.
        if (cache)
            cache->clearBlockCache();
    } else if (isFused()) {
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->SetRGBOutput(flag);
    } else {
        // Blocks are decoded in the form the switch asks for: off, a one-channel image keeps its
        // own samples (16-bit ones too). Blocks of the other form must not be reused, and the
        // decode and prefetch threads, which hold their own copies of the image, start again.
        const bool prefetching = prefetchEnabled;
        if (prefetching)
            stopPrefetchThreads();
        stopDecodeThreads();
        imageFile->rgb24 = flag != 0;
        if (cache)
            cache->clearBlockCache();
        if (prefetching)
            StartPrefetchThreads();
    }
    fireEvent(4);
}

int cKov::GetView(std::vector<std::unique_ptr<uint8_t[]>>& planes)
{
    return GetView(planes, 0, 0, GetViewWidth(), GetViewHeight());
}

int cKov::GetView(std::vector<std::unique_ptr<uint8_t[]>>& planes, int x, int y, int width, int height)
{
    planes.clear();
    if (!IsOpen())
        return 0;
    SetRGBOutput(0);
    if (isFused())
        return getFusedView(planes, x, y, width, height);
    return appendPlanes(planes, x, y, width, height);
}

int cKov::appendPlanes(std::vector<std::unique_ptr<uint8_t[]>>& planes, int x, int y, int width, int height)
{
    const int channels = GetImageChannels();
    if (channels != 1 && channels != 3) {
        planes.resize(planes.size() + static_cast<size_t>(std::max(channels, 0)));
        GetMessenger().reportError(kErrorChannels, "GetView: Image with color channels > 3 not supported");
        return 0;
    }
    const size_t first = planes.size();
    planes.resize(first + static_cast<size_t>(channels));
    std::unique_ptr<uint8_t[]> pixels;
    const bool savedFalseColor = falseColor;
    if (channels == 1)
        falseColor = false; // the plane carries the samples, not their display colours
    const bool read = GetViewBitmap(pixels, x, y, width, height, false, true);
    falseColor = savedFalseColor;
    if (!read || !pixels)
        return 0;
    if (channels == 1 && !imageFile->rgb24) {
        // The image's own samples, one to three bytes each: the view is the plane.
        planes[first] = std::move(pixels);
        return 1;
    }
    const int sampleBytes = (imageFile->bitsPerSample + 7) / 8;
    if (!imageFile->rgb24 && sampleBytes > 1) {
        // Wider samples, interleaved in the image's own form: each plane takes its own.
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        const size_t bytes = static_cast<size_t>(sampleBytes);
        for (int c = 0; c < channels; ++c) {
            std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[count * bytes + 1]);
            if (!plane)
                return 0;
            extractSamplePlane(plane.get(), pixels.get(), count, c, channels, sampleBytes);
            planes[first + static_cast<size_t>(c)] = std::move(plane);
        }
        return 1;
    }
    uint8_t* split[3] = {nullptr, nullptr, nullptr};
    if (channels == 1) {
        // One channel read as grey pixels: any byte of a pixel is its sample.
        uint8_t* trash1 = nullptr;
        uint8_t* trash2 = nullptr;
        const bool ok = SplitPlanes(pixels.get(), width, height, split[0], trash1, trash2, false);
        delete[] trash1;
        delete[] trash2;
        planes[first].reset(split[0]);
        return ok ? 1 : 0;
    }
    const bool ok = SplitPlanes(pixels.get(), width, height, split[0], split[1], split[2], false);
    for (int i = 0; i < 3; ++i)
        planes[first + static_cast<size_t>(i)].reset(split[i]);
    return ok ? 1 : 0;
}

int cKov::getFusedView(std::vector<std::unique_ptr<uint8_t[]>>& planes, int x, int y, int width, int height)
{
    // Each member is placed as the fused colour view places it (its scale and offsets), and its
    // planes follow those of the members before it.
    const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
    int result = 0;
    for (int i = 0; i < members; ++i) {
        cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(i)];
        cKov* client = member.client;
        if (!client)
            return 0;
        const double g = zoomX * member.scale;
        client->SetView(viewX, viewY, viewWidth, viewHeight, g, g, focus, 0);
        client->InputLeft(inputLeft);
        client->InputTop(inputTop);
        client->InputWidth(inputWidth);
        client->InputHeight(inputHeight);
        const int ox = static_cast<int>(std::trunc(g * member.offsetX + 0.5));
        const int oy = static_cast<int>(std::trunc(g * member.offsetY + 0.5));
        client->SetRGBOutput(0);
        result = client->appendPlanes(planes, x - ox, y + oy, width, height);
        if (!result)
            return 0;
    }
    return result;
}

cKov* cKov::GetFusedMember(int index) const
{
    if (!isFused() || index < 0 || index >= std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers))
        return nullptr;
    return imageFile->fusedMembers[static_cast<size_t>(index)].client;
}

const void* cKov::profileKey() const
{
    // An image in memory has no file of its own: its profile is registered for this client.
    return memoryStream ? static_cast<const void*>(this) : static_cast<const void*>(imageFile);
}

const uint8_t* cKov::GetICCProfile(int& length) const
{
    length = 0;
    if (memoryStream) {
        if (memoryProfile.empty())
            return nullptr;
        length = static_cast<int>(memoryProfile.size());
        return memoryProfile.data();
    }
    if (!imageFile || !imageFile->iccProfile || imageFile->iccProfileLength <= 0)
        return nullptr;
    length = imageFile->iccProfileLength;
    return imageFile->iccProfile.get();
}

int cKov::setSrcProfile(const uint8_t* bytes, int& length)
{
    if (!memoryStream && !imageFile)
        return 0;
    if (!bytes || length <= 0) {
        // The old profile goes; the image stays registered as it was until a new profile
        // replaces the registration.
        if (memoryStream) {
            memoryProfile.clear();
        } else {
            imageFile->iccProfile.reset();
            imageFile->iccProfileLength = 0;
        }
        logLine("Invalid input to setSrcProfile(memory).");
        return 0;
    }
    if (colourManager)
        colourManager->UnRegister(profileKey());
    if (memoryStream) {
        memoryProfile.clear();
    } else {
        imageFile->iccProfile.reset();
        imageFile->iccProfileLength = 0;
    }
    const size_t count = static_cast<size_t>(length);
    const uint8_t* kept = nullptr;
    if (memoryStream) {
        memoryProfile.assign(bytes, bytes + count);
        kept = memoryProfile.data();
    } else {
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[count]);
        if (!copy)
            return 0;
        std::memcpy(copy.get(), bytes, count);
        imageFile->iccProfile = std::move(copy);
        imageFile->iccProfileLength = length;
        kept = imageFile->iccProfile.get();
    }
    return colourManager && colourManager->Register(profileKey(), kept, count) ? 1 : 0;
}

void cKov::LogMessage(const char* format, ...)
{
    if (!context.messenger.logging())
        return;
    if (!format) {
        context.messenger.log("%s", "(null)");
        return;
    }
    char text[2048];
    va_list args;
    va_start(args, format);
    platform::cVSnprintf(text, sizeof text, format, args);
    va_end(args);
    context.messenger.log("%s", text);
}

std::optional<std::string> cKov::ResetViewSet(bool keepOffsets)
{
    if (!isFused())
        return std::nullopt;
    std::optional<std::string> replaced = GetAdjustments("ViewSet");
    SetAutoConThumb(false);
    const int members = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
    for (int k = 0; k < members; ++k) {
        cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(k)];
        member.visible = true;
        if (cKov* client = member.client) {
            const bool oneChannel = client->GetImageChannels() == 1;
            client->SetFalseColor(oneChannel);
            if (oneChannel && member.falseHue != -1)
                client->SetFalseHue(member.falseHue);
            client->SetMakeGray(false);
            client->SetInvertColors(false);
        }
        member.brightness = 0;
        member.contrast = 0;
        member.gamma = 1.0;
        member.lowClip = 0;
        member.highClip = 256;
        if (!keepOffsets) {
            member.offsetX = 0;
            member.offsetY = 0;
        }
        uint8_t table[256];
        ComputeMemberTable(k, table);
    }
    return replaced;
}

int cKov::RestoreViewSet(const char* text)
{
    if (!isFused())
        return 0;
    imageFile->fusedChanged = true;
    if (text && LoadViewSettings(text)) {
        const int members = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
        for (int k = 0; k < members; ++k) {
            uint8_t table[256];
            ComputeMemberTable(k, table);
        }
    }
    return 1;
}
