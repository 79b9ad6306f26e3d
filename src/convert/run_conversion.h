// The program's own logic: mesh_export.txt in, MESH out, in one forward pass.
#pragma once

namespace convert {

// Converts mesh_export.txt of the current directory into MESH. Returns after the end of
// MESH has been set; a failure or the stop on an unnameable element number never returns.
void run_conversion();

}  // namespace convert
