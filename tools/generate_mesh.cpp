// Writes the mesh_export.txt of an n x n x n block grid for benchmarking: one element line
// per block and one connection line per shared face (3 n^2 (n - 1) of them), with reals in
// the mixed forms that export tools write ("1.0e3", "-2.5E-01", "0.125", "3.", "1.5D+02",
// integers as reals and long digit strings).
//
//   generate_mesh <n> <output file>      (n = 70: 343000 elements, 1014300 connections)
//
// Up to n = 70 every element number has a standard name; n from 71 to 167 (up to 4657463
// elements, n = 100: 1000000) needs MESHCONV_EXTENDED_NAMES.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A fixed-seed generator: the same n always gives the same file.
class Random {
public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kFlushAt + 4096); }
    ~Output() { flush(); }
    void text(std::string_view s) {
        buffer_.append(s);
        if (buffer_.size() >= kFlushAt) flush();
    }
    void integer(long long v) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        text({tmp, static_cast<std::size_t>(r.ptr - tmp)});
    }
    void flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            std::perror("write");
            std::exit(1);
        }
        written_ += buffer_.size();
        buffer_.clear();
    }
    std::uint64_t written() const { return written_ + buffer_.size(); }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    std::FILE* file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

// One real in one of the export forms, chosen by `form`.
void real(Output& out, double value, unsigned form) {
    char tmp[64];
    char* end = tmp;
    switch (form % 8) {
        case 0:  // "1.0e3": short mantissa, lower-case exponent without padding
            end = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::scientific, 4).ptr;
            break;
        case 1: {  // "-2.5E-01": upper-case letter, signed two-digit exponent
            end = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::scientific, 6).ptr;
            for (char* p = tmp; p != end; ++p)
                if (*p == 'e') *p = 'E';
            break;
        }
        case 2:  // "0.125": plain decimal
            end = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, 6).ptr;
            break;
        case 3: {  // "3.": a whole number with its point
            end = std::to_chars(tmp, tmp + sizeof tmp, std::llround(value)).ptr;
            *end++ = '.';
            break;
        }
        case 4: {  // "1.5D+02": the exponent letter of double-precision exports
            end = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::scientific, 5).ptr;
            for (char* p = tmp; p != end; ++p)
                if (*p == 'e') *p = 'D';
            break;
        }
        case 5:  // an integer given for a real
            end = std::to_chars(tmp, tmp + sizeof tmp, std::llround(value)).ptr;
            break;
        case 6:  // a long digit string: every digit of the shortest round trip
            end = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, 17).ptr;
            break;
        default:  // the shortest form that reads back exactly
            end = std::to_chars(tmp, tmp + sizeof tmp, value).ptr;
            break;
    }
    out.text({tmp, static_cast<std::size_t>(end - tmp)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <blocks per edge> <output file>\n", argv[0]);
        return 2;
    }
    const long n = std::strtol(argv[1], nullptr, 10);
    if (n < 1 || n > 167) {
        std::fprintf(stderr, "blocks per edge must be 1 to 167 (element numbers stay below 4665600; above 70 "
                             "they need MESHCONV_EXTENDED_NAMES)\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }

    const long elements = n * n * n;
    const long connections = 3 * n * n * (n - 1);
    Random random;
    unsigned form = 0;
    {
        Output out(file);
        out.integer(elements);
        out.text(" ");
        out.integer(connections);
        out.text("\nELEMENTS: number, material, volume, porosity, x, y, z\n");

        const double size = 10.0;
        auto number = [n](long i, long j, long k) { return 1 + i + n * (j + n * k); };
        for (long k = 0; k < n; ++k)
            for (long j = 0; j < n; ++j)
                for (long i = 0; i < n; ++i) {
                    out.integer(number(i, j, k));
                    out.text(" ");
                    out.integer(1 + (i + j + k) % 4);
                    const double values[5] = {size * size * size * (0.5 + random.unit()), 0.05 + 0.3 * random.unit(),
                                              (i + 0.5) * size, (j + 0.5) * size, -(k + 0.5) * size};
                    for (double v : values) {
                        out.text(" ");
                        real(out, v, form);
                        form += 3;  // coprime with the number of forms: every field meets every form
                    }
                    out.text("\n");
                }

        out.text("CONNECTIONS: first, second, direction, distance 1, distance 2, area, gravity cosine\n");
        for (int direction = 1; direction <= 3; ++direction)
            for (long k = 0; k < n; ++k)
                for (long j = 0; j < n; ++j)
                    for (long i = 0; i < n; ++i) {
                        long ni = i, nj = j, nk = k;
                        (direction == 1 ? ni : direction == 2 ? nj : nk) += 1;
                        if (ni == n || nj == n || nk == n) continue;
                        out.integer(number(i, j, k));
                        out.text(" ");
                        out.integer(number(ni, nj, nk));
                        out.text(" ");
                        out.integer(direction);
                        const double values[4] = {size / 2 * (0.9 + 0.2 * random.unit()),
                                                  size / 2 * (0.9 + 0.2 * random.unit()), size * size * (0.95 + 0.1 * random.unit()),
                                                  direction == 3 ? -1.0 : 0.0};
                        for (double v : values) {
                            out.text(" ");
                            real(out, v, form);
                        form += 3;
                        }
                        out.text("\n");
                    }
        out.flush();
        std::printf("elements %ld connections %ld bytes %llu\n", elements, connections,
                    static_cast<unsigned long long>(out.written()));
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
