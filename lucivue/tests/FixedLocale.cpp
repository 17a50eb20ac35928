// The windows show numbers, dates and the system's messages in the user's own form, which the
// process takes from its environment when the application object is made. The expectations of
// these tests are written in the C locale's form, so each test program runs in it whatever
// the machine's locale is; a test of another locale sets that one itself. This runs before
// main, so before anything has read the locale.
#include <cstdlib>

namespace {

const bool kLocaleFixed = [] {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    return true;
}();

} // namespace
