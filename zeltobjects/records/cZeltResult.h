#pragma once
// One finding of an analysis plug-in: a region result (outline and measurements), a summary
// over the analysed area, or a classifier definition. It crosses module boundaries only as its
// ZeltResult text and is rebuilt by every receiver.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zeltobjects/records/cZeltAttribute.h"
#include "zeltobjects/records/cZeltPlot.h"

enum ZeltMetricType { eREGION = 0, eSUMMARY = 1, eSCLASSDEF = 2 };

struct cZeltPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class cZeltResult {
public:
    cZeltResult() = default;
    virtual ~cZeltResult() = default;
    cZeltResult(const cZeltResult&) = delete;
    cZeltResult& operator=(const cZeltResult&) = delete;

    void setStatus(int32_t value) { status_ = value; }
    int32_t getStatus() const { return status_; }
    void setScore(int32_t value) { score_ = value; }
    int32_t getScore() const { return score_; }
    void setRegionId(int32_t value) { regionId_ = value; }
    int32_t getRegionId() const { return regionId_; }
    void setInputRegionId(int32_t value) { inputRegionId_ = value; }
    int32_t getInputRegionId() const { return inputRegionId_; }
    void setResultType(int32_t value) { resultType_ = value; }
    int32_t getResultType() const { return resultType_; }
    void setNegativeRegion(int32_t value) { negativeRegion_ = value; }
    int32_t isNegativeRegion() const { return negativeRegion_; }
    void setAddCurrentROA(int32_t value) { addCurrentROA_ = value; }
    int32_t getAddCurrentROA() const { return addCurrentROA_; }
    void setCallBackObject(void* object) { callBackObject_ = object; }
    void* getCallBackObject() const { return callBackObject_; }
    bool isSummaryOrHasRegionId() const { return resultType_ == eSUMMARY || regionId_ >= 0; }

    void addAttribute(const char* name, const char* value) { addAttribute2(name, value, 0); }
    void addAttribute2(const char* name, const char* value, int32_t color);
    int32_t getAttributeCount() const { return static_cast<int32_t>(attributes_.size()); }
    // Leaves *attribute unchanged for an index outside 0..count-1.
    void getAttribute(int32_t index, cZeltAttribute** attribute);

    void addVertex(int32_t x, int32_t y) { vertices_.push_back({x, y}); }
    int32_t getVertexCount() const { return static_cast<int32_t>(vertices_.size()); }
    void getVertex(int32_t index, cZeltPoint& point) const;

    cZeltPlot* addPlot();
    int32_t getPlotCount() const { return static_cast<int32_t>(plots_.size()); }
    cZeltPlot* getPlot(int32_t index) const;

    void setClassifierDefinition(const char* name, const char* xml);
    void getClassifierDefinition(const char** name, const char** xml) const;

    void toXml(std::string& out) const;
    // 0; -1006 when the text does not parse or its root is not ZeltResult; -1007 when Type is
    // missing or unknown. The record is unchanged on failure; on success the text is added.
    int fromXml(const char* text);

private:
    int32_t status_ = 0;
    int32_t score_ = 0;
    int32_t regionId_ = -1;
    int32_t inputRegionId_ = -1;
    std::string classifierXml_;
    std::string classifierName_;
    void* callBackObject_ = nullptr;
    // Every creator sets the type; a record that has none yet is written without Type.
    int32_t resultType_ = -1;
    int32_t negativeRegion_ = 0;
    std::vector<cZeltPoint> vertices_;
    std::vector<cZeltAttribute> attributes_;
    std::vector<std::unique_ptr<cZeltPlot>> plots_;
    int32_t addCurrentROA_ = 0;
};
