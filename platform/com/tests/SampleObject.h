#pragma once
// A small late-bound class with one member of each shape the dispatch layer serves.
#include <array>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"

namespace sample {

enum Id : com::DispId {
    kZoom = 1,           // double, get/put
    kImageWidth = 2,     // int32, read-only
    kLevelWidth = 3,     // int32, indexed read-only (int16 level)
    kOverlayTop = 4,     // int32, indexed get/put (int16 index)
    kTransformPoint = 5, // method (double& x, double& y)
    kSetViewXY = 6,      // method (int32 x, int32 y)
    kItem = 7,           // Result<Ptr<Sample>> get (int32 index), S_FALSE out of range
    kName = 8,           // QString get/put, alias "Title"
    kAdd = 9,            // method (Sample* child) -> int32 children
    kReposition = 10,    // write-only indexed put (int16 index, double)
    kEcho = 11,          // method (QString text, optional int16 times) -> QString
    kBoom = 12,          // method: throws (bad_alloc when the argument is true)
    kFlag = 13,          // bool get/put through free functions
    kSaveAnnotations = 200, // method (BOOL-as-int32 flag) -> bool
    kAboutBox = -552,    // not implemented
};

class Sample : public com::Object {
public:
    explicit Sample(int32_t width = 640) : width_(width) {}

    const com::DispatchTable& dispatchTable() const override {
        static const com::DispatchTable table("ISample", {
            com::propGet<&Sample::Zoom>(kZoom, "Zoom"),
            com::propPut<&Sample::setZoom>(kZoom, "Zoom"),
            com::propGet<&Sample::ImageWidth>(kImageWidth, "ImageWidth"),
            com::propGet<&Sample::LevelWidth>(kLevelWidth, "LevelWidth"),
            com::propGet<&Sample::OverlayTop>(kOverlayTop, "OverlayTop"),
            com::propPut<&Sample::setOverlayTop>(kOverlayTop, "OverlayTop"),
            com::method<&Sample::TransformPoint>(kTransformPoint, "TransformPoint"),
            com::method<&Sample::SetViewXY>(kSetViewXY, "SetViewXY"),
            com::propGet<&Sample::Item>(kItem, "Item"),
            com::propGet<&Sample::Name>(kName, "Name", {"Title"}),
            com::propPut<&Sample::setName>(kName, "Name"),
            com::method<&Sample::Add>(kAdd, "Add"),
            com::propPut<&Sample::setReposition>(kReposition, "RepositionOverlayLeftDbl", {"Reposition"}),
            com::method<&Sample::Echo>(kEcho, "Echo"),
            com::method<&Sample::Boom>(kBoom, "Boom"),
            com::propGet<[](const Sample& s) { return s.flag_; }>(kFlag, "Flag"),
            com::propPut<[](Sample& s, bool v) { s.flag_ = v; }>(kFlag, "Flag"),
            com::method<&Sample::SaveAnnotations>(kSaveAnnotations, "SaveAnnotations"),
        });
        return table;
    }

    const com::EventTable* eventTable() const override {
        static const com::EventTable events("ISampleEvents", {
            {-605, "MouseDown", {"Button", "Shift", "X", "Y"}},
            {1, "MouseWheel", {"Flags", "zDelta", "X", "Y"}},
            {200, "ViewUpdate", {"progress"}},
            {205, "ViewChanged", {"unused"}},
        });
        return &events;
    }

    double Zoom() const { return zoom_; }
    void setZoom(double z) { zoom_ = z; }
    int32_t ImageWidth() const { return width_; }
    int32_t LevelWidth(int16_t level) const { return level >= 0 && level < 31 ? width_ >> level : 0; }
    int32_t OverlayTop(int16_t index) const { return index >= 0 && index < 4 ? tops_[size_t(index)] : 0; }
    com::HResult setOverlayTop(int16_t index, int32_t value) {
        if (index < 0 || index >= 4)
            return com::fail(com::E_INVALIDARG, "No such overlay");
        tops_[size_t(index)] = value;
        return com::S_OK;
    }
    // A quarter turn: (x, y) -> (-y, x).
    void TransformPoint(double& x, double& y) const {
        const double t = x;
        x = -y;
        y = t;
    }
    void SetViewXY(int32_t x, int32_t y) {
        viewX = x;
        viewY = y;
        ++viewCalls;
    }
    com::Result<com::Ptr<Sample>> Item(int32_t index) const {
        if (index < 1 || index > int32_t(children_.size()) || !children_[size_t(index - 1)])
            return {com::S_FALSE, nullptr};
        return {com::S_OK, children_[size_t(index - 1)]};
    }
    QString Name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    int32_t Add(Sample* child) {
        if (child && count_ < children_.size())
            children_[count_++] = com::Ptr<Sample>(child);
        return int32_t(count_);
    }
    void setReposition(int16_t index, double left) {
        lastRepositionIndex = index;
        lastRepositionLeft = left;
    }
    QString Echo(const QString& text, std::optional<int16_t> times) const {
        return text.repeated(times.value_or(1));
    }
    void Boom(bool memory) {
        if (memory)
            throw std::bad_alloc();
        throw std::runtime_error("boom");
    }
    bool SaveAnnotations(int32_t ignoreTracks) { return ignoreTracks != 0; }

    int32_t viewX = 0;
    int32_t viewY = 0;
    int viewCalls = 0;
    int16_t lastRepositionIndex = -1;
    double lastRepositionLeft = 0.0;

private:
    double zoom_ = 1.0;
    int32_t width_;
    std::array<int32_t, 4> tops_{};
    std::array<com::Ptr<Sample>, 4> children_{};
    size_t count_ = 0;
    QString name_;
    bool flag_ = false;
};

} // namespace sample
