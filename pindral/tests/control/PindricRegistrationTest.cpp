// The navigation control module as it is deployed: registered by the regsvr tool in the test's
// own registry, then its control created by ProgID and by CLSID through the COM layer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QVariant>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/Registration.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"

// Runs the regsvr tool as a child process on the built module, then checks the registry keys it
// wrote and the controls that can be created from them. The fixture registers the module anew
// before each test, so the tests do not depend on their order; the unregistering test runs the
// tool a second time with /u. The child receives this process's environment through environ, so
// anything set there before the spawn reaches the tool too.
extern char** environ;

using platform::RegRoot;
using platform::Registry;

namespace {

// Spelled as the registered key. The module test passes the same id in lower case, so the module's
// own comparison has to ignore case.
constexpr const char* kClsid = "{C128B59C-723C-4474-A3FC-7398C23B72F5}";
constexpr const char* kProgId = "Pindrex.Pindric";
constexpr const char* kTypeLib = "{7FEED5C0-14E7-4B34-AFBD-152980E52EB1}";

// `_Pindric` now and in its versions 1.0 to 1.9.
const char* const kDispatchIids[] = {
    "{C7615E6C-BF4E-4573-9AD7-D66CC71F0761}", "{222E4319-F8A4-4B5C-8773-7F14662D143A}",
    "{E7902A3E-DC40-48A4-A4C8-BD1F541A9C37}", "{E8DA911B-B219-4B2D-8BFB-DBAE61DB15E3}",
    "{BA86A2A4-3E16-4B88-93AB-74489150D90D}", "{1B6F7C10-D529-4257-8F5E-3724EA898444}",
    "{E279FB2B-CA5F-4DE3-9116-2ABA253F0D82}", "{DB29285E-0BAD-40FB-99B7-F74FEF054916}",
    "{5F9ABDC8-38DF-404D-A38F-44F08404FAC8}", "{29C5C565-4145-481E-8535-E83A70043763}",
    "{96D7542B-FF61-495D-BAEA-FE8D27F3C15A}",
};
constexpr const char* kEventsIid = "{D8C7E099-8420-4780-93CD-4F88A8383995}";

// Runs regsvr on the module (with /u when asked); its exit status, or -1 when it did not exit
// in time (it is killed after 20 s).
int runRegsvr(const fixture::TempEnv& env, bool unregister, std::string& errors)
{
    // Error output goes to a file, not a pipe: the parent only polls for the exit and reads
    // nothing meanwhile, so a full pipe would block the child until the deadline.
    const std::string errPath = env.path("regsvr.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{PINDRAL_REGSVR};
    if (unregister)
        argv.push_back("/u");
    argv.push_back(PINDRAL_MODULE);
    // These pointers lead into the strings of argv, so argv must neither grow nor go away between
    // this loop and the spawn.
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number directly. On failure there is no child to wait for, and
    // errors keeps what the caller put in it.
    const int rc = posix_spawn(&pid, PINDRAL_REGSVR, &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // With WNOHANG the result is 0 while the child still runs, its pid once it has ended and
        // -1 on an error; 0 falls through to the short sleep below.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // A blocking wait after the kill collects the child, so no zombie is left behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read only after the child has ended, when its output is complete. An unreadable file gives
    // an empty text, not a failure.
    errors = fixture::readFile(errPath).value_or("");
    // A child ended by a signal has no exit status, so a crash of the tool also counts as -1 and
    // can't pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string hkcr(const std::string& key, const std::string& name = "")
{
    return Registry::getString(RegRoot::ClassesRoot, key, name).value_or("<none>");
}

class PindricRegistrationTest : public fixture::TempEnvTest {
protected:
    // The base SetUp comes first because runRegsvr writes its error file under env. A fatal
    // failure here keeps the test body from running, so no test works on an unregistered module.
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        std::string errors;
        ASSERT_EQ(runRegsvr(env, false, errors), 0) << errors;
    }
};

} // namespace

TEST_F(PindricRegistrationTest, WritesTheControlClassAndItsInterfaces)
{
    // The registered path is expected in normal form: a build path such as /b/tests/../lib/m.so
    // has to be compared as /b/lib/m.so.
    const std::string modulePath = std::filesystem::path(PINDRAL_MODULE).lexically_normal().string();
    const std::string c = std::string("CLSID\\") + kClsid;
    EXPECT_EQ(hkcr(std::string(kProgId) + "\\CLSID"), kClsid);
    EXPECT_EQ(hkcr(c + "\\ProgID"), kProgId);
    EXPECT_EQ(hkcr(c + "\\InprocServer32"), modulePath);
    EXPECT_EQ(hkcr(c + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(hkcr(c + "\\TypeLib"), kTypeLib);
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Control"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot,
                                    c + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    // The ProgID has no version: there is no "Pindrex.Pindric.1".
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string(kProgId) + ".1"));

    // All these ids carry the same name and type library, so the id goes into each message;
    // without it a failure wouldn't tell which key is wrong.
    for (const char* iid : kDispatchIids) {
        const std::string k = std::string("Interface\\") + iid;
        EXPECT_EQ(hkcr(k), "_Pindric") << iid;
        EXPECT_EQ(hkcr(k + "\\TypeLib"), kTypeLib) << iid;
        EXPECT_EQ(hkcr(k + "\\TypeLib", "Version"), "1.11") << iid;
    }
    EXPECT_EQ(hkcr(std::string("Interface\\") + kEventsIid), "__Pindric");
}

TEST_F(PindricRegistrationTest, CreatesTheControlByProgIdAndByClsid)
{
    // Both names must give a working control. Each pass creates and deletes its own, so the second
    // doesn't lean on the first.
    for (const char* name : {kProgId, kClsid}) {
        SCOPED_TRACE(name);
        com::DispatchPtr control;
        ASSERT_EQ(com::createInstance(name, control), com::S_OK) << com::errorText().toStdString();
        ASSERT_TRUE(control);
        EXPECT_STREQ(control->dispatchTable().interfaceName(), "_Pindric");
        ASSERT_NE(control->eventTable(), nullptr);
        EXPECT_STREQ(control->eventTable()->interfaceName(), "__Pindric");

        // A late-bound put and get by DISPID reach the control made by the module.
        std::vector<QVariant> value{QVariant(3.5)};
        EXPECT_EQ(com::invoke(*control, 0x68030070, com::InvokeKind::PropertyPut, value).hr, com::S_OK);
        // Written by number and read back by name: getting 3.5 proves that both lead to the same
        // property. 3.5 is exact in a float, so plain equality holds.
        EXPECT_EQ(com::invoke(*control, "Width", com::InvokeKind::PropertyGet).value.toFloat(), 3.5f);
        EXPECT_EQ(com::invoke(*control, "Version", com::InvokeKind::PropertyPut, value).hr,
                  com::CTL_E_SETNOTSUPPORTED);

        // A control made this way has no parent: its creator deletes it.
        auto* widget = dynamic_cast<QWidget*>(control.get());
        // The dispatch interface is not itself a widget type, so the cast crosses to the QWidget
        // side of the same object; null would mean that the module made something else.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parent(), nullptr);
        control.reset(); // an uncounted reference: let go of it before the widget goes
        delete widget;
    }
}

TEST_F(PindricRegistrationTest, ModuleRefusesUnknownClassesAndStaysWhileItsObjectsLive)
{
    // Kept loaded, as the creation layer keeps modules.
    static auto* module = new platform::Module;
    // The module object is static and never deleted, so a repeated run in the same process finds
    // it loaded and skips the load.
    if (!module->isLoaded()) {
        ASSERT_TRUE(module->load(PINDRAL_MODULE)) << module->errorText();
    }
    auto create = module->function<com::CreateInstanceFn>(com::kCreateInstanceExport);
    auto canUnload = module->function<com::RegisterServerFn>("DllCanUnloadNow");
    ASSERT_TRUE(create);
    ASSERT_TRUE(canUnload);
    com::IDispatchable* raw = nullptr;
    // A refused class must also leave the out pointer null, so that a caller can't use a stale
    // one.
    EXPECT_EQ(create("{00000000-0000-0000-0000-000000000001}", &raw), com::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(create("{c128b59c-723c-4474-a3fc-7398c23b72f5}", &raw), com::S_OK);
    ASSERT_NE(raw, nullptr);
    // Asked while raw is still alive: S_FALSE tells the loader to keep the module, whose code the
    // object needs up to the end of its destructor.
    EXPECT_EQ(canUnload(), com::S_FALSE);
    delete dynamic_cast<QWidget*>(raw);
}

TEST_F(PindricRegistrationTest, UnregisteringRemovesTheClassAndInterfaceKeys)
{
    std::string errors;
    // SetUp has just registered the module, so the keys checked below existed before this call and
    // their absence is its work.
    ASSERT_EQ(runRegsvr(env, true, errors), 0) << errors;
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kClsid));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, kProgId));
    for (const char* iid : kDispatchIids)
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("Interface\\") + iid)) << iid;
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("Interface\\") + kEventsIid));
    // The component categories stay for other controls.
    EXPECT_TRUE(
        Registry::keyExists(RegRoot::ClassesRoot, "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    com::DispatchPtr obj;
    // Creation has to fail at the registry lookup, even if an earlier test in this process left
    // the module loaded.
    EXPECT_EQ(com::createInstance(kProgId, obj), com::REGDB_E_CLASSNOTREG);
}
