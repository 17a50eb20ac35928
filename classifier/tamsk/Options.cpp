/*
 * Holds settings as text in an ordered map, with typed setters that format a value and typed
 * getters that parse it again on each read. The getters go through find, with an empty text
 * standing for a missing key, so absent and empty settings both yield the caller's default.
 * Storing checks every entry before the first write, and restoring fills a separate map that is
 * swapped in at the end.
 */
#include "classifier/tamsk/Options.h"

#include <charconv>
#include <cmath>

#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Text.h"

namespace Tamsk {
namespace {

// Outlives every call, as it must: find returns a reference to its fallback, and the getters go on
// using that reference.
const std::string kEmpty;

} // namespace

Options::~Options() = default;

void Options::set(const std::string& key, bool value)
{
    entryMap[key] = value ? "true" : "false";
}

void Options::set(const std::string& key, int32_t value)
{
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room.
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    entryMap[key] = std::string(buffer, r.ptr);
}

void Options::set(const std::string& key, uint32_t value)
{
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    entryMap[key] = std::string(buffer, r.ptr);
}

void Options::set(const std::string& key, double value)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters.
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    entryMap[key] = r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

void Options::set(const std::string& key, const std::string& value)
{
    entryMap[key] = value;
}

const std::string& Options::find(const std::string& key, const std::string& fallback) const
{
    const auto it = entryMap.find(key);
    return it == entryMap.end() ? fallback : it->second;
}

int32_t Options::getInt(const std::string& key, int32_t defaultValue) const
{
    const std::string& text = find(key, kEmpty);
    if (text.empty())
        return defaultValue;
    // The limits are tested before the cast, since casting a NaN or an out-of-range double to an
    // integer is undefined. "-2.9" gives -2, and "3000000000" gives 2147483647.
    const double v = std::trunc(Fenwar::decimalPrefixValue(text));
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

bool Options::getBool(const std::string& key, bool defaultValue) const
{
    const std::string& text = find(key, kEmpty);
    if (text.empty())
        return defaultValue;
    return text == "true";
}

double Options::getDouble(const std::string& key, double defaultValue) const
{
    const std::string& text = find(key, kEmpty);
    if (text.empty())
        return defaultValue;
    return Fenwar::decimalPrefixValue(text);
}

void Options::record(Fenwar::DataStream& stream) const
{
    // A separate pass ahead of beginObject, so that a refused set leaves no half-written object in
    // the stream.
    for (const auto& [key, value] : entryMap) {
        if (key.empty())
            throw Fenwar::IOException("Options: an entry with an empty key cannot be stored");
        if (value.empty())
            throw Fenwar::IOException("Options: the entry '%s' has an empty value and cannot be stored", key.c_str());
    }
    stream.beginObject("Options");
    stream << static_cast<int32_t>(entryMap.size());
    for (const auto& [key, value] : entryMap) {
        stream.writeText(key);
        stream.writeText(value);
    }
    stream.endObject();
}

void Options::restore(Fenwar::DataStream& stream)
{
    // The stored set replaces this one only once it has been read whole: a damaged set leaves
    // the options as they were.
    stream.beginRestore("Options");
    Entries read;
    try {
        const int32_t count = stream.readCount("Options");
        for (int32_t i = 0; i < count; ++i) {
            std::string key = stream.readRequiredText("Options");
            // The value is read before the map is touched, so a key whose value cannot be read
            // leaves no entry. A repeated key keeps its last value.
            read[std::move(key)] = stream.readRequiredText("Options");
        }
    } catch (const Fenwar::EndOfDataStreamException&) {
        // The input ended inside the set: the read of its end marker reports that, as it does
        // for any stored object cut short.
    }
    // Must precede the swap: if the end marker is missing this throws, and the entries read so far
    // are dropped.
    stream.endRestore();
    entryMap.swap(read);
}

} // namespace Tamsk
