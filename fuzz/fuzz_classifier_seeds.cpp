// Writes the seed corpora of the classifier drivers into the folder given: stored solutions
// trained here as the pre-processor tests train them ("Pure Spectral" and a small "Default"),
// and the spectral one with its first feature program replaced by lists, repeats, maps and
// joined lists that hold the next level twice; the metadata items of the training file they were trained from; and grammar
// files, the trainer's own and small ones with eager code that loops, recurses and grows, and
// one whose productions double at every level.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "plugins/tests/PreProcessorTestSupport.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Node i is op(i + 1, i + 1) (repeat: repeat(k, 2, i + 1)) for i below the depth, then `bottom`.
std::string doubling(const std::string& op, int depth, const std::vector<std::string>& bottom)
{
    using namespace stored_graph;
    std::vector<std::string> nodes;
    const int k = depth + int(bottom.size());
    for (int i = 0; i < depth; ++i)
        nodes.push_back(op == "repeat" ? function(i, op, {k, k + 1, i + 1}) : function(i, op, {i + 1, i + 1}));
    nodes.insert(nodes.end(), bottom.begin(), bottom.end());
    if (op == "repeat") {
        nodes.push_back(variable(k, "k"));
        nodes.push_back(number(k + 1, "2"));
    }
    return pptest::withFirstFeature(nodes);
}

void writeStoredPrograms(const fs::path& folder)
{
    using namespace stored_graph;
    write(folder / "list-levels.txt", doubling("list", 24, pptest::firstBand(24)));
    write(folder / "repeat-levels.txt", doubling("repeat", 24, pptest::firstBand(24)));
    std::vector<std::string> joined{function(12, "list", {13})};
    for (const std::string& n : pptest::firstBand(13))
        joined.push_back(n);
    write(folder / "joined-levels.txt", doubling("_add", 12, joined));
    std::vector<std::string> mapped{function(0, "map", {1, 2}), variable(1, "negate"), function(2, "list", {3, 3})};
    for (const std::string& n : pptest::firstBand(3))
        mapped.push_back(n);
    write(folder / "map-list.txt", pptest::withFirstFeature(mapped));
}

void writeGrammars(const fs::path& folder)
{
    std::ifstream standard(std::string(PELORN_GRAMMAR_DIR) + "/pelorn-std.vrx", std::ios::binary);
    std::ostringstream text;
    text << standard.rdbuf();
    write(folder / "pelorn-std.vrx", text.str());
    write(folder / "endless-loop.vrx", "p->@for(0;true;0):0\n");
    write(folder / "loop-binding.vrx", "p -> @for(n = 0; n < 10; n = n + 1) : n\nq -> g(IMAGE, @[1:1:3])\n");
    write(folder / "self-call.vrx", "fun f(x):f(x)\np->@f(1)\n");
    write(folder / "mutual-calls.vrx", "fun f(x) : g(x)\nfun g(x) : f(x)\np -> @f(1)\n");
    write(folder / "doubling-calls.vrx", "fun f(n) : if (n == 0) : 0 else : f(n - 1) + f(n - 1)\np -> @f(8)\n");
    write(folder / "growing-list.vrx", "p -> @for(l = list(1); ($l) < 8; l = l + l) : l\nq -> @for(l = list(); true; l = list(l, l)) : 0\n");
    std::string doubling;
    for (int i = 0; i < 40; ++i)
        doubling += "p" + std::to_string(i) + " -> f(p" + std::to_string(i + 1) + "(), p" + std::to_string(i + 1) + "())\n";
    write(folder / "doubling-productions.vrx", doubling + "p40 -> IMAGE\n");
    write(folder / "features.vrx", "p -> list(q(), q()) | map(negate, list(IMAGE)) | repeat(k, 2, q())\n"
                                   "q -> gaussSmooth(IMAGE, @[1:1:3]) | IMAGE\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_classifier_seeds FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    write(folder / "stored_solution" / "spectral.txt", pptest::trainSolution("Pure Spectral", 0.5));
    write(folder / "stored_solution" / "default.txt",
          pptest::trainSolution("Default", 0.5, &pptest::classPixel, [](Tamsk::Options& o) {
              o.set("max-iterations", int32_t(2));
              o.set("morpho-cycle-interval", int32_t(1));
              o.set("initial-textural-features", int32_t(2));
              o.set("initial-morpho-features", int32_t(1));
              o.set("max-features", int32_t(3));
          }));
    writeStoredPrograms(folder / "stored_solution");
    writeGrammars(folder / "grammar");
    write(folder / "training_metadata" / "training-file.txt",
          "TAMSKFILE=STF\nIMGFILES=+base.tif\nVERSION=4\nCLASSES=Background,Tumor,Stroma\n"
          "COLORS=0xe6e6e6,0x5a1e6e,0xdc82a0\nCLASSIDS=0,1,2\nDEFCLASS=0\nCHANNELS=0,1,2,0\n"
          "CONTRAST=0.01:0.99,0.01:0.99,0.01:0.99,0.01:0.99\nNBANDS=3\nTRUTHWIN=8x8+2+2,4x4+10+10\n");
    write(folder / "training_metadata" / "result-file.txt",
          "TAMSKFILE=SRF\nIMGFILES=+base.tif\nVERSION=4\nCLASSES=A,B\nCLASSIDS=0,1\nNBANDS=3\nRESULTTYPE=DISCRETE\n");
    return 0;
}
