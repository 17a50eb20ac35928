#include "conference/tolvane/xml/OrlCanonical.h"

#include <cstdint>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORL_SCAN_AVX2 1
#endif

namespace orl {
namespace {

bool nameStart(unsigned char c)
{
    const unsigned char lower = c | 0x20;
    return (lower >= 'a' && lower <= 'z') || c == '_' || c == ':';
}

bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Whether the character is one a parse and the writer both leave as it is: printable ASCII
// other than the markup characters; in text also tab and line feed (a carriage return the
// parse turns into a line feed), in attribute values neither (the parse makes them blanks)
// nor the double quote.
bool plainChar(unsigned char c, bool attribute)
{
    if (c == '<' || c == '&' || c == '>' || c >= 0x80)
        return false;
    if (attribute)
        return c >= 0x20 && c != '"';
    return c >= 0x20 || c == '\t' || c == '\n';
}

#ifdef ORL_SCAN_AVX2
// The characters that are not plain, found by their two nibbles: a byte is not plain when the
// class bits of its low nibble and of its high nibble meet. High nibble 0 (control characters):
// bit 0; 1: bit 1; 2 ('&', '"'): bit 2; 3 ('<', '>'): bit 3; 8 to F (beyond ASCII): bit 4.
struct NibbleTables {
    __m256i low, high;
};

__attribute__((target("avx2"))) NibbleTables nibbleTables(bool attribute)
{
    alignas(32) uint8_t low[32], high[32] = {};
    for (int n = 0; n < 16; ++n) {
        uint8_t bits = 0x02 | 0x10;
        if (attribute || (n != '\t' && n != '\n'))
            bits |= 0x01;
        if (n == ('&' & 15) || (attribute && n == ('"' & 15)))
            bits |= 0x04;
        if (n == ('<' & 15) || n == ('>' & 15))
            bits |= 0x08;
        low[n] = low[n + 16] = bits;
    }
    for (int lane = 0; lane < 32; lane += 16) {
        high[lane + 0] = 0x01;
        high[lane + 1] = 0x02;
        high[lane + 2] = 0x04;
        high[lane + 3] = 0x08;
        for (int n = 8; n < 16; ++n)
            high[lane + n] = 0x10;
    }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(low)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(high))};
}

// Non-zero bytes where the block holds a character that is not plain.
__attribute__((target("avx2"))) inline __m256i notPlain(__m256i v, const NibbleTables& t)
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_shuffle_epi8(t.low, _mm256_and_si256(v, nibble));
    const __m256i high = _mm256_shuffle_epi8(t.high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_and_si256(low, high);
}

__attribute__((target("avx2"))) inline uint32_t mask(__m256i classes)
{
    return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256())));
}

// Sixty-four bytes a step while the run lasts; the rest is left to the caller.
__attribute__((target("avx2"))) size_t plainRunAvx2(const char* p, const char* end, bool attribute)
{
    static const NibbleTables text = nibbleTables(false), value = nibbleTables(true);
    const NibbleTables& t = attribute ? value : text;
    const char* q = p;
    for (; end - q >= 64; q += 64) {
        const __m256i a = notPlain(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), t);
        const __m256i b = notPlain(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)), t);
        const __m256i any = _mm256_or_si256(a, b);
        if (_mm256_testz_si256(any, any))
            continue;
        if (const uint32_t m = mask(a))
            return size_t(q - p) + size_t(__builtin_ctz(m));
        return size_t(q - p) + 32 + size_t(__builtin_ctz(mask(b)));
    }
    return size_t(q - p);
}

bool haveAvx2()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return have;
}
#endif

// The length of the run of plain characters at `p`. Long texts (annotations) are mostly one
// run, so they are looked at many bytes at a time.
size_t plainRun(const char* p, const char* end, bool attribute)
{
    const char* q = p;
#ifdef ORL_SCAN_AVX2
    if (end - q >= 64 && haveAvx2()) {
        q += plainRunAvx2(q, end, attribute);
        if (end - q >= 64)
            return size_t(q - p); // stopped at a character that is not plain
    }
#endif
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), gt = _mm_set1_epi8('>');
    // In attribute values the quote ends the run and no control character is plain; '<'
    // stands for "no further character" in the sets that do not apply.
    const __m128i quote = _mm_set1_epi8(attribute ? '"' : '<');
    const __m128i tab = _mm_set1_epi8(attribute ? '<' : '\t'), lf = _mm_set1_epi8(attribute ? '<' : '\n');
    const __m128i blank = _mm_set1_epi8(0x20);
    for (; end - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                            _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote)));
        // Signed: bytes of 0x80 and above count as below the blank, as the control characters do.
        const __m128i control = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                                 _mm_cmplt_epi8(v, blank));
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(markup, control)))
            return size_t(q - p) + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    while (q < end && plainChar(static_cast<unsigned char>(*q), attribute))
        ++q;
    return size_t(q - p);
}

// The length of the entity at `p` (at a '&') when it is one the writer writes there; else 0.
size_t entityLength(const char* p, const char* end, bool attribute)
{
    const std::string_view rest(p, size_t(end - p));
    for (const std::string_view entity : {"&amp;", "&lt;", "&gt;"})
        if (rest.substr(0, entity.size()) == entity)
            return entity.size();
    if (attribute && rest.substr(0, 6) == "&quot;")
        return 6;
    return 0;
}

// Moves `p` past a name; false when none starts there.
bool skipName(const char*& p, const char* end)
{
    if (p == end || !nameStart(static_cast<unsigned char>(*p)))
        return false;
    while (++p < end && nameChar(static_cast<unsigned char>(*p))) {
    }
    return true;
}

// Moves `p` (after the opening quote) past an attribute value and its closing quote.
bool skipValue(const char*& p, const char* end)
{
    for (;;) {
        p += plainRun(p, end, true);
        if (p == end)
            return false;
        if (*p == '"') {
            ++p;
            return true;
        }
        const size_t n = *p == '&' ? entityLength(p, end, true) : 0;
        if (n == 0)
            return false;
        p += n;
    }
}

// Moves `p` past a text up to the next '<'. A text of white space alone is dropped by a parse.
bool skipText(const char*& p, const char* end)
{
    bool content = false;
    for (;;) {
        const size_t n = plainRun(p, end, false);
        for (size_t i = 0; i < n && !content; ++i)
            content = !isSpace(p[i]);
        p += n;
        if (p == end)
            return false;
        if (*p == '<')
            return content;
        const size_t e = *p == '&' ? entityLength(p, end, false) : 0;
        if (e == 0)
            return false;
        p += e;
        content = true;
    }
}

} // namespace

bool isCanonicalElement(std::string_view text, CanonicalSpan* data)
{
    if (data)
        *data = {};
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    std::vector<std::string_view> open; // the names of the elements not yet closed
    bool inData = false;
    if (p == end || *p != '<')
        return false;
    for (;;) {
        if (p == end)
            return false;
        if (*p != '<') {
            if (!skipText(p, end))
                return false;
            continue;
        }
        if (end - p >= 2 && p[1] == '/') {
            // An end tag: the name of the open element, then '>'.
            if (open.empty())
                return false;
            const std::string_view name = open.back();
            const char* q = p + 2;
            if (size_t(end - q) <= name.size() || std::string_view(q, name.size()) != name || q[name.size()] != '>')
                return false;
            p = q + name.size() + 1;
            open.pop_back();
            if (inData && open.size() == 1) {
                data->end = size_t(p - begin);
                inData = false;
            }
            if (open.empty())
                return p == end;
            continue;
        }
        const char* const tag = p;
        const char* q = p + 1;
        const char* const nameBegin = q;
        if (!skipName(q, end))
            return false;
        const std::string_view name(nameBegin, size_t(q - nameBegin));
        while (q < end && *q == ' ') {
            ++q;
            if (!skipName(q, end) || end - q < 2 || q[0] != '=' || q[1] != '"')
                return false;
            q += 2;
            if (!skipValue(q, end))
                return false;
        }
        if (q == end)
            return false;
        const bool isData = data && !data->found() && open.size() == 1 && name == "Data";
        if (*q == '/') {
            if (end - q < 2 || q[1] != '>')
                return false;
            p = q + 2;
            if (isData) {
                data->begin = size_t(tag - begin);
                data->end = size_t(p - begin);
            }
            if (open.empty())
                return p == end;
            continue;
        }
        if (*q != '>')
            return false;
        p = q + 1;
        // An element without content is written in the short form.
        if (end - p >= 2 && p[0] == '<' && p[1] == '/')
            return false;
        if (isData) {
            data->begin = size_t(tag - begin);
            inData = true;
        }
        open.push_back(name);
    }
}

} // namespace orl
