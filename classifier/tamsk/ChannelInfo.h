#pragma once
// How the bands of a classifier image are shown: the image band behind each of the four display
// channels red, green, blue and gray, each channel's contrast range, the band count, and whether
// the image is shown through the gray channel alone. Held by every metadata record and every
// solution; stored inside a solution as the object "ChannelInfo".
//
// Other names of the members: grayscale is also called greyFlag, bandCount numBands and
// setDefaults setNumBands.
#include <cstdint>
#include <vector>

#include "classifier/fenwar/DataStream.h"

namespace Tamsk {

class ChannelInfo : public Fenwar::Serializable {
public:
    struct Channel {
        int32_t band = 0;
        double low = 0.0;
        double high = 0.0;
        bool operator==(const Channel&) const = default;
    };
    // Positions in `channels`.
    enum : int32_t { Red = 0, Green = 1, Blue = 2, Gray = 3 };

    // The defaults of a one-band image.
    ChannelInfo();
    ChannelInfo(const ChannelInfo&) = default;
    ChannelInfo& operator=(const ChannelInfo&) = default;
    ~ChannelInfo() override;

    // The bands and contrast ranges (0.01 to 0.99) of an image of n bands: 1 shows band 0 in
    // every channel through gray, 2 shows 0, 1, 1, 0, 3 shows 0, 1, 2, 0, and any other count
    // 2, 1, 0, 2.
    void setDefaults(int32_t n);
    // The bands of red, green, blue and gray in turn, as far as the list reaches (at most four).
    void setChannels(std::vector<int32_t> bands);
    std::vector<int32_t> getChannels() const;
    // Low then high of red, green, blue and gray; a shorter list sets as many channels as it
    // holds whole pairs for.
    void setContrast(std::vector<double> limits);
    std::vector<double> getContrast() const;

    // Fourteen tokens: grayscale, bandCount, then band, low and high of each channel.
    void record(Fenwar::DataStream& stream) const override;
    void restore(Fenwar::DataStream& stream) override;

    bool operator==(const ChannelInfo& other) const
    {
        return grayscale == other.grayscale && bandCount == other.bandCount && channels == other.channels;
    }

    int32_t grayscale = 1;
    uint32_t bandCount = 1;
    // Always four: red, green, blue, gray.
    std::vector<Channel> channels;
};

} // namespace Tamsk
