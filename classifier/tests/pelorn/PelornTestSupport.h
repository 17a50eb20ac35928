#pragma once
// Shared helpers of the learning-engine tests: the default grammar's path in the build tree,
// grammar texts written to temporary files, and small float images.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "classifier/corrig/Image.h"
#include "classifier/vrx/Grammar.h"

namespace pelorn_test {

inline std::string defaultGrammarPath()
{
    return std::string(PELORN_GRAMMAR_DIR) + "/pelorn-std.vrx";
}

inline std::unique_ptr<Vrx::Grammar> parseGrammarFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return nullptr;
    int status = 0;
    std::unique_ptr<Vrx::Grammar> grammar(Vrx::Grammar::parse(file, &status, false));
    std::fclose(file);
    return grammar;
}

// A grammar text in a file of its own, removed with the object.
class GrammarFile {
public:
    explicit GrammarFile(const std::string& text)
    {
        // In the machine's temporary folder (TMPDIR), as every test's files are.
        std::string name = (std::filesystem::temp_directory_path() / "pelorn-grammar-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            ::close(fd);
        path = name;
        std::ofstream(path) << text;
    }
    ~GrammarFile() { std::filesystem::remove(path); }
    GrammarFile(const GrammarFile&) = delete;
    GrammarFile& operator=(const GrammarFile&) = delete;
    std::string path;
};

// A w x h image of the given bands whose pixel values are a smooth pattern in 0..1.
inline std::unique_ptr<Corrig::Image<float>> patternImage(int32_t w, int32_t h, int32_t bands)
{
    auto image = std::make_unique<Corrig::Image<float>>(w, h, bands);
    for (int32_t b = 0; b < bands; ++b) {
        float* p = image->getBand(b);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                p[y * w + x] = 0.5f + 0.4f * float(((x * (b + 1) + y * 3) % 17)) / 17.0f - 0.2f * float(b) / 3.0f;
    }
    return image;
}

} // namespace pelorn_test
