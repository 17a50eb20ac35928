#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/com/Registration.h"
#include "platform/com/tests/SampleObject.h"
#include "testing/TempEnv.h"

using namespace com;
using platform::RegRoot;
using platform::Registry;

namespace {

constexpr const char* kClsid = "{11E77EE0-58AB-47E4-A7F8-225ABFC5BFF0}";
constexpr const char* kOtherClsid = "{36715A66-B681-431B-BBD5-2BD134AA7BEF}";
constexpr const char* kTypeLib = "{39406D6F-C9B9-4DF8-9C94-384889DB4CDF}";
const std::filesystem::path kModule = "/opt/lucivue/lib/libviewport.so";

ClassInfo headersClass() {
    return {.clsid = kClsid,
            .progId = "Viewport.AttributeHeaders",
            .version = 1,
            .description = "AttributeHeaders Class",
            .threadingModel = "Apartment",
            .create = &createObject<sample::Sample>,
            .programmable = true,
            .typeLib = kTypeLib};
}

ClassInfo headerClass() {
    return {.clsid = kOtherClsid,
            .progId = "ZeltObject.ZeltResult",
            .version = 1,
            .description = "ZeltResult Class",
            .threadingModel = "both",
            .create = &createObject<sample::Sample>,
            .curVer = false};
}

std::string hkcr(const std::string& key, const std::string& name = "") {
    return Registry::getString(RegRoot::ClassesRoot, key, name).value_or("<missing>");
}

class RegistrationTest : public fixture::TempEnvTest {};

} // namespace

TEST_F(RegistrationTest, RegisterWritesEveryKey) {
    ASSERT_EQ(registerClass(headersClass(), kModule), S_OK) << errorText().toStdString();
    const std::string c = std::string("CLSID\\") + kClsid;
    EXPECT_EQ(hkcr("Viewport.AttributeHeaders.1"), "AttributeHeaders Class");
    EXPECT_EQ(hkcr("Viewport.AttributeHeaders.1\\CLSID"), kClsid);
    EXPECT_EQ(hkcr("Viewport.AttributeHeaders"), "AttributeHeaders Class");
    EXPECT_EQ(hkcr("Viewport.AttributeHeaders\\CLSID"), kClsid);
    EXPECT_EQ(hkcr("Viewport.AttributeHeaders\\CurVer"), "Viewport.AttributeHeaders.1");
    EXPECT_EQ(hkcr(c), "AttributeHeaders Class");
    EXPECT_EQ(hkcr(c + "\\ProgID"), "Viewport.AttributeHeaders.1");
    EXPECT_EQ(hkcr(c + "\\VersionIndependentProgID"), "Viewport.AttributeHeaders");
    EXPECT_EQ(hkcr(c + "\\InprocServer32"), kModule.string());
    EXPECT_EQ(hkcr(c + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(hkcr(c + "\\TypeLib"), kTypeLib);
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Programmable"));

    // A class without CurVer, Programmable or TypeLib keys.
    ASSERT_EQ(registerClass(headerClass(), kModule), S_OK);
    const std::string o = std::string("CLSID\\") + kOtherClsid;
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "ZeltObject.ZeltResult\\CurVer"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, o + "\\Programmable"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, o + "\\TypeLib"));
    EXPECT_EQ(hkcr(o + "\\InprocServer32", "threadingmodel"), "both");
}

TEST_F(RegistrationTest, AControlClassWritesItsControlKeys) {
    ClassInfo control = headersClass();
    control.control = true;
    control.insertable = true;
    control.toolboxBitmap = 102;
    control.miscStatus = "0";
    control.miscStatusContent = "131473";
    control.controlVersion = "1.0";
    ASSERT_EQ(registerClass(control, kModule), S_OK) << errorText().toStdString();
    const std::string c = std::string("CLSID\\") + kClsid;
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Control"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Insertable"));
    EXPECT_EQ(hkcr(c + "\\ToolboxBitmap32"), kModule.string() + ", 102");
    EXPECT_EQ(hkcr(c + "\\MiscStatus"), "0");
    EXPECT_EQ(hkcr(c + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(hkcr(c + "\\Version"), "1.0");

    // Registered again as a plain class, none of them is left.
    ASSERT_EQ(registerClass(headersClass(), kModule), S_OK);
    for (const char* key : {"Control", "Insertable", "ToolboxBitmap32", "MiscStatus", "Version"})
        EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\" + key)) << key;
    EXPECT_EQ(hkcr(c + "\\ProgID"), "Viewport.AttributeHeaders.1");
}

TEST_F(RegistrationTest, LookUpsFollowTheKeys) {
    ASSERT_EQ(registerClass(headersClass(), kModule), S_OK);
    EXPECT_EQ(clsidFromProgId("Viewport.AttributeHeaders").value, kClsid);
    EXPECT_EQ(clsidFromProgId("viewport.attributeheaders.1").value, kClsid);
    EXPECT_EQ(progIdFromClsid(kClsid).value, "Viewport.AttributeHeaders.1");
    EXPECT_EQ(inprocServerOf(kClsid).value, kModule.string());

    // A version-independent ProgID with only CurVer resolves through it.
    ASSERT_TRUE(Registry::deleteKey(RegRoot::ClassesRoot, "Viewport.AttributeHeaders\\CLSID"));
    EXPECT_EQ(clsidFromProgId("Viewport.AttributeHeaders").value, kClsid);

    const Result<std::string> missing = clsidFromProgId("Viewport.Nothing");
    EXPECT_EQ(missing.hr, REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(errorText().contains("Viewport.Nothing"));
    EXPECT_EQ(clsidFromProgId("Viewport\\Nothing").hr, CO_E_CLASSSTRING);
    EXPECT_EQ(inprocServerOf(kOtherClsid).hr, REGDB_E_CLASSNOTREG);
}

TEST_F(RegistrationTest, ReRegistrationReplacesTheClassKey) {
    ASSERT_EQ(registerClass(headersClass(), kModule), S_OK);
    const std::string c = std::string("CLSID\\") + kClsid;
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, c + "\\Stale", "", "left over"));
    ASSERT_EQ(registerClass(headersClass(), "/usr/lib/lucivue/libviewport.so"), S_OK);
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, c + "\\Stale"));
    EXPECT_EQ(hkcr(c + "\\InprocServer32"), "/usr/lib/lucivue/libviewport.so");
}

TEST_F(RegistrationTest, UnregisterRemovesOnlyTheClass) {
    const ClassInfo classes[] = {headersClass(), headerClass()};
    ASSERT_EQ(registerClasses(classes, kModule), S_OK);
    ASSERT_EQ(unregisterClass(headersClass()), S_OK);
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "Viewport.AttributeHeaders"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "Viewport.AttributeHeaders.1"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kClsid));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kOtherClsid));
    EXPECT_EQ(clsidFromProgId("ZeltObject.ZeltResult").value, kOtherClsid);
    // Removing what is not there succeeds.
    EXPECT_EQ(unregisterClass(headersClass()), S_OK);
    ASSERT_EQ(unregisterClasses(classes), S_OK);
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, std::string("CLSID\\") + kOtherClsid));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "ZeltObject.ZeltResult.1"));
}

TEST_F(RegistrationTest, RegistrationThatCannotWriteFails) {
    // The machine folder lies below a plain file, so nothing can be written there.
    ASSERT_TRUE(fixture::writeFile(env.path("blocker"), "not a folder"));
    env.setVariable("LUCIVUE_MACHINE_DIR", env.path("blocker/machine").string());
    const HResult hr = registerClass(headersClass(), kModule);
    EXPECT_EQ(hr, SELFREG_E_CLASS);
    EXPECT_EQ(int32_t(hr), int32_t(0x80040201));
    EXPECT_TRUE(errorText().contains("Viewport.AttributeHeaders")) << errorText().toStdString();
}

TEST_F(RegistrationTest, MalformedRegistrationsAreRefused) {
    EXPECT_EQ(registerClass(headersClass(), "lib/libviewport.so"), SELFREG_E_CLASS);
    ClassInfo bad = headersClass();
    bad.clsid = "11E77EE0-58AB-47E4-A7F8-225ABFC5BFF0";
    EXPECT_EQ(registerClass(bad, kModule), SELFREG_E_CLASS);
    bad = headersClass();
    bad.progId = "Viewport\\AttributeHeaders";
    EXPECT_EQ(registerClass(bad, kModule), SELFREG_E_CLASS);
    EXPECT_TRUE(Registry::subKeys(RegRoot::ClassesRoot, "").empty());
}

TEST(ClassStrings, Syntax) {
    EXPECT_TRUE(isClsid("{C669AE3C-8B0D-433A-8929-82C0BFFCD2F0}"));
    EXPECT_TRUE(isClsid("{c669ae3c-8b0d-433a-8929-82c0bffcd2f0}"));
    EXPECT_FALSE(isClsid("{C669AE3C-8B0D-433A-8929-82C0BFFCD2F}"));
    EXPECT_FALSE(isClsid("{C669AE3C-8B0D-433A-8929-82C0BFFCD2FG}"));
    EXPECT_FALSE(isClsid("{C669AE3C+8B0D-433A-8929-82C0BFFCD2F0}"));
    EXPECT_FALSE(isClsid("C669AE3C-8B0D-433A-8929-82C0BFFCD2F0"));
    EXPECT_TRUE(isProgId("VIEWPORT.ViewportCtrl.1"));
    EXPECT_TRUE(isProgId("Pindrex.Pindric"));
    EXPECT_FALSE(isProgId(""));
    EXPECT_FALSE(isProgId("1Viewport"));
    EXPECT_FALSE(isProgId("Viewport Ctrl"));
    EXPECT_FALSE(isProgId("..\\CLSID"));
    EXPECT_FALSE(isProgId(std::string(40, 'a')));
}
