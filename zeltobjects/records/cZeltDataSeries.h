#pragma once
// One data series of a plot: caption, colour and its points held as one text. Written as the
// ZeltDataSeries element; read from that element or from the annotation model's Series.
#include <cstdint>
#include <string>

class cXmlNode;

class cZeltDataSeries {
public:
    cZeltDataSeries() = default;

    const char* getLabel() const { return label_.c_str(); }
    int32_t getColorRGB() const { return colorRGB_; }
    const char* getData() const { return data_.c_str(); }
    void setLabel(const char* label) { label_ = label ? label : ""; }
    void setColorRGB(int32_t color) { colorRGB_ = color; }
    void appendData(const char* text)
    {
        if (text)
            data_ += text;
    }

    // Replaces `out` with the ZeltDataSeries element; always 0.
    int toXml(std::string& out) const;
    // 0, or -1006 (unchanged) when the element is not ZeltDataSeries; Data is appended.
    int fromXml(const cXmlNode& node);
    int initFromXml(const char* text);
    // The Series element: Description, ColorRGB and one "(x,y)" per Data child from its d1/d2
    // attributes, a missing one repeating the previous value.
    int readSeries(const cXmlNode& node);

private:
    std::string label_;
    int32_t colorRGB_ = 0;
    std::string data_;
};
