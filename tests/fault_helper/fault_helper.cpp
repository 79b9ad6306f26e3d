// meshconv_fault_helper KIND [LENGTH]: starts the run as meshconv does and, inside the run's
// exception frame, raises the fault KIND names, or (KIND "full-report") makes the report of
// row 200 with a word of LENGTH characters, which leaves the report buffer nearly full. Ends
// the run as meshconv does. KIND "record-then-null-write" first connects MESH and writes the
// record "ELEME" to it, then writes through a null pointer. Exit status 120 for an unknown
// KIND, 121 when the fault did not happen (a processor that does not trap misaligned access).
//
// "thread:KIND" raises the fault on a second thread inside that thread's own exception frame,
// nested in the main thread's as the conversion's reading thread is; "after-thread:KIND" lets
// such a frame come and go on a second thread first, then raises the fault on the main thread.
// "no-heap:KIND" makes every use of the heap from the fault on end the process with status 125:
// on glibc through the helper's allocator, armed just before the faulting instruction; on
// Windows through heap_watch, which also ends it at the first blocking acquisition of a
// critical section or an SRW lock, started when the program's exception filter gets the fault
// (the system's own dispatch of the exception takes such locks before that). Status 122 where
// neither can be had.
// "hold-LOCK:KIND" has a second thread take the lock LOCK names (see held_locks.h) and keep it,
// just before the fault; status 123 when it cannot be taken.
// "later-library-null-write" (POSIX) loads a library after the start of the run and writes
// through a null pointer inside it.
// "units-held-asleep:KIND" connects unit 1 to mesh_export.txt and unit 2 to MESH and raises
// the fault on the main thread while a second thread holds both units' locks and sleeps;
// "units-held-writing:KIND" while that thread, holding both, writes records to MESH without
// end (a FIFO that nobody reads blocks it in a write), as the reading thread holds unit 1
// while it waits for room in a full queue.
//
// Faults inside the heap (status 122 when the helper's allocator is not built in):
// "fault-in-allocation" faults inside an allocation while the allocator holds its lock;
// "fault-under-unit-table-lock" connects MESH, writes "ELEME" to it, then faults in the
// allocation of a new unit's entry, made under the unit table's lock. "fault-in-malloc-stats"
// faults in a write of glibc's malloc_stats(), which holds the arena's lock meanwhile.
#include <stdio.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fault_helper/fault_raisers.h"
#include "fault_helper/heap_watch.h"
#include "fault_helper/held_locks.h"
#include "fault_helper/test_allocator.h"
#include "platform/exceptions.h"
#include "record_io/write/field_specs.h"
#include "record_io/write/record_writer.h"
#include "runtime/end/run_end.h"
#include "runtime/faults/exception_frame.h"
#include "runtime/faults/program_exception.h"
#include "runtime/report/report.h"
#include "runtime/run.h"
#include "runtime/units/units.h"

namespace {

struct Kind {
    std::string_view name;
    void (*raise)();
};

constexpr Kind kKinds[] = {
    {"null-write", fault_raisers::null_write},
    {"misaligned", fault_raisers::misaligned_access},
    {"divide-by-zero", fault_raisers::integer_divide_by_zero},
    {"float-divide-by-zero", fault_raisers::float_divide_by_zero},
    {"float-overflow", fault_raisers::float_overflow},
    {"float-underflow", fault_raisers::float_underflow},
    {"float-inexact", fault_raisers::float_inexact},
    {"float-invalid", fault_raisers::float_invalid},
    {"illegal-instruction", fault_raisers::illegal_instruction},
    {"breakpoint", fault_raisers::breakpoint},
    {"recursion", fault_raisers::unbounded_recursion},
#if defined(_WIN32)
    {"unknown-code", fault_raisers::unknown_exception_code},
#endif
};

void (*g_raise)() = nullptr;
std::size_t g_word_length = 0;
bool g_no_heap_after_fault = false;
held_locks::Take g_held_lock = nullptr;

constexpr int kLockNotHeld = 123;

// Called just before the faulting instruction.
void arm() {
    if (g_held_lock != nullptr && !held_locks::hold_on_second_thread(g_held_lock)) std::exit(kLockNotHeld);
    if (g_no_heap_after_fault && test_allocator::available()) test_allocator::forbid_allocations();
}

// The program's own filter, with the Windows watch started as it gets the fault.
platform::FaultAnswer on_watched_exception(const platform::FaultRecord& fault) {
    heap_watch::start();
    return runtime::on_program_exception(fault);
}

// The run's exception frame, as meshconv has it.
void run_in_frame(void (*body)()) {
    if (g_no_heap_after_fault && !test_allocator::available()) {
        platform::run_guarded(body, on_watched_exception);
    } else {
        runtime::run_in_exception_frame(body);
    }
}

void raise_fault() {
    arm();
    g_raise();
    std::exit(121);
}

void write_eleme_to_mesh() {
    runtime::Unit& mesh = runtime::connect_unit(2, "MESH", "FORMATTED", "UNKNOWN");
    static constexpr record_io::FieldSpec header[] = {record_io::fields::character(5)};
    const record_io::OutputItem eleme[] = {std::string_view("ELEME")};
    record_io::write_records(mesh.io, header, eleme);
}

void record_then_null_write() {
    write_eleme_to_mesh();
    arm();
    fault_raisers::null_write();
    std::exit(121);
}

constexpr int kNoAllocator = 122;

void* volatile g_block = nullptr;

void fault_in_allocation() {
    test_allocator::fault_in_next_allocation();
    g_block = std::malloc(64);
    std::exit(121);
}

void fault_under_unit_table_lock() {
    write_eleme_to_mesh();
    test_allocator::fault_in_next_allocation();
    runtime::connect_unit(3, "third", "FORMATTED", "UNKNOWN");
    std::exit(121);
}

#if defined(MESHCONV_LATER_LIBRARY)
void later_library_null_write() {
    void* library = dlopen(MESHCONV_LATER_LIBRARY, RTLD_NOW);
    if (library == nullptr) std::exit(120);
    const auto routine = reinterpret_cast<void (*)()>(dlsym(library, "later_library_null_write"));
    if (routine == nullptr) std::exit(120);
    arm();
    routine();
    std::exit(121);
}
#endif

#if defined(__GLIBC__)
ssize_t faulting_write(void*, const char*, size_t) {
    fault_raisers::null_write();
    return -1;
}
#endif

void fault_in_malloc_stats() {
#if !defined(__GLIBC__)
    std::exit(kNoAllocator);
#else
    // Standard error becomes a stream whose first write faults; malloc_stats() prints to it
    // with the arena's lock held (a sanitizer's own malloc_stats prints nothing).
    FILE* faulting = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, faulting_write, nullptr, nullptr});
    if (faulting == nullptr) std::exit(121);
    setvbuf(faulting, nullptr, _IONBF, 0);
    stderr = faulting;
    malloc_stats();
    std::exit(121);
#endif
}

void raise_on_thread() {
    std::thread([] { run_in_frame(raise_fault); }).join();
}

void raise_after_thread() {
    std::thread([] { run_in_frame([] {}); }).join();
    raise_fault();
}

std::atomic<bool> g_units_held{false};

// Connects units 1 and 2 and starts a thread that holds both units' locks for good, then
// raises the fault once it holds them.
void raise_while_units_held(bool writing) {
    runtime::Unit& input = runtime::connect_unit(1, "mesh_export.txt", "FORMATTED", "OLD", runtime::UnitUse::Read);
    runtime::Unit& mesh = runtime::connect_unit(2, "MESH", "FORMATTED", "UNKNOWN", runtime::UnitUse::Write);
    std::thread([&input, &mesh, writing] {
        // In the order a connection takes them: its own unit's, then the others'.
        std::lock_guard hold_mesh(mesh.io.lock);
        std::lock_guard hold_input(input.io.lock);
        static constexpr record_io::FieldSpec header[] = {record_io::fields::character(5)};
        const record_io::OutputItem eleme[] = {std::string_view("ELEME")};
        if (writing) record_io::write_records(mesh.io, header, eleme);
        g_units_held.store(true);
        for (;;) {
            if (writing) {
                record_io::write_records(mesh.io, header, eleme);
            } else {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
    }).detach();
    while (!g_units_held.load()) std::this_thread::yield();
    // Time for the writes to fill the pipe; the locks are held whether or not they have.
    if (writing) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    raise_fault();
}

void raise_while_units_held_asleep() { raise_while_units_held(false); }
void raise_while_units_held_writing() { raise_while_units_held(true); }

struct Place {
    std::string_view prefix;
    void (*raise)();
};

constexpr Place kPlaces[] = {{"thread:", raise_on_thread},
                             {"after-thread:", raise_after_thread},
                             {"units-held-asleep:", raise_while_units_held_asleep},
                             {"units-held-writing:", raise_while_units_held_writing}};

struct HeapFault {
    std::string_view name;
    void (*body)();
    bool needs_allocator;
};

constexpr HeapFault kHeapFaults[] = {
    {"fault-in-allocation", fault_in_allocation, true},
    {"fault-under-unit-table-lock", fault_under_unit_table_lock, true},
    {"fault-in-malloc-stats", fault_in_malloc_stats, false},
};



void report_with_long_word() {
    const std::string word(g_word_length, 'w');
    runtime::report_failure(200, {std::string_view(word)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 120;
    std::string_view kind = argv[1];
    if (kind.starts_with("no-heap:")) {
        if (!test_allocator::available() && !heap_watch::prepare()) return kNoAllocator;
        kind.remove_prefix(8);
        g_no_heap_after_fault = true;
    }
    if (kind.starts_with("hold-")) {
        const std::size_t colon = kind.find(':');
        if (colon == std::string_view::npos) return 120;
        g_held_lock = held_locks::find(kind.substr(5, colon - 5));
        if (g_held_lock == nullptr) return kLockNotHeld;
        kind.remove_prefix(colon + 1);
    }
    void (*on_kind)() = raise_fault;
    for (const Place& place : kPlaces) {
        if (kind.starts_with(place.prefix)) {
            kind.remove_prefix(place.prefix.size());
            on_kind = place.raise;
        }
    }
    void (*body)() = nullptr;
    for (const Kind& k : kKinds) {
        if (k.name == kind) {
            g_raise = k.raise;
            body = on_kind;
        }
    }
    if (kind == "record-then-null-write") body = record_then_null_write;
#if defined(MESHCONV_LATER_LIBRARY)
    if (kind == "later-library-null-write") body = later_library_null_write;
#endif
    for (const HeapFault& fault : kHeapFaults) {
        if (fault.name != kind) continue;
        if (fault.needs_allocator && !test_allocator::available()) return kNoAllocator;
        body = fault.body;
    }
    if (kind == "full-report" && argc == 3) {
        const std::string_view length = argv[2];
        if (std::from_chars(length.data(), length.data() + length.size(), g_word_length).ec != std::errc{}) return 120;
        body = report_with_long_word;
    }
    if (body == nullptr) return 120;

    runtime::start_run();
    run_in_frame(body);
    return runtime::end_run();
}
