#pragma once
// One axis of a plot: caption, the plot dimension it spans, the kind and scale of its values,
// its range and its tick labels. Written as the ZeltAxis element; read from that element or
// from the Axis element of the annotation model's plots.
#include <cstdint>
#include <string>
#include <vector>

class cXmlNode;

enum Zelt_AXIS_DATA_TYPES { Zelt_Axis_Integer = 0, Zelt_Axis_Double = 1, Zelt_Axis_String = 2 };
enum Zelt_AXIS_SCALES { Zelt_Axis_Scale_Linear = 0, Zelt_Axis_Scale_Logarithmic = 1 };

class cZeltAxis {
public:
    explicit cZeltAxis(uint8_t dimension) : dimension_(dimension) {}

    int32_t getDimension() const { return dimension_; }
    const char* getLabel() const { return label_.c_str(); }
    double getMin() const { return min_; }
    double getMax() const { return max_; }
    int32_t getType() const { return type_; }
    int32_t getScale() const { return scale_; }
    int32_t getTickLabelCount() const { return static_cast<int32_t>(tickLabels_.size()); }
    // Null when the index, taken as unsigned, is not below the count.
    const char* getTickLabel(int32_t index) const;

    void setLabel(const char* label) { label_ = label ? label : ""; }
    void setType(int32_t type) { type_ = type; }
    void setScale(int32_t scale) { scale_ = scale; }
    // A string axis keeps its range.
    void setMin(double value);
    void setMax(double value);

    // Replaces `out` with the ZeltAxis element; always 0.
    int toXml(std::string& out) const;
    // 0, or -1006 (record unchanged) when the element is not ZeltAxis (letter case ignored).
    int fromXml(const cXmlNode& node);
    // Parses the text first; -1006 when it does not parse.
    int initFromXml(const char* text);
    // The Axis element of the annotation model: range from Min/Max or MinValue/MaxValue, each
    // TickLabel's own text or, when it has none, the text of its Name child.
    int fromAxisXml(const cXmlNode& node);

private:
    void readCommon(const cXmlNode& node, const char* typeElement, const char* minElement,
                    const char* maxElement);

    uint8_t dimension_;
    double min_ = 0.0;
    double max_ = 0.0;
    int32_t type_ = 0;
    int32_t scale_ = 0;
    std::string label_;
    std::vector<std::string> tickLabels_;
};
