#include "conference/tolvane/xml/OrlLog.h"


#include "messaging/QvkLogFolder.h"
#include "messaging/QvkLogger.h"
#include "messaging/QvkStringTable.h"
#include "messaging/ZRef.h"

namespace orl {
namespace {

constexpr uint32_t kTextEntry = 101;

const QvkStringTable& strings()
{
    static const QvkStringTable table{{100, "Tolvane"}, {101, "%s"}, {102, "%s"}};
    return table;
}

} // namespace

QvkLogger& log()
{
    static ZRef<QvkLogger> logger = [] {
        ZRef<QvkLogger> l(new QvkLogger("ORL_Client.log", 4));
        l->SetFolder(QvkLogFolder().c_str());
        return l;
    }();
    return *logger;
}

void resetLogFolder()
{
    log().SetFolder(QvkLogFolder().c_str());
}

void note(const char* source, int32_t line, const std::string& text)
{
    log().Log(&strings(), 0, kTextEntry, source, line, text.c_str());
}

void error(const char* source, int32_t line, const std::string& text)
{
    log().LogError(&strings(), 2, kTextEntry, source, line, text.c_str());
}

void report(const char* source, int32_t line, const std::string& text)
{
    log().LogError(&strings(), 0, kTextEntry, source, line, text.c_str());
}

namespace {

// Replaces the quoted value that starts at `quote` (a ' or "); returns the position after it.
size_t maskQuoted(std::string& text, size_t quote)
{
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\''))
        return quote;
    const size_t end = text.find(text[quote], quote + 1);
    if (end == std::string::npos) {
        // No closing quote: everything after the opening one may be the secret.
        text.replace(quote + 1, std::string::npos, "****");
        return text.size();
    }
    text.replace(quote + 1, end - quote - 1, "****");
    return quote + 6;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void maskElements(std::string& text, const std::string& name, bool valueAttribute)
{
    const std::string open = "<" + name;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after >= text.size() || !(isSpace(text[after]) || text[after] == '>' || text[after] == '/'))
            continue;
        size_t close = text.find('>', after);
        if (close == std::string::npos)
            return;
        if (valueAttribute) {
            for (size_t v = text.find("Value", after); v != std::string::npos && v < close; v = text.find("Value", v + 1)) {
                size_t q = v + 5;
                while (q < close && isSpace(text[q]))
                    ++q;
                if (q >= close || text[q] != '=' || !isSpace(text[v - 1]))
                    continue;
                ++q;
                while (q < close && isSpace(text[q]))
                    ++q;
                maskQuoted(text, q);
                close = text.find('>', after);
                break;
            }
        }
        if (close == std::string::npos || text[close - 1] == '/')
            continue;
        const size_t end = text.find('<', close + 1);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > close + 1)
            text.replace(close + 1, stop - close - 1, "****");
    }
}

} // namespace

std::string maskSecrets(const std::string& text)
{
    std::string out = text;
    for (size_t at = out.find("password"); at != std::string::npos; at = out.find("password", at + 1)) {
        if (at == 0 || !isSpace(out[at - 1]))
            continue;
        size_t q = at + 8;
        while (q < out.size() && isSpace(out[q]))
            ++q;
        if (q >= out.size() || out[q] != '=')
            continue;
        ++q;
        while (q < out.size() && isSpace(out[q]))
            ++q;
        maskQuoted(out, q);
    }
    maskElements(out, "Password", true);
    maskElements(out, "Authtok", false);
    return out;
}

} // namespace orl
