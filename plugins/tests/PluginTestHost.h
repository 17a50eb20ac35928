/*
 * Loads a plug-in with dlopen, calls its exports by name, and hands it an initialization text
 * whose callback entries carry the addresses of the functions defined here. What the plug-in then
 * sends lands in the FakeHost that gHost points to, and its parameter requests are answered from
 * that same store. A test must therefore set gHost before anything makes the plug-in call back,
 * because the callbacks use the pointer without testing it. The remaining helpers build the record
 * texts for a call or take a result text apart.
 */
#pragma once
// A fake host for driving a plug-in module through its exported functions: the module and
// its exports, C callbacks that keep what the plug-in sends (parameter lists, results, log
// and error texts) and answer parameter requests, and the record texts a host writes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Registry.h"
#include "testing/TempEnv.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltResult.h"

namespace plugintest {

using BufferFn = int (*)(char*, int*);
using GetParameterFn = int (*)(const char*, char*, int*);

// One loaded plug-in module and its exports.
struct Module {
    // RTLD_NOW resolves the module's symbols while loading, so an unresolved one shows up as a
    // null handle here and not as a crash in a later call. RTLD_LOCAL keeps the module's symbols
    // from serving libraries loaded after it.
    explicit Module(const char* path, int flags = RTLD_NOW | RTLD_LOCAL) : handle(dlopen(path, flags)) {}
    ~Module()
    {
        if (handle)
            dlclose(handle);
    }
    // Looks the export up afresh on each call, and the caller's Fn must match its real signature.
    // An absent export comes back as null; the wrappers below call the result straight away, so
    // they need a loaded module that has the export.
    template <typename Fn>
    Fn fn(const char* name) const
    {
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
    int initialize(const char* text) const { return fn<ZeltInitializeFn>("Initialize")(text); }
    int terminate() const { return fn<ZeltTerminateFn>("Terminate")(); }
    int titleInfo(std::string& out) const
    {
        // The buffer holds one byte more than the size told to the plug-in, and starts zeroed, so
        // a text that fills all 4096 bytes still ends in a null.
        int size = 4096;
        std::vector<char> buffer(4097);
        int answer = fn<BufferFn>("GetTitleInfo")(buffer.data(), &size);
        // The plug-in has put the size it needs into `size`, so one retry with a buffer of that
        // size is enough. The second answer replaces the first and is what the caller sees.
        if (answer == ZELT_E_BUFFER_TOO_SMALL) {
            buffer.assign(static_cast<size_t>(size) + 1, '\0');
            answer = fn<BufferFn>("GetTitleInfo")(buffer.data(), &size);
        }
        out = answer == 0 ? buffer.data() : "";
        return answer;
    }
    void* handle;
};

// The fake host: its parameters by name (the plug-in's definitions replace the host's
// entries), every parameter list and result the plug-in sent.
struct FakeHost {
    // Names in the order they first arrived, which gives the map's entries the index that
    // hostGetParameter needs.
    std::vector<std::string> order;
    std::map<std::string, std::string> parameters;
    std::vector<std::string> parameterLists;
    std::vector<std::string> results;
    std::vector<std::string> logs;
    std::vector<std::string> errors;
};
// Shared by the callbacks, which ignore their object argument. It does not own the host: the test
// keeps the FakeHost alive for as long as the plug-in may call.
inline FakeHost* gHost = nullptr;

inline void storeParameters(const char* text)
{
    cXmlNode root;
    root.parse(text);
    for (int i = 0; i < root.getChildCount("ZeltParameter"); ++i) {
        const cXmlNode* element = root.getChild("ZeltParameter", i);
        const std::string name = zelt::childText(*element, "Name");
        // A name takes its place in the order only once, while its text is replaced each time.
        // Sending A, B, then A again leaves the order A, B with A's newer text, so indexes stay
        // stable.
        if (!gHost->parameters.count(name))
            gHost->order.push_back(name);
        gHost->parameters[name] = zelt::compactText(*element);
    }
}

inline int hostSetParameter(void*, const char* text)
{
    // The text is kept as it was sent, before parsing, so a test can examine a list even if no
    // parameter is read from it.
    gHost->parameterLists.emplace_back(text);
    storeParameters(text);
    return 0;
}

inline int hostGetParameter(void*, int index, const char* name, int* size, char* buffer)
{
    std::string key = name ? name : "";
    // A name takes precedence, and the index counts only when the name is null. With A and B
    // stored, index 1 finds B, and index 2 or -1 answers ZELT_E_NO_PARAMETER.
    if (!name) {
        if (index < 0 || index >= static_cast<int>(gHost->order.size()))
            return ZELT_E_NO_PARAMETER;
        key = gHost->order[static_cast<size_t>(index)];
    }
    auto it = gHost->parameters.find(key);
    if (it == gHost->parameters.end())
        return ZELT_E_NO_PARAMETER;
    if (static_cast<int>(it->second.size()) > *size) {
        *size = static_cast<int>(it->second.size()) + 1;
        return ZELT_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 0;
}

inline void hostResult(const char* text, int) { gHost->results.emplace_back(text); }

// The host's log and error entries keep the formatted text with its level or code.
inline void hostLog(void*, int severity, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Severity 2, level 1 and the text "done" are kept as "2,1:done".
    gHost->logs.push_back(std::to_string(severity) + "," + std::to_string(level) + ":" +
                          platform::cVFormat(format, args));
    va_end(args);
}

// Returns the code it was given, so the caller can pass it on as its own answer.
inline int hostSetError(void*, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    gHost->errors.push_back(std::to_string(code) + ":" + platform::cVFormat(format, args));
    va_end(args);
    return code;
}

inline std::string parameterXml(const char* name, int type, const char* value, bool dependents = false)
{
    // Going through the real record class gives the text the same form as the parameters the
    // plug-in reads elsewhere.
    cZeltParameter p;
    p.setName(name);
    p.setType(type);
    p.setValueFromText(value);
    p.setHasDependents(dependents ? 1 : 0);
    std::string out;
    p.toXmlString(out);
    return out;
}

// Without withSetError the list has no entry for the error callback, which lets a test see how the
// plug-in behaves with a host that does not offer one.
inline std::string initXml(int hostObject, bool withSetError = false)
{
    std::string params = "<ParameterList>";
    params += parameterXml("View Width", eInteger, "1024");
    params += parameterXml("View Height", eInteger, "1024");
    params += parameterXml("Overlap Size", eInteger, "50");
    params += parameterXml("Image Zoom", eDouble, "0.5");
    params += parameterXml("Markup Compression Type", eInteger, "0");
    params += parameterXml("Compression Quality", eInteger, "75");
    params += parameterXml("Classifier Neighborhood", eDouble, "0");
    params += "</ParameterList>";
    // The addresses travel as text, which works because the plug-in is loaded into this same
    // process.
    auto entry = [&](const char* name, void* fn) {
        return std::string("<Callback Name=\"") + name + "\" FunctionPointer=\"" + zelt::pointerToText(fn) +
               "\" CallbackObject=\"" + zelt::pointerToText(&hostObject) + "\"/>";
    };
    std::string callbacks = "<CallbackList>";
    callbacks += entry(ZELT_CALLBACK_SET_PARAMETER, reinterpret_cast<void*>(&hostSetParameter));
    callbacks += entry(ZELT_CALLBACK_GET_PARAMETER, reinterpret_cast<void*>(&hostGetParameter));
    callbacks += entry(ZELT_CALLBACK_RESULT, reinterpret_cast<void*>(&hostResult));
    callbacks += entry(ZELT_CALLBACK_LOG, reinterpret_cast<void*>(&hostLog));
    if (withSetError)
        callbacks += entry(ZELT_CALLBACK_SET_ERROR, reinterpret_cast<void*>(&hostSetError));
    callbacks += "</CallbackList>";
    return "<ZeltInitXml>" + params + callbacks + "</ZeltInitXml>";
}

// Count and index are written as given, without comparing them, so a test can also send a position
// outside the count.
inline std::string viewPosXml(bool regionEnd, bool runEnd, int count, int index)
{
    return std::string("<ViewPos><ReportRegionResult>") + zelt::flagText(regionEnd) +
           "</ReportRegionResult><ReportSummaryResult>" + zelt::flagText(runEnd) +
           "</ReportSummaryResult><RoaCount>" + std::to_string(count) + "</RoaCount><CurrentRoaIndex>" +
           std::to_string(index) + "</CurrentRoaIndex></ViewPos>";
}

// Fills the caller's record as well, so that its other fields can be checked afterwards. If an
// attribute name occurs twice, the later value wins.
inline std::map<std::string, std::string> attributesOf(const std::string& text, cZeltResult& result)
{
    result.fromXml(text.c_str());
    std::map<std::string, std::string> out;
    for (int i = 0; i < result.getAttributeCount(); ++i) {
        cZeltAttribute* a = nullptr;
        result.getAttribute(i, &a);
        out[a->name] = a->value;
    }
    return out;
}

// Registration writes the module's real path under its title at machine scope, and
// unregistration removes it again.
inline void expectRegistersUnderTitle(const Module& module, const char* path, const char* title)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    const char* key = "Software\\Tessaron\\Zelt\\Algorithms";
    ASSERT_EQ(module.fn<ZeltDllRegisterServerFn>("DllRegisterServer")(), 0);
    const auto value = platform::Registry::getString(platform::RegRoot::LocalMachine, key, title);
    ASSERT_TRUE(value.has_value());
    // The path is resolved before comparing, so a relative path or one through a symbolic link
    // still matches what registration wrote.
    char resolved[4096];
    ASSERT_NE(realpath(path, resolved), nullptr);
    EXPECT_EQ(*value, resolved);
    ASSERT_EQ(module.fn<ZeltDllUnregisterServerFn>("DllUnregisterServer")(), 0);
    EXPECT_FALSE(platform::Registry::getString(platform::RegRoot::LocalMachine, key, title).has_value());
}

} // namespace plugintest
