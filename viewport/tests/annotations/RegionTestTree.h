#pragma once
// A root owned by a fake control, with one layer whose regions collection the region tests
// work on.
#include <cstdint>
#include <initializer_list>

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/FakeAnnotationsOwner.h"

namespace annotations::fakes {

struct RegionTestTree {
    explicit RegionTestTree(int32_t dataServerVersion = 0)
    {
        root->setOwner(&owner);
        root->setDataServerVersion(dataServerVersion);
        layer = root->AddNew().value;
        layer->setAnnotationId(3);
        regions = layer->Regions();
    }
    ~RegionTestTree() { root->setOwner(nullptr); }
    RegionTestTree(const RegionTestTree&) = delete;
    RegionTestTree& operator=(const RegionTestTree&) = delete;

    struct Point {
        double x, y;
    };

    // A region of the collection with the given stored vertices.
    com::Ptr<CRegion> add(int16_t type, std::initializer_list<Point> points)
    {
        com::Ptr<CRegion> r = regions->AddNew().value;
        r->setType(type);
        for (const Point& p : points)
            r->AddVertexDbl(p.x, p.y);
        return r;
    }

    FakeAnnotationsOwner owner;
    com::Ptr<CAnnotations> root = com::make<CAnnotations>();
    com::Ptr<CAnnotation> layer;
    com::Ptr<CRegions> regions;
};

// A region of no collection with the given vertices.
inline com::Ptr<CRegion> looseRegion(int16_t type, std::initializer_list<RegionTestTree::Point> points,
                                     double zoom = 0.0)
{
    auto r = com::make<CRegion>();
    r->setType(type);
    r->setZoom(static_cast<float>(zoom));
    for (const auto& p : points)
        r->AddVertexDbl(p.x, p.y);
    return r;
}

} // namespace annotations::fakes
