#include "conference/tolvane/xml/OrlCodePage.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orl {
namespace {

constexpr const char* kWireCodePage = "WINDOWS-1252";

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != iconv_t(-1); }

    // Converts as much as it can; returns false at an unconvertible input sequence, with
    // `in`/`left` pointing at it.
    bool run(char*& in, size_t& left, std::string& out)
    {
        char buffer[4096];
        while (left > 0) {
            char* o = buffer;
            size_t room = sizeof buffer;
            const size_t r = iconv(cd_, &in, &left, &o, &room);
            out.append(buffer, size_t(o - buffer));
            if (r == size_t(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

size_t utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool isAscii(const char* p, size_t n)
{
    // Sixty-four bytes at a time: most wire text is plain ASCII and long.
    uint64_t bits = 0;
#ifdef __SSE2__
    __m128i any = _mm_setzero_si128();
    for (; n >= 64; p += 64, n -= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
    if (_mm_movemask_epi8(any) != 0)
        return false;
#endif
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        bits |= word;
    }
    for (; n > 0; ++p, --n)
        bits |= static_cast<unsigned char>(*p);
    return (bits & 0x8080808080808080ull) == 0;
}

std::string ansiToUtf8(std::string ansi)
{
    if (isAscii(ansi))
        return ansi; // the same bytes in both
    Converter conv("UTF-8", kWireCodePage);
    std::string out;
    if (!conv.ok())
        return ansi;
    char* in = ansi.data();
    size_t left = ansi.size();
    while (!conv.run(in, left, out)) {
        // The five bytes the code page leaves undefined map to the C1 code points of the same
        // value, as the Windows conversion does.
        const auto b = static_cast<unsigned char>(*in);
        out += char(0xC0 | (b >> 6));
        out += char(0x80 | (b & 0x3F));
        ++in;
        --left;
    }
    return out;
}

std::string utf8ToAnsi(std::string utf8)
{
    if (isAscii(utf8))
        return utf8;
    Converter conv(kWireCodePage, "UTF-8");
    std::string out;
    if (!conv.ok())
        return utf8;
    char* in = utf8.data();
    size_t left = utf8.size();
    while (!conv.run(in, left, out)) {
        out += '?';
        const size_t skip = std::min(left, utf8SequenceLength(static_cast<unsigned char>(*in)));
        in += skip;
        left -= skip;
    }
    return out;
}

} // namespace orl
