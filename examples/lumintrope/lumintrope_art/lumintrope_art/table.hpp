/*
 * Three constant tables refer to each other by index: a control gives its skin as a position in
 * SKINS and its page as a group and page number in PAGES, while its own position is its id. The
 * frame and page counts are summed at compile time, and the two image functions walk the same
 * counts to turn a page or frame into its place in the single image order. Moving or inserting a
 * row therefore shifts the numbers derived from it, and the index constants have to follow.
 */
#pragma once
// The faceplate's geometry as constant data: every control's rectangle, kind, skin, group
// and page, the page groups and the skins' frame sizes. The instrument's layout records
// are built from it, and the artwork is painted from it, so the two cannot drift apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velloquine_core/geom.hpp"
#include "velloquine_core/layout.hpp"

namespace lumintrope_art::table {

using velloquine_core::geom::Rect;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::PageRef;

// The logical size of the faceplate and of every page background.
inline constexpr std::array<float, 2> SIZE = {1120.0f, 570.0f};
// The device scales every image is drawn at, in the order of their variants.
inline constexpr std::array<float, 3> SCALES = {1.0f, 1.5f, 2.0f};

// Skins by position in SKINS.
inline constexpr std::uint8_t FADER_18X62 = 0;
// These constants must agree with the row order of SKINS. The compile-time test only asks whether
// an index exists, so two swapped constants would still build and give controls frames of the
// wrong size.
inline constexpr std::uint8_t KNOB_24 = 1;
inline constexpr std::uint8_t KNOB_32 = 2;
inline constexpr std::uint8_t KNOB_52 = 3;
inline constexpr std::uint8_t KEY_30X15 = 4;
inline constexpr std::uint8_t KEY_44X17 = 5;
inline constexpr std::uint8_t KEY_50X17 = 6;
inline constexpr std::uint8_t KEY_52X17 = 7;
inline constexpr std::uint8_t KEY_54X19 = 8;
inline constexpr std::uint8_t KEY_56X17 = 9;
inline constexpr std::uint8_t KEY_62X17 = 10;
inline constexpr std::uint8_t KEY_64X15 = 11;
inline constexpr std::uint8_t KEY_68X22 = 12;
inline constexpr std::uint8_t KEY_98X17 = 13;
// Lies far above the real indices and is exempt from the range test, so compare with it, or call
// skinned, before indexing SKINS.
inline constexpr std::uint8_t NO_SKIN = 255;

// Set by the fader, which needs a track, a lit track and a cap. A skin with a fourth frame needs
// this raised first.
inline constexpr std::size_t MAX_FRAMES = 3;

// Only the first frames entries of sizes and roles count; the rest is padding. A loop that ran to
// MAX_FRAMES instead would, through frame_image, reach the next skin's images: frame 2 of a knob
// has the number of the following skin's frame 0.
struct Skin {
    std::string_view name;  // the record's name in lower case
    std::size_t frames = 0;
    std::array<std::array<float, 2>, MAX_FRAMES> sizes{};  // logical size of each frame
    std::array<std::string_view, MAX_FRAMES> roles{};      // what each frame shows
    // The same 270 in all rows, the fader and keys included, so it does not tell a knob from the
    // others; period does.
    float sweep = 270.0f;
    float period = 0.0f;  // 360 for knobs (a pointer turning over a still body)
};

// Must equal the number of rows in SKINS. Too many rows fail to compile, but a missing one would
// be filled with an empty skin of no frames, which the assertion on the last frame's image number
// then catches.
inline constexpr std::size_t SKIN_COUNT = 14;

namespace detail {
// Pointer and body get the same square, so both fit the control's rectangle without an offset of
// their own.
constexpr Skin knob(std::string_view name, float side) {
    return {name, 2, {{{side, side}, {side, side}, {}}}, {"pointer", "body", ""}, 270.0f, 360.0f};
}
// Off and on have equal sizes, so changing state swaps one picture for the other in the same
// rectangle.
constexpr Skin key(std::string_view name, float w, float h) {
    return {name, 2, {{{w, h}, {w, h}, {}}}, {"off", "on", ""}, 270.0f, 0.0f};
}
}  // namespace detail

// Row order sets both the skin index and the order of the images. The cap's height of 10.8 comes
// to 10.8, 16.2 and 21.6 at the three scales, never a whole number, so pixel sizes have to come
// from one shared rounding rather than be worked out separately.
inline constexpr std::array<Skin, SKIN_COUNT> SKINS = {{
    {"fader_18x62", 3, {{{18.0f, 62.0f}, {18.0f, 62.0f}, {18.0f, 10.8f}}}, {"track", "lit track", "cap"}, 270.0f, 0.0f},
    detail::knob("knob_24", 24.0f),
    detail::knob("knob_32", 32.0f),
    detail::knob("knob_52", 52.0f),
    detail::key("key_30x15", 30.0f, 15.0f),
    detail::key("key_44x17", 44.0f, 17.0f),
    detail::key("key_50x17", 50.0f, 17.0f),
    detail::key("key_52x17", 52.0f, 17.0f),
    detail::key("key_54x19", 54.0f, 19.0f),
    detail::key("key_56x17", 56.0f, 17.0f),
    detail::key("key_62x17", 62.0f, 17.0f),
    detail::key("key_64x15", 64.0f, 15.0f),
    detail::key("key_68x22", 68.0f, 22.0f),
    detail::key("key_98x17", 98.0f, 17.0f),
}};

// The sum of every skin's frames.
inline constexpr std::size_t FRAME_COUNT = [] {
    // Three frames of the fader and two for each of the 13 other skins: 3 + 26 = 29.
    std::size_t n = 0;
    for (const Skin& s : SKINS) n += s.frames;
    return n;
}();

// As with Skin, only the first pages names are valid and the remaining slots are empty.
struct PageGroup {
    std::string_view name;
    // In faceplate units. Page images cover the whole faceplate, and this is the part of them that
    // gets shown.
    Rect region;
    std::size_t pages = 0;
    // The four slots are all taken by fx, so a fifth page there needs a wider array.
    std::array<std::string_view, 4> page_names{};
};

// Positions in PAGES. The control rows write the same numbers as literals, on(0, ...) and on(1,
// ...), so exchanging the groups means changing those rows too.
inline constexpr std::size_t FX = 0;
inline constexpr std::size_t OSC = 1;

// The regions span x 448 to 904 and y 460 to 564 for fx, x 772 to 1114 and y 54 to 344 for osc.
// Controls bound to a page lie inside their group's region, but some controls that are always
// shown do too, such as the fx tabs and morphs. The group names are the text that tab rows carry
// in their group field.
inline constexpr std::array<PageGroup, 2> PAGES = {{
    {"fx", {448.0f, 460.0f, 456.0f, 104.0f}, 4, {"dynamics", "phaser", "delay", "reverb"}},
    {"osc", {772.0f, 54.0f, 342.0f, 290.0f}, 2, {"oscillator 1", "oscillator 2", "", ""}},
}};

// The number of page backgrounds of every group together.
inline constexpr std::size_t PAGE_IMAGE_COUNT = [] {
    // Four fx pages and two osc pages make 6, so with the faceplate and 29 frames there are 36
    // images.
    std::size_t n = 0;
    for (const PageGroup& g : PAGES) n += g.pages;
    return n;
}();

// Every image record in one order: the faceplate, then each group's pages in group order,
// then every skin's frames in skin order.
inline constexpr std::size_t IMAGE_COUNT = 1 + PAGE_IMAGE_COUNT + FRAME_COUNT;

// Skips the faceplate at 0 and the pages of earlier groups: page 1 of osc is 1 + 4 + 1 = 6. The
// page is not checked, and page 4 of fx would give 5, which is the first osc page.
constexpr std::size_t page_image(std::size_t group, std::size_t page) {
    std::size_t at = 1;
    for (std::size_t g = 0; g < group; ++g) at += PAGES[g].pages;
    return at + page;
}

// Frames start after the faceplate and six pages, at 7. Skin 1, frame 0 is 7 + 3 = 10, past the
// three fader frames, and the last key's second frame is 7 + 3 + 24 + 1 = 35.
constexpr std::size_t frame_image(std::size_t skin, std::size_t frame) {
    std::size_t at = 1 + PAGE_IMAGE_COUNT;
    for (std::size_t s = 0; s < skin; ++s) at += SKINS[s].frames;
    return at + frame;
}

// A skinned control's width and height equal those of its skin's first frame in every row. No
// assertion compares them, so resizing a control means choosing or adding a matching skin as well.
struct Control {
    // Unique across the table, since find returns the first match and could never reach a second.
    std::string_view name;
    KindCode kind = KindCode::Knob;
    // x, y, width and height in faceplate units, measured from the faceplate and not from the
    // page's region.
    Rect rect;
    std::uint8_t skin = NO_SKIN;
    std::string_view group;  // the radio group, or the page group a tab switches
    // The position within the group, from 0. For a tab it is also the page number: fx_2 selects
    // page 2, the delay. Controls without a group leave it at 0.
    std::uint16_t option = 0;
    std::optional<PageRef> page;  // none: always shown
};

// Must equal the number of rows below. One row too few would leave a nameless control at the end,
// which the name test accepts; two would fail it as duplicates.
inline constexpr std::size_t CONTROL_COUNT = 115;

namespace detail {
inline constexpr std::optional<PageRef> ALWAYS{};
// Group first, then page: on(0, 2) is the delay page and on(1, 1) is oscillator 2.
constexpr std::optional<PageRef> on(std::uint16_t group, std::uint16_t page) { return PageRef{group, page}; }
using K = KindCode;
}  // namespace detail

// index = control id
inline constexpr std::array<Control, CONTROL_COUNT> CONTROLS = [] {
    using namespace detail;
    // Add rows with care, because an insertion renumbers each control after it. Rectangles are not
    // unique: dyn_threshold, phaser_rate, delay_time and reverb_size all sit at (526, 487) and
    // differ only by page, so finding the control at a point needs the current page as well.
    return std::array<Control, CONTROL_COUNT>{{
        {"program", K::Preset, {302, 19, 246, 18}, NO_SKIN, "", 0, ALWAYS},
        {"browse", K::Action, {562, 16, 58, 24}, NO_SKIN, "", 0, ALWAYS},
        {"save", K::Action, {624, 16, 44, 24}, NO_SKIN, "", 0, ALWAYS},
        {"save_as", K::Action, {672, 16, 58, 24}, NO_SKIN, "", 0, ALWAYS},
        {"random", K::Action, {746, 16, 66, 24}, NO_SKIN, "", 0, ALWAYS},
        {"seed", K::Canvas, {940, 15, 88, 26}, NO_SKIN, "", 0, ALWAYS},
        {"new_seed", K::Action, {1040, 16, 64, 24}, NO_SKIN, "", 0, ALWAYS},
        {"osc_0", K::Tab, {16, 64, 68, 22}, KEY_68X22, "osc", 0, ALWAYS},
        {"osc_1", K::Tab, {90, 64, 68, 22}, KEY_68X22, "osc", 1, ALWAYS},
        {"edit_a", K::Button, {180, 64, 40, 22}, NO_SKIN, "", 0, ALWAYS},
        {"edit_b", K::Button, {224, 64, 40, 22}, NO_SKIN, "", 0, ALWAYS},
        {"points_down", K::Action, {326, 64, 22, 22}, NO_SKIN, "", 0, ALWAYS},
        {"points", K::Canvas, {354, 66, 20, 18}, NO_SKIN, "", 0, ALWAYS},
        {"points_up", K::Action, {380, 64, 22, 22}, NO_SKIN, "", 0, ALWAYS},
        {"closed", K::Button, {414, 64, 72, 22}, NO_SKIN, "", 0, ALWAYS},
        {"shape_0", K::Button, {500, 64, 50, 22}, NO_SKIN, "", 0, ALWAYS},
        {"shape_1", K::Button, {553, 64, 50, 22}, NO_SKIN, "", 0, ALWAYS},
        {"shape_2", K::Button, {606, 64, 50, 22}, NO_SKIN, "", 0, ALWAYS},
        {"shape_3", K::Button, {659, 64, 50, 22}, NO_SKIN, "", 0, ALWAYS},
        {"shape_4", K::Button, {712, 64, 50, 22}, NO_SKIN, "", 0, ALWAYS},
        {"editor", K::Canvas, {22, 100, 728, 230}, NO_SKIN, "", 0, ALWAYS},
        {"morphs", K::Canvas, {794, 264, 298, 52}, NO_SKIN, "", 0, ALWAYS},
        {"amp_attack", K::Fader, {23, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"amp_decay", K::Fader, {53, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"amp_sustain", K::Fader, {83, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"amp_release", K::Fader, {113, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"amp_shape_0", K::Radio, {142, 378, 44, 17}, KEY_44X17, "amp_shape", 0, ALWAYS},
        {"amp_shape_1", K::Radio, {142, 400, 44, 17}, KEY_44X17, "amp_shape", 1, ALWAYS},
        {"velocity", K::Knob, {216, 376, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"velocity_curve_0", K::Radio, {200, 430, 30, 15}, KEY_30X15, "velocity_curve", 0, ALWAYS},
        {"velocity_curve_1", K::Radio, {234, 430, 30, 15}, KEY_30X15, "velocity_curve", 1, ALWAYS},
        {"mod_env_attack", K::Fader, {299, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"mod_env_decay", K::Fader, {329, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"mod_env_sustain", K::Fader, {359, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"mod_env_release", K::Fader, {389, 372, 18, 62}, FADER_18X62, "", 0, ALWAYS},
        {"mod_env_pitch", K::Knob, {420, 380, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"mod_env_shape_0", K::Radio, {470, 378, 44, 17}, KEY_44X17, "mod_env_shape", 0, ALWAYS},
        {"mod_env_shape_1", K::Radio, {470, 400, 44, 17}, KEY_44X17, "mod_env_shape", 1, ALWAYS},
        {"lfo_1_shape", K::Knob, {542, 384, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_1_rate", K::Knob, {590, 384, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_1_delay", K::Knob, {638, 384, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_1_fade", K::Knob, {686, 384, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_1_pitch", K::Knob, {734, 384, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"wheel_vibrato", K::Knob, {782, 384, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_1_sync", K::Button, {832, 378, 62, 17}, KEY_62X17, "", 0, ALWAYS},
        {"lfo_1_free", K::Button, {832, 400, 62, 17}, KEY_62X17, "", 0, ALWAYS},
        {"lfo_2_shape", K::Knob, {32, 494, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_2_rate", K::Knob, {96, 494, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"lfo_2_sync", K::Button, {150, 502, 52, 17}, KEY_52X17, "", 0, ALWAYS},
        {"mode_0", K::Radio, {232, 484, 64, 15}, KEY_64X15, "mode", 0, ALWAYS},
        {"mode_1", K::Radio, {300, 484, 64, 15}, KEY_64X15, "mode", 1, ALWAYS},
        {"legato", K::Button, {368, 484, 64, 15}, KEY_64X15, "", 0, ALWAYS},
        {"width", K::Knob, {232, 508, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"stack_detune", K::Knob, {274, 508, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"stack_phase", K::Knob, {316, 508, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"stack_pan", K::Knob, {358, 508, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"drift", K::Knob, {400, 508, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"fx_0", K::Tab, {456, 468, 54, 19}, KEY_54X19, "fx", 0, ALWAYS},
        {"fx_1", K::Tab, {456, 490, 54, 19}, KEY_54X19, "fx", 1, ALWAYS},
        {"fx_2", K::Tab, {456, 512, 54, 19}, KEY_54X19, "fx", 2, ALWAYS},
        {"fx_3", K::Tab, {456, 534, 54, 19}, KEY_54X19, "fx", 3, ALWAYS},
        {"scope", K::Scope, {924, 376, 176, 70}, NO_SKIN, "", 0, ALWAYS},
        {"volume", K::Knob, {928, 462, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"hp_cutoff", K::Knob, {982, 462, 32, 32}, KNOB_32, "", 0, ALWAYS},
        {"limiter", K::Button, {922, 514, 98, 17}, KEY_98X17, "", 0, ALWAYS},
        {"output", K::Meter, {1047, 459, 20, 88}, NO_SKIN, "", 0, ALWAYS},
        {"gain_reduction", K::Meter, {1079, 459, 6, 88}, NO_SKIN, "", 0, ALWAYS},
        {"dyn_threshold", K::Knob, {526, 487, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"dyn_ratio", K::Knob, {622, 487, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"dyn_drive", K::Knob, {718, 487, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"dyn_attack", K::Knob, {526, 527, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"dyn_release", K::Knob, {622, 527, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"dyn_makeup", K::Knob, {718, 527, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"dyn_on", K::Button, {838, 484, 56, 17}, KEY_56X17, "", 0, on(0, 0)},
        {"dyn_mix", K::Knob, {854, 513, 24, 24}, KNOB_24, "", 0, on(0, 0)},
        {"phaser_rate", K::Knob, {526, 487, 24, 24}, KNOB_24, "", 0, on(0, 1)},
        {"phaser_depth", K::Knob, {622, 487, 24, 24}, KNOB_24, "", 0, on(0, 1)},
        {"phaser_feedback", K::Knob, {526, 527, 24, 24}, KNOB_24, "", 0, on(0, 1)},
        {"phaser_spread", K::Knob, {622, 527, 24, 24}, KNOB_24, "", 0, on(0, 1)},
        {"phaser_on", K::Button, {838, 484, 56, 17}, KEY_56X17, "", 0, on(0, 1)},
        {"phaser_mix", K::Knob, {854, 513, 24, 24}, KNOB_24, "", 0, on(0, 1)},
        {"delay_time", K::Knob, {526, 487, 24, 24}, KNOB_24, "", 0, on(0, 2)},
        {"delay_feedback", K::Knob, {526, 527, 24, 24}, KNOB_24, "", 0, on(0, 2)},
        {"delay_colour", K::Knob, {622, 487, 24, 24}, KNOB_24, "", 0, on(0, 2)},
        {"delay_sync", K::Button, {764, 491, 50, 17}, KEY_50X17, "", 0, on(0, 2)},
        {"delay_ping_pong", K::Button, {764, 531, 50, 17}, KEY_50X17, "", 0, on(0, 2)},
        {"delay_on", K::Button, {838, 484, 56, 17}, KEY_56X17, "", 0, on(0, 2)},
        {"delay_mix", K::Knob, {854, 513, 24, 24}, KNOB_24, "", 0, on(0, 2)},
        {"reverb_size", K::Knob, {526, 487, 24, 24}, KNOB_24, "", 0, on(0, 3)},
        {"reverb_decay", K::Knob, {622, 487, 24, 24}, KNOB_24, "", 0, on(0, 3)},
        {"reverb_damp", K::Knob, {526, 527, 24, 24}, KNOB_24, "", 0, on(0, 3)},
        {"reverb_on", K::Button, {838, 484, 56, 17}, KEY_56X17, "", 0, on(0, 3)},
        {"reverb_mix", K::Knob, {854, 513, 24, 24}, KNOB_24, "", 0, on(0, 3)},
        {"osc_1_octave", K::Knob, {792, 98, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_semi", K::Knob, {843, 98, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_fine", K::Knob, {894, 98, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_level", K::Knob, {958, 98, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_pan", K::Knob, {1009, 98, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_walk_rate", K::Knob, {1060, 98, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_morph", K::Knob, {792, 178, 52, 52}, KNOB_52, "", 0, on(1, 0)},
        {"osc_1_morph_env", K::Knob, {876, 188, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_morph_lfo_1", K::Knob, {938, 188, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_morph_lfo_2", K::Knob, {1000, 188, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_1_morph_spread", K::Knob, {1060, 188, 32, 32}, KNOB_32, "", 0, on(1, 0)},
        {"osc_2_octave", K::Knob, {792, 98, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_semi", K::Knob, {843, 98, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_fine", K::Knob, {894, 98, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_level", K::Knob, {958, 98, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_pan", K::Knob, {1009, 98, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_walk_rate", K::Knob, {1060, 98, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_morph", K::Knob, {792, 178, 52, 52}, KNOB_52, "", 0, on(1, 1)},
        {"osc_2_morph_env", K::Knob, {876, 188, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_morph_lfo_1", K::Knob, {938, 188, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_morph_lfo_2", K::Knob, {1000, 188, 32, 32}, KNOB_32, "", 0, on(1, 1)},
        {"osc_2_morph_spread", K::Knob, {1060, 188, 32, 32}, KNOB_32, "", 0, on(1, 1)},
    }};
}();

// The position of the control with that name; none when there is none.
constexpr std::optional<std::size_t> find(std::string_view name) {
    // A linear search for the exact name: "save" gives 2 and does not match "save_as". Being
    // constexpr, it can also resolve an id at compile time.
    for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
        if (CONTROLS[i].name == name) return i;
    }
    return std::nullopt;
}

// Whether a control of this skinned rectangle is drawn from sprite frames.
constexpr bool skinned(const Control& c) { return c.skin != NO_SKIN; }

}  // namespace lumintrope_art::table
