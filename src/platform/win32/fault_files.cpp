// The names of the files a report opens after a fault (FORT0, the log copy), each turned at the
// start of the run into what the system's open takes.
//
// CreateFileA does that work at every call: it converts the text to UTF-16, and
// RtlDosPathNameToNtPathName_U resolves it against the current directory under the process
// environment block's lock and allocates the NT name on the process heap. Another thread may
// hold the heap or that lock when a fault strikes, so the NT name is made here once and the
// open after the fault is NtCreateFile alone, a plain system call. The file itself is not
// opened at the start: that would create FORT0 and the log for a run that never reports, and
// hold them open for the whole run. The console's own names are the exception: the system
// opens them through the console rather than by a path, and opening one creates nothing, so
// for them a handle is opened here and a duplicate of it handed out.
#include "platform/files.h"
#include "platform/win32/fault_files.h"

#include <winternl.h>

#include <atomic>
#include <cstring>
#include <string>

namespace platform {
namespace {

struct PreparedName {
    std::string name;                          // as given
    std::wstring nt_name;                      // for NtCreateFile; empty for a console name
    HANDLE console = INVALID_HANDLE_VALUE;     // the console's own handle, for a console name
};

// FORT0 and the log copy; room for a few more. An entry is published by the count, once made.
struct PreparedNames {
    static constexpr std::size_t kRoom = 4;
    PreparedName entries[kRoom];
    std::atomic<std::size_t> count{0};
};

PreparedNames g_names;

bool is_console_name(const char* path) {
    for (const char* name : {"CON", "CONIN$", "CONOUT$"}) {
        if (lstrcmpiA(path, name) == 0) return true;
    }
    return false;
}

// The text as CreateFileA would read it: in the code page of the file functions.
std::wstring wide_name(const char* path) {
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(code_page, 0, path, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, path, -1, wide.data(), length);
    wide.pop_back();
    return wide;
}

std::wstring nt_name_of(const char* path) {
    const std::wstring wide = wide_name(path);
    if (wide.empty()) return {};
    UNICODE_STRING nt{};
    if (!RtlDosPathNameToNtPathName_U(wide.c_str(), &nt, nullptr, nullptr)) return {};
    std::wstring name(nt.Buffer, nt.Length / sizeof(WCHAR));
    RtlFreeUnicodeString(&nt);
    return name;
}

const PreparedName* prepared(const char* path) {
    const std::size_t count = g_names.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(g_names.entries[i].name.c_str(), path) == 0) return &g_names.entries[i];
    }
    return nullptr;
}

// NtCreateFile on the prepared NT name: a plain system call, nothing from the heap.
HANDLE open_prepared(const PreparedName& entry, ACCESS_MASK access, ULONG sharing, ULONG disposition, ULONG options) {
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(entry.nt_name.c_str());
    name.Length = static_cast<USHORT>(entry.nt_name.size() * sizeof(WCHAR));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status_block{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(&handle, access, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         sharing, disposition, options, nullptr, 0);
    if (status < 0 || handle == nullptr) return INVALID_HANDLE_VALUE;
    return handle;
}

}  // namespace

void prepare_path_for_fault(const char* path) {
    if (path == nullptr || prepared(path) != nullptr) return;
    const std::size_t count = g_names.count.load(std::memory_order_relaxed);
    if (count == PreparedNames::kRoom) return;
    PreparedName& entry = g_names.entries[count];
    entry.name = path;
    if (is_console_name(path)) {
        // The same open as append_to_file's, made now.
        entry.console = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        entry.nt_name = nt_name_of(path);
    }
    g_names.count.store(count + 1, std::memory_order_release);
}

HANDLE win32::open_prepared_for_appending(const char* path) {
    const PreparedName* entry = prepared(path);
    if (entry == nullptr) return INVALID_HANDLE_VALUE;
    if (entry->console != INVALID_HANDLE_VALUE) {
        HANDLE copy = INVALID_HANDLE_VALUE;
        if (!DuplicateHandle(GetCurrentProcess(), entry->console, GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return INVALID_HANDLE_VALUE;
        }
        return copy;
    }
    if (entry->nt_name.empty()) return INVALID_HANDLE_VALUE;
    // What CreateFileA asks of the system for FILE_APPEND_DATA, both sharings and OPEN_ALWAYS.
    return open_prepared(*entry, FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                         FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
}

FileIdentity path_identity_after_fault(const char* path) {
    const PreparedName* entry = prepared(path);
    // A console name is no file a unit could hold.
    if (entry == nullptr || entry->nt_name.empty()) return {};
    // What path_identity asks of the system: no access to the data, every sharing, no creation.
    HANDLE handle = open_prepared(*entry, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                  FILE_SYNCHRONOUS_IO_NONALERT);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileIdentity identity = file_identity(File{reinterpret_cast<std::intptr_t>(handle)});
    NtClose(handle);
    return identity;
}

bool append_to_file_after_fault(const char* path, std::string_view bytes) {
    HANDLE handle = win32::open_prepared_for_appending(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool written = write_file(File{reinterpret_cast<std::intptr_t>(handle)}, bytes) == 0;
    return CloseHandle(handle) && written;
}

}  // namespace platform
