#include "convert/encode_element_name.h"

#include <new>
#include <string>

#include "convert/mesh_layouts.h"
#include "record_io/write/record_writer.h"
#include "runtime/run.h"

namespace convert {
namespace {

// Collects records in memory, so the overflow message is rendered for the console by the
// same layout that writes it to MESH.
class TextChannel final : public record_io::ByteSink, public record_io::FailureRoute {
public:
    std::string text;
    record_io::ErrorCode write(std::span<const char> bytes) override {
        text.append(bytes.data(), bytes.size());
        return 0;
    }
    record_io::ErrorCode flush() override { return 0; }
    record_io::ErrorCode set_end() override { return 0; }
    // Memory refuses a write only when there is none: the run's out-of-memory end.
    [[noreturn]] void fail(int, record_io::ErrorCode) override { throw std::bad_alloc(); }
};

[[noreturn]] void stop_on_unnameable(std::int32_t number, NameRange range, runtime::Unit& mesh) {
    const record_io::RecordLayout& message =
        range == NameRange::Extended ? layouts::kExtendedOverflowMessage : layouts::kOverflowMessage;
    const record_io::OutputItem items[] = {number};
    record_io::write_records(mesh.io, message, items);

    TextChannel console;
    record_io::UnitIo console_io;
    console_io.attach(nullptr, &console, &console);
    record_io::write_records(console_io, message, items);
    runtime::stop_run(console.text, kUnnameableElementStatus);
}

}  // namespace

CodeChars encode_element_name(std::int32_t number, NameRange range, runtime::Unit& mesh) {
    if (auto code = element_code(number, range)) return *code;
    stop_on_unnameable(number, range, mesh);
}

}  // namespace convert
