// The regions of analysis of the next run, addressed by 1-based positions, and the lookups of
// parameters, summary attributes and region attributes by name.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "platform/Numbers.h"
#include "platform/Text.h"

#include <cstring>

cZeltRoa* cZeltAlgorithmPrx::addNewRoa()
{
    auto region = std::make_unique<cZeltRoa>();
    region->setMaskValue(maskValue_);
    regions_.push_back(std::move(region));
    return regions_.back().get();
}

cZeltRoa* cZeltAlgorithmPrx::getRoa(int position) const
{
    if (position < 1 || position > getRoaCount())
        return nullptr;
    auto it = regions_.begin();
    std::advance(it, position - 1);
    return it->get();
}

int cZeltAlgorithmPrx::removeRoa(int position)
{
    if (position > getRoaCount())
        return 0;
    if (position >= 1) {
        auto it = regions_.begin();
        std::advance(it, position - 1);
        regions_.erase(it);
    }
    return 1;
}

int cZeltAlgorithmPrx::getParameterByName(const char* name) const
{
    if (!name)
        return ZELT_E_PARAMETER_MISUSE;
    int index = 0;
    for (const auto& parameter : parameters_) {
        if (platform::iequals(parameter->getName(), name))
            return index;
        ++index;
    }
    return ZELT_E_PARAMETER_MISUSE;
}

int cZeltAlgorithmPrx::getSummaryAttribute(const char* name, char* destination, int bufferSize) const
{
    if (!name)
        return ZELT_E_BAD_RESULT_TYPE;
    for (auto it = summaryAttributes_.rbegin(); it != summaryAttributes_.rend(); ++it) {
        if (!platform::iequals((*it)->name, name))
            continue;
        const std::string& value = (*it)->value;
        if (destination && bufferSize > 0) {
            const size_t copied = std::min(value.size(), static_cast<size_t>(bufferSize - 1));
            std::memcpy(destination, value.data(), copied);
            destination[copied] = '\0';
        }
        return static_cast<int>(value.size());
    }
    return ZELT_E_BAD_RESULT_TYPE;
}

int cZeltAlgorithmPrx::getRegionAttributeXml(const char* name, char* buffer, int bufferSize)
{
    if (!currentRegion_)
        return ZELT_E_BAD_RESULT_TYPE;
    int result = currentRegion_->getAttributeXml(name, nullptr);
    // The plug-in says how big its buffer is; a text that does not fit is not copied.
    if (result >= 0 && buffer) {
        if (bufferSize < result + 1)
            result = ZELT_E_BUFFER_TOO_SMALL;
        else
            currentRegion_->getAttributeXml(name, buffer);
    }
    if (result < 0) {
        std::string text = platform::cFormat("Region attr not found. Attr name = %s\terr = %d", name ? name : "", result);
        if (text.size() > 1023)
            text.resize(1023);
        callMessageCallback(ZELT_SEVERITY_WARNING, 0, text.c_str());
    }
    return result;
}

void cZeltAlgorithmPrx::setRegionsReleasedCallback(void (*callback)(void* userData), void* userData)
{
    regionsReleasedCallback_ = callback;
    regionsReleasedUserData_ = userData;
}

void cZeltAlgorithmPrx::clearRegions()
{
    dropRegions();
    clearSummaryAttributes();
}

void cZeltAlgorithmPrx::dropRegions()
{
    if (!regions_.empty() && regionsReleasedCallback_ && !ownerDetached_)
        regionsReleasedCallback_(regionsReleasedUserData_);
    // The current region points at each region in turn while it is deleted.
    while (!regions_.empty()) {
        currentRegion_ = regions_.front().get();
        regions_.pop_front();
    }
    currentRegion_ = nullptr;
}
