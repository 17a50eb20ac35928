// The memory target and source that stand between OpenJPEG and the callers' buffers, and the
// error sink.
#include "jp2/KduMemoryBuffers.h"
#include "jp2/TevKduError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the memory objects placed between a coding library and a caller's buffer, and the sink
// that gathers error text. The target is tried over a borrowed buffer and over storage of its own,
// the source over fixed bytes, each by a sequence of calls in which later results depend on the
// position left by earlier ones. The shared rule is that limits are met without overrun: the
// target refuses a write that does not fit, the source returns fewer bytes, and the sink drops
// surplus text.
TEST(MemoryTarget, WritesUpToTheCapacityAndRefusesMoreWhole)
{
    std::vector<uint8_t> buffer(10, 0xEE);
    // The target is told 8 of the 10 bytes; the last two are guards that must still hold 0xEE at
    // the end.
    kdu_memory_buff_target target(buffer.data(), 8);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(target.write(bytes, 6));
    EXPECT_FALSE(target.write(bytes, 3)); // would pass the capacity: nothing stored
    EXPECT_EQ(target.getLength(), 6);
    // The refused write did not move the position: these two bytes land at 6 and 7 and fill the
    // target exactly.
    EXPECT_TRUE(target.write(bytes, 2));
    EXPECT_EQ(target.getLength(), 8);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 1, 2, 0xEE, 0xEE}));
    uint8_t* data = nullptr;
    EXPECT_EQ(target.getData(&data), 8);
    EXPECT_EQ(data, buffer.data());

    // Rewriting earlier bytes (OpenJPEG patches marker segments) keeps the length.
    EXPECT_TRUE(target.seek(2));
    EXPECT_TRUE(target.write(bytes + 5, 1));
    // The length is the furthest byte written, not the current position, which is 3 after this
    // write.
    EXPECT_EQ(target.getLength(), 8);
    EXPECT_EQ(buffer[2], 6);
    EXPECT_FALSE(target.seek(9));
    EXPECT_FALSE(target.seek(-1));
    EXPECT_TRUE(target.restart());
    EXPECT_EQ(target.getLength(), 0);
    target.announceSize(1000); // ignored over a caller's buffer
    EXPECT_EQ(target.capacity(), 8);
}

TEST(MemoryTarget, OwningTargetAllocatesAtTheFirstWriteAndGrowsWhenAnnounced)
{
    kdu_memory_buff_target target(4);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(target.write(bytes, 3));
    EXPECT_FALSE(target.write(bytes, 2));
    target.announceSize(6);
    // Growing kept the three bytes already stored and the position behind them.
    EXPECT_TRUE(target.write(bytes + 3, 3));
    uint8_t* data = nullptr;
    ASSERT_EQ(target.getData(&data), 6);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // After release the storage is gone, so data must not be used beyond this point.
    EXPECT_TRUE(target.release(true));
    EXPECT_EQ(target.capacity(), 0);
    EXPECT_FALSE(target.write(bytes, 1));
}

TEST(MemorySource, ReadsSeeksAndGivesDirectAccess)
{
    const std::vector<uint8_t> bytes = {10, 11, 12, 13, 14};
    kdu_memory_buff_source source(bytes.data(), 5);
    EXPECT_EQ(source.get_capabilities(), 1);
    uint8_t out[8] = {};
    EXPECT_EQ(source.read(out, 3), 3);
    // Asked for 8 with two bytes left, the source gives those two: 13 and 14.
    EXPECT_EQ(source.read(out, 8), 2);
    EXPECT_EQ(out[1], 14);
    EXPECT_EQ(source.read(out, 8), 0);
    // The end itself is a valid position; one past it is not, and refused seeks leave the position
    // alone.
    EXPECT_TRUE(source.seek(5));
    EXPECT_FALSE(source.seek(6));
    EXPECT_FALSE(source.seek(-1));
    EXPECT_EQ(source.get_pos(), 5);
    EXPECT_TRUE(source.seek(1));
    int64_t position = -1;
    const uint8_t* end = nullptr;
    // Returns a pointer to the current byte and sets end one past the last, so the caller can read
    // bytes 1 to 4 without a copy.
    EXPECT_EQ(source.access_memory(position, end), bytes.data() + 1);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(end, bytes.data() + 5);
    EXPECT_TRUE(source.release(false));
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(source.read(out, 1), 0);
    // A null buffer counts as empty whatever length is claimed.
    kdu_memory_buff_source none(nullptr, 100);
    EXPECT_EQ(none.size(), 0);
}

TEST(TevKduError, TextIsCutAt1024Characters)
{
    TevKduError sink;
    sink.put_text(std::string(3000, 'e').c_str());
    EXPECT_EQ(std::string(sink.text()).size(), 1024u);
    // Text added to a full sink is dropped; it does not replace what came first.
    sink.put_text("more");
    EXPECT_EQ(std::string(sink.text()).size(), 1024u);
    sink.start();
    EXPECT_TRUE(sink.empty());
    sink.put_text("a");
    // A null text adds nothing, and flushing leaves the collected text readable.
    sink.put_text(nullptr);
    sink.flush(true);
    EXPECT_STREQ(sink.text(), "a");
}

} // namespace
