#pragma once
// Shared pieces of the fuzz drivers: one private folder per process for the files a driver
// writes, and the walk that opens a local slide and reads from each of its levels.
#include "local/cImageFileLocal.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <type_traits>

#include <pthread.h>
#include <unistd.h>

namespace fuzzing {

// A folder of this process under the system's temporary folder, made on first use. The
// settings, registry and log folders of the library point into it, so a driver never touches
// the user's own files.
inline const std::filesystem::path& workFolder()
{
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("lucivue-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        for (const char* name : {"LUCIVUE_USER_DIR", "LUCIVUE_MACHINE_DIR", "LUCIVUE_STATE_DIR", "LUCIVUE_CACHE_DIR",
                                 "LUCIVUE_TEMP_DIR"}) {
            const auto sub = path / name;
            std::filesystem::create_directories(sub);
            ::setenv(name, sub.c_str(), 1);
        }
        return path;
    }();
    return folder;
}

inline bool writeBytes(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Opens the slide at `path` as the viewer does and decodes the first and the last tile of
// every level entry (at most 8), the stored bytes of the first, and the pictures.
inline void openAndRead(const std::filesystem::path& path)
{
    cClientContext context;
    cRemoteConnection connection;
    connection.path = path.c_str();
    cImageFileLocal file(&connection);
    if (!file.open(context, false))
        return;
    const int entries = std::min(file.levelEntryCount, 8);
    for (int entry = 0; entry < entries; ++entry) {
        const cImageLevel& level = file.levels[entry];
        for (int tile = 0; tile < 2; ++tile) {
            const int column = tile == 0 ? 0 : std::max(level.tilesAcross - 1, 0);
            const int row = tile == 0 ? 0 : std::max(level.tilesDown - 1, 0);
            std::unique_ptr<uint8_t[]> pixels;
            int size = 0;
            file.getBlock(context, entry, column, row, pixels, size);
        }
    }
    std::unique_ptr<uint8_t[]> raw;
    file.getRawBlock(context, raw, 0, 0, 0, 0);
    std::unique_ptr<uint8_t[]> picture;
    int width = 0, height = 0;
    file.getThumbnail(context, picture, width, height);
    file.getLabel(context, picture, width, height);
    file.getMacro(context, picture, width, height);
}

// For texts whose depth matters: an input "\x01a\x01b\x01c\x01d\x01e" (a leading mark, then
// parts between marks) stands for a, b repeated n times, c, d repeated n times, e (every second
// part repeated, n such that they make about `limit` bytes), so that a short input reaches a
// nesting a peer could send ("<a>" and "</a>" as b and d); nothing for an input that does not
// start with the mark.
inline std::optional<std::string> repeatedParts(std::string_view input, size_t limit = size_t(64) << 10)
{
    if (input.empty() || input[0] != '\x01')
        return std::nullopt;
    input.remove_prefix(1);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t mark = input.find('\x01', start);
        parts.push_back(input.substr(start, mark == std::string_view::npos ? mark : mark - start));
        if (mark == std::string_view::npos)
            break;
        start = mark + 1;
    }
    size_t repeated = 0;
    for (size_t i = 1; i < parts.size(); i += 2)
        repeated += parts[i].size();
    if (repeated == 0)
        return std::nullopt;
    const size_t times = limit / repeated + 1;
    std::string text;
    text.reserve(input.size() + times * repeated);
    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t n = i % 2 ? times : 1; n > 0; --n)
            text += parts[i];
    }
    return text;
}

// Runs `work` on a thread of its own with a stack of `stackBytes` and waits for it: a reader
// that spends stack on every level of nesting overflows it at a depth a short input reaches,
// where the program's own threads would overflow only at a depth a long message reaches.
template <typename Work>
void onSmallStack(Work&& work, size_t stackBytes = size_t(512) << 10)
{
    struct Call {
        static void* run(void* arg)
        {
            (*static_cast<std::remove_reference_t<Work>*>(arg))();
            return nullptr;
        }
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &Call::run, &work) == 0)
        pthread_join(thread, nullptr);
    else
        work();
    pthread_attr_destroy(&attr);
}

} // namespace fuzzing
