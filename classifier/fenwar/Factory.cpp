/*
 * Builds the registry and its lock on first call, so static registrations work in any
 * initialisation order.
 */
#include "classifier/fenwar/Factory.h"

namespace Fenwar {

FactoryMapBase::~FactoryMapBase() = default;

FactoryRegistry& factoryRegistry()
{
    static FactoryRegistry registry;
    return registry;
}

std::recursive_mutex& factoryRegistryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace Fenwar
