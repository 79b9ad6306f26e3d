// The program's own logic: mesh_export.txt in, MESH out, in one forward pass.
#pragma once

namespace convert {

// Exit status of a run stopped by an element number above 359999: the message is in MESH
// and on standard error, and no other end of the run uses this status.
inline constexpr int kUnnameableElementStatus = 90;

// Converts mesh_export.txt of the current directory into MESH. Returns after the end of
// MESH has been set; a failure or the stop on an unnameable element number never returns.
void run_conversion();

}  // namespace convert
