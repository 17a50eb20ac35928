/*
 * Saves values through NTreg and reads them back, checking the value, its type code and the class
 * text of the key that holds it. Where a round trip could hide a mistake, the tests go to
 * platform::Registry directly for the stored bytes or the existence of a key. The last test covers
 * the static byte helpers, which turn numbers and text lists into the layouts used for registry
 * data and need no registry.
 */
#include "shell/RegistryClass.h"

#include <gtest/gtest.h>

#include "testing/TempEnv.h"

using namespace shell;
using platform::RegRoot;

namespace {

// Ends in a backslash; the calls below accept a key path written that way.
const QString kAlgorithms = QStringLiteral("Software\\Tessaron\\Zelt\\Algorithms\\");

class RegistryClassTest : public fixture::TempEnvTest {
protected:
    NTreg reg;
};

TEST_F(RegistryClassTest, ReadsWhatSaveWrote)
{
    // After the key come the class text for a new key, the value name, the value and its type
    // code.
    ASSERT_TRUE(reg.Save(RegRoot::LocalMachine, kAlgorithms, QString(), QStringLiteral("One"), 1, REG_DWORD));
    // The three outputs start with contents that would fail the checks below, so Read has to set
    // each of them.
    QVariant value = QStringLiteral("untouched");
    int32_t type = 0;
    QString keyClass = QStringLiteral("x");
    // Saved as "One" and asked for as "one": value names match without regard to case.
    ASSERT_TRUE(reg.Read(RegRoot::LocalMachine, kAlgorithms, QStringLiteral("one"), value, type, keyClass));
    EXPECT_EQ(value.toInt(), 1);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_TRUE(keyClass.isEmpty());

    ASSERT_TRUE(reg.Save(RegRoot::LocalMachine, kAlgorithms, QString(), QStringLiteral("Brimcot"),
                         QStringLiteral("/opt/lucivue/plugins/libBrimcot.so"), REG_SZ));
    ASSERT_TRUE(reg.Read(RegRoot::LocalMachine, kAlgorithms, QStringLiteral("Brimcot"), value, type, keyClass));
    EXPECT_EQ(value.toString(), QStringLiteral("/opt/lucivue/plugins/libBrimcot.so"));
    EXPECT_EQ(type, REG_SZ);

    // A big-endian number keeps its value; a multi-text keeps its bytes.
    ASSERT_TRUE(reg.Save(RegRoot::LocalMachine, kAlgorithms, QString(), QStringLiteral("Big"), -2, REG_DWORD_BIG_ENDIAN));
    ASSERT_TRUE(reg.Read(RegRoot::LocalMachine, kAlgorithms, QStringLiteral("Big"), value, type, keyClass));
    // The sign survives the change of byte order.
    EXPECT_EQ(value.toInt(), -2);
    QByteArray multi;
    // Builds the five bytes a, 0, b, 0, 0, which Save and Read then pass through unsplit.
    NTreg::MULTISZ({"a", "b"}, multi);
    ASSERT_TRUE(reg.Save(RegRoot::LocalMachine, kAlgorithms, QString(), QStringLiteral("Multi"), multi, REG_MULTI_SZ));
    ASSERT_TRUE(reg.Read(RegRoot::LocalMachine, kAlgorithms, QStringLiteral("Multi"), value, type, keyClass));
    EXPECT_EQ(value.toByteArray(), multi);
    EXPECT_EQ(type, REG_MULTI_SZ);

    // A missing value or key: false, and the value stays.
    value = QStringLiteral("untouched");
    EXPECT_FALSE(reg.Read(RegRoot::LocalMachine, kAlgorithms, QStringLiteral("Missing"), value, type, keyClass));
    EXPECT_FALSE(reg.Read(RegRoot::LocalMachine, QStringLiteral("Software\\Nothing"), QStringLiteral("One"), value,
                          type, keyClass));
    // Both failed reads were given this variable, so one check covers the missing value and the
    // missing key.
    EXPECT_EQ(value.toString(), QStringLiteral("untouched"));
    // Text that is no number is refused for a numeric type rather than stored as 0.
    EXPECT_FALSE(reg.Save(RegRoot::LocalMachine, kAlgorithms, QString(), QStringLiteral("Bad"),
                          QStringLiteral("not a number"), REG_DWORD));
}

TEST_F(RegistryClassTest, EveryTypeReadsBackWithItsCodeAndForm)
{
    QByteArray multi;
    NTreg::MULTISZ({"a", "b"}, multi);
    // "saved" goes in and "read" must come out. They differ in the None row alone, where five
    // bytes go in and the text "ab" comes back.
    const struct {
        const char* name;
        QVariant saved;
        int32_t type;
        QVariant read;
    } cases[] = {
        {"Text", QStringLiteral("plain"), REG_SZ, QStringLiteral("plain")},
        {"Expand", QStringLiteral("$HOME/slides"), REG_EXPAND_SZ, QStringLiteral("$HOME/slides")},
        {"Bytes", QByteArray("\x01\x00\x02", 3), REG_BINARY, QByteArray("\x01\x00\x02", 3)},
        {"Number", 258, REG_DWORD, 258},
        {"Big", 258, REG_DWORD_BIG_ENDIAN, 258},
        {"Multi", multi, REG_MULTI_SZ, multi},
        // Any other type is read as the text before its first zero byte.
        {"None", QByteArray("ab\0cd", 5), 0, QStringLiteral("ab")},
        {"Link", QStringLiteral("target"), 6, QStringLiteral("target")},
    };
    for (const auto& c : cases) {
        // Names the failing row in the test output, as the rows share the same checks.
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(reg.Save(RegRoot::CurrentUser, QStringLiteral("Software\\Types"), QString(),
                             QString::fromLatin1(c.name), c.saved, c.type));
        QVariant value;
        // No row has the type -1, so a Read that leaves it alone is noticed.
        int32_t type = -1;
        QString keyClass;
        ASSERT_TRUE(reg.Read(RegRoot::CurrentUser, QStringLiteral("Software\\Types"), QString::fromLatin1(c.name),
                             value, type, keyClass));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(value, c.read);
        // QVariant can find two different numeric types equal, so the held type is compared
        // separately.
        EXPECT_EQ(value.metaType(), c.read.metaType());
    }
    // A big-endian number is stored with its most significant byte first.
    EXPECT_EQ(platform::Registry::getBinary(RegRoot::CurrentUser, "Software\\Types", "Big"),
              std::vector<uint8_t>({0, 0, 1, 2}));
}

TEST_F(RegistryClassTest, ANewKeyTakesTheClassText)
{
    const QString key = QStringLiteral("Software\\Classy");
    ASSERT_TRUE(reg.Save(RegRoot::CurrentUser, key, QStringLiteral("Plug-in list"), QStringLiteral("V"), 1, REG_DWORD));
    // An existing key keeps the class it was created with.
    ASSERT_TRUE(reg.Save(RegRoot::CurrentUser, key, QStringLiteral("Other"), QStringLiteral("W"), 2, REG_DWORD));
    QVariant value;
    int32_t type = 0;
    QString keyClass = QStringLiteral("stale");
    // The class belongs to the key and not to the value: W was saved with "Other", yet the text
    // given with V comes back.
    ASSERT_TRUE(reg.Read(RegRoot::CurrentUser, key, QStringLiteral("W"), value, type, keyClass));
    EXPECT_EQ(keyClass, QStringLiteral("Plug-in list"));
    ASSERT_TRUE(reg.Save(RegRoot::CurrentUser, QStringLiteral("Software\\Plain"), QString(), QStringLiteral("V"), 1,
                         REG_DWORD));
    ASSERT_TRUE(reg.Read(RegRoot::CurrentUser, QStringLiteral("Software\\Plain"), QStringLiteral("V"), value, type,
                         keyClass));
    // The variable still held "Plug-in list" from the read before, so Read must clear it for a key
    // without a class.
    EXPECT_TRUE(keyClass.isEmpty());
}

TEST_F(RegistryClassTest, GetValueNames)
{
    // The three results to tell apart: an absent key gives an empty list, a key without values
    // gives two empty names, and a key with values gives their names and one empty name after
    // them. The list's size is therefore not the number of values.
    EXPECT_TRUE(reg.GetValueNames(RegRoot::LocalMachine, kAlgorithms).isEmpty());
    ASSERT_TRUE(platform::Registry::createKey(RegRoot::LocalMachine, kAlgorithms.toStdString()));
    EXPECT_EQ(reg.GetValueNames(RegRoot::LocalMachine, kAlgorithms), QStringList({QString(), QString()}));
    for (const char* name : {"Zeta", "Alpha", "Mid"})
        ASSERT_TRUE(reg.Save(RegRoot::LocalMachine, kAlgorithms, QString(), QString::fromLatin1(name),
                             QStringLiteral("x"), REG_SZ));
    // Names come in the order they were saved, not sorted.
    EXPECT_EQ(reg.GetValueNames(RegRoot::LocalMachine, kAlgorithms),
              QStringList({QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Mid"), QString()}));
}

TEST_F(RegistryClassTest, Delete)
{
    // Creates the parent key Software\A as well, which is deleted further down.
    ASSERT_TRUE(reg.Save(RegRoot::CurrentUser, QStringLiteral("Software\\A\\B"), QString(), QStringLiteral("V"), 1, REG_DWORD));
    // An empty key path is refused, even with a value name that exists elsewhere.
    EXPECT_FALSE(reg.Delete(RegRoot::CurrentUser, QString(), QStringLiteral("V")));
    EXPECT_FALSE(reg.Delete(RegRoot::CurrentUser, QStringLiteral("Software\\A\\B"), QStringLiteral("Other")));
    // A value name removes that value and leaves the key; the empty names below ask for the key
    // itself.
    EXPECT_TRUE(reg.Delete(RegRoot::CurrentUser, QStringLiteral("Software\\A\\B"), QStringLiteral("V")));
    // A key with a subkey stays; a key without one goes.
    EXPECT_FALSE(reg.Delete(RegRoot::CurrentUser, QStringLiteral("Software\\A"), QString()));
    EXPECT_TRUE(reg.Delete(RegRoot::CurrentUser, QStringLiteral("Software\\A\\B"), QString()));
    EXPECT_FALSE(platform::Registry::keyExists(RegRoot::CurrentUser, "Software\\A\\B"));
    // The same call failed while B existed, so a tree has to be deleted from its innermost key
    // outwards.
    EXPECT_TRUE(reg.Delete(RegRoot::CurrentUser, QStringLiteral("Software\\A"), QString()));
}

TEST(RegistryClass, ByteTexts)
{
    EXPECT_EQ(NTreg::MKLLittleEndian(1), QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_EQ(NTreg::MKLBigEndian(1), QByteArray("\x00\x00\x00\x01", 4));
    EXPECT_EQ(NTreg::CVLLittleEndian(NTreg::MKLLittleEndian(1)), 1);
    // Four ff bytes are -1 in two's complement; an unsigned reading would give 4294967295.
    EXPECT_EQ(NTreg::CVLBigEndian(QByteArray(4, '\xff')), -1);
    // In little-endian order the last byte is the highest, so 80 there sets the sign bit alone.
    EXPECT_EQ(NTreg::CVLLittleEndian(QByteArray("\x00\x00\x00\x80", 4)), std::numeric_limits<int32_t>::min());
    // 305419896 is hexadecimal 12345678: its four bytes all differ, so any mix-up of their places
    // changes the result.
    for (int32_t v : {0, 1, -1, 305419896, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(NTreg::CVLLittleEndian(NTreg::MKLLittleEndian(v)), v);
        EXPECT_EQ(NTreg::CVLBigEndian(NTreg::MKLBigEndian(v)), v);
    }
    // Reads the 32 bits as unsigned by way of a double: -1 becomes 4294967296 - 1, more than an
    // int32_t can hold. Values from 0 up stay as they are.
    EXPECT_DOUBLE_EQ(NTreg::UnsignedLong(-1), 4294967295.0);
    EXPECT_DOUBLE_EQ(NTreg::UnsignedLong(5), 5.0);
    EXPECT_DOUBLE_EQ(NTreg::UnsignedLong(std::numeric_limits<int32_t>::min()), 2147483648.0);

    // Cuts at the first zero byte; without one the whole text is kept.
    EXPECT_EQ(NTreg::ASCIIZ(QByteArray("ab\0cd", 5)), QByteArray("ab"));
    EXPECT_EQ(NTreg::ASCIIZ(QByteArray("abc")), QByteArray("abc"));

    QByteArray text;
    NTreg::MULTISZ({"a", "b"}, text);
    // Each item ends in a zero byte and one more closes the list: 2 + 2 + 1 = 5 bytes.
    EXPECT_EQ(text, QByteArray("a\0b\0\0", 5));
    QList<QByteArray> items;
    EXPECT_EQ(NTreg::MULTIZ(text, items), 2);
    EXPECT_EQ(items, QList<QByteArray>({"a", "b"}));
    NTreg::MULTISZ({}, text);
    // An empty list is written as two zero bytes, not as the closing one alone.
    EXPECT_EQ(text, QByteArray("\0\0", 2));
    // Read back by the same rule, the empty list is one empty item.
    EXPECT_EQ(NTreg::MULTIZ(text, items), 1);
    EXPECT_EQ(items, QList<QByteArray>({QByteArray()}));
    EXPECT_EQ(NTreg::MULTIZ(QByteArray("last"), items), 1); // a last item without its zero byte
    EXPECT_EQ(items, QList<QByteArray>({"last"}));
    // No item: the count is 0, the array one empty element.
    for (const QByteArray& none : {QByteArray(), QByteArray("\0", 1)}) {
        // Filled anew in each round, so that MULTIZ has to replace old contents for both inputs.
        items = {"stale"};
        EXPECT_EQ(NTreg::MULTIZ(none, items), 0);
        // The list has one element although the count is 0, so callers must go by the returned
        // count and not by the size of the list.
        EXPECT_EQ(items, QList<QByteArray>({QByteArray()}));
    }
}

} // namespace
