// A small program for the tests of the process launcher: it writes, reads, waits and exits as
// its arguments tell it, so that each behaviour of the launcher can be seen from outside.
//   bytes              "out\r\n\0x" to standard output, "err\n" to standard error, exit 24
//   large N M          N bytes to standard output, M to standard error
//   args WORD...       each argument on a line of its own
//   cwd                the current directory
//   env NAME...        each variable's value, or "unset"
//   stdin              the number of bytes standard input held
//   sleep MS           waits, then exits 0
//   exit STATUS        exits with the status
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void write_all(std::FILE* stream, const char* bytes, std::size_t size) {
    std::fwrite(bytes, 1, size, stream);
    std::fflush(stream);
}

void write_pattern(std::FILE* stream, std::size_t size) {
    std::string block(65536, 'z');
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        write_all(stream, block.data(), n);
        left -= n;
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes as given: no CR added before LF.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#endif
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "bytes") {
        write_all(stdout, "out\r\n\0x", 7);
        write_all(stderr, "err\n", 4);
        return 24;
    }
    if (mode == "large" && argc == 4) {
        write_pattern(stdout, std::strtoull(argv[2], nullptr, 10));
        write_pattern(stderr, std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "cwd") {
        std::printf("%s", std::filesystem::current_path().string().c_str());
        return 0;
    }
    if (mode == "env") {
        for (int i = 2; i < argc; ++i) {
            const char* value = std::getenv(argv[i]);
            std::printf("%s\n", value != nullptr ? value : "unset");
        }
        return 0;
    }
    if (mode == "stdin") {
        std::size_t total = 0;
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, stdin)) > 0;) total += n;
        std::printf("%zu", total);
        return 0;
    }
    if (mode == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    return 2;
}
