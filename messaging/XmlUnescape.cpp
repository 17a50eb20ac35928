#include "messaging/XmlUnescape.h"

#include <cstring>
#include <string_view>

namespace {

struct Entity {
    std::string_view reference;
    char character;
};

constexpr Entity kEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'},
};

// One left-to-right pass. It gives what five replace-all passes in the order lt, gt, quot,
// apos, amp give: the references cannot overlap (each holds only its leading "&"), the
// characters put in make no new reference, and what "&amp;" yields is never read again.
size_t DecodeInPlace(char* s, const size_t n)
{
    // Most names and texts hold no "&": a plain loop finds that fastest for short ones.
    size_t read = 0;
    if (n < 64) {
        while (read < n && s[read] != '&')
            ++read;
    } else {
        const void* amp = std::memchr(s, '&', n);
        read = amp ? static_cast<size_t>(static_cast<const char*>(amp) - s) : n;
    }
    if (read == n)
        return n;
    size_t write = read;
    while (read < n) {
        const char c = s[read];
        if (c == '&') {
            const std::string_view rest(s + read, n - read);
            bool decoded = false;
            for (const Entity& e : kEntities) {
                if (rest.substr(0, e.reference.size()) == e.reference) {
                    s[write++] = e.character;
                    read += e.reference.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        s[write++] = c;
        ++read;
    }
    return write;
}

void DecodeInPlace(std::string& s)
{
    s.resize(DecodeInPlace(s.data(), s.size()));
}

} // namespace

void XmlUnescape(const char* text, std::string& out)
{
    if (text != out.c_str())
        out.assign(text ? text : "");
    else
        out.resize(std::strlen(text)); // in place: the text ends at its first 0 byte
    DecodeInPlace(out);
}

void XmlUnescape(std::string& inPlace)
{
    DecodeInPlace(inPlace);
}

size_t XmlUnescape(char* text, size_t size)
{
    return text ? DecodeInPlace(text, size) : 0;
}
