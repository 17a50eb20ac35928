/*
 * Keeps a band and a contrast range for each of four display channels, exchanges them with callers
 * as flat lists, and streams them. The constructor sizes the channel list and the setters only
 * overwrite its elements, so a list of another length never changes the number of channels. record
 * and restore both walk that list without storing its length, which is why it has to stay at four.
 */
#include "classifier/tamsk/ChannelInfo.h"

#include <algorithm>

namespace Tamsk {

ChannelInfo::ChannelInfo() : channels(4)
{
    setDefaults(1);
}

ChannelInfo::~ChannelInfo() = default;

void ChannelInfo::setDefaults(int32_t n)
{
    bandCount = static_cast<uint32_t>(n);
    // The contrast ranges are reset whatever the band count, so a caller with ranges of its own
    // sets them after this call.
    for (Channel& channel : channels) {
        channel.low = 0.01;
        channel.high = 0.99;
    }
    grayscale = n == 1 ? 1 : 0;
    switch (n) {
    case 1:
        setChannels({0, 0, 0, 0});
        break;
    case 2:
        setChannels({0, 1, 1, 0});
        break;
    case 3:
        setChannels({0, 1, 2, 0});
        break;
    default:
        setChannels({2, 1, 0, 2});
        break;
    }
}

void ChannelInfo::setChannels(std::vector<int32_t> bands)
{
    const size_t n = std::min(bands.size(), channels.size());
    for (size_t i = 0; i < n; ++i)
        channels[i].band = bands[i];
}

std::vector<int32_t> ChannelInfo::getChannels() const
{
    std::vector<int32_t> bands;
    for (const Channel& channel : channels)
        bands.push_back(channel.band);
    return bands;
}

void ChannelInfo::setContrast(std::vector<double> limits)
{
    // Every caller passes eight values; a short list must not be read past its end.
    const size_t n = std::min(limits.size() / 2, channels.size());
    // Limits of 0.1, 0.9, 0.2 hold one whole pair: channel 0 becomes 0.1 to 0.9 and the others
    // keep their ranges.
    for (size_t i = 0; i < n; ++i) {
        channels[i].low = limits[2 * i];
        channels[i].high = limits[2 * i + 1];
    }
}

std::vector<double> ChannelInfo::getContrast() const
{
    std::vector<double> limits;
    for (const Channel& channel : channels) {
        limits.push_back(channel.low);
        limits.push_back(channel.high);
    }
    return limits;
}

void ChannelInfo::record(Fenwar::DataStream& stream) const
{
    stream.beginObject("ChannelInfo");
    stream << grayscale << bandCount;
    for (const Channel& channel : channels)
        stream << channel.band << channel.low << channel.high;
    stream.endObject();
}

void ChannelInfo::restore(Fenwar::DataStream& stream)
{
    // Read into a copy, so that a stream that fails half way leaves the record as it was.
    ChannelInfo read(*this);
    stream.beginRestore("ChannelInfo");
    stream >> read.grayscale >> read.bandCount;
    for (Channel& channel : read.channels)
        stream >> channel.band >> channel.low >> channel.high;
    stream.endRestore();
    *this = read;
}

} // namespace Tamsk
