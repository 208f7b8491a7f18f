#pragma once
// The product's editor state over a real bridge, as the shell builds it, for the tests
// that follow edits out to the engine.

#include <memory>
#include <vector>

#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"

namespace instance_fixture {

inline std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : lumintrope::PARAMS) v.push_back(spec.default_value);
    return v;
}

struct Instance {
    velloquine_bridge::link::Bridge bridge = velloquine_bridge::link::bridge_with_frame(
        defaults(), velloquine_bridge::native::RING_CAPACITY, lumintrope_engine::bridge::FRAME_LEN);
    velloquine::editor::EditorState state =
        lumintrope::state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));

    // What reached the engine since the last drain, oldest first.
    std::vector<velloquine_bridge::event::EngineEvent> drain() {
        std::vector<velloquine_bridge::event::EngineEvent> seen;
        bridge.engine.drain([&seen](const velloquine_bridge::event::EngineEvent& e) { seen.push_back(e); });
        return seen;
    }
};

}  // namespace instance_fixture
