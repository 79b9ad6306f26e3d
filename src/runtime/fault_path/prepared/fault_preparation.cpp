#include "runtime/fault_path/prepared/fault_preparation.h"

namespace runtime {
namespace {

// Constant-initialised, so that it is ready before anything of the run runs.
constinit FaultPreparation g_preparation;

}  // namespace

FaultPreparation& fault_preparation() { return g_preparation; }

}  // namespace runtime
