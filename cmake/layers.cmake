# The libraries of src/ by layer, lowest first; a layer may use only the layers before it, and
# the folders of one layer (joined by "|") do not use each other. meshconv_library() refuses a
# link against the direction and tests/layout checks every include against this same list.
# A backend's private folder (platform/posix, platform/win32) counts as platform.
set(MESHCONV_LAYERS
  "platform"
  "record_io"
  "record_io/read|record_io/write"
  "runtime/end|runtime/env|runtime/traceback"
  "runtime/fault_path/prepared"
  "runtime/report"
  "runtime/units"
  "runtime/fault_path"
  "runtime/faults"
  "runtime"
  "convert")

# The index of a folder of src/ in MESHCONV_LAYERS, or -1 for a folder of none.
function(meshconv_layer_of folder out)
  if(folder MATCHES "^platform(/|$)")
    set(folder platform)
  endif()
  set(index 0)
  foreach(layer IN LISTS MESHCONV_LAYERS)
    string(REPLACE "|" ";" members "${layer}")
    if(folder IN_LIST members)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()
