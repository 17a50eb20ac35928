#pragma once
// The camera's video modes as the service lists them: 1-based, in list order, with the
// current mode index (0 while none is known).
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

struct VideoModeEntry {
    std::string Desc;
    int32_t Width = 0;
    int32_t Height = 0;
};

class VideoModeTable {
public:
    int32_t count() const { return int32_t(fEntries.size()); }
    bool contains(int32_t index) const { return index >= 1 && index <= count(); }
    // The entry of a valid index (see contains).
    const VideoModeEntry& at(int32_t index) const { return fEntries[size_t(index - 1)]; }
    int32_t currentIndex() const { return fCurrent; }
    void setCurrentIndex(int32_t index) { fCurrent = index; }

    // A new list replaces the old one whole, so a shorter list leaves no stale modes
    // counted; a current index beyond the new list is dropped.
    void replace(std::vector<VideoModeEntry> entries);
    // The first mode whose description equals `desc` without regard to case becomes current;
    // none: the current index stays.
    void selectByDescription(const std::string& desc);
    // The first (lowest) mode of that width becomes current; the height is not compared.
    void selectByWidth(int32_t width);
    void clear();

private:
    std::vector<VideoModeEntry> fEntries;
    int32_t fCurrent = 0;
};

} // namespace vistrel
