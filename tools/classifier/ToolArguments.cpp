/*
 * Reads a command line in one pass into positional arguments and a multimap of options, then turns
 * option texts into checked values on request. splitList cuts and trims, parseInt takes whole
 * numbers only, and parseWindow builds on both; parseWindows applies it to the "window" values a
 * ToolArguments holds. Malformed options and windows end in a UsageError, so a caller gets either
 * a usable value or an exception. withDetail stands apart and lays out the text of a CommandError.
 */
#include "tools/classifier/ToolArguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace classifier_tool {
namespace {

// Command lines are typed or scripted; more windows than this are a mistake, and the list
// becomes one metadata item of the training file.
constexpr size_t kMaxWindows = 1024;

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The end pointer has to reach the end of the trimmed text, so " 12 " gives 12 while "12px", "1.5"
// and "+5" are refused. A number beyond 32 bits fails through the error code.
bool parseInt(const std::string& text, int32_t& value)
{
    const std::string t = trimmed(text);
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    return result.ec == std::errc() && result.ptr == t.data() + t.size() && !t.empty();
}

} // namespace

ToolArguments::ToolArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                             const std::set<std::string>& flags)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A bare "--" and short forms such as "-h" or "-5" fall through here as positional
        // arguments.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            positionalArgs.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (flags.count(name)) {
            // A multimap keeps equal keys in the order of insertion; value() and values() both
            // depend on that.
            options.emplace(name, "");
        } else if (valued.count(name)) {
            if (i + 1 >= args.size())
                throw UsageError("--" + name + " needs a value");
            // The next argument is taken whatever it looks like: "--out --merge" stores "--merge"
            // as the value of "out". The increment keeps the loop from reading it again.
            options.emplace(name, args[++i]);
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
}

std::string ToolArguments::value(const std::string& name, const std::string& fallback) const
{
    const auto range = options.equal_range(name);
    if (range.first == range.second)
        return fallback;
    return std::prev(range.second)->second;
}

std::vector<std::string> ToolArguments::values(const std::string& name) const
{
    std::vector<std::string> found;
    const auto range = options.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        found.push_back(it->second);
    return found;
}

Corrig::Window parseWindow(const std::string& text, int32_t imageWidth, int32_t imageHeight)
{
    const std::vector<std::string> parts = splitList(text);
    int32_t v[4] = {0, 0, 0, 0};
    // The count is tested first, so the short circuit keeps parts[0] to parts[3] from being read
    // when the list is shorter.
    if (parts.size() != 4 || !parseInt(parts[0], v[0]) || !parseInt(parts[1], v[1]) || !parseInt(parts[2], v[2]) ||
        !parseInt(parts[3], v[3]))
        throw UsageError("a window is x,y,width,height in pixels, not \"" + text + "\"");
    // Summed in 64 bits: x 2147483647 with width 1 would overflow an int32_t and could slip past
    // the bounds test.
    const int64_t right = int64_t(v[0]) + v[2];
    const int64_t bottom = int64_t(v[1]) + v[3];
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0 || right > imageWidth || bottom > imageHeight)
        throw UsageError("the window " + text + " does not lie inside the image (" + std::to_string(imageWidth) +
                         " x " + std::to_string(imageHeight) + " pixels)");
    return Corrig::Window{v[0], v[1], 0, v[2], v[3], 0};
}

std::vector<Corrig::Window> parseWindows(const ToolArguments& args, int32_t imageWidth, int32_t imageHeight)
{
    const std::vector<std::string> texts = args.values("window");
    if (texts.size() > kMaxWindows)
        throw UsageError("at most " + std::to_string(kMaxWindows) + " windows may be given");
    std::vector<Corrig::Window> windows;
    for (const std::string& text : texts)
        windows.push_back(parseWindow(text, imageWidth, imageHeight));
    return windows;
}

// The result holds one item more than the text has commas and is never an empty list: "a, b,"
// gives "a", "b" and "", and an empty text gives one empty item.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    // weakly_canonical also accepts a path whose last parts do not exist yet, and resolves
    // symbolic links in the part that does.
    const std::filesystem::path made = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    return error ? path : made.string();
}

bool hasExtension(const std::string& path, const std::vector<std::string>& extensions)
{
    // Only the last extension counts: "a.stf.tif" yields ".tif". Entries of the list need the dot
    // and lower case, since only the file's side is lowered.
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::string CommandError::withDetail(const std::string& message, const std::string& detail)
{
    std::string text = message;
    std::string line;
    // Runs one past the last character, so that a last line without a newline is added too.
    for (size_t at = 0; at <= detail.size(); ++at) {
        if (at < detail.size() && detail[at] != '\n') {
            line += detail[at];
            continue;
        }
        // As long as nothing was appended, the sizes are equal and the line gets the label; later
        // ones are indented by the label's ten characters. "a\n\nb" gives "detail: a" with "b"
        // below it, the blank line dropped.
        if (!line.empty())
            text += (text.size() == message.size() ? "\n  detail: " : "\n          ") + line;
        line.clear();
    }
    return text;
}

} // namespace classifier_tool
