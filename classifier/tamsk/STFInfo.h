#pragma once
// The metadata record of a training file (kind "STF"): the common record and the truth windows
// of its TRUTHWIN item ("WxH+X+Y,...", pixels of the training image), to which the training
// data limits itself.
#include <string>
#include <vector>

#include "classifier/corrig/Window.h"
#include "classifier/tamsk/SFInfo.h"

namespace Tamsk {

class STFInfo : public SFInfo {
public:
    // An empty training record: kind "STF", version 4, no windows.
    STFInfo();
    // The record of the training file at the path; an open error is an IOException
    // "Error in STFInfo::readInfo()\n" and its message, reading errors pass unchanged.
    explicit STFInfo(const std::string& path);
    STFInfo(const STFInfo&) = default;
    STFInfo& operator=(const STFInfo&) = default;
    STFInfo& operator=(STFInfo&&) = default;
    ~STFInfo() override;

    using SFInfo::readInfo;
    // The common keys, then the kind check (IOException "Attempt to read training file
    // metadata from non training file") and TRUTHWIN; malformed entries are skipped.
    void readInfo(const Corrig::ImageFile& file) override;
    // The common keys, then TRUTHWIN (empty text without windows).
    void writeInfo(Corrig::ImageFile& file) const override;

    // The TRUTHWIN text of the windows; z offset and depth are not written.
    static std::string windowListText(const std::vector<Corrig::Window>& windows);

    std::vector<Corrig::Window> truthWindows;
};

} // namespace Tamsk
