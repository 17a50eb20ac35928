#pragma once
// The framework's integer result codes (1 is success).
#include <cstdint>

enum QvkResult : int32_t {
    kQvkOk = 1,
    kQvkNoMemory = 2,
    kQvkNotFound = 6,
    kQvkEmptyEntry = 11,
    kQvkSyntaxError = 24,
    kQvkIsLeaf = 35,
    kQvkNoMoreChildren = 36,
    kQvkFailed = 89,
};
