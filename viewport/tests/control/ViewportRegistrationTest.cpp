// The viewport module as it is deployed: registered by the regsvr tool in the test's own
// registry, then its control and annotation classes created by ProgID through the COM layer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>
#include <gtest/gtest.h>

#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassObject.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "viewport/annotations/AnnotationClasses.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/tests/control/RecordingDevice.h"
#include "testing/TempEnv.h"

// Registers the built module by running the regsvr tool as a child process, which gets this
// process's environment, then checks what that left in the registry and what the module serves.
// The fixture registers before every test, so each body starts from a registered module. Some
// tests create objects by ProgID through the registry, others load the module and call its
// exported functions directly. The unregistration test runs the tool twice more, to remove the
// entries and to write them again.
extern char** environ;

using platform::RegRoot;
using platform::Registry;

namespace {

constexpr const char* kControlClsid = "{C669AE3C-8B0D-433A-8929-82C0BFFCD2F0}";
constexpr const char* kControlProgId = "VIEWPORT.ViewportCtrl.1";
constexpr const char* kPageClsid = "{D7033F3B-4099-4FB6-BA90-709416D961CD}";
constexpr const char* kPageProgId = "VIEWPORT.ViewportPropPage.1";

// The registration test picks out the two link classes by comparing these addresses, so the
// entries must point at the shared identity objects and not at copies.
const annotations::ClassIdentity* const kAnnotationClasses[] = {
    &annotations::kAttributeClass,        &annotations::kAttributesClass,      &annotations::kAnnotationsClass,
    &annotations::kAnnotationClass,       &annotations::kRegionsClass,         &annotations::kRegionClass,
    &annotations::kAttributeHeadersClass, &annotations::kAttributeHeaderClass, &annotations::kAnnotationLinkClass,
    &annotations::kAnnotationLinksClass,  &annotations::kPlotsClass,           &annotations::kPlotClass,
    &annotations::kPlotAxisClass,         &annotations::kPlotDataSeriesClass,  &annotations::kPlotAxisDataClass,
};

// Runs regsvr on the module (with /u when asked); its exit status, or -1 when it did not exit
// in time (it is killed after 20 s).
int runRegsvr(const fixture::TempEnv& env, bool unregister, std::string& errors)
{
    // Standard error goes to a file, not a pipe, so the wait loop below has nothing to drain and a
    // talkative child cannot stall on a full pipe.
    const std::string errPath = env.path("regsvr.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{VIEWPORT_REGSVR};
    if (unregister)
        argv.push_back("/u");
    argv.push_back(VIEWPORT_MODULE);
    // The pointers refer to the characters held by argv, so argv must be complete before this loop
    // and stay unchanged until the spawn. The list has to end with a null pointer.
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number directly, and pid is meaningful only when that is 0.
    const int rc = posix_spawn(&pid, VIEWPORT_REGSVR, &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, which lets the loop look at
        // the deadline and sleep 5 ms between polls.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // After the kill this wait blocks until the child is reaped, so no zombie process is
            // left behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read only after the child has ended, so the text is complete. On the paths that returned -1
    // earlier, the caller's string is left as it was.
    errors = fixture::readFile(errPath).value_or("");
    // A child ended by a signal has no exit status. It gives -1, so a crash cannot pass for the 0
    // that callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Turns an absent value into a fixed placeholder text. A failed comparison then shows that the
// value was missing rather than empty, and the unregistration test compares with the same
// placeholder to prove absence.
std::string hkcr(const std::string& key, const std::string& name = "")
{
    return Registry::getString(RegRoot::ClassesRoot, key, name).value_or("<none>");
}

// Looks the class up in the list of the annotation code linked into this test, which gives the
// expected outcome for creation through the module. Ids are compared as strings, by text and with
// case, not by address.
bool modelMakes(const annotations::ClassIdentity& id)
{
    const auto made = annotations::annotationClasses();
    return std::any_of(made.begin(), made.end(), [&id](const com::ClassInfo& c) { return std::string(c.clsid) == id.clsid; });
}

class ViewportRegistrationTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        vptest::app();
        std::string errors;
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // module that was not registered. The tool's error text becomes the failure message.
        ASSERT_EQ(runRegsvr(env, false, errors), 0) << errors;
    }
};

} // namespace

TEST_F(ViewportRegistrationTest, WritesTheControlAndTheFifteenAnnotationClasses)
{
    // The registry is expected to hold the path with its dot segments folded, so a build path like
    // out/tests/../module.so is compared as out/module.so. Symbolic links are not resolved by
    // this.
    const std::string modulePath = std::filesystem::path(VIEWPORT_MODULE).lexically_normal().string();
    const std::string c = std::string("CLSID\\") + kControlClsid;
    EXPECT_EQ(hkcr(kControlProgId + std::string("\\CLSID")), kControlClsid);
    EXPECT_EQ(hkcr(kControlProgId), "Viewport Control");
    EXPECT_EQ(hkcr(c + "\\ProgID"), kControlProgId);
    EXPECT_EQ(hkcr(c + "\\InprocServer32"), modulePath);
    EXPECT_EQ(hkcr(c + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(hkcr(c + "\\TypeLib"), "{39406D6F-C9B9-4DF8-9C94-384889DB4CDF}");
    // The flags are stored as decimal text, so 0x30191 is expected as 197009.
    EXPECT_EQ(hkcr(c + "\\MiscStatus\\1"), std::to_string(0x30191));
    EXPECT_EQ(hkcr(c + "\\MiscStatus"), "0");
    EXPECT_EQ(hkcr(c + "\\ToolboxBitmap32"), modulePath + ", 1");
    EXPECT_EQ(hkcr(c + "\\Version"), "1.0");
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Insertable"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Control"));
    // Membership in a category is expressed by the mere presence of a key named after the category
    // id, so existence is checked and not a value.
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot,
                                    c + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot,
                                    c + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_EQ(hkcr("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409"),
              "Controls that are safely scriptable");

    // The property page, registered under its name.
    const std::string p = std::string("CLSID\\") + kPageClsid;
    EXPECT_EQ(hkcr(p), "Viewport Property Page");
    EXPECT_EQ(hkcr(p + "\\ProgID"), kPageProgId);
    EXPECT_EQ(hkcr(p + "\\InprocServer32"), modulePath);
    EXPECT_EQ(hkcr(p + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(hkcr(kPageProgId + std::string("\\CLSID")), kPageClsid);
    EXPECT_EQ(hkcr(kPageProgId), "Viewport Property Page");

    for (const annotations::ClassIdentity* id : kAnnotationClasses) {
        SCOPED_TRACE(id->progId);
        // Both forms of the ProgID must lead to the same class id: for Viewport.Annotations, the
        // plain name and Viewport.Annotations.1.
        const std::string versioned = std::string(id->progId) + ".1";
        const std::string k = std::string("CLSID\\") + id->clsid;
        EXPECT_EQ(hkcr(versioned + "\\CLSID"), id->clsid);
        EXPECT_EQ(hkcr(std::string(id->progId) + "\\CLSID"), id->clsid);
        EXPECT_EQ(hkcr(k + "\\InprocServer32"), modulePath);
        // The two link classes differ from the other thirteen in threading model and in the three
        // optional entries. The negated flag below therefore demands that those keys are absent
        // for link classes and present for the rest.
        const bool link = id == &annotations::kAnnotationLinkClass || id == &annotations::kAnnotationLinksClass;
        EXPECT_EQ(hkcr(k + "\\InprocServer32", "ThreadingModel"), link ? "both" : "Apartment");
        // The link classes' registration has no type library, Programmable or CurVer entry.
        EXPECT_EQ(Registry::keyExists(RegRoot::ClassesRoot, k + "\\TypeLib"), !link);
        EXPECT_EQ(Registry::keyExists(RegRoot::ClassesRoot, k + "\\Programmable"), !link);
        EXPECT_EQ(Registry::keyExists(RegRoot::ClassesRoot, std::string(id->progId) + "\\CurVer"), !link);
        // CurVer is read only where it must exist. It leads from the plain ProgID to the versioned
        // one.
        if (!link) {
            EXPECT_EQ(hkcr(std::string(id->progId) + "\\CurVer"), versioned);
        }
    }
}

TEST_F(ViewportRegistrationTest, CreatesTheControlAndAnnotationsByProgId)
{
    com::DispatchPtr control;
    // Creation by ProgID relies on the entries written in SetUp, so this covers the path from the
    // registry to a live object.
    ASSERT_EQ(com::createInstance(kControlProgId, control), com::S_OK) << com::errorText().toStdString();
    ASSERT_TRUE(control);
    EXPECT_STREQ(control->dispatchTable().interfaceName(), "_DViewport");
    ASSERT_NE(control->eventTable(), nullptr);
    EXPECT_STREQ(control->eventTable()->interfaceName(), "_DViewportEvents");
    // The braces make a list with one argument holding the number 2, because int converts to
    // QVariant and the list constructor is preferred. Parentheses would make two empty arguments
    // instead.
    std::vector<QVariant> value{2};
    EXPECT_EQ(com::invoke(*control, "AxesType", com::InvokeKind::PropertyPut, value).hr, com::S_OK);
    EXPECT_EQ(com::invoke(*control, "AxesType", com::InvokeKind::PropertyGet).value.toInt(), 2);
    // The control's own annotations object comes from the module's classes.
    const auto annotationsObject = com::invoke(*control, "Annotations", com::InvokeKind::PropertyGet);
    ASSERT_EQ(annotationsObject.hr, com::S_OK);
    const com::DispatchPtr root = com::toObject(annotationsObject.value);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->dispatchTable().interfaceName(), "IAnnotations");
    // A control has no parent when it is made this way: its creator deletes it.
    auto* widget = dynamic_cast<QWidget*>(control.get());
    // The control is handed out as a dispatch interface. The cast reaches its widget side, which
    // is needed to check the parent and to delete it through QWidget's virtual destructor.
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parent(), nullptr);
    control.reset(); // an uncounted reference: let go of it before the widget goes
    delete widget;

    for (const char* progId : {"Viewport.Annotations", "Viewport.Annotations.1", "Viewport.Region.1"}) {
        com::DispatchPtr obj;
        ASSERT_EQ(com::createInstance(progId, obj), com::S_OK) << progId << ": " << com::errorText().toStdString();
        EXPECT_TRUE(obj);
    }
    // Registered classes the annotation model does not make yet refuse creation plainly.
    for (const annotations::ClassIdentity* id : kAnnotationClasses) {
        // Declared inside the loop so that each class starts with an empty pointer. A refused
        // creation could otherwise seem to have produced the previous object.
        com::DispatchPtr obj;
        const com::HResult hr = com::createInstance(id->progId, obj);
        // The expectation follows the annotation model's own list, so a class added there must
        // also become creatable through the module without a change to this test.
        EXPECT_EQ(hr, modelMakes(*id) ? com::S_OK : com::CLASS_E_CLASSNOTAVAILABLE) << id->progId;
        EXPECT_EQ(bool(obj), modelMakes(*id)) << id->progId;
        if (obj) {
            EXPECT_STREQ(obj->dispatchTable().interfaceName(), id->interfaceName);
        }
    }
}

TEST_F(ViewportRegistrationTest, ModuleExportsAnswerForUnknownClassesAndLiveObjects)
{
    // Kept loaded, as the creation layer keeps modules: Qt may hold on to what it registered.
    static auto* module = new platform::Module;
    // The static pointer outlives the test body, so when the test is repeated in one process the
    // module is already loaded and is not loaded again.
    if (!module->isLoaded()) {
        ASSERT_TRUE(module->load(VIEWPORT_MODULE)) << module->errorText();
    }
    auto create = module->function<com::CreateInstanceFn>(com::kCreateInstanceExport);
    // The function type of the registration exports is reused here because the call has the same
    // shape: no arguments and a result code.
    auto canUnload = module->function<com::RegisterServerFn>("DllCanUnloadNow");
    ASSERT_TRUE(create);
    ASSERT_TRUE(canUnload);
    com::IDispatchable* raw = nullptr;
    // An unknown class must be refused with the class error and leave the output pointer null, so
    // a caller cannot pick up a stale object.
    EXPECT_EQ(create("{00000000-0000-0000-0000-000000000001}", &raw), com::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(create(annotations::kAnnotationsClass.clsid, &raw), com::S_OK);
    const com::DispatchPtr annotationsObject = com::DispatchPtr::adopt(raw);
    // annotationsObject is still held at this point. S_FALSE is the standard answer that the
    // module is in use and must not be unloaded yet.
    EXPECT_EQ(canUnload(), com::S_FALSE);
}

TEST_F(ViewportRegistrationTest, UnregisteringKeepsTheComponentCategories)
{
    std::string errors;
    ASSERT_EQ(runRegsvr(env, true, errors), 0) << errors;
    // The control's own entries go; its membership in the two categories stays.
    const std::string c = std::string("CLSID\\") + kControlClsid;
    for (const char* entry : {"\\InprocServer32", "\\ProgID", "\\Control", "\\TypeLib", "\\MiscStatus",
                              "\\ToolboxBitmap32", "\\Version"})
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, c + entry)) << entry;
    // The class key itself remains, as the parent of the kept categories, but its default value is
    // gone. The exact list of subkeys below shows that nothing else was left under it.
    EXPECT_EQ(hkcr(c), "<none>");
    EXPECT_EQ(Registry::subKeys(RegRoot::ClassesRoot, c), std::vector<std::string>{"Implemented Categories"});
    EXPECT_EQ(Registry::subKeys(RegRoot::ClassesRoot, c + "\\Implemented Categories"),
              (std::vector<std::string>{"{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
                                        "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"}));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, kControlProgId));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kPageClsid));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, kPageProgId));
    for (const annotations::ClassIdentity* id : kAnnotationClasses)
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + id->clsid)) << id->progId;
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, "Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
    com::DispatchPtr obj;
    // With the ProgID gone the failure is "class not registered". That differs from
    // CLASS_E_CLASSNOTAVAILABLE, which a registered class gives when the module does not make it.
    EXPECT_EQ(com::createInstance(kControlProgId, obj), com::REGDB_E_CLASSNOTREG);

    // Registering again writes the control whole beside the kept membership.
    ASSERT_EQ(runRegsvr(env, false, errors), 0) << errors;
    EXPECT_EQ(hkcr(c + "\\ProgID"), kControlProgId);
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot,
                                    c + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_EQ(hkcr(c + "\\InprocServer32"), std::filesystem::path(VIEWPORT_MODULE).lexically_normal().string());
}

TEST_F(ViewportRegistrationTest, ClassObjectsServeTheControlItsPageAndTheAnnotationClasses)
{
    static auto* module = new platform::Module;
    if (!module->isLoaded()) {
        ASSERT_TRUE(module->load(VIEWPORT_MODULE)) << module->errorText();
    }
    auto getClassObject = module->function<com::GetClassObjectFn>(com::kDllGetClassObject);
    ASSERT_TRUE(getClassObject);

    com::ClassObject* control = nullptr;
    ASSERT_EQ(getClassObject(kControlClsid, &control), com::S_OK);
    ASSERT_NE(control, nullptr);
    com::ClassObject* again = nullptr;
    // The same id in lower case must match too, and must return the same pointer: class ids are
    // compared without regard to case, and the class object is shared between requests.
    ASSERT_EQ(getClassObject("{c669ae3c-8b0d-433a-8929-82c0bffcd2f0}", &again), com::S_OK);
    EXPECT_EQ(again, control) << "one class object for every instance";

    com::ClassObject* page = nullptr;
    ASSERT_EQ(getClassObject(kPageClsid, &page), com::S_OK);
    ASSERT_NE(page, nullptr);
    com::IDispatchable* raw = nullptr;
    // The class object makes the instance, so this reaches the page without going through the
    // registry or a ProgID.
    ASSERT_EQ(page->CreateInstance(&raw), com::S_OK);
    com::DispatchPtr pageObject = com::DispatchPtr::adopt(raw);
    auto* pageWidget = dynamic_cast<QWidget*>(pageObject.get());
    ASSERT_NE(pageWidget, nullptr);
    EXPECT_EQ(pageWidget->windowTitle(), QStringLiteral("General"));

    com::ClassObject* annotationsFactory = nullptr;
    ASSERT_EQ(getClassObject(annotations::kAnnotationsClass.clsid, &annotationsFactory), com::S_OK);
    com::ClassObject* annotationsAgain = nullptr;
    ASSERT_EQ(getClassObject(annotations::kAnnotationsClass.clsid, &annotationsAgain), com::S_OK);
    EXPECT_EQ(annotationsAgain, annotationsFactory);
    // raw is used again here. The page made earlier is already held by pageObject, so overwriting
    // the pointer loses nothing.
    ASSERT_EQ(annotationsFactory->CreateInstance(&raw), com::S_OK);
    const com::DispatchPtr root = com::DispatchPtr::adopt(raw);
    EXPECT_STREQ(root->dispatchTable().interfaceName(), "IAnnotations");

    // Starts as a non-null value that is never dereferenced, so the null check afterwards proves
    // that the failing call cleared the output pointer.
    com::ClassObject* none = reinterpret_cast<com::ClassObject*>(1);
    // This is the standard value of CLASS_E_CLASSNOTAVAILABLE, so the check pins the number itself
    // and not just the library's constant.
    EXPECT_EQ(getClassObject("{00000000-0000-0000-0000-000000000001}", &none), com::HResult(0x80040111));
    EXPECT_EQ(none, nullptr);
    // The class id is a known one, so the missing output pointer alone must cause the refusal.
    EXPECT_EQ(getClassObject(annotations::kRegionClass.clsid, nullptr), com::E_POINTER);
    pageObject.reset(); // an uncounted reference: let go of it before the widget goes
    delete pageWidget;
}
