#pragma once
// Plug-in hosts as the bindable objects (`ZeltParameter`, `ZeltRoa`, `ZeltInfo`) name them: a
// small number handed out when an algorithm object creates its host. Scripts can reach the
// binding members, so a host is never named by its address: a number that names no live host
// binds nothing.
#include <cstdint>

class cZeltAlgorithmPrx;

namespace zelt {

// A new handle for the host (never 0).
int32_t registerHost(cZeltAlgorithmPrx* host);
void unregisterHost(int32_t handle);
// The live host of a handle, or null.
cZeltAlgorithmPrx* hostOf(int32_t handle);

} // namespace zelt
