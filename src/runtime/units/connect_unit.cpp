#include "runtime/units/connect_unit.h"

#include <mutex>
#include <new>

#include "platform/process.h"
#include "runtime/env/env.h"
#include "runtime/report/report.h"
#include "runtime/units/unit_table.h"

namespace runtime {
namespace {

using platform::Access;
using platform::Refusal;
using platform::Sharing;

using failure::kBadBlockSize;
using failure::kBadBufferCount;
using failure::kBadRecordLength;

bool is_blank(char c) { return c == ' '; }

platform::Creation creation_for(std::string_view status) {
    // "OLD" opens an existing file only; the only other status this program uses is "UNKNOWN".
    const bool old = status.size() == 3 && (status[0] | 0x20) == 'o' && (status[1] | 0x20) == 'l' &&
                     (status[2] | 0x20) == 'd';
    return old ? platform::Creation::OpenExisting : platform::Creation::OpenAlways;
}

// A failed connection keeps only what its report needs: number, file name, saved error code.
void abandon(Unit& unit) {
    unit.identity_published.store(false, std::memory_order_release);
    if (unit.file.valid()) platform::close_file(unit.file);
    unit.file = {};
    unit.disk_file = false;
    unit.channel.release();
    unit.io.attach(nullptr, nullptr, nullptr);
    unit.io.input = record_io::InputRecords();
    unit.io.output = record_io::OutputRecord();
}

// The steps after the open; the handle is the caller's to close on failure.
int finish_connection(Unit& unit, int number, const ConnectionRules& rules, UnitUse use) {
    const UnitSettings& settings = rules.settings;
    unit.disk_file = platform::is_disk_file(unit.file);
    unit.identity = platform::file_identity(unit.file);
    // From here on a report (the terminator's warning, the next line) keeps off the file.
    unit.identity_published.store(true, std::memory_order_release);
    if (unit_table().holds_file(unit.identity, &unit)) unit.io.read_only = true;
    unit.io.terminator = rules.terminator(number);
    unit.io.end_after_next_record = unit.disk_file;
    if (settings.buffer_count.bad) return kBadBufferCount;
    if (settings.block_size.bad) return kBadBlockSize;
    unit.channel.configure(settings.largest_transfer(), rules.buffered ? settings.buffer_bytes() : 0,
                           settings.effective_record_length());
    unit.attach_own();
    unit.io.max_read_request = settings.largest_transfer();
    unit.io.fixed_record_length = settings.fixed_record_length();
    // The record buffer of the unit's reads, and the record area of its writes.
    if (use != UnitUse::Write) unit.io.input.allocate();
    if (use != UnitUse::Read) unit.io.output.allocate();
    return 0;
}

}  // namespace

std::string_view take_file_name(std::string_view name) {
    name = name.substr(0, kMaxFileName);
    std::size_t first = 0;
    while (first < name.size() && is_blank(name[first])) ++first;
    name.remove_prefix(first);
    // Trailing NULs and blanks go; so does everything behind an embedded NUL, which no system
    // call would see.
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    return name;
}

std::string unit_file_name(std::string_view taken) {
    std::string full = platform::full_path_name(taken);
    if (!full.empty() && full.size() <= kMaxFileName) return full;
    return std::string(taken);
}

ConnectFailure connect_failure_for(Refusal refusal) {
    switch (refusal) {
        case Refusal::NotFound: return {failure::kFileNotFound, false};
        case Refusal::AccessDenied:
        case Refusal::WriteProtected: return {failure::kPermissionDenied, false};
        case Refusal::BadName: return {failure::kFileNameError, false};
        case Refusal::NoDevice: return {failure::kNoSuchDevice, false};
        case Refusal::TooManyFiles: return {failure::kOpenFailure, false};
        case Refusal::SharingViolation:
        case Refusal::Other:
        case Refusal::None: break;
    }
    return {failure::kOpenFailure, true};
}

namespace {

// The advisory lock that matches the sharing asked for: a unit that writes keeps every other
// run off the file, one that only reads lets others read it too. Refused, the file is closed
// again and the open counts as refused for sharing.
platform::OpenResult locked(platform::OpenResult opened, platform::FileLock lock) {
    if (!opened.file.valid()) return opened;
    if (const platform::ErrorCode error = platform::lock_file(opened.file, lock)) {
        platform::close_file(opened.file);
        return {platform::File{}, error};
    }
    return opened;
}

}  // namespace

OpenOutcome open_for_connection(const std::string& path, platform::Creation creation, UnitUse use) {
    using platform::FileLock;
    if (use != UnitUse::ReadWrite && platform::names_stream_file(path)) {
        const bool reading = use == UnitUse::Read;
        const platform::OpenResult one_way =
            platform::open_file(path, reading ? Access::ReadOnly : Access::WriteOnly, Sharing::OthersRead, creation);
        return {one_way.file, one_way.error, reading && one_way.file.valid()};
    }
    const FileLock lock = use == UnitUse::Read ? FileLock::Shared : FileLock::Exclusive;
    const platform::OpenResult first =
        locked(platform::open_file(path, Access::ReadWrite, Sharing::OthersRead, creation), lock);
    if (first.file.valid()) return {first.file, 0, false};

    platform::OpenResult retry;
    switch (platform::classify_error(first.error)) {
        case Refusal::AccessDenied:
        case Refusal::WriteProtected:
            retry = locked(platform::open_file(path, Access::ReadOnly, Sharing::OthersRead, creation), FileLock::Shared);
            break;
        case Refusal::SharingViolation:
            retry = locked(platform::open_file(path, Access::ReadOnly, Sharing::OthersReadWrite, creation),
                           FileLock::Shared);
            break;
        default: return {platform::File{}, first.error, false};
    }
    if (retry.file.valid()) return {retry.file, 0, true};
    return {platform::File{}, retry.error, false};
}

int establish_connection(Unit& unit, int number, std::string_view name, platform::Creation creation,
                         const ConnectionRules& rules, UnitUse use) {
    unit.io.number = number;
    unit.identity_published.store(false, std::memory_order_release);
    unit.named_identity_published.store(false, std::memory_order_release);
    unit.connected = false;
    unit.saved_error = 0;
    unit.io.read_only = false;
    unit.io.end_after_next_record = false;
    try {
        unit.file_name = unit_file_name(take_file_name(name));
        unit.named_identity = platform::path_identity(unit.file_name.c_str());
        unit.named_identity_published.store(true, std::memory_order_release);
        if (rules.settings.record_length.bad) return kBadRecordLength;

        // A report made before this connection may have sent standard error to this very
        // file: it goes back where it was before the file is opened (on Windows the handle of
        // the redirection would refuse a writer's sharing).
        platform::take_back_standard_error(unit.named_identity);
        const OpenOutcome opened = open_for_connection(unit.file_name, creation, use);
        if (!opened.file.valid()) {
            const ConnectFailure failure = connect_failure_for(platform::classify_error(opened.error));
            if (failure.save_code) unit.saved_error = opened.error;
            return failure.number;
        }
        unit.file = opened.file;
        unit.io.read_only = opened.read_only;

        const int failure = finish_connection(unit, number, rules, use);
        if (failure != 0) {
            abandon(unit);
            return failure;
        }
        unit.connected = true;  // the last step: only units that bear it are closed
        return 0;
    } catch (const std::bad_alloc&) {
        abandon(unit);
        return kNoMemory;
    }
}

Unit& connect_unit(int number, std::string_view name, std::string_view form, std::string_view status, UnitUse use) {
    (void)form;
    Unit* unit = unit_table().find_or_create(number);
    if (unit == nullptr) fail_run(kNoMemory);
    std::lock_guard guard(unit->io.lock);
    unit_table().note_use();
    // A unit connected again first lets go of its earlier file.
    if (unit->connected) close_unit_or_fail(*unit);
    const ConnectionRules rules{unit_settings(), env_flag("FORT_BUFFERED"), &run_terminator};
    const int failure = establish_connection(*unit, number, name, creation_for(status), rules, use);
    if (failure == kNoMemory) fail_run(kNoMemory);
    if (failure != 0) fail_run(failure, unit->reference());
    return *unit;
}

}  // namespace runtime
