/*
 * Declares the instrument's fixed description, which the toolkit reads, and the one structure that
 * carries its live bindings. The description is constant data defined elsewhere, with array sizes
 * taken from the art table. The bindings are built per field by name and then flattened by
 * into_array into an array indexed like CONTROLS. Position is therefore the link between the two
 * halves: binding i drives control i, and nothing in the types checks that link.
 */
#pragma once
// The instrument's faceplate: its 115 controls, the two page groups, the faceplate image
// and the 14 sprite skins, each image with variants drawn for the scales 1, 1.5 and 2.
// Constant-initialised: safe to read from other static initialisers.

#include <array>
#include <cstddef>
#include <memory>

#include "lumintrope_art/table.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_model/binding.hpp"

namespace lumintrope::faceplate {

// The length comes from the art table, so a definition with another element count does not
// compile. The same constant sizes the result of into_array, which keeps both arrays equally long.
extern const std::array<velloquine_core::layout::ControlSpec, lumintrope_art::table::CONTROL_COUNT> CONTROLS;
extern const std::array<velloquine_core::layout::PageGroup, lumintrope_art::table::PAGES.size()> PAGES;
extern const velloquine_core::layout::Layout LAYOUT;
// The faceplate background, the skin source the plug-in hands to its editor window.
extern const velloquine_core::raster::RasterSpec FACEPLATE;

// One binding per control, a field each, named and ordered as the controls.
struct Controls {
    using Binding = std::unique_ptr<velloquine_model::binding::Binding>;

    // The fields share one type, so two swapped lines still compile and would attach bindings to
    // the wrong controls. A field's place is its control index: program is 0 and
    // osc_2_morph_spread is 114. Each field owns its binding through a unique_ptr, so the
    // structure can be moved but not copied, and a field that is never assigned stays null.
    // Because into_array is rvalue-qualified, a named object has to be passed through std::move
    // first and is spent afterwards.
    Binding program;
    Binding browse;
    Binding save;
    Binding save_as;
    Binding random;
    Binding seed;
    Binding new_seed;
    // These two count from 0, while the osc_1_ and osc_2_ prefixes further down count from 1, so
    // osc_1 is not the parent of osc_1_octave and its neighbours.
    Binding osc_0;
    Binding osc_1;
    Binding edit_a;
    Binding edit_b;
    Binding points_down;
    Binding points;
    Binding points_up;
    Binding closed;
    Binding shape_0;
    Binding shape_1;
    Binding shape_2;
    Binding shape_3;
    Binding shape_4;
    Binding editor;
    Binding morphs;
    Binding amp_attack;
    Binding amp_decay;
    Binding amp_sustain;
    Binding amp_release;
    Binding amp_shape_0;
    Binding amp_shape_1;
    Binding velocity;
    Binding velocity_curve_0;
    Binding velocity_curve_1;
    Binding mod_env_attack;
    Binding mod_env_decay;
    Binding mod_env_sustain;
    Binding mod_env_release;
    Binding mod_env_pitch;
    Binding mod_env_shape_0;
    Binding mod_env_shape_1;
    Binding lfo_1_shape;
    Binding lfo_1_rate;
    Binding lfo_1_delay;
    Binding lfo_1_fade;
    Binding lfo_1_pitch;
    Binding wheel_vibrato;
    Binding lfo_1_sync;
    Binding lfo_1_free;
    Binding lfo_2_shape;
    Binding lfo_2_rate;
    Binding lfo_2_sync;
    Binding mode_0;
    Binding mode_1;
    Binding legato;
    Binding width;
    Binding stack_detune;
    Binding stack_phase;
    Binding stack_pan;
    Binding drift;
    Binding fx_0;
    Binding fx_1;
    Binding fx_2;
    Binding fx_3;
    Binding scope;
    Binding volume;
    Binding hp_cutoff;
    Binding limiter;
    Binding output;
    Binding gain_reduction;
    Binding dyn_threshold;
    Binding dyn_ratio;
    Binding dyn_drive;
    Binding dyn_attack;
    Binding dyn_release;
    Binding dyn_makeup;
    Binding dyn_on;
    Binding dyn_mix;
    Binding phaser_rate;
    Binding phaser_depth;
    Binding phaser_feedback;
    Binding phaser_spread;
    Binding phaser_on;
    Binding phaser_mix;
    Binding delay_time;
    Binding delay_feedback;
    Binding delay_colour;
    Binding delay_sync;
    Binding delay_ping_pong;
    Binding delay_on;
    Binding delay_mix;
    Binding reverb_size;
    Binding reverb_decay;
    Binding reverb_damp;
    Binding reverb_on;
    Binding reverb_mix;
    // The eleven osc_1_ fields and the eleven osc_2_ fields run in the same order, so a
    // counterpart sits 11 places later: osc_1_level is control 96 and osc_2_level is control 107.
    // A field added to one group alone breaks that offset.
    Binding osc_1_octave;
    Binding osc_1_semi;
    Binding osc_1_fine;
    Binding osc_1_level;
    Binding osc_1_pan;
    Binding osc_1_walk_rate;
    Binding osc_1_morph;
    Binding osc_1_morph_env;
    Binding osc_1_morph_lfo_1;
    Binding osc_1_morph_lfo_2;
    Binding osc_1_morph_spread;
    Binding osc_2_octave;
    Binding osc_2_semi;
    Binding osc_2_fine;
    Binding osc_2_level;
    Binding osc_2_pan;
    Binding osc_2_walk_rate;
    Binding osc_2_morph;
    Binding osc_2_morph_env;
    Binding osc_2_morph_lfo_1;
    Binding osc_2_morph_lfo_2;
    Binding osc_2_morph_spread;

    // The bindings in control order: element i is control i's.
    std::array<Binding, lumintrope_art::table::CONTROL_COUNT> into_array() &&;
};

namespace skins {

// ALL refers to these objects by address and owns none of them, so a new skin needs its own
// declaration here as well as a place in ALL that matches the table's order.
extern const velloquine_core::raster::SkinSpec FADER_18X62;
extern const velloquine_core::raster::SkinSpec KNOB_24;
extern const velloquine_core::raster::SkinSpec KNOB_32;
extern const velloquine_core::raster::SkinSpec KNOB_52;
extern const velloquine_core::raster::SkinSpec KEY_30X15;
extern const velloquine_core::raster::SkinSpec KEY_44X17;
extern const velloquine_core::raster::SkinSpec KEY_50X17;
extern const velloquine_core::raster::SkinSpec KEY_52X17;
extern const velloquine_core::raster::SkinSpec KEY_54X19;
extern const velloquine_core::raster::SkinSpec KEY_56X17;
extern const velloquine_core::raster::SkinSpec KEY_62X17;
extern const velloquine_core::raster::SkinSpec KEY_64X15;
extern const velloquine_core::raster::SkinSpec KEY_68X22;
extern const velloquine_core::raster::SkinSpec KEY_98X17;

// Every skin above, in the table's skin order.
extern const std::array<const velloquine_core::raster::SkinSpec*, lumintrope_art::table::SKIN_COUNT> ALL;

}  // namespace skins

}  // namespace lumintrope::faceplate
