/*
 * Gathers conversions used while output is written: bit packing, JPEG quality mapping, text
 * cleaning, a lookup in the compression-type table and a byte count over files. The functions do
 * not call one another. Only progressOver depends on an object's state, comparing the body's
 * written and total block counts.
 */
#include "output/OutputHelpers.h"

#include "codec/CompressionTypes.h"
#include "output/cOutputFile.h"

#include <filesystem>

int PackSamples(uint8_t* buffer, int width, int rows, int bits)
{
    if (!buffer || bits <= 0 || bits % 8 == 0 || bits > 16)
        return 1;
    const int64_t count = int64_t(width) * rows;
    const uint16_t mask = static_cast<uint16_t>(0xFFFFu << (16 - bits));
    int64_t offset = 0;
    for (int64_t i = 0; i < count; ++i, offset += bits) {
        uint16_t value;
        if (bits > 8)
            value = static_cast<uint16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        else // a byte carries its sample in its low bits
            value = static_cast<uint16_t>((buffer[i] & ((1u << bits) - 1u)) << (16 - bits));
        // With 12 bits, sample 1 has offset 12, so s = 4 and b = 1. A value of 0xABC0 becomes d =
        // 0x0ABC; keep = 0xF000 preserves the high half of byte 1, where sample 0 ends, and 0xBC
        // fills byte 2.
        const int s = static_cast<int>(offset % 8);
        const int64_t b = offset / 8;
        const uint16_t keep = static_cast<uint16_t>(~(mask >> s));
        const uint16_t d = static_cast<uint16_t>((value & mask) >> s);
        // The write position never passes the read position, so packing in place is safe; the
        // next byte is only touched when the sample reaches into it.
        buffer[b] = static_cast<uint8_t>((d >> 8) + (buffer[b] & (keep >> 8)));
        if (s + bits > 8)
            buffer[b + 1] = static_cast<uint8_t>((d & 0xFF) + (buffer[b + 1] & (keep & 0xFF)));
    }
    return 1;
}

int MapJpegQuality(int q)
{
    // Curve a turns the requested quality into x, and curve b is then read backwards to find the
    // quality with the same x. For 70, x is 2.28, which lies between 2.42 at 90 and 1.29 at 100,
    // giving 91.
    static const float quality[12] = {0, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};
    static const float a[12] = {6.5f, 4.2f, 4.19f, 3.75f, 3.46f, 3.2f, 2.95f, 2.62f, 2.28f, 1.9f, 1.62f, 1.62f};
    static const float b[12] = {0.0f, 6.5f, 5.75f, 5.32f, 4.97f, 4.75f, 4.33f, 4.0f, 3.64f, 3.16f, 2.42f, 1.29f};
    const float fq = static_cast<float>(q);
    // Zero-based k: row k + 1 of the table.
    int k = 0;
    if (fq >= 20.0f) {
        k = 1;
        // The test against 100 stops k at 10, so k + 1 remains a valid row for requests of 100 and
        // above.
        while (k + 1 < 12 && quality[k + 1] <= fq && quality[k + 1] < 100.0f)
            ++k;
    }
    const float x = a[k] + (a[k + 1] - a[k]) * (fq - quality[k]) / (quality[k + 1] - quality[k]);
    if (x >= 6.5f)
        return static_cast<int>(20.0f * x / 6.5f);
    int j = 1;
    while (j + 1 < 12 && b[j + 1] > x && quality[j + 1] < 100.0f)
        ++j;
    const float result = quality[j] + (quality[j + 1] - quality[j]) * (x - b[j]) / (b[j + 1] - b[j]);
    return static_cast<int>(result);
}

bool IsWritableCompType(int type)
{
    const CompressionType* row = compressionTypeRow(type);
    return row && row->name && row->writable;
}

std::string cleanText(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (static_cast<signed char>(c) <= 32)
            c = ' ';
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

double cOutputFile::progressOver(const std::string* paths, int count) const
{
    double total = 0;
    for (int i = 0; i < count; ++i) {
        if (paths[i].empty())
            continue;
        std::error_code ec;
        const auto size = std::filesystem::file_size(paths[i], ec);
        // A file that cannot be measured, such as one not yet created, adds nothing.
        if (!ec)
            total += static_cast<double>(size);
        if (body_.blocksWritten >= body_.totalBlocks)
            break;
    }
    return total;
}
