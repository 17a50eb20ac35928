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
#include <string>
#include <string_view>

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

} // namespace fuzzing
