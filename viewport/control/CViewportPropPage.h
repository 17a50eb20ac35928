#pragma once
// The viewport control's property page: one page, "General", without controls bound to a
// property (the control's properties are set by its host).
#include "platform/ui/PropertyPage.h"

class CViewportPropPage : public ui::PropertyPage {
public:
    static constexpr const char* kClassId = "{D7033F3B-4099-4FB6-BA90-709416D961CD}";
    static constexpr const char* kProgId = "VIEWPORT.ViewportPropPage"; // registered with version 1
    static constexpr const char* kName = "Viewport Property Page";
    static constexpr const char* kCaption = "General";
    // The page's extent in dialog units.
    static constexpr int kWidthUnits = 250;
    static constexpr int kHeightUnits = 62;

    explicit CViewportPropPage(QWidget* parent = nullptr);
};
