/*
 * Keeps the numbered report texts in a constant table and finds a row by scanning it from the
 * start. At compile time a scan of the same kind proves that each number in failure::kNamed has a
 * row, so a build with a gap stops. At run time the report composition looks up the row of its
 * number, takes the severity from it and adds that to 450 to reach the prefix row. The lookups
 * write nothing and take neither heap nor lock, so several threads can make them at the same
 * moment.
 */
#include "runtime/report/message_catalogue.h"

#include "record_io/failure_numbers.h"

namespace runtime {
namespace {

using enum Severity;

// The rows this program can show. The prefix, word and notice rows are never reported on
// their own; their severity is not consulted.
constexpr CatalogueEntry kRows[] = {
    {9, Severe, "permission to access file denied, unit %d, file %s"},
    {24, Severe, "end-of-file during read, unit %d, file %s"},
    {28, Severe, "CLOSE error, unit %d, file %s"},
    {29, Severe, "file not found, unit %d, file %s"},
    {30, Severe, "open failure, unit %d, file %s"},
    {33, Severe, "ENDFILE error, unit %d, file %s"},
    {38, Severe, "error during write, unit %d, file %s"},
    {39, Severe, "error during read, unit %d, file %s"},
    {41, Severe, "insufficient virtual memory"},
    {42, Severe, "no such device, unit %d, file %s"},
    {43, Severe, "file name specification error, unit %d, file %s"},
    {47, Severe, "write to READONLY file, unit %d, file %s"},
    {59, Severe, "list-directed I/O syntax error, unit %d, file %s"},
    {64, Severe, "input conversion error, unit %d, file %s"},
    {65, Error, "floating invalid"},
    {66, Severe, "output statement overflows record, unit %d, file %s"},
    {72, Error, "floating overflow"},
    {73, Error, "floating divide by zero"},
    {74, Error, "floating underflow"},
    // The names check (MESHCONV_CHECK): one report per finding, then each kind's total.
    {91, Warning, "duplicate element name \"%s\", element %d, export line %d"},
    {92, Warning, "connection names an element not in ELEME, name \"%s\", element %d, export line %d"},
    {93, Warning, "connection joins an element to itself, name \"%s\", elements %d and %d, export line %d"},
    {96, Warning, "%s environment variable was ignored:erroneous syntax"},
    {98, Severe, "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {99, Severe, "FORT_FMT_RECL environment variable has erroneous syntax"},
    {106, Severe, "FORT_BLOCKSIZE environment variable has erroneous syntax"},
    {107, Severe, "FORT_BUFFERCOUNT environment variable has erroneous syntax"},
    {108, Warning, "element with a negative value, name \"%s\", element %d, %s %s, export line %d"},
    {109, Warning, "element with a value that is not finite, name \"%s\", element %d, %s %s, export line %d"},
    {110, Warning, "connection with a negative value, names \"%s\" and \"%s\", elements %d and %d, %s %s, export line %d"},
    {111, Warning, "connection with both distances zero, names \"%s\" and \"%s\", elements %d and %d, export line %d"},
    {112, Warning, "connection with a cosine outside [-1, 1], names \"%s\" and \"%s\", elements %d and %d, cosine %s, export line %d"},
    {113, Warning, "connection with a value that is not finite, names \"%s\" and \"%s\", elements %d and %d, %s %s, export line %d"},
    {140, Error, "floating inexact"},
    {157, Severe, "Program Exception - access violation"},
    {158, Severe, "Program Exception - datatype misalignment"},
    {159, Severe, "Program Exception - breakpoint"},
    {160, Severe, "Program Exception - single step"},
    {161, Severe, "Program Exception - array bounds exceeded"},
    {162, Severe, "Program Exception - denormal floating-point operand"},
    {163, Severe, "Program Exception - floating stack check"},
    {164, Severe, "Program Exception - integer divide by zero"},
    {165, Severe, "Program Exception - integer overflow"},
    {166, Severe, "Program Exception - privileged instruction"},
    {167, Severe, "Program Exception - in page error"},
    {168, Severe, "Program Exception - illegal instruction"},
    {169, Severe, "Program Exception - noncontinuable exception"},
    {170, Severe, "Program Exception - stack overflow"},
    {171, Severe, "Program Exception - invalid disposition"},
    {172, Severe, "Program Exception - exception code = 0x%lx (%ld)"},
    {191, Info, "duplicate element names in all: %d"},
    {192, Info, "names of connections not in ELEME in all: %d"},
    {193, Info, "connections of an element to itself in all: %d"},
    {200, Error, "program aborting due to %s event"},
    {208, Info, "negative element values in all: %d"},
    {209, Info, "element values not finite in all: %d"},
    {210, Info, "negative connection values in all: %d"},
    {211, Info, "connections with both distances zero in all: %d"},
    {212, Info, "cosines outside [-1, 1] in all: %d"},
    {213, Info, "connection values not finite in all: %d"},
    {450, Plain, "forrtl: "},
    {451, Plain, "forrtl: info (%i): "},
    {452, Plain, "forrtl: warning (%i): "},
    {453, Plain, "forrtl: error (%i): "},
    {454, Plain, "forrtl: severe (%i): "},
    {455, Plain, "forrtl"},
    {502, Plain, "not enough memory to compose report %d"},
    {504, Plain, "FormatMessage failed for sysmem message number %i"},
    {513, Plain, "Unknown"},
    {514, Plain, ", line %s, position %d"},
};

// The compile-time twin of find_message, which is not constexpr and so cannot serve in the
// static_assert. A negative number wraps in the cast: -1 becomes 4294967295, which no row has, so
// the result is false.
constexpr bool in_catalogue(int number) {
    for (const CatalogueEntry& row : kRows) {
        if (row.number == static_cast<std::uint32_t>(number)) return true;
    }
    return false;
}

// Ends at the first number without a row, so a failed build does not tell which number it was.
constexpr bool every_named_failure_has_a_row() {
    for (const int number : failure::kNamed) {
        if (!in_catalogue(number)) return false;
    }
    return true;
}

// Without this check a failure whose row was removed would still build, and its report would come
// out as severe with the text "Unknown" and without its arguments.
static_assert(every_named_failure_has_a_row(), "a named failure number has no row in the catalogue");

}  // namespace

// The span views the constant array itself, so it stays valid for the whole run. It also covers
// rows that are not reports, such as the prefixes from 450 on.
std::span<const CatalogueEntry> message_catalogue() { return kRows; }

// For 29 the scan passes the rows 9, 24 and 28 and returns the fourth. For 10 it runs through the
// whole table before it returns nullptr, since it does not stop at a higher number. The pointer
// refers to static data, so the caller may keep it and must not free it.
const CatalogueEntry* find_message(std::uint32_t number) {
    for (const CatalogueEntry& row : kRows) {
        if (row.number == number) return &row;
    }
    return nullptr;
}

// A severe report asks for 450 + 4 = 454 and gets "forrtl: severe (%i): " with the placeholder
// still to be filled in by the caller.
std::string_view message_text(std::uint32_t number) {
    const CatalogueEntry* row = find_message(number);
    // The empty view spares callers a null check, but it looks the same as a row whose text is
    // empty; find_message tells the two apart.
    return row ? row->text : std::string_view{};
}

}  // namespace runtime
