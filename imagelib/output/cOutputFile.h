#pragma once
// The writer of one output of the compressor: created when the compression type or output
// name is chosen, it reads everything from the compressor's state. Steps, in order: create
// (can the output be made?), begin (open the files, write headers), writeBlock per block in
// block order, finish (complete the file), close (always, successful run or not: closes and
// removes temporary files). Every failure is reported as a numbered error through the
// compressor's error channel and returned as false.
//
// A writer may code blocks ahead of their turn: encodeBlock then runs on the worker threads
// in parallel, each worker with its own codec slot, and writeBlock receives the coded bytes.
#include "output/cPemBody.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Coded bytes: a buffer that grows without first zeroing what the codec is about to write over.
// A tile's room is twice its pixels; zeroing that for every tile cost more memory traffic than
// reading the pixels.
template <class T>
struct cUninitialisedAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <class U>
    struct rebind {
        using other = cUninitialisedAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using cCodedBytes = std::vector<uint8_t, cUninitialisedAllocator<uint8_t>>;

class cOutputFile {
public:
    explicit cOutputFile(cPemBody& body) : body_(body) {}
    virtual ~cOutputFile() = default;
    cOutputFile(const cOutputFile&) = delete;
    cOutputFile& operator=(const cOutputFile&) = delete;

    virtual bool create() = 0;
    virtual bool begin() = 0;
    virtual bool finish() = 0;
    virtual void close() = 0;
    // Pixels of a full block (block width x block height, clipped parts zero) of a level;
    // `coded` holds what encodeBlock made of it, or is null. `worker` names the calling
    // worker's codec slot.
    virtual bool writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                            const cCodedBytes* coded) = 0;
    // Bytes written so far.
    virtual double getProgress() = 0;

    // Whether blocks of the level are coded ahead of their turn, and the coding itself; false
    // from encodeBlock is a failure that the writer has reported.
    virtual bool codesAhead(int /*level*/) const { return false; }
    virtual bool encodeBlock(const uint8_t* /*pixels*/, int /*level*/, int /*x*/, int /*y*/, int /*layer*/,
                             int /*worker*/, cCodedBytes& /*coded*/)
    {
        return false;
    }

    // The final path of the output and the path it is written at until it is complete (the
    // compressor renames the one into the other after a successful finish). Equal for writers
    // that make a folder.
    virtual std::string finalPath() const { return body_.outputPath; }
    virtual std::string workingPath() const { return body_.outputPath; }

protected:
    // Bytes written so far over the writer's files, in index order: once every block has been
    // written only the first counts, so that at the end it is the size of the output itself.
    double progressOver(const std::string* paths, int count) const;

    cPemBody& body_;
};
