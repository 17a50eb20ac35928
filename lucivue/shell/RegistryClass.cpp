/*
 * Moves registry values between platform::Registry and QVariant by way of their stored bytes. Read
 * turns the value found into a byte array plus a type code, then decodes that array according to
 * the code. Save runs the other way: it encodes the variant to bytes, then picks the registry call
 * by type. The number helpers come in mirrored pairs, one for each byte order, and the multi-text
 * helpers join and split lists of zero-terminated items. No state is kept between calls, so root
 * and key path are given each time.
 */
#include "shell/RegistryClass.h"

#include <vector>

#include "platform/com/Variant.h"

namespace shell {

namespace {

std::string keyPath(const QString& key)
{
    // toStdString gives UTF-8, so names outside ASCII keep their letters on the way to the
    // registry layer.
    return key.toStdString();
}

QByteArray bytesOf(const std::vector<uint8_t>& data)
{
    // The size is passed along because the data may hold zero bytes, which would cut a plain C
    // string short.
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

} // namespace

// A missing key or value returns before any output is touched. Once the value is found, type and
// class are set even if sValue is not.
bool NTreg::Read(platform::RegRoot hKey, const QString& ItemKey, const QString& ValueKey, QVariant& sValue,
                 int32_t& sValueType, QString& sClass) const
{
    if (!platform::Registry::keyExists(hKey, keyPath(ItemKey)))
        return false;
    const auto value = platform::Registry::getValue(hKey, keyPath(ItemKey), ValueKey.toStdString());
    if (!value)
        return false;
    sClass = QString::fromStdString(platform::Registry::keyClass(hKey, keyPath(ItemKey)));
    // The value's bytes as the registry stores them, with its type code.
    QByteArray data;
    switch (value->type) {
    case platform::RegType::String:
        sValueType = REG_SZ;
        data = QByteArray::fromStdString(value->text);
        break;
    case platform::RegType::DWord:
        sValueType = REG_DWORD;
        // The number goes to bytes here and back at the decoding below, so that one switch on the
        // type code serves all three storage forms.
        data = MKLLittleEndian(static_cast<int32_t>(value->dword));
        break;
    case platform::RegType::Binary:
        // The code comes from the stored value, so a big-endian number or an expandable text that
        // Save wrote as raw bytes is recognised again.
        sValueType = static_cast<int32_t>(value->binaryType);
        data = bytesOf(value->binary);
        break;
    }
    // An empty value still counts as read: the result is true, and sValue keeps what the caller
    // had in it.
    if (data.isEmpty())
        return true;
    switch (sValueType) {
    case REG_BINARY:
    case REG_MULTI_SZ:
        sValue = data;
        break;
    case REG_DWORD:
        sValue = static_cast<qint32>(CVLLittleEndian(data));
        break;
    case REG_DWORD_BIG_ENDIAN:
        sValue = static_cast<qint32>(CVLBigEndian(data));
        break;
    default:
        // Text types, REG_EXPAND_SZ among them, and unlisted codes end up here and stop at the
        // first zero byte.
        sValue = QString::fromUtf8(ASCIIZ(data));
        break;
    }
    return true;
}

QStringList NTreg::GetValueNames(platform::RegRoot hKey, const QString& ItemKey) const
{
    if (!platform::Registry::keyExists(hKey, keyPath(ItemKey)))
        return {};
    QStringList names;
    for (const platform::RegValue& v : platform::Registry::values(hKey, keyPath(ItemKey)))
        names.append(QString::fromStdString(v.name));
    // Callers stop at size - 2, so this element is never visited when there are values: for "a"
    // and "b" the list has 3 elements and the walk covers 0 and 1.
    names.append(QString());
    // Without values the walk then covers index 0 alone and meets one empty name.
    if (names.size() == 1)
        names.append(QString());
    return names;
}

// Gives the value's bytes plus one zero byte at the end, whatever the type, so a number takes 5
// bytes. Save relies on that extra byte being there when it chops one off.
QByteArray NTreg::EncodeRegValue(const QVariant& sValue, int32_t sValueType)
{
    QByteArray data;
    if (sValueType == REG_DWORD || sValueType == REG_DWORD_BIG_ENDIAN) {
        // Save has already refused a value that fails this conversion, so the result is used
        // without another check.
        const int32_t v = com::toInt32(sValue).value;
        data = sValueType == REG_DWORD ? MKLLittleEndian(v) : MKLBigEndian(v);
    } else if (sValue.metaType().id() == QMetaType::QByteArray) {
        // Byte arrays are taken as they are; a detour through text could change bytes that are not
        // valid UTF-8.
        data = sValue.toByteArray();
    } else {
        data = com::toString(sValue).value.toUtf8();
    }
    data.append('\0');
    return data;
}

bool NTreg::Save(platform::RegRoot hKey, const QString& ItemKey, const QString& lpClass, const QString& ValueKey,
                 const QVariant& sValue, int32_t sValueType)
{
    // Checked before the key is created, so a value that is no number leaves no new key behind.
    if ((sValueType == REG_DWORD || sValueType == REG_DWORD_BIG_ENDIAN) && com::toInt32(sValue).failed())
        return false;
    // The class text is given only to a key this call creates.
    if (!platform::Registry::createKey(hKey, keyPath(ItemKey), lpClass.toStdString()))
        return false;
    // The appended zero byte is not stored.
    QByteArray data = EncodeRegValue(sValue, sValueType);
    data.chop(1);
    const std::string name = ValueKey.toStdString();
    // Passes the bits through unchanged: -1 becomes four FF bytes and is stored as 4294967295.
    if (sValueType == REG_DWORD)
        return platform::Registry::setDWord(hKey, keyPath(ItemKey), name, static_cast<uint32_t>(CVLLittleEndian(data)));
    if (sValueType == REG_SZ)
        return platform::Registry::setString(hKey, keyPath(ItemKey), name, data.toStdString());
    // Every other type keeps its bytes and its type code.
    return platform::Registry::setBinary(hKey, keyPath(ItemKey), name, std::vector<uint8_t>(data.begin(), data.end()),
                                         static_cast<uint32_t>(sValueType));
}

bool NTreg::Delete(platform::RegRoot hKey, const QString& ItemKey, const QString& ValueName)
{
    if (ItemKey.isEmpty())
        return false;
    // An empty name selects the key itself, so the key's unnamed value cannot be deleted through
    // this method.
    if (!ValueName.isEmpty())
        return platform::Registry::deleteValue(hKey, keyPath(ItemKey), ValueName.toStdString());
    // Like the platform's key deletion: a key with subkeys stays.
    if (!platform::Registry::keyExists(hKey, keyPath(ItemKey)) || !platform::Registry::subKeys(hKey, keyPath(ItemKey)).empty())
        return false;
    return platform::Registry::deleteKey(hKey, keyPath(ItemKey));
}

double NTreg::UnsignedLong(int32_t value)
{
    // Adds 2^32 to negative numbers, so -1 gives 4294967295. A double holds every 32-bit value
    // exactly.
    return value >= 0 ? static_cast<double>(value) : static_cast<double>(value) + 4294967296.0;
}

QByteArray NTreg::MKLLittleEndian(int32_t value)
{
    // Shifting is done unsigned so that the sign bit is not smeared over the upper bytes. 258
    // gives the bytes 02 01 00 00.
    const auto v = static_cast<uint32_t>(value);
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

QByteArray NTreg::MKLBigEndian(int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    QByteArray out(4, '\0');
    // The highest byte goes first: 258 gives 00 00 01 02.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
    return out;
}

int32_t NTreg::CVLLittleEndian(const QByteArray& text)
{
    uint32_t v = 0;
    // Each byte is widened as unsigned first; a char of FF would otherwise extend its sign over
    // the higher bytes.
    for (int i = 0; i < 4 && i < text.size(); ++i)
        v |= uint32_t(static_cast<uint8_t>(text[i])) << (8 * i);
    return static_cast<int32_t>(v);
}

int32_t NTreg::CVLBigEndian(const QByteArray& text)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Missing bytes are the low ones here, so the single byte 01 reads as 16777216, where the
        // little-endian reader gives 1.
        const uint32_t b = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        v |= b << (8 * (3 - i));
    }
    return static_cast<int32_t>(v);
}

QByteArray NTreg::ASCIIZ(const QByteArray& text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}

int32_t NTreg::MULTIZ(const QByteArray& text, QList<QByteArray>& items)
{
    items.clear();
    qsizetype position = 0;
    // A single byte left over is taken as the list's closing zero, not as an item. "a", 0, "b", 0,
    // 0 gives two items and stops at position 4. An empty item in the middle does not end the
    // list.
    while (text.size() - position >= 2 && items.size() < 256) {
        const qsizetype zero = text.indexOf('\0', position);
        if (zero < 0) {
            items.append(text.mid(position));
            break;
        }
        items.append(text.mid(position, zero - position));
        position = zero + 1;
    }
    // Counted before the placeholder goes in, so an empty list reports 0 although the array then
    // holds one element.
    const auto count = static_cast<int32_t>(items.size());
    // The array always has an element: with no item it is one empty one.
    if (items.isEmpty())
        items.append(QByteArray());
    return count;
}

void NTreg::MULTISZ(const QList<QByteArray>& items, QByteArray& text)
{
    text.clear();
    for (const QByteArray& item : items) {
        text.append(item);
        text.append('\0');
    }
    text.append('\0');
    if (items.isEmpty())
        text.append('\0');
}

} // namespace shell
