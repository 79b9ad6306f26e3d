// The sample shipped with the sources converts to the MESH kept beside it.
#include <filesystem>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

TEST(Sample, WorkedExampleGivesTheExpectedMesh) {
    const std::filesystem::path sample = std::filesystem::path(MESHCONV_SAMPLES) / "worked-example";
    const auto input = test_support::read_bytes(sample / "mesh_export.txt");
    const auto expected = test_support::read_bytes(sample / "MESH.expected");
    ASSERT_TRUE(input && expected) << "sample files missing in " << sample.string();

    check_case({.name = "Sample", .input = *input, .mesh = *expected});
}

}  // namespace
}  // namespace e2e
