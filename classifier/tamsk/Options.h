#pragma once
// The classifier's option set: named settings, every value held as text and converted on each
// read. A stored solution carries its option set as the object "Options".
#include <cstdint>
#include <map>
#include <string>

#include "classifier/fenwar/DataStream.h"

namespace Tamsk {

class Options : public Fenwar::Serializable {
public:
    using Entries = std::map<std::string, std::string>;

    Options() = default;
    Options(const Options&) = default;
    Options& operator=(const Options&) = default;
    ~Options() override;

    // "true" or "false".
    void set(const std::string& key, bool value);
    // Decimal, a minus sign for negative values.
    void set(const std::string& key, int32_t value);
    // Decimal, never a sign.
    void set(const std::string& key, uint32_t value);
    // Fixed notation with six decimals (0.1 is "0.100000").
    void set(const std::string& key, double value);
    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }

    // The stored text, or the fallback itself when the key is absent.
    const std::string& find(const std::string& key, const std::string& fallback) const;
    // An absent key and an empty value give the default. Numbers are read as atof reads a
    // decimal number in the classic locale ("1.5mm" is 1.5; a text without one, "inf" and
    // "0x10" included, is 0); getInt truncates toward zero and limits to the 32-bit range.
    // getBool is true only for exactly "true".
    int32_t getInt(const std::string& key, int32_t defaultValue) const;
    int32_t getEnum(const std::string& key, int32_t defaultValue) const { return getInt(key, defaultValue); }
    bool getBool(const std::string& key, bool defaultValue) const;
    double getDouble(const std::string& key, double defaultValue) const;
    // The caller's current value is the default: a setting the set does not hold stays.
    void get(const std::string& key, int32_t& value) const { value = getInt(key, value); }
    void get(const std::string& key, bool& value) const { value = getBool(key, value); }
    void get(const std::string& key, double& value) const { value = getDouble(key, value); }
    void get(const std::string& key, std::string& value) const { value = find(key, value); }

    const Entries& entries() const { return entryMap; }
    bool operator==(const Options& other) const { return entryMap == other.entryMap; }

    // An empty key or value has no token of its own in the stored form: record refuses a set
    // holding one (IOException naming the entry) before writing anything.
    void record(Fenwar::DataStream& stream) const override;
    // Replaces every entry by those read; on failure the set is left as it was.
    void restore(Fenwar::DataStream& stream) override;

private:
    Entries entryMap;
};

} // namespace Tamsk
