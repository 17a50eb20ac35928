#pragma once
// Shared set-up of the host tests: a temporary environment whose plug-in folder is the build's
// folder of fixture plug-ins, a message sink that keeps what the host says, and access to a
// fixture plug-in's own trace of the calls it received.
#include "testing/TempEnv.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

inline std::filesystem::path fixturePlugin(const std::string& name)
{
    return std::filesystem::path(ZELT_FIXTURE_PLUGIN_DIR) / (name + ".so");
}

struct Messages {
    std::vector<std::string> texts;
    std::vector<int> severities;
    std::vector<int> levels;
    bool contains(const std::string& text) const
    {
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    }
};

inline int keepMessage(void* user, int severity, int level, const char* text)
{
    auto* messages = static_cast<Messages*>(user);
    messages->texts.emplace_back(text);
    messages->severities.push_back(severity);
    messages->levels.push_back(level);
    return 0;
}

// Calls the trace exports of a fixture plug-in that is already mapped into the process.
class FixtureTrace {
public:
    explicit FixtureTrace(const std::filesystem::path& mapped)
    {
        handle_ = dlopen(mapped.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~FixtureTrace()
    {
        if (handle_)
            dlclose(handle_);
    }
    FixtureTrace(const FixtureTrace&) = delete;
    FixtureTrace& operator=(const FixtureTrace&) = delete;
    bool ok() const { return handle_ != nullptr; }
    std::string text() const { return call<const char* (*)()>("ZeltFixtureTrace")(); }
    void reset() const { call<void (*)()>("ZeltFixtureResetTrace")(); }
    std::string lastStartup() const { return call<const char* (*)()>("ZeltFixtureLastStartup")(); }
    unsigned long long checksum() const { return call<unsigned long long (*)()>("ZeltFixtureChecksum")(); }
    long long maskedPixels() const { return call<long long (*)()>("ZeltFixtureMaskedPixels")(); }
    int views() const { return call<int (*)()>("ZeltFixtureViews")(); }
    void resetCounts() const { call<void (*)()>("ZeltFixtureResetCounts")(); }

private:
    template <class F>
    F call(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

// True when that file, by whatever path it is named, is mapped into this process.
bool isMapped(const std::filesystem::path& file);
int countOf(const std::string& text, const std::string& what);

class HostTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
        for (const char* name : {"PREPROCESS_IMAGE", "MULTICHANNEL", "TITLE_LENGTH", "FAIL_STARTUP",
                                 "TITLE_FAILS_AFTER", "MASK_VALUE", "FAIL_AT_VIEW", "CLASS_LABEL",
                                 "REPORTS_PROGRESS", "REGION_ATTRIBUTE"}) {
            env.unsetVariable(std::string("ZELT_FIXTURE_") + name);
            env.unsetVariable(std::string("ZELT_FIXTURE_PRE_") + name);
        }
    }
    // A proxy with a message sink, selected and initialised as the framework object does it.
    int select(cZeltAlgorithmPrx& proxy, const std::string& plugin)
    {
        proxy.setMessageCallback(&messages, &keepMessage);
        int result = proxy.loadAlgorithms(fixturePlugin(plugin).string());
        proxy.setMessageCallback(&messages, &keepMessage);
        return result;
    }
    Messages messages;
};

} // namespace hosttest
