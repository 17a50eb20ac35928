#pragma once
// The text of one parsed document: the names, texts and attributes of its nodes are views
// into blocks the document owns, written once by the parser, instead of a string of their
// own each. The nodes hold the store by a count; it ends with the last of them, so a node
// kept after its tree is gone still reads its texts. A text set through the node's interface
// is the node's own copy from then on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class QvkXMLTextStore {
public:
    // A store with one holder (the caller) and a first block of `capacity` bytes; null when
    // there is no memory.
    static QvkXMLTextStore* Create(size_t capacity) noexcept;

    // A further block of at least `capacity` bytes (null when there is no memory); the
    // store's earlier blocks stay where they are.
    char* AddBlock(size_t capacity, char** limit) noexcept;
    // The first block.
    char* First(char** limit) noexcept
    {
        *limit = fFirst + fFirstCapacity;
        return fFirst;
    }

    // A holder more, while the store is known to no other thread (during the parse).
    void RetainUnshared() noexcept
    {
        fHolders.store(fHolders.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void Retain() noexcept { fHolders.fetch_add(1, std::memory_order_relaxed); }
    // Drops `count` holders at once; the last one ends the store.
    void Release(int32_t count = 1) noexcept;

    QvkXMLTextStore(const QvkXMLTextStore&) = delete;
    QvkXMLTextStore& operator=(const QvkXMLTextStore&) = delete;

private:
    QvkXMLTextStore() = default;
    ~QvkXMLTextStore() = default;

    struct Block {
        Block* next;
    };
    std::atomic<int32_t> fHolders{1};
    Block* fMore = nullptr; // the blocks after the first, newest first
    char* fFirst = nullptr; // follows the store in its allocation
    size_t fFirstCapacity = 0;
};

// A name, text or attribute part of a node: a view into the node's store, or into the
// node's own string once set through the interface (that string is on the heap, so the view
// stays good when the part moves).
class QvkXMLText {
public:
    QvkXMLText() = default;
    QvkXMLText(const QvkXMLText& other) : fData(other.fData), fSize(other.fSize)
    {
        if (other.fOwn && other.fOwn->data() == other.fData) {
            fOwn = new std::string(*other.fOwn);
            Sync();
        }
    }
    QvkXMLText& operator=(const QvkXMLText& other)
    {
        if (this != &other) {
            QvkXMLText copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    QvkXMLText(QvkXMLText&& other) noexcept
        : fData(other.fData), fSize(other.fSize), fOwn(std::exchange(other.fOwn, nullptr)) {}
    QvkXMLText& operator=(QvkXMLText&& other) noexcept
    {
        if (this != &other) {
            delete fOwn;
            fData = other.fData;
            fSize = other.fSize;
            fOwn = std::exchange(other.fOwn, nullptr);
        }
        return *this;
    }
    ~QvkXMLText() { delete fOwn; }

    std::string_view View() const { return std::string_view(fData, fSize); }
    bool Empty() const { return fSize == 0; }
    // The bytes must stay in a store the node holds.
    void SetView(const char* data, size_t size)
    {
        fData = data;
        fSize = size;
    }
    void Assign(std::string_view text)
    {
        // `text` may be this part's own view.
        std::string copy(text.data(), text.size());
        Take(std::move(copy));
    }
    void Take(std::string&& text)
    {
        if (fOwn)
            *fOwn = std::move(text);
        else
            fOwn = new std::string(std::move(text));
        Sync();
    }
    // Exchanges the part's text with `text`.
    void Swap(std::string& text)
    {
        std::string& own = Own();
        own.swap(text);
        Sync();
    }
    // The part as a string of the node's own, made from the view first when it was one.
    const std::string& Owned()
    {
        return Own();
    }

private:
    std::string& Own()
    {
        if (!fOwn || fOwn->data() != fData) {
            std::string copy(fData, fSize);
            Take(std::move(copy));
        }
        return *fOwn;
    }
    void Sync()
    {
        fData = fOwn->data();
        fSize = fOwn->size();
    }

    const char* fData = "";
    size_t fSize = 0;
    std::string* fOwn = nullptr;
};
