/*
 * Holds video modes numbered from 1 and the current one's number, 0 when none is selected.
 */
#include "scanner/vistrel/control/VideoModeTable.h"

#include <strings.h>

namespace vistrel {

void VideoModeTable::replace(std::vector<VideoModeEntry> entries)
{
    fEntries = std::move(entries);
    // A number the new list still contains is kept, even if it now names another mode.
    if (!contains(fCurrent))
        fCurrent = 0;
}

void VideoModeTable::selectByDescription(const std::string& desc)
{
    for (int32_t i = 1; i <= count(); ++i) {
        if (::strcasecmp(at(i).Desc.c_str(), desc.c_str()) == 0) {
            fCurrent = i;
            return;
        }
    }
}

void VideoModeTable::selectByWidth(int32_t width)
{
    // The first equal width wins; without a match the selection stays.
    for (int32_t i = 1; i <= count(); ++i) {
        if (at(i).Width == width) {
            fCurrent = i;
            return;
        }
    }
}

void VideoModeTable::clear()
{
    fEntries.clear();
    fCurrent = 0;
}

} // namespace vistrel
