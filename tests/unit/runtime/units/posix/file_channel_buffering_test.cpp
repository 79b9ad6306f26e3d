/*
 * Checks how a file channel splits, collects and hands over the bytes written to it, and what the
 * file holds afterwards. Tests of the transfer sizes write into a socket that keeps each write as
 * a separate packet; the others use real files or /dev/full. Each unit gets its file and then
 * configure() with the largest transfer, the buffer size (0 for none) and the record length before
 * the first write. Collected bytes may stay in the channel until flush() or set_end(), so these
 * come before the file is read back, just as the sink is finished before its packets are compared.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "runtime/units/file_channel.h"
#include "runtime/units/units.h"
#include "support/units_fixture.h"

namespace {

using units_test::read_file;
using units_test::TempDir;
using units_test::write_file;

// A message socket whose receiving end records every write as one packet, so a test sees
// exactly the pieces the channel handed to the platform.
class PacketSink {
public:
    // If no socket pair can be made, no thread is started and the descriptors stay -1; ok() then
    // returns false and the tests skip.
    PacketSink() {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_) != 0) return;
        // A packet has to fit into the send buffer whole or the write is refused; the largest
        // piece tested is 131072 bytes.
        const int size = 1 << 20;
        ::setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        receiver_ = std::thread([this] {
            // A packet longer than the receiving block would lose its end, so the block is far
            // larger than the largest piece.
            std::vector<char> block(1 << 20);
            for (;;) {
                const ssize_t n = ::recv(fds_[1], block.data(), block.size(), 0);
                // Zero is the end of the stream brought about by finish(); an error ends the loop
                // as well.
                if (n <= 0) break;
                packets_.push_back(static_cast<std::size_t>(n));
                bytes_.append(block.data(), static_cast<std::size_t>(n));
            }
        });
    }
    // The receiving end is closed only after the thread is joined, since until then the thread may
    // be waiting in recv on it.
    ~PacketSink() {
        finish();
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    bool ok() const { return fds_[0] >= 0; }
    // The sink keeps ownership of this descriptor and closes it in finish(), so a unit using it
    // must not write after that or close it itself.
    platform::File file() const { return platform::File{fds_[0]}; }

    // Ends the stream and waits for every packet.
    void finish() {
        if (fds_[0] >= 0) {
            ::shutdown(fds_[0], SHUT_WR);
            ::close(fds_[0]);
            // Marks the end as closed, so that the call from the destructor after a test's own
            // finish() does nothing more.
            fds_[0] = -1;
        }
        if (receiver_.joinable()) receiver_.join();
    }
    // Read this and bytes() only after finish(): the receiver thread appends to both without a
    // lock, and joining it is what makes them complete and visible here.
    const std::vector<std::size_t>& packets() const { return packets_; }
    const std::string& bytes() const { return bytes_; }

private:
    int fds_[2] = {-1, -1};
    std::thread receiver_;
    std::vector<std::size_t> packets_;
    std::string bytes_;
};

// A unit whose channel writes into a PacketSink.
struct SinkUnit {
    PacketSink sink;
    runtime::Unit unit;
    // The channel writes to the file held in its unit, so configure() is given sizes only.
    SinkUnit(std::size_t largest_write, std::size_t buffer_size, std::size_t record_length) {
        unit.file = sink.file();
        unit.channel.configure(largest_write, buffer_size, record_length);
    }
    runtime::FileChannel& channel() { return unit.channel; }
};

// The bytes repeat every 23 characters, and none of the transfer sizes used here is a multiple of
// 23. A full piece that was lost, repeated or swapped would therefore break the sequence.
std::string pattern(std::size_t size, char seed) {
    std::string s(size, ' ');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}

TEST(FileChannel, UnbufferedWritesGoOutInPiecesOfTheLargestTransfer) {
    const struct {
        std::size_t largest;
        std::size_t size;
        // 300000 bytes are two full transfers of 131072 and a rest of 37856. A write of exactly
        // 131072 makes one packet, with no empty one behind it.
        std::vector<std::size_t> pieces;
    } cases[] = {
        {131072, 82, {82}},
        {131072, 131072, {131072}},
        {131072, 300000, {131072, 131072, 37856}},
        {1024, 2500, {1024, 1024, 452}},
    };
    for (const auto& c : cases) {
        SinkUnit out(c.largest, 0, 132);
        if (!out.sink.ok()) GTEST_SKIP() << "no message sockets here";
        const std::string data = pattern(c.size, 'a');
        EXPECT_EQ(out.channel().write(data), 0u);
        out.sink.finish();
        EXPECT_EQ(out.sink.packets(), c.pieces) << c.size;
        EXPECT_EQ(out.sink.bytes(), data);
    }
}

TEST(FileChannel, BufferedRecordsGoOutWhenLessThanTwoRecordLengthsAreLeft) {
    SinkUnit out(131072, 1024, 100);
    if (!out.sink.ok()) GTEST_SKIP() << "no message sockets here";

    // 82-byte records: after the 11th, 902 bytes are held and 122 < 200 bytes of room are left.
    std::string sent;
    for (int i = 0; i < 25; ++i) {
        const std::string record = pattern(80, static_cast<char>('A' + i)) + "\r\n";
        sent += record;
        EXPECT_EQ(out.channel().write(record), 0u);
    }
    // The 25 records split into 11, 11 and 3. After the 10th there are still 204 bytes of room,
    // enough for two record lengths of 100, so the buffer is handed over one record later, and
    // always with whole records in it.
    EXPECT_EQ(out.channel().collected(), 3u * 82);
    EXPECT_EQ(out.channel().flush(), 0u);
    EXPECT_EQ(out.channel().collected(), 0u);
    EXPECT_EQ(out.channel().flush(), 0u) << "nothing left to hand over";
    out.sink.finish();
    EXPECT_EQ(out.sink.packets(), (std::vector<std::size_t>{902, 902, 246}));
    EXPECT_EQ(out.sink.bytes(), sent);
}

TEST(FileChannel, ABufferLargerThanOneTransferIsHandedOverInPieces) {
    // FORT_BLOCKSIZE=1024 with FORT_BUFFERCOUNT=4: a 4096-byte buffer, no write above 1024 bytes.
    SinkUnit out(1024, 4096, 132);
    if (!out.sink.ok()) GTEST_SKIP() << "no message sockets here";
    std::string sent;
    for (int i = 0; i < 46; ++i) {
        const std::string record = pattern(80, 'a') + "\r\n";
        sent += record;
        EXPECT_EQ(out.channel().write(record), 0u);
    }
    // The 46th record leaves 4096 - 3772 = 324 >= 264 bytes; the 47th leaves 242 < 264.
    EXPECT_EQ(out.channel().collected(), 46u * 82);
    const std::string last = pattern(80, 'z') + "\r\n";
    sent += last;
    // This write brings the buffer to 3854 bytes and hands it over at once, without a flush. The
    // pieces are three of 1024 and one of 782, cut without regard to where records end.
    EXPECT_EQ(out.channel().write(last), 0u);
    EXPECT_EQ(out.channel().collected(), 0u);
    out.sink.finish();
    EXPECT_EQ(out.sink.packets(), (std::vector<std::size_t>{1024, 1024, 1024, 782}));
    EXPECT_EQ(out.sink.bytes(), sent);
}

TEST(FileChannel, AWriteLongerThanTheBufferFollowsWhatWasCollected) {
    SinkUnit out(512, 1024, 132);
    if (!out.sink.ok()) GTEST_SKIP() << "no message sockets here";
    const std::string small = pattern(100, 'a');
    const std::string large = pattern(1300, 'b');
    EXPECT_EQ(out.channel().write(small), 0u);
    // The 1300 bytes exceed the buffer of 1024, so they go out directly as 512, 512 and 276. The
    // 100 collected bytes must leave first to keep the order, and they form a packet of their own.
    EXPECT_EQ(out.channel().write(large), 0u);
    EXPECT_EQ(out.channel().collected(), 0u);
    out.sink.finish();
    EXPECT_EQ(out.sink.packets(), (std::vector<std::size_t>{100, 512, 512, 276}));
    EXPECT_EQ(out.sink.bytes(), small + large);
}

// Writes the same records through a channel configured as given into a fresh file.
std::string written_through(const TempDir& dir, const std::string& name, std::size_t largest,
                            std::size_t buffer, const std::vector<std::string>& records) {
    const std::string path = dir.file(name);
    const auto opened = platform::open_file(path, platform::Access::ReadWrite, platform::Sharing::OthersRead,
                                            platform::Creation::OpenAlways);
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // string.
    EXPECT_TRUE(opened.file.valid());
    runtime::Unit unit;
    unit.file = opened.file;
    unit.channel.configure(largest, buffer, 132);
    for (const auto& r : records) EXPECT_EQ(unit.channel.write(r), 0u);
    // close_file gets the bare handle and knows nothing of the channel, so bytes still collected
    // would be missing from the file without this flush.
    EXPECT_EQ(unit.channel.flush(), 0u);
    platform::close_file(opened.file);
    return read_file(path);
}

TEST(FileChannel, BufferedFilesHoldTheSameBytesAsUnbufferedOnes) {
    TempDir dir;
    std::vector<std::string> records;
    for (int i = 0; i < 3000; ++i) records.push_back(pattern(80, static_cast<char>('!' + i % 60)) + "\r\n");
    records.push_back(pattern(20000, 'q') + "\r\n");  // longer than some buffers below
    // Lengths run from 0 to 299 before the line feed, so records holding nothing but the line feed
    // are included.
    for (int i = 0; i < 500; ++i) records.push_back(pattern(static_cast<std::size_t>(i % 300), 'k') + "\n");

    const std::string expected = std::accumulate(records.begin(), records.end(), std::string());
    EXPECT_EQ(written_through(dir, "plain", 131072, 0, records), expected);
    // The extremes matter most. All records together are 331252 bytes, so the buffer of 8192 * 127
    // holds everything until the flush. The buffer of 136 is smaller than two record lengths of
    // 132, so each record that fits is handed over as soon as it is collected.
    const struct {
        std::size_t largest, buffer;
    } configurations[] = {{131072, 8192}, {131072, 8192 * 127}, {512, 4096}, {1024, 136}};
    int n = 0;
    for (const auto& c : configurations) {
        EXPECT_EQ(written_through(dir, "buffered" + std::to_string(n++), c.largest, c.buffer, records), expected)
            << c.largest << " " << c.buffer;
    }
}

TEST(FileChannel, TheEndIsSetRightBehindTheBytesWrittenCollectedOnesIncluded) {
    TempDir dir;
    // Longer than everything written below, so that if the end were not set, old bytes would show
    // up behind the new record.
    const std::string old(500, 'o');
    const std::string record = "ELEME\r\n";
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        const std::string path = dir.file(buffered ? "buffered" : "plain");
        write_file(path, old);
        const auto opened = platform::open_file(path, platform::Access::ReadWrite, platform::Sharing::OthersRead,
                                                platform::Creation::OpenExisting);
        ASSERT_TRUE(opened.file.valid());
        runtime::Unit unit;
        unit.file = opened.file;
        unit.channel.configure(131072, buffered ? 8192 : 0, 132);

        // The writer's first record: written, then the end set behind it. A buffered record
        // is handed over first, so the older bytes are cut behind it, never at the start (a
        // file cut to nothing and written again is written out whole at its close by ext4).
        EXPECT_EQ(unit.channel.write(record), 0u);
        EXPECT_EQ(unit.channel.set_end(), 0u);
        EXPECT_EQ(unit.channel.collected(), 0u);
        EXPECT_EQ(read_file(path), record);
        // Writing goes on right behind the new end, so the second record must follow the first
        // without a gap.
        EXPECT_EQ(unit.channel.write(std::string_view("next\r\n")), 0u);
        EXPECT_EQ(unit.channel.flush(), 0u);
        EXPECT_EQ(read_file(path), record + "next\r\n");
        platform::close_file(opened.file);
    }
}

// The bytes of the file on its medium, as the system counts them.
std::uint64_t allocated_bytes(const std::string& path) {
    // st_blocks counts units of 512 bytes whatever the file system's block size, and unlike
    // st_size it includes room reserved beyond the file's length.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

TEST(FileChannel, RoomReservedAheadOfTheWritesIsGivenBackAtTheClose) {
    TempDir dir;
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        const std::string path = dir.file(buffered ? "reserved-buffered" : "reserved-plain");
        const auto opened = platform::open_file(path, platform::Access::ReadWrite, platform::Sharing::OthersRead,
                                                platform::Creation::OpenAlways);
        ASSERT_TRUE(opened.file.valid());
        // A trial reservation of one byte finds out whether the file system supports this at all.
        // The skip leaves the test at once, so the file is closed before it.
        if (!platform::reserve_file_space(opened.file, 0, 1)) {
            platform::close_file(opened.file);
            GTEST_SKIP() << "the file system here reserves no room";
        }
        runtime::Unit unit;
        unit.file = opened.file;
        unit.channel.configure(131072, buffered ? 8192 : 0, 132);
        std::string sent;
        for (int i = 0; i < 100; ++i) {
            const std::string record = pattern(80, static_cast<char>('A' + i % 26)) + "\r\n";
            sent += record;
            ASSERT_EQ(unit.channel.write(record), 0u);
        }
        // With the buffer of 8192, the 97th record leaves 238 bytes of room, less than 264, and
        // triggers a handover. The last three records, 246 bytes, are still collected until this
        // flush.
        ASSERT_EQ(unit.channel.flush(), 0u);
        // 8200 bytes written, at least 1 MiB reserved behind them; the length is what was written.
        EXPECT_GE(allocated_bytes(path), std::uint64_t{1} << 20);
        EXPECT_EQ(read_file(path), sent);

        unit.channel.give_back_reserved();
        // The bound is loose because space is taken in whole blocks: with blocks of 4096, the 8200
        // bytes occupy 12288.
        EXPECT_LT(allocated_bytes(path), std::uint64_t{64} << 10) << "the reserved room stays taken";
        EXPECT_EQ(read_file(path), sent);
        platform::close_file(opened.file);
    }
}

TEST(FileChannel, RefusedCollectedBytesAreDroppedAndReadsPassThrough) {
    // This device refuses every write with ENOSPC, which stands in for a full disk.
    const auto full = platform::open_file("/dev/full", platform::Access::ReadWrite, platform::Sharing::OthersRead,
                                          platform::Creation::OpenExisting);
    if (!full.file.valid()) GTEST_SKIP() << "/dev/full is not available here";
    runtime::Unit unit;
    unit.file = full.file;
    unit.channel.configure(131072, 8192, 132);
    EXPECT_EQ(unit.channel.write(std::string_view("ELEME\r\n")), 0u) << "collected, not yet written";
    // The refusal appears only here, since the write before it merely filled the buffer. The bytes
    // are dropped with it; if they were kept, the next flush would fail again.
    EXPECT_EQ(unit.channel.flush(), static_cast<platform::ErrorCode>(ENOSPC));
    EXPECT_EQ(unit.channel.collected(), 0u);
    EXPECT_EQ(unit.channel.flush(), 0u) << "the close after the report meets no second refusal";

    // /dev/full reads as zeros.
    char block[16];
    // The buffer serves writes only, so a read on a buffered channel goes straight to the file and
    // fills the whole block.
    const auto got = unit.channel.read(block);
    EXPECT_EQ(got.error, 0u);
    EXPECT_EQ(got.bytes, sizeof block);
    EXPECT_EQ(block[0], '\0');
    platform::close_file(full.file);
}

}  // namespace
