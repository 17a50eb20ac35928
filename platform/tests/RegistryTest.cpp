/*
 * Drives the static Registry calls against files in a temporary environment and checks both what
 * the calls return and what ends up on disk. Since Registry is called without an object, the tests
 * share state through the file behind each root; the fixture keeps that file away from real data.
 * Most tests write through one spelling of a key and read through another, because names match
 * without regard to case while listings keep the first spelling. Other tests put text into the
 * file directly, to stand for another writer or for damage, and then check the next calls.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace platform;

namespace {

constexpr const char* kAlgorithms = "Software\\Tessaron\\Zelt\\Algorithms";

// Reduces values to their names, so that one comparison covers spelling, order and count together.
std::vector<std::string> names(const std::vector<RegValue>& values)
{
    std::vector<std::string> out;
    for (const auto& v : values)
        out.push_back(v.name);
    return out;
}

class RegistryTest : public fixture::TempEnvTest {};

TEST_F(RegistryTest, ValuesRoundTripWithCaseInsensitiveNamesAndKeptOrder)
{
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, kAlgorithms, "Zeta Counter", "/opt/z.so"));
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, kAlgorithms, "Alpha Stain", "/opt/a.so"));
    // Differs from the first write in case and has a separator at both ends, yet must land on the
    // same value. A store that compared raw text would create a second key and leave "/opt/z.so"
    // in the first.
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, "\\SOFTWARE\\tessaron\\ZELT\\algorithms\\", "zeta counter",
                                    "/opt/z2.so"));

    EXPECT_EQ(Registry::getString(RegRoot::LocalMachine, "software\\TESSARON\\zelt\\Algorithms", "ZETA COUNTER"),
              "/opt/z2.so");
    const auto values = Registry::values(RegRoot::LocalMachine, kAlgorithms);
    // The first spelling and the creation order stay.
    EXPECT_EQ(names(values), (std::vector<std::string>{"Zeta Counter", "Alpha Stain"}));
    // A missing value and a missing key look alike to the caller: an empty optional.
    EXPECT_FALSE(Registry::getString(RegRoot::LocalMachine, kAlgorithms, "Missing"));
    EXPECT_FALSE(Registry::getString(RegRoot::LocalMachine, "Software\\Nowhere", "Zeta Counter"));

    // The roots are separate stores.
    EXPECT_FALSE(Registry::getString(RegRoot::CurrentUser, kAlgorithms, "Zeta Counter"));
    EXPECT_FALSE(Registry::getString(RegRoot::ClassesRoot, kAlgorithms, "Zeta Counter"));
    // Compares the paths themselves, since a shared file could let a key written under one root
    // turn up under the other.
    EXPECT_NE(Registry::fileFor(RegRoot::LocalMachine), Registry::fileFor(RegRoot::ClassesRoot));
    EXPECT_EQ(Registry::fileFor(RegRoot::CurrentUser).parent_path(), env.userDir());
    EXPECT_EQ(Registry::fileFor(RegRoot::LocalMachine).parent_path(), env.machineDir());
}

TEST_F(RegistryTest, TypesAreKept)
{
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    ASSERT_TRUE(Registry::setDWord(RegRoot::CurrentUser, key, "ProxyEnable", 1));
    ASSERT_TRUE(Registry::setString(RegRoot::CurrentUser, key, "ProxyServer", "http=host:8080;https=h:443"));
    ASSERT_TRUE(Registry::setBinary(RegRoot::CurrentUser, key, "Blob", {0, 1, 0xFE, 0xFF}));
    // This text has the form the file uses for a number, as the hand-written file in
    // WritesOfAnotherWriterAreSeen shows. It must be stored so that it reads back as text and not
    // as the number 5.
    ASSERT_TRUE(Registry::setString(RegRoot::CurrentUser, key, "Numberish", "dword:00000005"));

    EXPECT_EQ(Registry::getDWord(RegRoot::CurrentUser, key, "proxyenable"), 1u);
    // Typed getters do not convert. The value 1 stored as a number is not returned as the text "1"
    // or as bytes; a caller that does not know the type goes through getValue.
    EXPECT_FALSE(Registry::getString(RegRoot::CurrentUser, key, "ProxyEnable"));
    EXPECT_FALSE(Registry::getBinary(RegRoot::CurrentUser, key, "ProxyEnable"));
    EXPECT_FALSE(Registry::getDWord(RegRoot::CurrentUser, key, "ProxyServer"));
    EXPECT_FALSE(Registry::getDWord(RegRoot::CurrentUser, key, "Numberish"));
    EXPECT_EQ(Registry::getString(RegRoot::CurrentUser, key, "Numberish"), "dword:00000005");
    EXPECT_EQ(Registry::getBinary(RegRoot::CurrentUser, key, "blob"), (std::vector<uint8_t>{0, 1, 0xFE, 0xFF}));

    const auto v = Registry::getValue(RegRoot::CurrentUser, key, "PROXYENABLE");
    ASSERT_TRUE(v);
    // The lookup was made in capitals, but the returned record carries the stored spelling.
    EXPECT_EQ(v->name, "ProxyEnable");
    EXPECT_EQ(v->type, RegType::DWord);
    EXPECT_EQ(v->dword, 1u);

    // A value changes type when it is written with another one.
    ASSERT_TRUE(Registry::setString(RegRoot::CurrentUser, key, "ProxyEnable", "yes"));
    EXPECT_FALSE(Registry::getDWord(RegRoot::CurrentUser, key, "ProxyEnable"));
    EXPECT_EQ(Registry::getValue(RegRoot::CurrentUser, key, "ProxyEnable")->type, RegType::String);
    // Writing the value with another type replaced it in place: ProxyEnable is still first and is
    // not listed twice.
    EXPECT_EQ(names(Registry::values(RegRoot::CurrentUser, key)),
              (std::vector<std::string>{"ProxyEnable", "ProxyServer", "Blob", "Numberish"}));
}

TEST_F(RegistryTest, DefaultValueAndOddNamesRoundTrip)
{
    const char* key = "CLSID\\{79407D0D-0000-0000-0000-000000000000}\\InprocServer32";
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, key, "", "/opt/lib/libviewport.so"));
    // "@" is also an ordinary value name here, so it must stay apart from the default value
    // written just before.
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, key, "@", "at"));
    // The name holds '\' and '=' and the text holds a line break, a '\' and a '%'. In a file made
    // of "name=value" lines these would split the entry or change its meaning unless they are
    // escaped on writing and restored on reading.
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, key, "a\\b=c", "multi\nline\\value %"));
    EXPECT_EQ(Registry::getString(RegRoot::ClassesRoot, key, ""), "/opt/lib/libviewport.so");
    EXPECT_EQ(Registry::getString(RegRoot::ClassesRoot, key, "@"), "at");
    // Case is ignored in names with special characters too, so escaping must not get in the way of
    // the comparison.
    EXPECT_EQ(Registry::getString(RegRoot::ClassesRoot, key, "A\\B=C"), "multi\nline\\value %");
    EXPECT_EQ(names(Registry::values(RegRoot::ClassesRoot, key)), (std::vector<std::string>{"", "@", "a\\b=c"}));

    // The key path is stored with its '\' separators as written.
    const auto text = fixture::readFile(Registry::fileFor(RegRoot::ClassesRoot));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("[CLSID\\{79407D0D-0000-0000-0000-000000000000}\\InprocServer32]"), std::string::npos) << *text;
}

TEST_F(RegistryTest, KeysAreCreatedWithParentsAndListedInCreationOrder)
{
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, "Software\\Tessaron\\Zelt\\PreProcessors", "ZeltPreProcessor",
                                    "/opt/p.so"));
    // The parents exist since the write above, so this adds just the last component.
    ASSERT_TRUE(Registry::createKey(RegRoot::LocalMachine, kAlgorithms));
    ASSERT_TRUE(Registry::createKey(RegRoot::LocalMachine, "software\\tessaron\\Zelt\\Algorithms")); // exists: fine
    ASSERT_TRUE(Registry::createKey(RegRoot::LocalMachine, "Software\\Tessaron\\Apex"));

    EXPECT_TRUE(Registry::keyExists(RegRoot::LocalMachine, "SOFTWARE"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::LocalMachine, "software\\tessaron\\zelt\\"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::LocalMachine, ""));
    // Whole components have to match: "Tess" is the beginning of "Tessaron" but is not a key.
    EXPECT_FALSE(Registry::keyExists(RegRoot::LocalMachine, "Software\\Tess"));
    // Zelt came into being as a parent of the first key written, Apex last, which gives this
    // order. Direct children are listed; PreProcessors and Algorithms lie one level deeper.
    EXPECT_EQ(Registry::subKeys(RegRoot::LocalMachine, "Software\\TESSARON"),
              (std::vector<std::string>{"Zelt", "Apex"}));
    EXPECT_EQ(Registry::subKeys(RegRoot::LocalMachine, "Software\\Tessaron\\Zelt"),
              (std::vector<std::string>{"PreProcessors", "Algorithms"}));
    EXPECT_EQ(Registry::subKeys(RegRoot::LocalMachine, ""), (std::vector<std::string>{"Software"}));
    // A key made by createKey exists without values or subkeys, so empty lists do not mean that
    // the key is missing. keyExists tells the two apart.
    EXPECT_TRUE(Registry::subKeys(RegRoot::LocalMachine, kAlgorithms).empty());
    EXPECT_TRUE(Registry::values(RegRoot::LocalMachine, kAlgorithms).empty());

    // A new key below existing ones keeps their spelling.
    ASSERT_TRUE(Registry::setDWord(RegRoot::LocalMachine, "SOFTWARE\\TESSARON\\New", "v", 1));
    EXPECT_EQ(Registry::subKeys(RegRoot::LocalMachine, ""), (std::vector<std::string>{"Software"}));
    // Had the new key kept its own spelling, "TESSARON" would show up here as a second child.
    EXPECT_EQ(Registry::subKeys(RegRoot::LocalMachine, "software"), (std::vector<std::string>{"Tessaron"}));
    const auto text = fixture::readFile(Registry::fileFor(RegRoot::LocalMachine));
    ASSERT_TRUE(text);
    // The section heading takes the existing spelling for the first two components and the
    // caller's for "New".
    EXPECT_NE(text->find("[Software\\Tessaron\\New]"), std::string::npos) << *text;
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubkeysAndNothingElse)
{
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, "CLSID\\{A}\\InprocServer32", "", "a.so"));
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, "CLSID\\{A}\\ProgID", "", "X.A.1"));
    // "{A}B" starts with the text of the key to be deleted. Deletion must match "{A}" itself or
    // "{A}" followed by a separator; a plain prefix test would take this sibling along.
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, "CLSID\\{A}B", "", "sibling with the same prefix"));
    ASSERT_TRUE(Registry::setString(RegRoot::ClassesRoot, "CLSID\\{B}", "", "b"));

    EXPECT_TRUE(Registry::deleteKey(RegRoot::ClassesRoot, "clsid\\{a}"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "CLSID\\{A}"));
    EXPECT_FALSE(Registry::keyExists(RegRoot::ClassesRoot, "CLSID\\{A}\\ProgID"));
    EXPECT_EQ(Registry::getString(RegRoot::ClassesRoot, "CLSID\\{A}B", ""), "sibling with the same prefix");
    // The survivors keep their order, and CLSID stays although one of its children is gone.
    EXPECT_EQ(Registry::subKeys(RegRoot::ClassesRoot, "CLSID"), (std::vector<std::string>{"{A}B", "{B}"}));

    EXPECT_FALSE(Registry::deleteKey(RegRoot::ClassesRoot, "CLSID\\{A}")); // gone already
    EXPECT_FALSE(Registry::deleteKey(RegRoot::ClassesRoot, ""));           // never the whole root
    // A lone separator normalizes to the empty path and so names the root as well; it must be
    // refused in the same way.
    EXPECT_FALSE(Registry::deleteKey(RegRoot::ClassesRoot, "\\"));
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, "CLSID\\{B}"));
}

TEST_F(RegistryTest, DeleteValue)
{
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, kAlgorithms, "One", "1"));
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, kAlgorithms, "Two", "2"));
    EXPECT_TRUE(Registry::deleteValue(RegRoot::LocalMachine, kAlgorithms, "ONE"));
    // The return value tells whether something was removed, so a second delete of the same name
    // gives false.
    EXPECT_FALSE(Registry::deleteValue(RegRoot::LocalMachine, kAlgorithms, "One"));
    EXPECT_FALSE(Registry::deleteValue(RegRoot::LocalMachine, "Software\\Missing", "Two"));
    // Both failed deletes above return false just as an unreadable file could. The empty error
    // text is what lets a caller tell "not there" from "could not be read".
    EXPECT_TRUE(Registry::lastErrorText().empty()); // missing, not broken
    EXPECT_EQ(names(Registry::values(RegRoot::LocalMachine, kAlgorithms)), (std::vector<std::string>{"Two"}));
    EXPECT_TRUE(Registry::keyExists(RegRoot::LocalMachine, kAlgorithms)); // the key stays
}

TEST_F(RegistryTest, WritesOfAnotherWriterAreSeen)
{
    // Another process writes the file (by hand, with stray separators); the next call sees it.
    ASSERT_TRUE(fixture::writeFile(Registry::fileFor(RegRoot::LocalMachine),
                                   "[\\Software\\Tessaron\\Zelt\\Algorithms\\]\n"
                                   "Hand Made=/opt/h.so\n"
                                   "[Software\\\\Tessaron\\Zelt\\Algorithms]\n"
                                   "Second=dword:00000010\n"));
    // Both headings in the file normalize to the path in kAlgorithms: one has separators at its
    // ends, the other a doubled one inside. Their values must be merged under one key, not hidden
    // behind the first section.
    EXPECT_EQ(Registry::getString(RegRoot::LocalMachine, kAlgorithms, "hand made"), "/opt/h.so");
    // The digits after "dword:" are hexadecimal, so 00000010 is 16.
    EXPECT_EQ(Registry::getDWord(RegRoot::LocalMachine, kAlgorithms, "second"), 16u);
    // The file has no heading for this parent; it exists because a deeper key does.
    EXPECT_TRUE(Registry::keyExists(RegRoot::LocalMachine, "Software\\Tessaron"));
    EXPECT_EQ(Registry::subKeys(RegRoot::LocalMachine, "Software\\Tessaron"), (std::vector<std::string>{"Zelt"}));
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, kAlgorithms, "Third", "3"));
    // The write must start from what the other writer left. Starting from an older copy held in
    // memory would drop "Hand Made" and "Second".
    EXPECT_EQ(names(Registry::values(RegRoot::LocalMachine, kAlgorithms)),
              (std::vector<std::string>{"Hand Made", "Second", "Third"}));
}

TEST_F(RegistryTest, DamagedFileFailsReadsAndWritesAndIsKept)
{
    const auto file = Registry::fileFor(RegRoot::CurrentUser);
    // An entry line before the first section heading makes the file unreadable as a whole.
    ASSERT_TRUE(fixture::writeFile(file, "no section here\n"));
    EXPECT_FALSE(Registry::getString(RegRoot::CurrentUser, "A", "b"));
    // The read returned an empty optional, as for a missing value; the error text is the sole sign
    // that the file is damaged.
    EXPECT_FALSE(Registry::lastErrorText().empty());
    // Writing has to fail too: saving would replace the file with just the new value and lose
    // content that could still be repaired by hand.
    EXPECT_FALSE(Registry::setString(RegRoot::CurrentUser, "A", "b", "c"));
    EXPECT_NE(Registry::lastErrorText().find("line 1"), std::string::npos) << Registry::lastErrorText();
    EXPECT_FALSE(Registry::createKey(RegRoot::CurrentUser, "A"));
    // Compared byte for byte after two refused writes and a read, so a partial rewrite or a
    // truncation would show.
    EXPECT_EQ(fixture::readFile(file), "no section here\n");
}

TEST_F(RegistryTest, FilesAreOwnerOnly)
{
    ASSERT_TRUE(Registry::setDWord(RegRoot::LocalMachine, "K", "v", 1));
    ASSERT_TRUE(Registry::setDWord(RegRoot::ClassesRoot, "K", "v", 1));
    ASSERT_TRUE(Registry::setDWord(RegRoot::CurrentUser, "K", "v", 1));
    for (const RegRoot root : {RegRoot::LocalMachine, RegRoot::ClassesRoot, RegRoot::CurrentUser}) {
        struct stat st {};
        const auto file = Registry::fileFor(root);
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        // 0600 lets the owner read and write and gives nothing to group or others, for the
        // machine-wide roots as well.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

// Both threads change the same file. If one call's load and save could fall between another's, the
// later save would drop the value written in the meantime, and some of the 50 names would be
// missing at the end.
TEST_F(RegistryTest, TwoThreadsWritingDoNotLoseEachOther)
{
    constexpr int kPerThread = 25;
    // kPerThread is a compile-time constant, so the lambda can use it without capturing it.
    auto writer = [](const char* prefix) {
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_TRUE(Registry::setDWord(RegRoot::CurrentUser, "Shared", prefix + std::to_string(i),
                                           static_cast<uint32_t>(i)));
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    const auto values = Registry::values(RegRoot::CurrentUser, "Shared");
    // The names run from a0 to a24 and from b0 to b24. They do not overlap, so nothing may have
    // been overwritten: 2 * 25 = 50.
    EXPECT_EQ(values.size(), 2u * kPerThread);
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(Registry::getDWord(RegRoot::CurrentUser, "Shared", "a" + std::to_string(i)), uint32_t(i));
        EXPECT_EQ(Registry::getDWord(RegRoot::CurrentUser, "Shared", "b" + std::to_string(i)), uint32_t(i));
    }
}

TEST_F(RegistryTest, InstallPathComesFromTheRegistryElseTheInstallFolder)
{
    EXPECT_EQ(Registry::installPath(), env.installDir().string());
    // The trailing separator is deliberate input; the write further down leaves it out and uses
    // another case, yet must replace the same value.
    const char* key = "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\";
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, key, "InstallPath", ""));
    EXPECT_EQ(Registry::installPath(), env.installDir().string()); // an empty value is no path
    ASSERT_TRUE(Registry::setString(RegRoot::LocalMachine, "software\\velmora technologies, inc.\\installed software",
                                    "installpath", "/opt/velmora"));
    EXPECT_EQ(Registry::installPath(), "/opt/velmora");
    // Writing a number under the same name changes the value's type, so the text lookup finds
    // nothing and the install folder is used again.
    ASSERT_TRUE(Registry::setDWord(RegRoot::LocalMachine, key, "InstallPath", 5));
    EXPECT_EQ(Registry::installPath(), env.installDir().string()); // not a text
}

// Works on strings alone, so it uses a plain TEST without the temporary environment.
TEST(RegistryKeyTest, NormalizeKey)
{
    EXPECT_EQ(Registry::normalizeKey("\\A\\\\B\\"), "A\\B");
    EXPECT_EQ(Registry::normalizeKey("A/B"), "A/B"); // '/' is an ordinary character in key names
    EXPECT_EQ(Registry::normalizeKey("\\\\"), "");
    EXPECT_EQ(Registry::normalizeKey(""), "");
}

} // namespace
