// The floors that a conversion of a given export cannot beat on this machine:
//  - record floor: one write() call per MESH record, 82 bytes each, as the default mode
//    (one write per record) has to make them;
//  - the same record floor while a second, idle thread exists;
//  - block floor: reading the export and writing as many output bytes in 1 MiB blocks;
//  - MESH floor: reading the export in 128 KiB requests and writing as many output bytes as a
//    buffered conversion may: the 7-byte first record, then writes of at most 131072 bytes
//    (the largest single write), at offsets no page boundary divides, with no room reserved
//    ahead of them (the conversion reserves it).
//
//   write_floor <mesh_export.txt> <scratch file> [blocks]
//
// With "blocks" only the block floor is measured (the record floors print as 0).
//
// Prints "key=value" lines: records, output_bytes, input_bytes, record_floor_seconds,
// threaded_record_floor_seconds, block_floor_seconds, mesh_floor_seconds.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what, const char* path) {
    std::fprintf(stderr, "%s %s: %s\n", what, path, std::strerror(errno));
    std::exit(1);
}

// The two counts on the first line of the export.
bool read_counts(const char* path, long& elements, long& connections) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) die("cannot open", path);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    const char* p = line;
    const char* end = line + std::strlen(line);
    auto r1 = std::from_chars(p, end, elements);
    if (r1.ec != std::errc()) return false;
    p = r1.ptr;
    while (p < end && *p == ' ') ++p;
    return std::from_chars(p, end, connections).ec == std::errc();
}

void write_all(int fd, const char* data, std::size_t size, const char* path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) die("cannot write", path);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool blocks_only = argc == 4 && std::strcmp(argv[3], "blocks") == 0;
    if (argc != 3 && !blocks_only) {
        std::fprintf(stderr, "usage: %s <mesh_export.txt> <scratch file> [blocks]\n", argv[0]);
        return 2;
    }
    const char* input = argv[1];
    const char* scratch = argv[2];
    long elements = 0, connections = 0;
    if (!read_counts(input, elements, connections)) {
        std::fprintf(stderr, "%s: no counts on the first line\n", input);
        return 1;
    }
    // ELEME, the element records, the blank and CONNE, the connection records, the final blank.
    const long lines = (elements > 0 ? elements : 0) + (connections > 0 ? connections : 0);
    const long records = lines + 4;
    const std::size_t record_size = 82;
    // The size of the MESH with CR LF: 80-column records and the four short ones (7 + 3 + 7 + 3).
    const std::size_t output_bytes = static_cast<std::size_t>(lines) * record_size + 20;

    std::string record(80, ' ');
    record.replace(0, 5, "  A 5");
    record += "\r\n";

    // Record floor: the same number of separate 82-byte writes.
    const auto record_writes = [&] {
        const int fd = ::open(scratch, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) die("cannot create", scratch);
        const auto start = Clock::now();
        for (long i = 0; i < records; ++i) write_all(fd, record.data(), record_size, scratch);
        if (::close(fd) != 0) die("cannot close", scratch);
        return seconds_since(start);
    };
    const double record_floor = blocks_only ? 0.0 : record_writes();
    // The same writes while a second thread of the process exists (it only sleeps): the
    // descriptor table is then shared, and Linux counts references and locks the file
    // position at every write, which the conversion, whose reading and console-event threads
    // are always there, cannot avoid.
    double threaded_record_floor = 0.0;
    if (!blocks_only) {
        std::atomic<bool> done{false};
        std::thread idle([&] {
            while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        threaded_record_floor = record_writes();
        done = true;
        idle.join();
    }

    // Block floor: read the whole export and write the same output bytes, 1 MiB at a time.
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = record[i % record_size];
    auto start = Clock::now();
    int in = ::open(input, O_RDONLY);
    if (in < 0) die("cannot open", input);
    const int fd = ::open(scratch, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot create", scratch);
    std::size_t input_bytes = 0;
    std::vector<char> in_block(1 << 20);
    for (ssize_t n; (n = ::read(in, in_block.data(), in_block.size())) != 0;) {
        if (n < 0) die("cannot read", input);
        input_bytes += static_cast<std::size_t>(n);
    }
    for (std::size_t left = output_bytes; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        write_all(fd, block.data(), n, scratch);
        left -= n;
    }
    ::close(in);
    if (::close(fd) != 0) die("cannot close", scratch);
    const double block_floor = seconds_since(start);
    ::unlink(scratch);

    // MESH floor: the same bytes in the shape of MESH's writes.
    start = Clock::now();
    in = ::open(input, O_RDONLY);
    if (in < 0) die("cannot open", input);
    const int mesh = ::open(scratch, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (mesh < 0) die("cannot create", scratch);
    for (ssize_t n; (n = ::read(in, in_block.data(), 131072)) != 0;) {
        if (n < 0) die("cannot read", input);
    }
    write_all(mesh, block.data(), 7, scratch);
    for (std::size_t left = output_bytes - 7; left > 0;) {
        const std::size_t n = left < 131072 ? left : 131072;
        write_all(mesh, block.data(), n, scratch);
        left -= n;
    }
    ::close(in);
    if (::close(mesh) != 0) die("cannot close", scratch);
    const double mesh_floor = seconds_since(start);
    ::unlink(scratch);

    std::printf("records=%ld\noutput_bytes=%zu\ninput_bytes=%zu\nrecord_floor_seconds=%.3f\n"
                "threaded_record_floor_seconds=%.3f\nblock_floor_seconds=%.3f\nmesh_floor_seconds=%.3f\n",
                records, output_bytes, input_bytes, record_floor, threaded_record_floor, block_floor, mesh_floor);
    return 0;
}
