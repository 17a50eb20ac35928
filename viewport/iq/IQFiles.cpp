/*
 * Resolves where the two XML files are read and written, moves whole files between disk and
 * memory, and prepares text for writing. readPath chooses between userCopy and installCopy, and
 * its result can go to readWholeFile; writeFile takes its target from the caller. The functions
 * keep no state, so the choice of copy is made afresh on each call and a newly written user copy
 * is picked up by the next readPath.
 */
#include "viewport/iq/IQFiles.h"

#include <fstream>
#include <system_error>

#include "base/InstallPath.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace iqfiles {

namespace {

constexpr const char* kViewerFolder = "Lucivue";

std::string fileName(const char* baseName)
{
    return std::string(baseName) + ".xml";
}

} // namespace

fs::path userCopy(const char* baseName)
{
    return platform::paths::userDir() / kViewerFolder / fileName(baseName);
}

fs::path installCopy(const char* baseName)
{
    cString folder;
    if (!getInstallPath(folder))
        return {};
    return fs::path(folder.c_str()) / kViewerFolder / fileName(baseName);
}

fs::path readPath(const char* baseName)
{
    const fs::path user = userCopy(baseName);
    // With an error code, exists reports a failed lookup as false instead of throwing, so an
    // unreachable user folder falls through to the install copy.
    std::error_code ec;
    if (fs::exists(user, ec))
        return user;
    fs::path install = installCopy(baseName);
    // With no install folder the user path is returned although nothing was found there, so the
    // caller still gets a usable name and sees the failure on opening.
    return install.empty() ? user : install;
}

ReadResult readWholeFile(const fs::path& path, std::string& text)
{
    text.clear();
    // Binary mode keeps the byte count equal to the size measured below; translated line ends
    // would make the comparison with gcount fail.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadResult::NotOpened;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which must not reach the cast to size_t. An empty file passes
    // with size 0 and counts as Read.
    if (size < 0)
        return ReadResult::ShortRead;
    in.seekg(0, std::ios::beg);
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), size);
    if (in.gcount() != size) {
        text.clear();
        return ReadResult::ShortRead;
    }
    return ReadResult::Read;
}

bool writeFile(const fs::path& target, std::string_view text, bool keepOld)
{
    std::error_code ec;
    if (keepOld && fs::exists(target, ec)) {
        fs::path backup = target;
        // += appends without a separator, giving IQStains.xml.bak; /= would name a file inside a
        // folder.
        backup += ".bak";
        fs::copy_file(target, backup, fs::copy_options::overwrite_existing, ec);
        // A failed backup stops here, before the only copy is replaced.
        if (ec)
            return false;
    }
    return platform::paths::writeFileAtomic(target, text);
}

std::string withCrLf(std::string_view text)
{
    // Expects bare line feeds, since a carriage return already present is kept and another added.
    // The reserve leaves a sixteenth extra: 1600 characters have room for 100 line feeds.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void appendEscaped(std::string& out, std::string_view text)
{
    // A single pass over the input never revisits its own output, so the & of a written entity is
    // not escaped again: a<b becomes a&lt;b.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
}

std::string escaped(std::string_view text)
{
    std::string out;
    appendEscaped(out, text);
    return out;
}

} // namespace iqfiles
