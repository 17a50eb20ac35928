#pragma once
// What every trained decision function offers: a label for a feature vector, its stored form,
// the vector length it takes, and per-class scores and probabilities.
#include <vector>

#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Exception.h"

namespace Pntq {

template <class V, class L>
class Map : public Fenwar::Serializable {
public:
    ~Map() override = default;
    void record(Fenwar::DataStream& stream) const override = 0;
    void restore(Fenwar::DataStream& stream) override = 0;
    virtual L predict(const V& x) = 0;
};

template <class L>
class VectorMap : public virtual Map<std::vector<double>, L> {
public:
    virtual int getDimension() const = 0;
};

template <class V>
class ClassifierMap : public virtual Map<V, int> {
public:
    virtual std::vector<int> getLabels() const = 0;
    virtual unsigned getClassCount() const = 0;
    virtual void getLogLikelihoods(const V&, std::vector<double>&)
    {
        throw Fenwar::UnexpectedException("ClassifierMap::getLogLikelihoods() not implemented!");
    }
    virtual double getLogLikelihood(const V&, int)
    {
        throw Fenwar::UnexpectedException("ClassifierMap::getLogLikelihood() not implemented!");
    }
    virtual void getProbabilities(const V&, std::vector<double>&)
    {
        throw Fenwar::UnexpectedException("ClassifierMap::getProbabilities() not implemented");
    }
    virtual double getProbability(const V&, int)
    {
        throw Fenwar::UnexpectedException("ClassifierMap::getProbability() not implemented");
    }
};

using FeatureMap = Map<std::vector<double>, int>;
using FeatureClassifierMap = ClassifierMap<std::vector<double>>;

} // namespace Pntq
