/*
 * These tests build an Instance from the fixture and check the editor state it holds from three
 * sides: the set-up it starts with, the traffic over the bridge and the random sounds. Engine
 * events are read with instance.drain(), and a later drain returns just what was sent since the
 * one before, so the order of drains matters. Model values are compared with the fixture's
 * defaults or with a sound worked out again in the test.
 */
#include "lumintrope/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "instance_fixture.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"
#include "velloquine_bridge/native.hpp"

namespace {

using velloquine_bridge::event::EngineEvent;

using instance_fixture::defaults;
using instance_fixture::Instance;

TEST(LumintropeState, FaceplateOverTheProductsTable) {
    Instance instance;
    auto& state = instance.state;
    EXPECT_EQ(&state.layout, &lumintrope::faceplate::LAYOUT);
    EXPECT_EQ(state.controller.bindings().size(), 115u);
    EXPECT_EQ(state.model.values, defaults());
    ASSERT_TRUE(state.product);
    EXPECT_EQ(state.product->name, "Lumintrope");
    EXPECT_EQ(state.product->version, "0.1.7");
    // Each page group starts on its first page, and the engine hears it once per group.
    const auto sent = instance.drain();
    // The size check is fatal because the loop indexes sent[0] and sent[1].
    ASSERT_EQ(sent.size(), 2u);
    for (std::uint16_t group = 0; group < 2; ++group) {
        EXPECT_EQ(sent[group].tag, velloquine_bridge::event::EventTag::ShowPage);
        EXPECT_EQ(sent[group].group, group);
        EXPECT_EQ(sent[group].arg, 0u);
    }
    EXPECT_EQ(state.ui_state(), (std::vector<velloquine::editor::UiPair>{{"page.fx", "0"}, {"page.osc", "0"}}));

    // The canvases, the lamp keys, the scope and the reduction bar have the instrument's
    // own displays; the output meter reads the plug-in's output.
    std::vector<velloquine_core::layout::ControlId> painted;
    for (const auto& [control, factory] : state.widget_factories) painted.push_back(control);
    // Sorting first makes the comparison independent of the order in which the factories are
    // stored.
    std::sort(painted.begin(), painted.end());
    EXPECT_EQ(painted,
              (std::vector<velloquine_core::layout::ControlId>{5, 9, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 61, 66}));
    // This has to be fatal, as the next line dereferences the slot.
    ASSERT_NE(state.live.slot(65), nullptr);
    EXPECT_FALSE(state.live.slot(65)->source);
}

TEST(LumintropeState, HostValuesComeInAndEditsGoOutThroughTheBridge) {
    Instance instance;
    auto& state = instance.state;
    // The published value does not reach the model until pump() collects it; the count of 1 is
    // this one change.
    instance.bridge.engine.publish_host(63, 1234.0f);
    EXPECT_EQ(state.pump(), 1u);
    EXPECT_EQ(state.model.values[63], 1234.0f);
    // Only the pages shown at the start; the host's own value does not go back.
    const auto first = instance.drain();
    // This drain also empties the queue of the two start-up pages, so that the single event
    // expected after the edit can only be the edit.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].tag, velloquine_bridge::event::EventTag::ShowPage);
    EXPECT_EQ(first[1].tag, velloquine_bridge::event::EventTag::ShowPage);

    // The Edit is a temporary and ends with this statement, before flush_engine() runs. Its origin
    // marks the change as the editor's, which is what sends it out, unlike the host's value above.
    velloquine_model::model::Edit(state.model, velloquine_model::model::ORIGIN_EDITOR).set(0, 0.5f);
    state.flush_engine();
    const auto sent = instance.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].tag, velloquine_bridge::event::EventTag::SetParam);
    EXPECT_EQ(sent[0].arg, 0u);
    // Comparing with the model rather than with 0.5 checks that both sides agree on whatever value
    // the edit stored.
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
    // A fresh generator from the same seed must give the same sound, so the state may not draw
    // extra numbers from it before random_sound does.
    auto rng = velloquine::random::Seed{8}.rng();
    const auto expected = lumintrope::random::random_sound(rng, defaults(), defaults());
    EXPECT_EQ(state.model.values, expected.values);
    // The comparison above would still pass if random_sound itself changed, since both sides would
    // move together; this fixed value catches that.
    EXPECT_EQ(state.model.values[63], 6554941.f);

    // The editor's own stream picks the seed; whichever it is, the sound is the product's.
    state.randomise_preset();
    // Both optionals are dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE(state.random_flavour);
    ASSERT_TRUE(state.last_flavour);
    EXPECT_EQ(*state.random_flavour, lumintrope::random::FLAVOURS[*state.last_flavour].name);
}

}  // namespace
