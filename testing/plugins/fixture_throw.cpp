// The throwing half of the fixture plug-in whose Terminate throws: a C++ exception raised from
// the plug-in's C code.
#include <stdexcept>

extern "C" void fixtureThrow(const char* what)
{
    throw std::runtime_error(what);
}
