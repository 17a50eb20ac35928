#pragma once
// The read-only interface through which the learners and the tester read labelled training
// points, and the composite that lays several labelled sets end to end as one.
#include <algorithm>
#include <vector>

namespace Pntq {

template <class P>
class DataSet {
public:
    virtual ~DataSet() = default;
    virtual const P& getPoint(unsigned i) const = 0;
    virtual double getWeight(unsigned) const { return 1.0; }
    virtual unsigned size() const = 0;
    // Reserved query; no data set of this library answers anything but 0.
    virtual int reserved() const { return 0; }
};

template <class P, class L>
class MapDataSet : public DataSet<P> {
public:
    virtual const L& getLabel(unsigned i) const = 0;
};

// A labelled set whose points are vectors of one length, the dimension.
template <class T, class L>
class VectorMapDataSet : public virtual MapDataSet<std::vector<T>, L> {
public:
    virtual unsigned getDimension() const = 0;
};

// A labelled set that knows which class labels it holds.
template <class P>
class ClassMapDataSet : public virtual MapDataSet<P, int> {
public:
    virtual unsigned getNumClasses() const = 0;
    // The distinct labels, ascending.
    virtual std::vector<int> getClasses() const = 0;
};

// The members are not owned; their sizes must not change while they belong to the composite.
template <class P, class L>
class CompositeMapDataSet : public MapDataSet<P, L> {
public:
    void append(MapDataSet<P, L>* member)
    {
        const unsigned total = size() + member->size();
        members.push_back(member);
        ends.push_back(total);
    }
    unsigned size() const override { return ends.empty() ? 0 : ends.back(); }
    const P& getPoint(unsigned i) const override
    {
        const auto [k, local] = locate(i);
        return members[k]->getPoint(local);
    }
    const L& getLabel(unsigned i) const override
    {
        const auto [k, local] = locate(i);
        return members[k]->getLabel(local);
    }
    unsigned memberCount() const { return static_cast<unsigned>(members.size()); }
    const std::vector<unsigned>& memberEnds() const { return ends; }

private:
    // The member holding composite index i and i's index inside it; an empty member never
    // holds one.
    std::pair<size_t, unsigned> locate(unsigned i) const
    {
        const size_t k = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), i) - ends.begin());
        return {k, k == 0 ? i : i - ends[k - 1]};
    }

    std::vector<MapDataSet<P, L>*> members;
    std::vector<unsigned> ends;
};

} // namespace Pntq
