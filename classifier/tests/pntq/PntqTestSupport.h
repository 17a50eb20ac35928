#pragma once
// Labelled points held in memory, and a message handler that keeps what it is given.
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/fenwar/Msg.h"
#include "classifier/pntq/DataSet.h"

namespace pntq_test {

struct PointSet : Pntq::MapDataSet<std::vector<double>, int> {
    std::vector<std::vector<double>> points;
    std::vector<int> labels;

    void add(std::vector<double> x, int label)
    {
        points.push_back(std::move(x));
        labels.push_back(label);
    }
    const std::vector<double>& getPoint(unsigned i) const override { return points.at(i); }
    const int& getLabel(unsigned i) const override { return labels.at(i); }
    unsigned size() const override { return static_cast<unsigned>(points.size()); }
};

struct Capture : Fenwar::Msg::Handler {
    std::string text;
    void output(uint32_t, const std::string& piece) override { text += piece; }
};

} // namespace pntq_test
