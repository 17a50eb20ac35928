#pragma once
// Names of socket error numbers for log texts: "(%d) %s" with the number and its name.
#include <cstddef>
#include <cstdint>

void WinsockErrorText(int32_t error, char* buffer, size_t size);
