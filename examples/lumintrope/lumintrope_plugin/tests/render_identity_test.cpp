// Every factory preset renders the recorded samples on every kernel this processor has
// (the engine's tests do the same for the initial and the heaviest patch).

#include <string>
#include <utility>
#include <vector>

#include "lumintrope_engine_testing/render_identity.hpp"
#include "lumintrope_plugin/presets.hpp"

namespace {

using namespace lumintrope_engine_testing::render_identity;

std::vector<Patch> presets() {
    std::vector<Patch> out;
    for (const auto& row : lumintrope_plugin::presets::PRESET_ROWS) {
        Patch p{row.name, {}, false};
        for (const auto& line : lumintrope_plugin::presets::preset_lines(row.name))
            p.values.push_back({line.id, line.value});
        out.push_back(std::move(p));
    }
    return out;
}

TEST_P(RenderIdentity, EverySampleAsRecorded) { expect_as_recorded(); }

INSTANTIATE_TEST_SUITE_P(Patches, RenderIdentity, every_kernel(presets()), param_name);

}  // namespace
