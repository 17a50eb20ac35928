/*
 * Sends the control's log lines to one shared logger, passing each text as the argument of a "%s"
 * table entry; the writing functions mask nothing, so a text with secrets must go through
 * `maskSecrets` first.
 */
#include "conference/tolvane/xml/OrlLog.h"

#include "messaging/QvkLogFolder.h"
#include "messaging/QvkLogger.h"
#include "messaging/QvkStringTable.h"
#include "messaging/ZRef.h"
#include "platform/XmlSecrets.h"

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
    // The initializer runs once, on the first call, so a later change of folder reaches the logger
    // only through `resetLogFolder`.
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
    // Differs from `error` only in the level, 0 instead of 2.
    log().LogError(&strings(), 0, kTextEntry, source, line, text.c_str());
}

std::string maskSecrets(const std::string& text)
{
    return platform::maskXmlSecrets(text);
}

} // namespace orl
