// The main of a fuzz driver built without libFuzzer: runs the driver once on each file named, on
// each file of each folder named (in name order), or on standard input when nothing is named;
// libFuzzer's options (arguments that begin with '-') are passed over.
// The normal build links every driver with it, so a driver that no longer compiles or links
// shows there, and a finding can be replayed without the fuzzing build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

void runOn(const std::string& bytes)
{
    // Like libFuzzer, hand over a buffer of the input's own size, so reads past its end show.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

bool runOnFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    runOn(std::string(std::istreambuf_iterator<char>(in), {}));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> named;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            named.emplace_back(argv[i]);
    if (named.empty()) {
        runOn(std::string(std::istreambuf_iterator<char>(std::cin), {}));
        return 0;
    }
    bool ok = true;
    for (const fs::path& path : named) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            ok = runOnFile(path) && ok;
            continue;
        }
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            ok = runOnFile(file) && ok;
    }
    return ok ? 0 : 1;
}
