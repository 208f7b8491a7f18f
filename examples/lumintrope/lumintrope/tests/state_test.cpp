#include "lumintrope/state.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"
#include "velloquine_bridge/native.hpp"

namespace {

using velloquine_bridge::event::EngineEvent;

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : lumintrope::PARAMS) v.push_back(spec.default_value);
    return v;
}

// The product's state over a real bridge, as the shell builds it.
struct Instance {
    velloquine_bridge::link::Bridge bridge =
        velloquine_bridge::link::bridge_with_frame(defaults(), velloquine_bridge::native::RING_CAPACITY, 1574);
    velloquine::editor::EditorState state =
        lumintrope::state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));

    std::vector<EngineEvent> drain() {
        std::vector<EngineEvent> seen;
        bridge.engine.drain([&seen](const EngineEvent& e) { seen.push_back(e); });
        return seen;
    }
};

TEST(LumintropeState, BareFaceplateOverTheProductsTable) {
    Instance instance;
    auto& state = instance.state;
    EXPECT_EQ(state.layout.size, (std::array<float, 2>{1120.0f, 570.0f}));
    EXPECT_TRUE(state.layout.controls.empty());
    EXPECT_TRUE(state.layout.page_groups.empty());
    EXPECT_EQ(state.model.values, defaults());
    ASSERT_TRUE(state.product);
    EXPECT_EQ(state.product->name, "Lumintrope");
    EXPECT_EQ(state.product->version, "0.1.7");
    // No page groups: nothing to show the engine and nothing but the preset in the UI state.
    EXPECT_TRUE(instance.drain().empty());
    EXPECT_TRUE(state.ui_state().empty());
}

TEST(LumintropeState, HostValuesComeInAndEditsGoOutThroughTheBridge) {
    Instance instance;
    auto& state = instance.state;
    instance.bridge.engine.publish_host(63, 1234.0f);
    EXPECT_EQ(state.pump(), 1u);
    EXPECT_EQ(state.model.values[63], 1234.0f);
    EXPECT_TRUE(instance.drain().empty());

    velloquine_model::model::Edit(state.model, velloquine_model::model::ORIGIN_EDITOR).set(0, 0.5f);
    state.flush_engine();
    const auto sent = instance.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].tag, velloquine_bridge::event::EventTag::SetParam);
    EXPECT_EQ(sent[0].arg, 0u);
    EXPECT_EQ(sent[0].value, state.model.values[0]);
    EXPECT_TRUE(state.take_host_flush_wanted());
}

TEST(LumintropeState, RandomActionMakesTheProductsSounds) {
    Instance instance;
    auto& state = instance.state;
    ASSERT_TRUE(state.flavour_hook);
    ASSERT_TRUE(state.random_sound_hook);
    EXPECT_EQ(state.flavour_hook(velloquine::random::Seed{0}), 3u);
    EXPECT_EQ(state.flavour_hook(velloquine::random::Seed{33554431}), 2u);

    state.randomise_preset_seeded(velloquine::random::Seed{8});
    EXPECT_EQ(state.current_name, "Miasmic Radiator");
    EXPECT_EQ(state.comment, "Random Bass, seed 00008");
    EXPECT_EQ(state.random_flavour, "Bass");
    auto rng = velloquine::random::Seed{8}.rng();
    const auto expected = lumintrope::random::random_sound(rng, defaults(), defaults());
    EXPECT_EQ(state.model.values, expected.values);
    EXPECT_EQ(state.model.values[63], 6554941.f);

    // The editor's own stream picks the seed; whichever it is, the sound is the product's.
    state.randomise_preset();
    ASSERT_TRUE(state.random_flavour);
    ASSERT_TRUE(state.last_flavour);
    EXPECT_EQ(*state.random_flavour, lumintrope::random::FLAVOURS[*state.last_flavour].name);
}

}  // namespace
