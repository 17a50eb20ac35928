#pragma once
// Classifier solutions for the pre-processor tests, trained at test time (once per test
// program) from a small generated training set: a base image of three colour stripes with a
// little fixed-seed noise and a training file marking one patch per class. Classes: 0
// "Background" (light grey), 1 "Tumor" (dark purple), 2 "Stroma" (pink).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/Window.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tamsk/SolutionManager.h"
#include "classifier/tests/StoredGraphText.h"

namespace pptest {

inline const std::vector<std::vector<uint8_t>>& classColours()
{
    static const std::vector<std::vector<uint8_t>> colours = {{230, 230, 230}, {90, 30, 110}, {220, 130, 160}};
    return colours;
}

// Colour of class `c` with a small deterministic wobble, so the classes have spread.
inline uint8_t classPixel(int c, int band, int x, int y)
{
    const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(band) * 97u) % 7u;
    return uint8_t(int(classColours()[size_t(c)][size_t(band)]) + int(noise) - 3);
}

class QuietManager : public Tamsk::SolutionManager {
public:
    void setScore(double) override {}
    void setProgress(double) override {}
    void status(const std::string&) override {}
    std::string findFile(const std::string& name) override
    {
        return name.find('/') != std::string::npos ? name : std::string(PELORN_GRAMMAR_DIR) + "/" + name;
    }
};

// Drops the classifier library's messages: a test program's own training has no log to write to.
class SilentMessages : public Fenwar::Msg::Handler {
public:
    void output(uint32_t, const std::string&) override {}
};

inline std::string recordedText(const Tamsk::Solution& solution)
{
    std::ostringstream out;
    Fenwar::DataStream stream;
    stream.openOutput(out);
    solution.record(stream);
    return out.str();
}

using ClassPixelFn = uint8_t (*)(int c, int band, int x, int y);

// A three-class solution of the preset ("Pure Spectral" or "Default") trained for pixels of
// `pixelSize` microns, on a base image whose stripe of class c has the pixels `pixelOf`, with
// the preset's options changed by `adjust` when given; its stored text.
inline std::string trainSolution(const std::string& preset, double pixelSize, ClassPixelFn pixelOf = &classPixel,
                                 const std::function<void(Tamsk::Options&)>& adjust = {})
{
    namespace fs = std::filesystem;
    static int serial = 0;
    const fs::path folder = fs::temp_directory_path() /
                            ("pptest-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(folder);
    const int w = 96, h = 64;
    {
        Corrig::ImageFile base;
        base.create((folder / "base.tif").string(), w, h, 3, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> image(w, h, 3);
        for (int b = 0; b < 3; ++b)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image.getBand(b)[size_t(y * w + x)] = pixelOf(x * 3 / w, b, x, y);
        base.write(image, Corrig::Window{});
        base.close();
    }
    {
        Corrig::ImageFile train;
        train.create((folder / "train.tif").string(), w, h, 1, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> labels(w, h, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int c = x * 3 / w;
                const int cx = x - c * 32;
                labels.getBand(0)[size_t(y * w + x)] = (cx >= 8 && cx < 24 && y >= 8 && y < 56) ? uint8_t(c) : 255;
            }
        train.write(labels, Corrig::Window{});
        train.setInfo("TAMSKFILE", std::string("STF"));
        train.setInfo("IMGFILES", std::string("+base.tif"));
        train.setInfo("VERSION", std::string("4"));
        train.setInfo("CLASSES", std::string("Background,Tumor,Stroma"));
        train.setInfo("COLORS", std::string("0xe6e6e6,0x5a1e6e,0xdc82a0"));
        train.setInfo("CLASSIDS", std::string("0,1,2"));
        train.setInfo("DEFCLASS", std::string("0"));
        train.setInfo("CHANNELS", std::string("0,1,2,0"));
        train.setInfo("CONTRAST", std::string("0.01:0.99,0.01:0.99,0.01:0.99,0.01:0.99"));
        train.setInfo("NBANDS", std::string("3"));
        train.close();
    }
    SilentMessages silent;
    const Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    std::srand(1);
    Fenwar::Random::global().seed(7);
    const Tamsk::EngineInfo& info = Pelorn::PelornEngine::instance().getInfo();
    Tamsk::Options options;
    for (size_t i = 0; i < info.presetNames.size(); ++i)
        if (info.presetNames[i] == preset)
            options = info.presetOptions[i];
    options.set("random-seed", 7);
    options.set("pixel-size", pixelSize);
    if (adjust)
        adjust(options);
    Pelorn::PelornSolution solution;
    solution.setOptions(options);
    QuietManager manager;
    solution.train({(folder / "train.tif").string()}, &manager);
    fs::remove_all(folder);
    return recordedText(solution);
}

// A "Default" solution (evolved texture and morphology features over a second stage) with
// `texturalFeatures` features to start from, trained small so that it takes seconds.
inline std::string smallDefaultSolution(double pixelSize, int32_t texturalFeatures)
{
    return trainSolution("Default", pixelSize, &classPixel, [texturalFeatures](Tamsk::Options& o) {
        o.set("max-iterations", int32_t(2));
        o.set("morpho-cycle-interval", int32_t(1));
        o.set("initial-textural-features", texturalFeatures);
        o.set("initial-morpho-features", int32_t(1));
        o.set("max-features", texturalFeatures + 1);
        o.set("optimize-priors", false);
    });
}

// The "Pure Spectral" solution for 0.5-micron pixels, trained once.
inline const std::string& spectralSolution()
{
    static const std::string text = trainSolution("Pure Spectral", 0.5);
    return text;
}

// The spectral solution (or the stored `text` of another) with its first feature program
// replaced by the graph of the nodes (stored_graph form, root first).
inline std::string withFirstFeature(const std::vector<std::string>& nodes, const std::string& text = spectralSolution())
{
    const std::string headerId = "<obj id=\"OpGraphsHeader\">";
    const size_t header = text.find(headerId);
    if (header == std::string::npos)
        return text;
    const int old = std::atoi(text.c_str() + header + headerId.size());
    size_t end = text.find("</obj>", header) + 6;
    for (int i = 0; i < old; ++i)
        end = text.find("</obj>", text.find("<obj id=\"OpGraph\">", end)) + 6;
    return text.substr(0, header) + stored_graph::objects(nodes) + text.substr(end);
}

// band(IMAGE, 0, 0) as nodes numbered from `first`.
inline std::vector<std::string> firstBand(int first)
{
    using namespace stored_graph;
    return {function(first, "band", {first + 1, first + 2, first + 2}), variable(first + 1, "IMAGE"),
            number(first + 2, "0")};
}

// The spectral solution whose first feature is band(IMAGE, 0, 0) under `depth` negations.
inline std::string nestedSolution(int depth)
{
    return withFirstFeature(stored_graph::negations(depth, firstBand(depth)));
}

} // namespace pptest
