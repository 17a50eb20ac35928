#pragma once
// Generators of objects registered under a name, one table per product base type. Classes register
// themselves from static objects (Factory<T>::Registration<U>), before the program's main code
// runs; the table lives for the whole process.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace Fenwar {

// The generator map of one product type, held type-erased in the process-wide registry.
class FactoryMapBase {
public:
    virtual ~FactoryMapBase();
};

using FactoryRegistry = std::map<std::string, std::unique_ptr<FactoryMapBase>>;

// The process-wide registry, made on first use, and the lock taken around every use of it.
FactoryRegistry& factoryRegistry();
std::recursive_mutex& factoryRegistryLock();

template <class T>
class Factory {
public:
    class GeneratorBase {
    public:
        virtual ~GeneratorBase() = default;
        virtual std::unique_ptr<T> create() const = 0;
    };

    template <class U>
    class Generator : public GeneratorBase {
    public:
        std::unique_ptr<T> create() const override { return std::make_unique<U>(); }
    };

    using Generators = std::map<std::string, std::unique_ptr<GeneratorBase>>;

    // Registers U under the name when constructed; meant for a static object.
    template <class U>
    struct Registration {
        explicit Registration(const std::string& name) { Factory<T>::template registerMaker<U>(name); }
    };

    static FactoryRegistry& registry() { return factoryRegistry(); }

    // The generator map of T, made empty when absent.
    static Generators& generators()
    {
        std::lock_guard<std::recursive_mutex> guard(factoryRegistryLock());
        std::unique_ptr<FactoryMapBase>& entry = factoryRegistry()[typeid(T).name()];
        if (!entry)
            entry = std::make_unique<Map>();
        return static_cast<Map&>(*entry).generators;
    }

    // A maker already stored under the name is replaced.
    template <class U>
    static void registerMaker(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> guard(factoryRegistryLock());
        generators()[name] = std::make_unique<Generator<U>>();
    }

    // A new object of the class registered under the name, or null.
    static std::unique_ptr<T> create(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> guard(factoryRegistryLock());
        Generators& table = generators();
        const auto it = table.find(name);
        return it == table.end() ? nullptr : it->second->create();
    }

private:
    struct Map : FactoryMapBase {
        Generators generators;
    };
};

} // namespace Fenwar
