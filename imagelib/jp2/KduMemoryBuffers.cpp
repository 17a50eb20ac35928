/*
 * Lets OpenJPEG write to and read from plain memory. Each buffer class creates a stream whose
 * callbacks receive the object as user data and forward to its write, read and seek methods. The
 * stream holds only a raw pointer and has no function to free it, so the buffer object must
 * outlive the stream and stay at the same address. Both classes keep their position within the
 * bytes held, and the target also keeps its length within its capacity.
 */
#include "jp2/KduMemoryBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr OPJ_SIZE_T kStreamFailed = static_cast<OPJ_SIZE_T>(-1);

// OpenJPEG output callbacks over a target.
OPJ_SIZE_T targetWrite(void* bytes, OPJ_SIZE_T count, void* user)
{
    auto* target = static_cast<kdu_memory_buff_target*>(user);
    if (count > static_cast<OPJ_SIZE_T>(INT64_MAX))
        return kStreamFailed;
    // A write succeeds whole or fails; a partial count is never reported.
    return target->write(static_cast<const uint8_t*>(bytes), static_cast<int64_t>(count)) ? count : kStreamFailed;
}

OPJ_OFF_T targetSkip(OPJ_OFF_T count, void* user)
{
    auto* target = static_cast<kdu_memory_buff_target*>(user);
    const int64_t from = target->position();
    // seek() stops at the bytes already written, so a forward skip cannot leave an unwritten gap.
    return target->seek(from + count) ? count : -1;
}

OPJ_BOOL targetSeek(OPJ_OFF_T offset, void* user)
{
    return static_cast<kdu_memory_buff_target*>(user)->seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

// OpenJPEG input callbacks over a source.
OPJ_SIZE_T sourceRead(void* bytes, OPJ_SIZE_T count, void* user)
{
    auto* source = static_cast<kdu_memory_buff_source*>(user);
    const int64_t want = static_cast<int64_t>(std::min<OPJ_SIZE_T>(count, static_cast<OPJ_SIZE_T>(INT64_MAX)));
    const int64_t n = source->read(static_cast<uint8_t*>(bytes), want);
    // At the end of the data read() gives 0, which is passed on as the failure value because
    // OpenJPEG takes that as the end of the stream.
    return n > 0 ? static_cast<OPJ_SIZE_T>(n) : kStreamFailed;
}

OPJ_OFF_T sourceSkip(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<kdu_memory_buff_source*>(user);
    const int64_t from = source->get_pos();
    // The move is cut to the data: skipping 50 from position 90 of 100 goes to 100 and returns 10.
    int64_t to = from + std::clamp<int64_t>(count, -from, source->size() - from);
    if (!source->seek(to))
        return -1;
    return to - from;
}

OPJ_BOOL sourceSeek(OPJ_OFF_T offset, void* user)
{
    return static_cast<kdu_memory_buff_source*>(user)->seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

} // namespace

// ---------------------------------------------------------------------------------------

kdu_memory_buff_target::kdu_memory_buff_target(uint8_t* buffer, int64_t capacity)
    : ownsBuffer_(false), capacity_(std::max<int64_t>(capacity, 0)), buffer_(buffer)
{
}

// Allocation waits for the first write, so announceSize() can still change the capacity without
// moving any data.
kdu_memory_buff_target::kdu_memory_buff_target(int64_t capacity)
    : ownsBuffer_(false), capacity_(std::max<int64_t>(capacity, 0)), buffer_(nullptr)
{
}

kdu_memory_buff_target::~kdu_memory_buff_target()
{
    release(true);
}

bool kdu_memory_buff_target::write(const uint8_t* bytes, int64_t count)
{
    if (count < 0)
        return false;
    if (!buffer_) {
        if (capacity_ <= 0)
            return false;
        buffer_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity_)));
        if (!buffer_)
            return false;
        ownsBuffer_ = true;
        position_ = 0;
        length_ = 0;
    }
    // Comparing with the remaining room avoids overflow in position_ + count. With capacity 100
    // and position 90, a write of 11 is refused and copies nothing.
    if (count > capacity_ - position_)
        return false;
    if (count > 0)
        std::memcpy(buffer_ + position_, bytes, static_cast<size_t>(count));
    position_ += count;
    length_ = std::max(length_, position_);
    return true;
}

// Has no effect on a caller's buffer, whose size is fixed, or when the total is below what is
// already written. Otherwise the total becomes the new capacity, even if smaller than the old one.
void kdu_memory_buff_target::announceSize(int64_t total)
{
    if (buffer_ && !ownsBuffer_)
        return;
    if (total < length_)
        return;
    if (buffer_) {
        // The size is at least 1 because a realloc to 0 may free the block. On failure the old
        // block and capacity stay in use.
        auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, static_cast<size_t>(std::max<int64_t>(total, 1))));
        if (!grown)
            return;
        buffer_ = grown;
    }
    capacity_ = total;
}

bool kdu_memory_buff_target::seek(int64_t offset)
{
    if (offset < 0 || offset > length_)
        return false;
    position_ = offset;
    return true;
}

// Keeps the buffer and its capacity, so the next write overwrites from the start.
bool kdu_memory_buff_target::restart()
{
    position_ = 0;
    length_ = 0;
    return true;
}

// Frees only a buffer allocated here, and then sets the capacity to 0, so writes fail until
// announceSize() gives a new one. Otherwise buffer and capacity stay and only the contents are
// forgotten.
bool kdu_memory_buff_target::release(bool free)
{
    if (ownsBuffer_ && free) {
        std::free(buffer_);
        buffer_ = nullptr;
        ownsBuffer_ = false;
        capacity_ = 0;
    }
    position_ = 0;
    length_ = 0;
    return true;
}

// The target keeps ownership. An allocated buffer's pointer ends with release(true), destruction
// or a reallocation in announceSize(), and is null before the first write.
int64_t kdu_memory_buff_target::getData(uint8_t** buffer) const
{
    if (buffer)
        *buffer = buffer_;
    return length_;
}

OpjStreamPtr kdu_memory_buff_target::createStream()
{
    OpjStreamPtr stream(opj_stream_create(kOpjStreamChunk, OPJ_FALSE));
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), this, nullptr);
    opj_stream_set_write_function(stream.get(), &targetWrite);
    opj_stream_set_skip_function(stream.get(), &targetSkip);
    opj_stream_set_seek_function(stream.get(), &targetSeek);
    return stream;
}

// ---------------------------------------------------------------------------------------

kdu_memory_buff_source::kdu_memory_buff_source(const uint8_t* buffer, int64_t size, int capabilities)
    : capabilities_(capabilities), size_(buffer ? std::max<int64_t>(size, 0) : 0), buffer_(buffer)
{
}

// Returns fewer bytes than asked near the end, and 0 at the end or for a negative count. A null
// buffer always has size 0, so it is never copied from.
int64_t kdu_memory_buff_source::read(uint8_t* bytes, int64_t count)
{
    const int64_t n = std::clamp<int64_t>(count, 0, size_ - position_);
    if (n > 0)
        std::memcpy(bytes, buffer_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

bool kdu_memory_buff_source::seek(int64_t offset)
{
    if (offset < 0 || offset > size_)
        return false;
    position_ = offset;
    return true;
}

// Gives direct access to the unread bytes, from the returned pointer up to end, without moving the
// position.
const uint8_t* kdu_memory_buff_source::access_memory(int64_t& position, const uint8_t*& end) const
{
    position = position_;
    end = buffer_ ? buffer_ + size_ : nullptr;
    return buffer_ ? buffer_ + position_ : nullptr;
}

// The memory belongs to the caller, so it is only forgotten, and later reads return 0.
bool kdu_memory_buff_source::release(bool /*free*/)
{
    buffer_ = nullptr;
    position_ = 0;
    size_ = 0;
    return true;
}

OpjStreamPtr kdu_memory_buff_source::createStream()
{
    OpjStreamPtr stream(opj_stream_create(kOpjStreamChunk, OPJ_TRUE));
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), this, nullptr);
    // OpenJPEG works out the bytes left from this length, so it must match the source's size.
    opj_stream_set_user_data_length(stream.get(), static_cast<OPJ_UINT64>(size_));
    opj_stream_set_read_function(stream.get(), &sourceRead);
    opj_stream_set_skip_function(stream.get(), &sourceSkip);
    opj_stream_set_seek_function(stream.get(), &sourceSeek);
    return stream;
}
