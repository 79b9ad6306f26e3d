// A unit's file in memory, for tests of the reader and the writer.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "record_io/channel.h"
#include "record_io/unit_io.h"

namespace test_support {

// Thrown by MemoryChannel::fail, so a test can see which failure a read or write reported.
struct ReportedFailure : std::runtime_error {
    int number;
    record_io::ErrorCode code;
    ReportedFailure(int n, record_io::ErrorCode c)
        : std::runtime_error("failure " + std::to_string(n)), number(n), code(c) {}
};

class MemoryChannel final : public record_io::ByteSink,
                            public record_io::ByteSource,
                            public record_io::FailureRoute {
public:
    explicit MemoryChannel(std::string input = {}) : input_(std::move(input)) {}

    // What the writer handed over, as the file holds it after every write and end of file.
    const std::string& file() const { return file_; }
    // Every read request's size and every write's size, in order.
    const std::vector<std::size_t>& read_requests() const { return read_requests_; }
    const std::vector<std::size_t>& writes() const { return writes_; }
    int set_end_calls() const { return set_end_calls_; }

    void preset_file(std::string old_content) { file_ = std::move(old_content); }
    // Refuse every read / write / set_end with this error code (0: accept).
    void refuse_reads(record_io::ErrorCode code) { read_error_ = code; }
    void refuse_writes(record_io::ErrorCode code) { write_error_ = code; }
    void refuse_set_end(record_io::ErrorCode code) { set_end_error_ = code; }
    // At most this many bytes per read (0: as many as asked), to test records across blocks.
    void limit_reads(std::size_t bytes) { read_limit_ = bytes; }

    record_io::ReadResult read(std::span<char> into) override;
    record_io::ErrorCode write(std::span<const char> bytes) override;
    record_io::ErrorCode flush() override { return 0; }
    record_io::ErrorCode set_end() override;
    [[noreturn]] void fail(int number, record_io::ErrorCode code) override { throw ReportedFailure(number, code); }

private:
    std::string input_;
    std::size_t input_pos_ = 0;
    std::string file_;
    std::size_t file_pos_ = 0;
    std::vector<std::size_t> read_requests_;
    std::vector<std::size_t> writes_;
    int set_end_calls_ = 0;
    record_io::ErrorCode read_error_ = 0;
    record_io::ErrorCode write_error_ = 0;
    record_io::ErrorCode set_end_error_ = 0;
    std::size_t read_limit_ = 0;
};

// A unit wired to a memory channel.
struct MemoryUnit {
    MemoryChannel channel;
    record_io::UnitIo io;
    explicit MemoryUnit(std::string input = {}, int number = 1) : channel(std::move(input)) {
        io.number = number;
        io.attach(&channel, &channel, &channel);
    }
};

}  // namespace test_support
