/*
 * Looks up printf formats by message id, in the library's own table or in one the program
 * installs. The installed table is a single atomic pointer shared by all threads.
 */
#include "messaging/QvkStringTable.h"

#include <atomic>

namespace {
std::atomic<const QvkStringTable*> sExecutableTable{nullptr};
}

const char* QvkStringTable::Find(uint32_t id) const
{
    const auto it = fEntries.find(id);
    // An empty text counts as missing, so callers need only test for null.
    return it == fEntries.end() || !it->second || !*it->second ? nullptr : it->second;
}

const QvkStringTable* QvkStringTable::Executable()
{
    return sExecutableTable.load(std::memory_order_acquire);
}

void QvkStringTable::SetExecutable(const QvkStringTable* table)
{
    // Only the pointer is stored, so the table must outlive its use. Release pairs with the
    // acquire load, so a reader sees the map filled.
    sExecutableTable.store(table, std::memory_order_release);
}

const QvkStringTable& QvkMessagingStrings()
{
    // Built on first use, which C++ makes thread-safe.
    static const QvkStringTable table{
        {kQvkMsgOutOfMemory, "Out of memory"},
        {kQvkMsgSocketReceive, "Socket receive error %s"},
        {kQvkMsgSocketSend, "Socket send error %s"},
        {kQvkMsgClosingConnection, "Closing connection to %s"},
        {kQvkMsgText, "%s"},
        {kQvkMsgJpegException, "Unexpected exception while decoding a JPEG buffer"},
        {kQvkMsgJpegDecodeException, "Unexpected exception leaving the JPEG buffer decoder"},
        {kQvkMsgNoImageBuffer, "The image has no pixel buffer"},
        {kQvkMsgTiffOpen, "Unable to open TIFF file %s"},
        {kQvkMsgTiffWrite, "Error writing TIFF file %s"},
        {kQvkMsgTiffRead, "Error reading TIFF file %s"},
        {kQvkMsgUnexpectedException, "Unexpected exception"},
        {kQvkMsgWriteStopped, "Write stopped"},
        {201, "%s"},
    };
    return table;
}
