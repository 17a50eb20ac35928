#pragma once
// The eleven classes of the framework module as the COM layer registers and creates them.
#include <span>

#include "platform/com/Registration.h"

namespace zelt {

std::span<const com::ClassInfo> zeltClasses();

} // namespace zelt
