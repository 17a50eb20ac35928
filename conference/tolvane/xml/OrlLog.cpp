#include "conference/tolvane/xml/OrlLog.h"

#include <regex>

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

std::string maskSecrets(const std::string& text)
{
    static const std::regex attribute(R"((\bpassword\s*=\s*)("[^"]*"|'[^']*'))", std::regex::icase);
    static const std::regex valueAttr(R"((<Password\b[^>]*\bValue\s*=\s*)("[^"]*"|'[^']*'))");
    static const std::regex element(R"((<(Password|Authtok)\b[^>]*[^/]>|<(Password|Authtok)>)[^<]*)");
    std::string out = std::regex_replace(text, attribute, "$1\"****\"");
    out = std::regex_replace(out, valueAttr, "$1\"****\"");
    out = std::regex_replace(out, element, "$1****");
    return out;
}

} // namespace orl
