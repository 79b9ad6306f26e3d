/*
 * Keeps one process-wide check behind an atomic pointer and forwards path queries to it.
 */
#include "runtime/report/connected_files.h"

#include <atomic>

namespace runtime {
namespace {

std::atomic<ConnectedFileCheck> g_check{nullptr};

}  // namespace

void install_connected_file_check(ConnectedFileCheck check) { g_check.store(check); }

bool names_connected_file(const char* path, bool after_fault) {
    // Loaded once, so the pointer tested is the one called.
    const ConnectedFileCheck check = g_check.load();
    return check != nullptr && check(path, after_fault);
}

}  // namespace runtime
