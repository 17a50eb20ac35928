#pragma once
// NTreg: reads and writes registry values of the common types, with helpers that turn 32-bit
// numbers into the byte texts the registry stores and back. Registry data is handled as bytes
// (QByteArray, one byte per character); texts as QString.
//
// Values keep the registry's type code: texts (REG_SZ) and numbers (REG_DWORD) as such, every
// other type as its bytes with its code; keys keep the class text they were created with.
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/Registry.h"

namespace shell {

enum RegValueType : int32_t {
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_MULTI_SZ = 7,
};

class NTreg {
public:
    // True when the value was read. sValue receives a QByteArray for REG_BINARY and REG_MULTI_SZ
    // (a multi-text with its zero separators), a qint32 for the two number types and otherwise
    // the text before the first zero byte; it is left as it was when the key or value is
    // missing or the data is empty. sClass receives the key's class text.
    bool Read(platform::RegRoot hKey, const QString& ItemKey, const QString& ValueKey, QVariant& sValue,
              int32_t& sValueType, QString& sClass) const;
    // The value names in creation order followed by one empty element (two empty elements for
    // a key without values); no elements when the key cannot be opened. Callers walk the
    // indices 0 to size - 2.
    QStringList GetValueNames(platform::RegRoot hKey, const QString& ItemKey) const;
    // Creates the key as needed (a new key gets lpClass) and writes the value; true when written.
    bool Save(platform::RegRoot hKey, const QString& ItemKey, const QString& lpClass, const QString& ValueKey,
              const QVariant& sValue, int32_t sValueType);
    // Deletes a value, or with an empty ValueName the key itself when it has no subkeys.
    // An empty ItemKey gives false.
    bool Delete(platform::RegRoot hKey, const QString& ItemKey, const QString& ValueName);

    static double UnsignedLong(int32_t value);
    static QByteArray MKLLittleEndian(int32_t value);
    static QByteArray MKLBigEndian(int32_t value);
    // Of the first four bytes; a shorter text counts its missing bytes as 0.
    static int32_t CVLLittleEndian(const QByteArray& text);
    static int32_t CVLBigEndian(const QByteArray& text);
    // The part before the first zero byte, or the whole text.
    static QByteArray ASCIIZ(const QByteArray& text);
    // Splits a list of zero-terminated items ending with one more zero byte; the count. A last
    // item without its zero byte is taken as it stands; at most 256 items are read. With no
    // item, `items` holds one empty element and the count is 0.
    static int32_t MULTIZ(const QByteArray& text, QList<QByteArray>& items);
    // Each item followed by a zero byte, then one more zero byte (two zero bytes for no items).
    static void MULTISZ(const QList<QByteArray>& items, QByteArray& text);

private:
    static QByteArray EncodeRegValue(const QVariant& sValue, int32_t sValueType);
};

} // namespace shell
