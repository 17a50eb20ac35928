// Creation by ProgID from a real module: the fixture module is registered by running the built
// regsvr tool in the test's temporary registry, then created and called across the boundary.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <QtGlobal>
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/tests/SampleObject.h"
#include "platform/com/tests/fixtures/ComFixture.h"
#include "testing/TempEnv.h"

extern char** environ;

using namespace com;
using namespace comfixture;
using platform::RegRoot;
using platform::Registry;

namespace {

struct RunResult {
    int status = -1; // exit status, or -1 when the tool did not exit normally in time
    std::string out;
    std::string err;
};

// Runs regsvr with `args`, its output captured in files of the test folder. Gives up (and
// kills it) after 20 s.
RunResult runRegsvr(const fixture::TempEnv& env, const std::vector<std::string>& args) {
    RunResult result;
    const std::string outPath = env.path("regsvr.out").string();
    const std::string errPath = env.path("regsvr.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{COM_REGSVR};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, COM_REGSVR, &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = fixture::readFile(outPath).value_or("");
    result.err = fixture::readFile(errPath).value_or("");
    return result;
}

class CreationTest : public fixture::TempEnvTest {
protected:
    void registerFixture() {
        const RunResult r = runRegsvr(env, {COM_FIXTURE_MODULE});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("succeeded"), std::string::npos) << r.out;
    }

    Ptr<IDispatchable> createCounter() {
        DispatchPtr obj;
        EXPECT_EQ(createInstance(kCounterProgId, obj), S_OK) << errorText().toStdString();
        return obj;
    }
};

// Another loaded library's path, for modules that exist but lack the exports.
std::string qtCorePath() {
    return modulePathOf(reinterpret_cast<const void*>(&qVersion)).value_or(std::filesystem::path()).string();
}

} // namespace

TEST_F(CreationTest, RegsvrRegistersTheModule) {
    registerFixture();
    const std::string c = std::string("CLSID\\") + kCounterClsid;
    EXPECT_EQ(Registry::getString(RegRoot::ClassesRoot, c + "\\InprocServer32", "").value_or(""),
              std::filesystem::path(COM_FIXTURE_MODULE).lexically_normal().string());
    EXPECT_EQ(Registry::getString(RegRoot::ClassesRoot, "LucivueTest.Counter\\CurVer", "").value_or(""),
              "LucivueTest.Counter.1");
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Programmable"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "LucivueTest.Broken\\CurVer"));
}

TEST_F(CreationTest, CreatesByProgIdAndClsidAndCallsAcrossTheModule) {
    registerFixture();
    for (const char* name : {"LucivueTest.Counter", "LucivueTest.Counter.1", "lucivuetest.counter",
                             "{6e1c0b4a-2d3f-4a5b-9c8d-7e6f5a4b3c2d}"}) {
        DispatchPtr obj;
        ASSERT_EQ(createInstance(name, obj), S_OK) << name << ": " << errorText().toStdString();
        ASSERT_TRUE(obj);
        std::vector<QVariant> value{41};
        EXPECT_EQ(invoke(*obj, kValue, InvokeKind::PropertyPut, value).hr, S_OK);
        std::vector<QVariant> one{1};
        EXPECT_EQ(invoke(*obj, "add", InvokeKind::Method, one).value.toInt(), 42);
    }
}

TEST_F(CreationTest, ErrorsAndObjectsCrossTheModuleBoundary) {
    registerFixture();
    DispatchPtr counter = createCounter();
    ASSERT_TRUE(counter);

    // Error information set inside the module reaches this caller.
    EXPECT_EQ(invoke(*counter, kFail, InvokeKind::Method).hr, E_ACCESSDENIED);
    ASSERT_TRUE(errorInfo().has_value());
    EXPECT_EQ(errorInfo()->description, kFailText);
    EXPECT_EQ(errorInfo()->source, "LucivueTest.Counter");
    EXPECT_EQ(invoke(*counter, kThrow, InvokeKind::Method).hr, E_FAIL);
    EXPECT_EQ(errorText(), kThrowText);

    // An object made in the module travels back in a variant and is usable here.
    std::vector<QVariant> five{5};
    ASSERT_EQ(invoke(*counter, kValue, InvokeKind::PropertyPut, five).hr, S_OK);
    const Result<QVariant> child = invoke(*counter, kChild, InvokeKind::PropertyGet);
    ASSERT_EQ(child.hr, S_OK);
    DispatchPtr childObj = toObject(child.value);
    ASSERT_TRUE(childObj);
    EXPECT_EQ(invoke(*childObj, kValue, InvokeKind::PropertyGet).value.toInt(), 6);

    // ... and goes into the module again as an argument; an object of another class does not.
    std::vector<QVariant> arg{child.value};
    EXPECT_EQ(invoke(*counter, kValueOf, InvokeKind::Method, arg).value.toInt(), 6);
    std::vector<QVariant> foreign{toVariant(make<sample::Sample>())};
    EXPECT_EQ(invoke(*counter, kValueOf, InvokeKind::Method, foreign).hr, DISP_E_TYPEMISMATCH);
}

TEST_F(CreationTest, FactoryFailureKeepsTheModulesText) {
    registerFixture();
    DispatchPtr obj;
    EXPECT_EQ(createInstance(kBrokenProgId, obj), E_OUTOFMEMORY);
    EXPECT_FALSE(obj);
    EXPECT_EQ(errorText(), kBrokenText);
}

TEST_F(CreationTest, UnregisteredAndMalformedClasses) {
    DispatchPtr obj;
    EXPECT_EQ(createInstance("LucivueTest.Missing", obj), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(int32_t(REGDB_E_CLASSNOTREG), int32_t(0x80040154));
    EXPECT_TRUE(errorText().contains("LucivueTest.Missing")) << errorText().toStdString();
    EXPECT_EQ(createInstance("{6E1C0B4A-2D3F-4A5B-9C8D-7E6F5A4B3C2D}", obj), REGDB_E_CLASSNOTREG);

    for (const char* bad : {"", "Lucivue Test", "..\\CLSID", "{6E1C0B4A}", "9Lives.Cat"}) {
        EXPECT_EQ(createInstance(bad, obj), CO_E_CLASSSTRING) << bad;
        EXPECT_FALSE(obj);
    }
}

TEST_F(CreationTest, MissingAndUnloadableModulesSayWhy) {
    struct Case {
        std::string module;
        HResult hr;
        std::string expectedText;
    };
    ASSERT_TRUE(fixture::writeFile(env.path("libtext.so"), "this is not a shared library"));
    const std::string qtCore = qtCorePath();
    ASSERT_FALSE(qtCore.empty());
    const Case cases[] = {
        {env.path("libnone.so").string(), CO_E_DLLNOTFOUND, "does not exist"},
        {env.path("libtext.so").string(), CO_E_ERRORINDLL, "libtext.so"},
        {qtCore, CO_E_ERRORINDLL, kCreateInstanceExport},
        {"lib/relative.so", CO_E_DLLNOTFOUND, "not absolute"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, "LucivueTest.Elsewhere\\CLSID", "", kBrokenClsid));
        ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, std::string("CLSID\\") + kBrokenClsid + "\\InprocServer32",
                                        "", c.module));
        DispatchPtr obj;
        EXPECT_EQ(createInstance("LucivueTest.Elsewhere", obj), c.hr) << c.module;
        EXPECT_TRUE(errorText().contains(QString::fromStdString(c.expectedText)))
            << c.module << ": " << errorText().toStdString();
    }
}

TEST_F(CreationTest, ModuleWithoutTheClassRefusesIt) {
    registerFixture();
    const std::string stranger = "{00000000-1111-4222-8333-444444444444}";
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, "CLSID\\" + stranger + "\\InprocServer32", "",
                                    std::filesystem::path(COM_FIXTURE_MODULE).lexically_normal().string()));
    DispatchPtr obj;
    EXPECT_EQ(createInstance(stranger, obj), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_TRUE(errorText().contains(QString::fromStdString(stranger))) << errorText().toStdString();
}

TEST_F(CreationTest, RegsvrUnregisters) {
    registerFixture();
    const RunResult r = runRegsvr(env, {"/u", "/s", COM_FIXTURE_MODULE});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ""); // silent
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "LucivueTest.Counter"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kCounterClsid));
    DispatchPtr obj;
    EXPECT_EQ(createInstance(kCounterProgId, obj), REGDB_E_CLASSNOTREG);
}

TEST_F(CreationTest, RegsvrReportsFailures) {
    EXPECT_EQ(runRegsvr(env, {}).status, 1);
    EXPECT_EQ(runRegsvr(env, {"/x", COM_FIXTURE_MODULE}).status, 1);

    const RunResult missing = runRegsvr(env, {env.path("libnone.so").string()});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("libnone.so"), std::string::npos) << missing.err;

    const RunResult noEntry = runRegsvr(env, {qtCorePath()});
    EXPECT_EQ(noEntry.status, 4);
    EXPECT_NE(noEntry.err.find("DllRegisterServer"), std::string::npos) << noEntry.err;

    // A registry that cannot be written: the module's failure and reason, never success.
    ASSERT_TRUE(fixture::writeFile(env.path("blocker"), "not a folder"));
    env.setVariable("LUCIVUE_MACHINE_DIR", env.path("blocker/machine").string());
    const RunResult unwritable = runRegsvr(env, {"/s", COM_FIXTURE_MODULE});
    EXPECT_EQ(unwritable.status, 5);
    EXPECT_NE(unwritable.err.find("0x80040201"), std::string::npos) << unwritable.err;
    EXPECT_NE(unwritable.err.find("LucivueTest.Counter"), std::string::npos) << unwritable.err;
}
