#pragma once
// The plug-in manager's property page: "General", saying that nothing can be changed (the
// control has no properties).
#include "platform/ui/PropertyPage.h"

namespace wexmor {

inline constexpr const char* kWexmorPropPageClsid = "{5A9C2E71-3D8B-4F06-9E1A-C47B0D2F6E38}";
inline constexpr const char* kWexmorPropPageProgId = "WEXMOR.WexmorPropPage"; // registered with version 1

class CWexmorPropPage : public ui::PropertyPage {
public:
    static constexpr const char* kName = "Wexmor Property Page";
    static constexpr const char* kCaption = "General";
    static constexpr const char* kText = "There are no properties that can be changed";
    // The page's extent in dialog units.
    static constexpr int kWidthUnits = 250;
    static constexpr int kHeightUnits = 62;

    explicit CWexmorPropPage(QWidget* parent = nullptr);
};

} // namespace wexmor
