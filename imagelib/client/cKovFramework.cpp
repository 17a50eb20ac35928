// What the analysis framework reads through a client beside the viewer's operations: the RGB
// output switch and views as separate sample planes.
#include "client/cKov.h"

#include "pixel/PixelSamples.h"

int cKov::GetRGBOutput() const { return IsOpen() ? rgbOutput : 1; }

void cKov::SetRGBOutput(int flag)
{
    flag = flag ? 1 : 0;
    if (!IsOpen() || rgbOutput == flag)
        return;
    // Decoded blocks are kept as RGB whatever the switch, so the cache holds nothing stale.
    rgbOutput = flag;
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
    const int channels = GetImageChannels();
    if (channels != 1 && channels != 3) {
        planes.resize(std::max(channels, 0));
        GetMessenger().reportError(kErrorChannels, "GetView: Image with color channels > 3 not supported");
        return 0;
    }
    planes.resize(channels);
    std::unique_ptr<uint8_t[]> pixels;
    const bool savedFalseColor = falseColor;
    if (channels == 1)
        falseColor = false; // the plane carries the samples, not their display colours
    const bool read = GetViewBitmap(pixels, x, y, width, height, false, true);
    falseColor = savedFalseColor;
    if (!read || !pixels)
        return 0;
    uint8_t* split[3] = {nullptr, nullptr, nullptr};
    if (channels == 1) {
        // One channel arrives as grey pixels: any byte of a pixel is its sample.
        uint8_t* trash1 = nullptr;
        uint8_t* trash2 = nullptr;
        const bool ok = SplitPlanes(pixels.get(), width, height, split[0], trash1, trash2, false);
        delete[] trash1;
        delete[] trash2;
        planes[0].reset(split[0]);
        return ok ? 1 : 0;
    }
    const bool ok = SplitPlanes(pixels.get(), width, height, split[0], split[1], split[2], false);
    for (int i = 0; i < 3; ++i)
        planes[i].reset(split[i]);
    return ok ? 1 : 0;
}
