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
void DecodeInPlace(std::string& s)
{
    // Most names and texts hold no "&": a plain loop finds that fastest for short ones.
    size_t read = 0;
    if (s.size() < 64) {
        while (read < s.size() && s[read] != '&')
            ++read;
        if (read == s.size())
            return;
    } else {
        read = s.find('&');
        if (read == std::string::npos)
            return;
    }
    size_t write = read;
    const size_t n = s.size();
    while (read < n) {
        const char c = s[read];
        if (c == '&') {
            const std::string_view rest(s.data() + read, n - read);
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
    s.resize(write);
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
