#pragma once
// Grammar texts fed to the parser through a memory stream, as a file would be.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "classifier/vrx/Grammar.h"

namespace vrx_test {

struct MemoryFile {
    explicit MemoryFile(const std::string& text) : text(text)
    {
        file = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(this->text.data(), this->text.size(), "r");
    }
    ~MemoryFile()
    {
        if (file)
            std::fclose(file);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string text;
    FILE* file = nullptr;
};

inline std::unique_ptr<Vrx::Grammar> parseText(const std::string& text)
{
    MemoryFile input(text);
    return std::unique_ptr<Vrx::Grammar>(Vrx::Grammar::parse(input.file, nullptr, false));
}

// The body of the production's rule at an index, in grammar-text form.
inline std::string bodyText(const Vrx::Grammar& g, const std::string& production, unsigned rule = 0)
{
    std::ostringstream os;
    g.getProduction(production)->ruleAt(rule)->rightHandSide()->print(os);
    return os.str();
}

} // namespace vrx_test
