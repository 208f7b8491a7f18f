// The engine's own patches render the recorded samples on every kernel this processor
// has; the factory presets do the same in the plug-in's tests.

#include "lumintrope_engine_testing/render_identity.hpp"

namespace {

using namespace lumintrope_engine_testing::render_identity;

TEST_P(RenderIdentity, EverySampleAsRecorded) { expect_as_recorded(); }

INSTANTIATE_TEST_SUITE_P(Patches, RenderIdentity, every_kernel(engine_patches()), param_name);

}  // namespace
