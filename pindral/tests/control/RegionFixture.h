/*
 * Gives tests a control that shows a freshly written 1024 by 768 slide at zoom 1, plus helpers
 * that fill its annotation collection. SetUp builds the control and the slide and ends the test
 * early if the slide cannot be written or opened. A test then passes the layer from addLayer to
 * addRegion and checks the outcome with expectVertices, which reads the region through vertices.
 */
#pragma once
// A navigation control with a fixture slide open in its main viewport, and helpers that build
// annotation layers and regions for the tests of drawing, picking and moving.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace regionfixture {

using annotations::CAnnotation;
using annotations::CAnnotations;
using annotations::CRegion;

struct Point {
    double x, y;
};

class RegionTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base comes first because env supplies the slide's path, and the application object
        // comes before the control because Qt widgets cannot be built without one.
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        control = std::make_unique<pindral::CPindric>();
        control->setTwipsScale({15, 15});
        control->resize(200, 150);
        fixture::SlidePlan plan;
        plan.width = 1024;
        plan.height = 768;
        plan.levels = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string path = env.path("slide.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(control->vpViewer().Open(QString::fromStdString(path)));
        setZoom(1.0);
        // A fatal failure in SetUp keeps the test body from running, so tests can use collection()
        // without a null check of their own.
        ASSERT_TRUE(collection());
    }

    // Destroys the control while the base fixture and its env still exist.
    void TearDown() override { control.reset(); }

    // Reads the zoom back, so a viewport that rounds or limits the value fails here and not later
    // through odd positions.
    void setZoom(double zoom)
    {
        control->vpViewer().setZoom(zoom);
        ASSERT_DOUBLE_EQ(control->vpViewer().Zoom(), zoom);
    }

    com::Ptr<CAnnotations> collection() const { return control->vpViewer().Annotations(); }

    // A new layer at the end of the collection (not selected).
    com::Ptr<CAnnotation> addLayer(int32_t id = 0, int32_t inputId = 0, const QString& type = QStringLiteral("4"))
    {
        com::Ptr<CAnnotation> layer = collection()->AddNew().value;
        layer->setAnnotationId(id);
        layer->setInputAnnotationId(inputId);
        layer->setType(type);
        return layer;
    }

    static com::Ptr<CRegion> addRegion(const com::Ptr<CAnnotation>& layer, int16_t type, std::vector<Point> points)
    {
        com::Ptr<CRegion> region = layer->Regions()->AddNew().value;
        region->setType(type);
        for (const Point& p : points)
            region->AddVertexDbl(p.x, p.y);
        return region;
    }

    static std::vector<Point> vertices(const CRegion& region)
    {
        std::vector<Point> out;
        // Vertices are numbered from 1, so the loop includes VertexCount() itself.
        for (int32_t i = 1; i <= region.VertexCount(); ++i)
            out.push_back({region.VertexXDbl(i), region.VertexYDbl(i)});
        return out;
    }

    static void expectVertices(const CRegion& region, const std::vector<Point>& want)
    {
        const std::vector<Point> got = vertices(region);
        // Fatal, unlike the checks below, because the loop indexes got by the size of want.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << "vertex " << i + 1;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << "vertex " << i + 1;
        }
    }

    std::unique_ptr<pindral::CPindric> control;
};

} // namespace regionfixture
