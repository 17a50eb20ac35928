/*
 * Maintains a map from class ID to label and colour, gives new classes a palette colour by their
 * ID, and streams the table. The adding methods all end in setClass, which also picks the default
 * class when the table is empty. Because the map is ordered by ID, the ID list and the labels and
 * colours written after it line up without further bookkeeping. The palette is one process-wide
 * object behind a lock, while the tables themselves are not locked.
 */
#include "classifier/tamsk/ClassInfo.h"

#include <memory>
#include <mutex>

#include "classifier/fenwar/ColorSequence.h"
#include "classifier/fenwar/Exception.h"
#include "platform/Numbers.h"

namespace Tamsk {
namespace {

std::mutex& paletteLock()
{
    static std::mutex lock;
    return lock;
}

Fenwar::ColorSequence& palette()
{
    static Fenwar::ColorSequence sequence;
    return sequence;
}

} // namespace

ClassInfo::ClassInfo()
{
    reset();
}

ClassInfo::~ClassInfo() = default;

Fenwar::Color ClassInfo::paletteColor(int32_t index)
{
    if (index < 0)
        throw Fenwar::UnexpectedException("ClassInfo: no palette colour for the index %d", index);
    // Setting the index and taking the next colour must happen under one lock: another thread
    // moving the shared index in between would hand this caller the wrong colour.
    std::lock_guard<std::mutex> guard(paletteLock());
    Fenwar::ColorSequence& sequence = palette();
    sequence.add(Fenwar::Color(255, 0, 0));
    sequence.add(Fenwar::Color(0, 255, 0));
    sequence.setIndex(static_cast<size_t>(index));
    return sequence.next();
}

void ClassInfo::reset()
{
    clear();
    // The table is empty here, so ID 0 becomes the default class; adding the other class first
    // would make that one the default.
    setPaletteClass("Background", 0);
    addUnnamedClass();
}

void ClassInfo::clear()
{
    classes.clear();
}

int32_t ClassInfo::addClass(const std::string& label)
{
    // Gaps are refilled: with 0, 1 and 3 taken the new class gets 2. ID 0 is never handed out
    // here.
    for (int32_t id = 1; id <= 254; ++id) {
        if (!hasClass(id)) {
            setPaletteClass(label, id);
            return id;
        }
    }
    throw Fenwar::UnexpectedException("ClassInfo: Attempt to add a class but no room for more classes!");
}

int32_t ClassInfo::addUnnamedClass()
{
    // The label contains the ID, which is known only once the class is in the table, so a
    // placeholder label goes in first.
    const int32_t id = addClass("__anonymous_class__");
    setLabel(id, "Feature " + std::to_string(id));
    return id;
}

void ClassInfo::setPaletteClass(const std::string& label, int32_t id)
{
    Fenwar::Color colour = paletteColor(id);
    colour.alphaUsed = false;
    setClass(label, id, colour);
}

void ClassInfo::setClass(const std::string& label, int32_t id, const Fenwar::Color& colour)
{
    // This test has to come before the insertion below, after which the table is never empty.
    if (classes.empty())
        defaultClass = id;
    classes[id] = ClassEntry{label, colour};
}

void ClassInfo::setLabel(int32_t id, const std::string& label)
{
    const auto it = classes.find(id);
    if (it == classes.end())
        throw Fenwar::UnexpectedException("ClassInfo::setLabel() invoked for invalid ID");
    it->second.label = label;
}

const ClassEntry& ClassInfo::getClass(int32_t id) const
{
    const auto it = classes.find(id);
    if (it == classes.end())
        throw Fenwar::UnexpectedException("ClassInfo::getClass() invoked with invalid ID");
    return it->second;
}

std::vector<int32_t> ClassInfo::getClassIds() const
{
    std::vector<int32_t> ids;
    ids.reserve(classes.size());
    for (const auto& entry : classes)
        ids.push_back(entry.first);
    return ids;
}

bool ClassInfo::operator==(const ClassInfo& other) const
{
    // With equal sizes, finding each ID of this table in the other one is enough; no second pass
    // the other way is needed.
    if (classes.size() != other.classes.size())
        return false;
    for (const auto& [id, entry] : classes) {
        const auto it = other.classes.find(id);
        if (it == other.classes.end() || it->second.label != entry.label || !(it->second.colour == entry.colour))
            return false;
    }
    return defaultClass == other.defaultClass;
}

void ClassInfo::record(Fenwar::DataStream& stream) const
{
    for (const auto& [id, entry] : classes) {
        if (entry.label.empty())
            throw Fenwar::IOException("ClassInfo: class %d has an empty label and cannot be stored", id);
    }
    stream.beginObject("ClassInfo");
    stream.writeIntVector(getClassIds());
    for (const auto& entry : classes) {
        stream.writeText(entry.second.label);
        stream.writeText(colorToHexString(entry.second.colour.packed()));
    }
    stream << defaultClass;
    stream.endObject();
}

void ClassInfo::restore(Fenwar::DataStream& stream)
{
    stream.beginRestore("ClassInfo");
    ClassInfo read(*this);
    // Only the copy is emptied, so a read that throws leaves this table whole.
    read.clear();
    std::vector<int32_t> ids;
    stream.readIntVector(ids);
    for (int32_t id : ids) {
        const std::string label = stream.readRequiredText("ClassInfo");
        const uint32_t v = parseColorValue(stream.readRequiredText("ClassInfo"));
        // The mask drops the top byte: 0xFF102030 is kept as 0x102030. An ID that occurs twice
        // keeps its last label and colour.
        read.setClass(label, id, Fenwar::Color::fromPacked(v & 0xFFFFFFu, false));
    }
    // Read after the classes, since the first setClass into the empty copy has already set a
    // default that this value must replace.
    stream >> read.defaultClass;
    stream.endRestore();
    *this = std::move(read);
}

std::string colorToHexString(uint32_t packed)
{
    return platform::cFormat("0x%06x", packed);
}

uint32_t parseColorValue(const std::string& text)
{
    return static_cast<uint32_t>(platform::cStrtol(text, nullptr, 0));
}

} // namespace Tamsk
