/*
 * Allocates and frees the text blocks of a document: one allocation holds the store with its first
 * block behind it, further blocks are chained through fMore, and the last Release frees that chain
 * before the store itself.
 */
#include "messaging/QvkXMLTextStore.h"

#include <new>

QvkXMLTextStore* QvkXMLTextStore::Create(size_t capacity) noexcept
{
    void* block = ::operator new(sizeof(QvkXMLTextStore) + capacity, std::nothrow);
    if (!block)
        return nullptr;
    auto* store = new (block) QvkXMLTextStore;
    store->fFirst = reinterpret_cast<char*>(store + 1);
    store->fFirstCapacity = capacity;
    return store;
}

char* QvkXMLTextStore::AddBlock(size_t capacity, char** limit) noexcept
{
    void* memory = ::operator new(sizeof(Block) + capacity, std::nothrow);
    if (!memory)
        return nullptr;
    auto* block = static_cast<Block*>(memory);
    block->next = fMore;
    fMore = block;
    char* bytes = reinterpret_cast<char*>(block + 1);
    *limit = bytes + capacity;
    return bytes;
}

// fetch_sub returns the count before the drop: with 3 holders, Release(3) ends the store and
// Release(1) leaves 2.
void QvkXMLTextStore::Release(int32_t count) noexcept
{
    // acq_rel: the holder that ends the store sees what the others did with it.
    if (fHolders.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    for (Block* block = fMore; block;) {
        Block* next = block->next;
        ::operator delete(block);
        block = next;
    }
    // Placement new built the store in raw memory, so destruction and freeing are separate steps.
    this->~QvkXMLTextStore();
    ::operator delete(this);
}
