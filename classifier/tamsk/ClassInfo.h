#pragma once
// The class table of a solution: class IDs with a label and a display colour each, and the ID
// of the default class. Stored inside every solution as the object "ClassInfo".
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "classifier/fenwar/Color.h"
#include "classifier/fenwar/DataStream.h"

namespace Tamsk {

struct ClassEntry {
    std::string label;
    Fenwar::Color colour;
};

class ClassInfo : public Fenwar::Serializable {
public:
    // Holds "Background" (ID 0, pure red, the default class) and "Feature 1" (ID 1, pure green).
    ClassInfo();
    ClassInfo(const ClassInfo&) = default;
    ClassInfo& operator=(const ClassInfo&) = default;
    ~ClassInfo() override;

    void reset();
    // Removes every class; the default class keeps its value.
    void clear();
    // The lowest free ID of 1 to 254, coloured from the palette; UnexpectedException when none is free.
    int32_t addClass(const std::string& label);
    // addClass labelled "Feature <id>".
    int32_t addUnnamedClass();
    void setPaletteClass(const std::string& label, int32_t id);
    // Adds or replaces; the first class set into an empty table becomes the default class.
    void setClass(const std::string& label, int32_t id, const Fenwar::Color& colour);
    bool hasClass(int32_t id) const { return classes.count(id) != 0; }
    void setLabel(int32_t id, const std::string& label);
    const ClassEntry& getClass(int32_t id) const;
    std::string getLabel(int32_t id) const { return getClass(id).label; }
    Fenwar::Color getColor(int32_t id) const { return getClass(id).colour; }
    std::vector<int32_t> getClassIds() const;
    int32_t getNumClasses() const { return static_cast<int32_t>(classes.size()); }
    int32_t getDefaultClass() const { return defaultClass; }
    void setDefaultClass(int32_t id) { defaultClass = id; }

    bool operator==(const ClassInfo& other) const;
    bool operator!=(const ClassInfo& other) const { return !(*this == other); }

    // A class with an empty label has no token in the stored form: record refuses it
    // (IOException naming the class) before writing anything.
    void record(Fenwar::DataStream& stream) const override;
    // Rebuilds the table from the stream; on failure the table is left as it was.
    void restore(Fenwar::DataStream& stream) override;

    // Palette colour of an index: 0 pure red, 1 pure green, then the distinct-colour sequence.
    // Shared by every table in the process and guarded, since tables may be built on several
    // threads. A negative index throws UnexpectedException.
    static Fenwar::Color paletteColor(int32_t index);

private:
    std::map<int32_t, ClassEntry> classes;
    int32_t defaultClass = 0;
};

// "0x" and the packed colour in lower-case hexadecimal, at least six digits.
std::string colorToHexString(uint32_t packed);
// A colour token or number as strtol with base 0 reads it ("0x..", "0..." octal, decimal),
// cut to 32 bits; text without digits is 0.
uint32_t parseColorValue(const std::string& text);

} // namespace Tamsk
