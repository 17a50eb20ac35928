// The six log calls: level test, the string-table format, kind letter and source position.
#include "messaging/QvkLogger.h"

#include <charconv>
#include <cstring>

#include "messaging/QvkManageMutex.h"
#include "platform/Numbers.h"

namespace {
constexpr size_t kMessageBuffer = 8192;
}

QvkLogger::ModuleErrors& QvkLogger::TheModuleErrors()
{
    // Each module links its own copy of this code and keeps its symbols to itself, so this is
    // one list per module.
    static ModuleErrors errors;
    return errors;
}

// Builds the text as in "E Disk full (a.cpp - 42)" and leaves the stamp to WriteLine. The stamp
// ends in ") ", so the kind letter behind it forms the ") E " or ") W " that ReadErrorsAndWarnings
// looks for.
void QvkLogger::LogV(char kind, QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line,
                     va_list args)
{
    // With level 2 set, a call at 2 passes and one at 3 ends here, before any formatting; an error
    // filtered out this way does not reach the recent list either.
    if (level > fLevel.load(std::memory_order_relaxed))
        return;

    char message[kMessageBuffer];
    // A null module falls back to the executable's table. If the table or the id is missing, the
    // arguments stay unread, as their types are known only from the format.
    const QvkStringTable* table = module ? module : QvkStringTable::Executable();
    const char* format = table ? table->Find(id) : nullptr;
    if (format) {
        // A longer message is cut at the buffer's end.
        platform::cVSnprintf(message, sizeof message, format, args);
    } else {
        std::strcpy(message, "Unknown message");
    }

    // "src\a.cpp" becomes "a.cpp"; a name without a backslash is kept whole, and null becomes
    // empty.
    const char* slash = file ? std::strrchr(file, '\\') : nullptr;
    const char* name = slash ? slash + 1 : (file ? file : "");
    // The longest int32_t, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    char lineDigits[16];
    const auto end = std::to_chars(lineDigits, lineDigits + sizeof lineDigits, line).ptr;

    std::string text;
    const size_t messageLength = std::strlen(message);
    const size_t nameLength = std::strlen(name);
    text.reserve(2 + messageLength + nameLength + 6 + static_cast<size_t>(end - lineDigits) + 1);
    text.push_back(kind);
    text.push_back(' ');
    text.append(message, messageLength);
    text.append(" (");
    text.append(name, nameLength);
    text.append(" - ");
    text.append(lineDigits, end);
    text.push_back(')');
    // Comes before the list's lock is taken, so a caller held back for queue room does not block
    // other loggers' errors.
    WriteLine(text.c_str());

    if (kind == 'E') {
        ModuleErrors& errors = TheModuleErrors();
        int status = 0;
        QvkManageMutex guard(&errors.mutex, &status, nullptr);
        // Only the bare message is listed, without stamp, kind or position.
        errors.list.emplace_back(message, messageLength);
        // Nothing in the system takes the list, so it is kept to the newest entries.
        while (errors.list.size() > static_cast<size_t>(kMaxErrorEntries))
            errors.list.pop_front();
    }
}

// A macro because va_start must run in the variadic function itself. It relies on the parameter
// names level, id, file and line, with line the last one named.
#define QVK_LOG_FORWARD(kind, module)                                  \
    va_list args;                                                      \
    va_start(args, line);                                              \
    LogV(kind, module, level, id, file, line, args);                   \
    va_end(args)

void QvkLogger::Log(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...)
{
    QVK_LOG_FORWARD('N', module);
}

void QvkLogger::Log(int32_t level, uint32_t id, const char* file, int32_t line, ...)
{
    QVK_LOG_FORWARD('N', QvkStringTable::Executable());
}

void QvkLogger::LogWarning(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...)
{
    QVK_LOG_FORWARD('W', module);
}

void QvkLogger::LogWarning(int32_t level, uint32_t id, const char* file, int32_t line, ...)
{
    QVK_LOG_FORWARD('W', QvkStringTable::Executable());
}

void QvkLogger::LogError(QvkModule module, int32_t level, uint32_t id, const char* file, int32_t line, ...)
{
    QVK_LOG_FORWARD('E', module);
}

void QvkLogger::LogError(int32_t level, uint32_t id, const char* file, int32_t line, ...)
{
    QVK_LOG_FORWARD('E', QvkStringTable::Executable());
}
