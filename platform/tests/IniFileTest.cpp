/*
 * Checks that an IniFile survives the trip through its text form, and that text written by hand is
 * read leniently but not carelessly. The in-memory tests fill an IniFile, pass it through
 * serialize and parse, and compare names, types, order and content on the far side. The disk tests
 * then cover load and update, where update hands the loaded content to a callback whose result
 * says whether to write. A damaged file must come through both calls untouched.
 */
#include "platform/IniFile.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::IniFile;

namespace {

std::string allBytes()
{
    std::string s;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
    // loop.
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// Serializes and parses again. A parse failure is recorded and yields an empty IniFile, so the
// caller's own checks fail instead of an empty optional being dereferenced; ASSERT cannot be used
// in a function that returns a value.
IniFile reparsed(const IniFile& ini)
{
    std::string error;
    auto back = IniFile::parse(ini.serialize(), &error);
    EXPECT_TRUE(back) << error << "\n" << ini.serialize();
    return back ? *back : IniFile();
}

TEST(IniFileTest, TextsAndNamesOfAnyContentRoundTrip)
{
    // Each text collides with some piece of the syntax: trimmed blanks, separators, line ends,
    // percent escapes, comment marks, type tags. The last two add every byte value, NUL included,
    // and sheer length.
    const std::string texts[] = {
        "",
        " leading and trailing ",
        "a=b=c",
        "line1\r\nline2\n",
        "100% %41 %",
        "[not a section]",
        "; not a comment",
        "sz:tagged",
        "dword:00000001",
        "hex:01,02",
        "C:\\Program Files\\x\\",
        "caf\xC3\xA9 and Latin-1 caf\xE9",
        allBytes(),
        std::string(10000, 'x'),
    };
    IniFile ini;
    int i = 0;
    for (const std::string& t : texts) {
        ini.setText("Section", "key" + std::to_string(i), t);
        ini.setText(t, t, t); // the same content as section and value name
        ++i;
    }
    const IniFile back = reparsed(ini);
    i = 0;
    for (const std::string& t : texts) {
        EXPECT_EQ(back.text("Section", "key" + std::to_string(i)), t) << i;
        // Must stop the test on null, since the next line dereferences the entry.
        ASSERT_NE(back.entry(t, t), nullptr) << i;
        EXPECT_EQ(back.entry(t, t)->name, t) << i;
        EXPECT_EQ(back.text(t, t), t) << i;
        ++i;
    }
    // Writing the reparsed copy has to give identical bytes, so order and escaping are stable from
    // one save to the next.
    EXPECT_EQ(back.serialize(), ini.serialize());
}

TEST(IniFileTest, TypedValuesKeepTheirTypes)
{
    IniFile ini;
    // Text that looks like a typed value must come back as text, and the dword lookup below must
    // refuse it.
    ini.setText("K", "s", "dword:0000002a");
    ini.setDWord("K", "d", 0xDEADBEEF);
    ini.setDWord("K", "zero", 0);
    ini.setBinary("K", "b", {0x00, 0xFF, 0x10});
    ini.setBinary("K", "empty", {});
    // The empty name is the default value, which a file spells "@" (see ReadsHandWrittenFiles). A
    // value really named "@" therefore has to stay distinct from it.
    ini.setText("K", "", "default");
    ini.setText("K", "@", "at sign");
    const IniFile back = reparsed(ini);
    EXPECT_EQ(back.text("K", "s"), "dword:0000002a");
    EXPECT_FALSE(back.dword("K", "s"));
    EXPECT_EQ(back.dword("K", "d"), 0xDEADBEEFu);
    EXPECT_FALSE(back.text("K", "d"));
    // A stored zero is not the same as an absent value, and neither is the empty binary below.
    EXPECT_EQ(back.dword("K", "zero"), 0u);
    EXPECT_EQ(back.binary("K", "b"), (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(back.binary("K", "empty"), std::vector<uint8_t>{});
    EXPECT_EQ(back.text("K", ""), "default");
    EXPECT_EQ(back.text("K", "@"), "at sign");
}

TEST(IniFileTest, BytesOfOtherRegistryTypesAndKeyClassesRoundTrip)
{
    IniFile ini;
    // The last argument is the type number, written in hex inside the tag: 7 gives hex(7) and 0x1f
    // gives hex(1f).
    ini.setBinary("K", "multi", {'a', 0, 0}, 7);
    ini.setBinary("K", "big", {0, 0, 0, 1}, 0x1f);
    ini.setText("K", "tricky", "hex(7):61");
    // The section already exists, so this returns it and adds no second [K].
    ini.addSection("K").keyClass = "Plug-ins <new> 100%";
    const std::string text = ini.serialize();
    // The tricky text gains an "sz:" tag, without which it would read back as bytes. In the key
    // class only the percent sign is escaped, so the inner angle brackets must not end it early.
    EXPECT_EQ(text, "[K]<Plug-ins <new> 100%25>\nmulti=hex(7):61,00,00\nbig=hex(1f):00,00,00,01\n"
                    "tricky=sz:hex(7):61\n");
    const auto back = IniFile::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->section("K")->keyClass, "Plug-ins <new> 100%");
    EXPECT_EQ(back->entry("K", "multi")->binaryType, 7u);
    EXPECT_EQ(back->entry("K", "big")->binaryType, 0x1fu);
    EXPECT_EQ(back->binary("K", "big"), std::vector<uint8_t>({0, 0, 0, 1}));
    EXPECT_EQ(back->text("K", "tricky"), "hex(7):61");
    EXPECT_EQ(back->serialize(), text);
    // After the closing bracket only a key class in angle brackets is accepted.
    EXPECT_FALSE(IniFile::parse("[K]trailing\n"));
    // A hand-written name with a ']' of its own still reads as before.
    const auto hand = IniFile::parse("[A]B]\nv=1\n");
    ASSERT_TRUE(hand);
    EXPECT_TRUE(hand->section("A]B"));
}

TEST(IniFileTest, NamesAreCaseInsensitiveKeepFirstSpellingAndOrder)
{
    IniFile ini;
    ini.setText("General", "MailSnapshotWindowTop", "1");
    ini.setText("general", "Zeta", "2");
    ini.setText("GENERAL", "alpha", "3");
    // Differs from the first name only in case, so it replaces that entry's text in place: three
    // entries remain, and the first now holds "4".
    ini.setText("General", "MAILSNAPSHOTWINDOWTOP", "4");
    ASSERT_EQ(ini.sections().size(), 1u);
    const IniFile back = reparsed(ini);
    const IniFile::Section* s = back.section("gEnErAl");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, "General");
    ASSERT_EQ(s->entries.size(), 3u);
    EXPECT_EQ(s->entries[0].name, "MailSnapshotWindowTop");
    EXPECT_EQ(s->entries[0].text, "4");
    EXPECT_EQ(s->entries[1].name, "Zeta");
    EXPECT_EQ(s->entries[2].name, "alpha");
    EXPECT_EQ(back.text("general", "MailSnapShotWindowTop"), "4");
}

TEST(IniFileTest, ReadsHandWrittenFiles)
{
    // Mixes a byte order mark, both line endings, indentation and a last line without a newline.
    // [FIRST] reopens [ First ], so two sections result and the later name wins.
    const std::string text = "\xEF\xBB\xBF; comment\r\n"
                             "# another\n"
                             "  [ First ]  \r\n"
                             "  Name = some value \r\n"
                             "Path=C:\\dir\\file.txt\n"
                             "Pct=50%\n"
                             "Odd=dword:xyz\n"
                             "Bytes=hex: 0a , ff\n"
                             "\n"
                             "[second\\key\\path]\n"
                             "@=dflt\n"
                             "[FIRST]\n"
                             "name=replaced\n"
                             "late=1";
    std::string error;
    const auto ini = IniFile::parse(text, &error);
    ASSERT_TRUE(ini) << error;
    ASSERT_EQ(ini->sections().size(), 2u);
    EXPECT_EQ(ini->sections()[0].name, "First");
    EXPECT_EQ(ini->text("first", "name"), "replaced");
    EXPECT_EQ(ini->text("first", "path"), "C:\\dir\\file.txt");
    EXPECT_EQ(ini->text("first", "pct"), "50%");
    EXPECT_EQ(ini->text("first", "odd"), "dword:xyz"); // not a number: kept as text
    EXPECT_EQ(ini->binary("first", "bytes"), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(ini->text("first", "late"), "1");
    EXPECT_EQ(ini->text("Second\\Key\\Path", ""), "dflt");
}

TEST(IniFileTest, MalformedTextIsRefusedWithTheLine)
{
    // Lines are counted from 1. The second case fails because a value comes before any section
    // header.
    const std::pair<const char*, const char*> cases[] = {
        {"[a]\njust words\n", "line 2"},
        {"key=value\n", "line 1"},
        {"[a]\n[unclosed\n", "line 2"},
    };
    for (const auto& [text, where] : cases) {
        std::string error;
        EXPECT_FALSE(IniFile::parse(text, &error)) << text;
        EXPECT_NE(error.find(where), std::string::npos) << error;
    }
}

TEST(IniFileTest, RemoveEntriesAndSections)
{
    IniFile ini;
    ini.setText("A", "x", "1");
    ini.setText("A\\B", "y", "2");
    ini.setText("C", "z", "3");
    EXPECT_TRUE(ini.removeEntry("a", "X"));
    // The entry went with the call above, so a second removal reports false.
    EXPECT_FALSE(ini.removeEntry("a", "x"));
    EXPECT_FALSE(ini.removeEntry("missing", "x"));
    EXPECT_NE(ini.section("A"), nullptr); // the section stays, empty
    // "A" counts even though it is now empty, and "A\B" matches by its prefix, which makes two.
    EXPECT_EQ(ini.removeSections([](const std::string& n) { return n.starts_with("A"); }), 2u);
    EXPECT_TRUE(ini.removeSection("c"));
    EXPECT_TRUE(ini.sections().empty());
}

class IniFileDiskTest : public fixture::TempEnvTest {};

TEST_F(IniFileDiskTest, MissingFileIsEmptyDamagedFileIsNeverOverwritten)
{
    const auto file = env.path("sub/store.ini");
    auto ini = IniFile::load(file);
    ASSERT_TRUE(ini);
    EXPECT_TRUE(ini->sections().empty());

    ASSERT_TRUE(fixture::writeFile(file, "garbage line\n"));
    std::string error;
    EXPECT_FALSE(IniFile::load(file, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    // The callback asks for a write, yet update must fail: saving over a file that could not be
    // parsed would lose its content.
    EXPECT_FALSE(IniFile::update(file, [](IniFile& i) { i.setText("a", "b", "c"); return true; }, &error));
    EXPECT_EQ(fixture::readFile(file), "garbage line\n");
}

TEST_F(IniFileDiskTest, UpdateWritesAtomicallyWithOwnerOnlyMode)
{
    const auto file = env.path("store.ini");
    std::string error;
    ASSERT_TRUE(IniFile::update(file, [](IniFile& i) { i.setText("S", "k", "v"); return true; }, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The permission bits must be exactly 0600. For the lock file left beside it, only the group
    // and other bits are checked.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto lock = file;
    lock += ".lock";
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(IniFile::load(file)->text("s", "K"), "v");

    // An update that changes nothing does not rewrite the file.
    ASSERT_TRUE(fixture::writeFile(file, "[S]\nk=v\n; kept comment\n"));
    ASSERT_TRUE(IniFile::update(file, [](IniFile&) { return false; }, &error));
    EXPECT_EQ(fixture::readFile(file), "[S]\nk=v\n; kept comment\n");
}

} // namespace
