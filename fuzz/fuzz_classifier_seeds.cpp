// Writes the seed corpora of the classifier drivers into the folder given: stored solutions
// trained here as the pre-processor tests train them ("Pure Spectral" and a small "Default"),
// and the metadata items of the training file they were trained from.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "plugins/tests/PreProcessorTestSupport.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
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
    write(folder / "training_metadata" / "training-file.txt",
          "TAMSKFILE=STF\nIMGFILES=+base.tif\nVERSION=4\nCLASSES=Background,Tumor,Stroma\n"
          "COLORS=0xe6e6e6,0x5a1e6e,0xdc82a0\nCLASSIDS=0,1,2\nDEFCLASS=0\nCHANNELS=0,1,2,0\n"
          "CONTRAST=0.01:0.99,0.01:0.99,0.01:0.99,0.01:0.99\nNBANDS=3\nTRUTHWIN=8x8+2+2,4x4+10+10\n");
    write(folder / "training_metadata" / "result-file.txt",
          "TAMSKFILE=SRF\nIMGFILES=+base.tif\nVERSION=4\nCLASSES=A,B\nCLASSIDS=0,1\nNBANDS=3\nRESULTTYPE=DISCRETE\n");
    return 0;
}
