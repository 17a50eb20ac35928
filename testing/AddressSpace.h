#pragma once
// A ceiling on the memory a test process may map from now on, for tests that show a reader
// stays within a bound on outside input. Run such a test in a child process of its own (a
// death test): the ceiling cannot be lifted again.
#include <cstddef>

namespace fixture {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Lets the process map at most `bytes` more than it has mapped now; false when the ceiling
// could not be set (and always under the address sanitizer, whose shadow memory the ceiling
// would deny).
bool LimitAddressSpace(size_t bytes);

} // namespace fixture
