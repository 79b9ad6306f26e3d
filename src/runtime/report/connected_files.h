// A report never writes into a file that a unit has connected: FORT0 or
// FOR_DIAGNOSTIC_LOG_FILE naming mesh_export.txt or MESH (by another name or through a link)
// would put the report inside the data.
#pragma once

namespace runtime {

// Installed by the run: true when `path` names the file of a connected unit. With
// `after_fault` it must keep to the rules of a fault's end (no heap, no lock waited for).
using ConnectedFileCheck = bool (*)(const char* path, bool after_fault);
void install_connected_file_check(ConnectedFileCheck check);

// True when the installed check finds `path` connected; false without one.
bool names_connected_file(const char* path, bool after_fault);

}  // namespace runtime
