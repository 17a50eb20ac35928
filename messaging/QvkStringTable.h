#pragma once
// Compiled-in message tables: message id -> literal printf format. A log call names its
// table the way a Windows module handle named its string resources; the calls without a
// table use the executable's, which the program installs once at start-up (none: every id
// is an "Unknown message"). Entries are literals, so no caller's text is ever a format.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>

class QvkStringTable {
public:
    QvkStringTable(std::initializer_list<std::pair<const uint32_t, const char*>> entries) : fEntries(entries) {}

    // The entry, or null when the table has none (or an empty one).
    const char* Find(uint32_t id) const;

    static const QvkStringTable* Executable();
    static void SetExecutable(const QvkStringTable* table);

private:
    std::map<uint32_t, const char*> fEntries;
};

using QvkModule = const QvkStringTable*;

// Message ids of the framework's own entries.
enum : uint32_t {
    kQvkMsgOutOfMemory = 103,
    kQvkMsgSocketReceive = 109, // "%s": the WinSock error text
    kQvkMsgSocketSend = 117,
    kQvkMsgClosingConnection = 133, // the peer's address
    kQvkMsgText = 115, // "%s": the text is the one argument
    kQvkMsgJpegException = 148,
    kQvkMsgJpegDecodeException = 153,
    kQvkMsgNoImageBuffer = 161,
    kQvkMsgTiffOpen = 164,
    kQvkMsgTiffWrite = 165,
    kQvkMsgTiffRead = 166,
    kQvkMsgUnexpectedException = 209,
    kQvkMsgWriteStopped = 210,
};

// The framework library's own table.
const QvkStringTable& QvkMessagingStrings();
