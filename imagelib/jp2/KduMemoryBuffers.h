#pragma once
// Compressed data in memory for the JPEG 2000 wrapper: a target that code streams are written
// into and a source they are read from, each able to hand OpenJPEG a stream over itself, so
// that no code stream ever touches the disk.
#include <cstdint>
#include <memory>

#include <openjpeg.h>

// Owns an OpenJPEG stream.
struct OpjStreamDeleter {
    void operator()(opj_stream_t* stream) const
    {
        if (stream)
            opj_stream_destroy(stream);
    }
};
using OpjStreamPtr = std::unique_ptr<opj_stream_t, OpjStreamDeleter>;

// Size of OpenJPEG's own stream buffer: tiles are small, so a small chunk suffices.
constexpr size_t kOpjStreamChunk = 64 * 1024;

class kdu_memory_buff_target {
public:
    // Writes into the caller's buffer of `capacity` bytes (not owned).
    kdu_memory_buff_target(uint8_t* buffer, int64_t capacity);
    // Allocates a buffer of `capacity` bytes at the first write and owns it.
    explicit kdu_memory_buff_target(int64_t capacity);
    ~kdu_memory_buff_target();
    kdu_memory_buff_target(const kdu_memory_buff_target&) = delete;
    kdu_memory_buff_target& operator=(const kdu_memory_buff_target&) = delete;

    // Copies count bytes at the position; false (nothing stored) when they would pass the
    // capacity.
    bool write(const uint8_t* bytes, int64_t count);
    // The announced total size: an owning target takes it as its capacity, keeping what it
    // holds; a target over a caller's buffer ignores it.
    void announceSize(int64_t total);
    // Moves the write position back or forward inside what was written (OpenJPEG rewrites
    // marker segments such as TLM at the end of a code stream).
    bool seek(int64_t offset);
    bool restart();
    // An owning target with `free` set frees its buffer; the position goes to 0.
    bool release(bool free);
    // The number of bytes written (the furthest position reached), and the buffer.
    int64_t getData(uint8_t** buffer) const;
    int64_t getLength() const { return length_; }
    int64_t position() const { return position_; }
    int64_t capacity() const { return capacity_; }

    // An OpenJPEG output stream over this target. Destroy it before the target.
    OpjStreamPtr createStream();

private:
    bool ownsBuffer_;
    int64_t position_ = 0;
    int64_t length_ = 0;
    int64_t capacity_;
    uint8_t* buffer_;
};

class kdu_memory_buff_source {
public:
    // Reads from the caller's `size` bytes (never owned, never written).
    kdu_memory_buff_source(const uint8_t* buffer, int64_t size, int capabilities = 1);
    kdu_memory_buff_source(const kdu_memory_buff_source&) = delete;
    kdu_memory_buff_source& operator=(const kdu_memory_buff_source&) = delete;

    int get_capabilities() const { return capabilities_; }
    // Copies min(count, size - position) bytes and advances; 0 at the end.
    int64_t read(uint8_t* bytes, int64_t count);
    // Offsets outside 0 ... size fail and change nothing; the end itself is allowed.
    bool seek(int64_t offset);
    int64_t get_pos() const { return position_; }
    int64_t size() const { return size_; }
    // Direct access: the position and the address just past the last byte; returns the
    // address of the byte at the position.
    const uint8_t* access_memory(int64_t& position, const uint8_t*& end) const;
    // Forgets the buffer; position and size become 0. The source never owns its buffer, so
    // `free` has nothing to free.
    bool release(bool free);

    // An OpenJPEG input stream over this source. Destroy it before the source.
    OpjStreamPtr createStream();

private:
    int capabilities_;
    int64_t position_ = 0;
    int64_t size_;
    const uint8_t* buffer_;
};
