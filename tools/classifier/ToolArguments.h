#pragma once
// The command line of one command: its positional arguments and its "--name value" and
// "--flag" options. Mistakes are UsageError, which the program answers with its usage text.
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "classifier/corrig/Window.h"

namespace classifier_tool {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure the command reports with its message and exit status 1: one line that says what
// went wrong and what to do, then, when the classifier library gave one, its own text as the
// detail.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& message, const std::string& detail = "")
        : std::runtime_error(withDetail(message, detail))
    {
    }

private:
    static std::string withDetail(const std::string& message, const std::string& detail);
};

class ToolArguments {
public:
    // Options named in `valued` take the next argument as their value; those in `flags` take
    // none. Any other argument starting with "--" is refused.
    ToolArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                  const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return positionalArgs; }
    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given for the option, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = "") const;
    // Every value given for the option, in order.
    std::vector<std::string> values(const std::string& name) const;

private:
    std::vector<std::string> positionalArgs;
    std::multimap<std::string, std::string> options;
};

// "x,y,w,h" in pixels; w and h above 0, the window inside an image of the given size.
Corrig::Window parseWindow(const std::string& text, int32_t imageWidth, int32_t imageHeight);
// Every "--window" value of the arguments, checked against the image size.
std::vector<Corrig::Window> parseWindows(const ToolArguments& args, int32_t imageWidth, int32_t imageHeight);
// The items of a comma-separated list, trimmed of blanks; empty items are kept, so that a
// caller can refuse them.
std::vector<std::string> splitList(const std::string& text);
// Whether the file name ends in one of the extensions (".tif"), in any letter case.
bool hasExtension(const std::string& path, const std::vector<std::string>& extensions);
// The path made absolute and cleaned of "." and "..", as classifier files store it.
std::string absolutePath(const std::string& path);

} // namespace classifier_tool
