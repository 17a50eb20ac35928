#pragma once
// The creatable classes of the annotation object model, as the module that carries them
// (the viewport control) lists them for registration and creation by CLSID or ProgID.
#include <span>

#include "platform/com/Registration.h"

namespace annotations {

std::span<const com::ClassInfo> annotationClasses();

} // namespace annotations
