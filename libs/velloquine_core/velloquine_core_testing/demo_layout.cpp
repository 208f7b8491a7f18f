/*
 * Assembles one large sample layout in memory and hands out references into it. The first call to
 * demo() constructs a static Demo, whose constructor runs build: page images first, then the
 * controls one by one through add, then the page groups, and last the Layout that views them all.
 * Names, controls, pages and groups are owned by the Demo and the layout merely points at them, so
 * the layout has to be made after the last control is added. Lookup by name goes through the same
 * control list.
 */
#include "velloquine_core_testing/demo_layout.hpp"

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace velloquine_core_testing {

namespace {

using geom::Rect;
using layout::ControlKind;
using layout::ControlSpec;
using layout::KindCode;
using layout::PageRef;
using raster::SkinSpec;

constexpr float WIDTH = 1120.0f;
constexpr float HEIGHT = 570.0f;

// The fixture skins the demo's knobs and faders are drawn with; the other kinds draw
// with their vector looks.
struct Skins {
    // The fixtures keep their skins until the program ends, so these pointers outlive this small
    // struct, which build holds as a local.
    const SkinSpec* knob24 = &velloquine_core_testing::knob(24);
    const SkinSpec* knob32 = &velloquine_core_testing::knob(32);
    const SkinSpec* knob52 = &velloquine_core_testing::knob(52);
    const SkinSpec* fader = &velloquine_core_testing::fader(3);
};

// Declared ahead because the constructor of Demo calls build, while build needs the complete Demo.
struct Demo;
void build(Demo& d);

// Built in place and never moved: the layout's spans and every name view point into it.
struct Demo {
    // The members below are already initialised when the constructor's body runs, so build can
    // fill them.
    Demo() { build(*this); }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    std::deque<std::string> names;  // a deque: views into it stay valid while it grows
    // May move its elements while it grows; that does no harm as the layout takes its view of it
    // at the very end of build.
    std::vector<ControlSpec> controls;
    std::array<raster::RasterSpec, 4> fx_pages{};
    std::array<raster::RasterSpec, 2> osc_pages{};
    std::array<layout::PageGroup, 2> groups{};
    // Views controls and groups, and through the groups the page arrays above.
    layout::Layout layout;

    // Appends one control. The name is stored first, because the record keeps a view of the stored
    // string and not of the argument.
    void add(std::string name, ControlKind kind, Rect rect, const SkinSpec* skin = nullptr,
             std::optional<PageRef> page = std::nullopt) {
        names.push_back(std::move(name));
        // The id is the control's index, read before the push: the first control gets 0.
        const auto id = static_cast<layout::ControlId>(controls.size());
        controls.push_back(ControlSpec{rect, names.back(), skin, kind, id, page});
    }
    void knob(std::string name, float x, float y, float size, const SkinSpec* skin,
              std::optional<PageRef> page = std::nullopt) {
        add(std::move(name), ControlKind::of(KindCode::Knob), {x, y, size, size}, skin, page);
    }
    void of(KindCode code, std::string name, Rect rect, std::optional<PageRef> page = std::nullopt) {
        add(std::move(name), ControlKind::of(code), rect, nullptr, page);
    }
};

// Ids follow the order of the calls below, so a control inserted in the middle shifts the ids of
// those after it. Code that needs an id should ask demo_control by name. Coordinates are logical
// pixels from the top left of the faceplate.
void build(Demo& d) {
    const Skins skins;
    // The fixtures hold three page backgrounds: the fx strip's fourth page repeats the
    // first, and the osc panel starts on the second so that the two groups' first pages
    // differ.
    for (std::size_t p = 0; p < d.fx_pages.size(); ++p)
        d.fx_pages[p] = velloquine_core_testing::page(p % velloquine_core_testing::PAGE_COUNT);
    for (std::size_t p = 0; p < d.osc_pages.size(); ++p) {
        // Shifted by one against the loop above: osc page 0 takes fixture page 1 and osc page 1
        // takes fixture page 2.
        d.osc_pages[p] = velloquine_core_testing::page((p + 1) % velloquine_core_testing::PAGE_COUNT);
    }

    // Top bar: the sound's voice mode, the preset strip and its commands.
    d.of(KindCode::Dropdown, "voice_mode", {14, 10, 120, 24});
    d.of(KindCode::Action, "init", {150, 10, 44, 24});
    d.of(KindCode::Action, "random", {200, 10, 56, 24});
    d.of(KindCode::Action, "preset_previous", {405, 10, 26, 24});
    d.of(KindCode::Preset, "preset", {437, 10, 246, 24});
    d.of(KindCode::Action, "preset_next", {689, 10, 26, 24});
    d.of(KindCode::Action, "browse", {722, 10, 56, 24});
    d.of(KindCode::Action, "save", {786, 10, 44, 24});
    d.of(KindCode::Action, "save_as", {836, 10, 56, 24});

    // Left block: two rows of large knobs, two rows of small ones.
    const std::array<const char*, 6> filter = {"filter_cutoff", "filter_resonance", "filter_drive",
                                               "filter_env",    "filter_key",       "filter_mix"};
    // Knobs 52 wide every 70 leave gaps of 18; the six start at x = 20 and end at 422.
    for (std::size_t i = 0; i < filter.size(); ++i) d.knob(filter[i], 20.0f + 70.0f * i, 54, 52, skins.knob52);
    const std::array<const char*, 6> amp = {"amp_attack",  "amp_decay",    "amp_sustain",
                                            "amp_release", "amp_velocity", "amp_level"};
    for (std::size_t i = 0; i < amp.size(); ++i) d.knob(amp[i], 20.0f + 70.0f * i, 124, 52, skins.knob52);
    const std::array<const char*, 10> lfo = {"lfo1_rate",  "lfo1_depth", "lfo1_phase", "lfo1_delay", "lfo2_rate",
                                             "lfo2_depth", "lfo2_phase", "lfo2_delay", "mod_amount", "mod_smooth"};
    for (std::size_t i = 0; i < lfo.size(); ++i) d.knob(lfo[i], 20.0f + 40.0f * i, 194, 24, skins.knob24);
    const std::array<const char*, 6> env2 = {"env2_attack",  "env2_decay",  "env2_sustain",
                                             "env2_release", "env2_amount", "env2_velocity"};
    for (std::size_t i = 0; i < env2.size(); ++i) d.knob(env2[i], 20.0f + 40.0f * i, 230, 24, skins.knob24);

    d.of(KindCode::Selector, "lfo1_shape", {20, 270, 64, 24});
    d.of(KindCode::Toggle, "lfo_sync", {94, 270, 40, 24});
    for (std::uint16_t i = 0; i < 4; ++i) {
        // The four keys share the group name and differ by their index, which is what makes them
        // one radio group. Control names count from 0 here, whereas the matrix and eq names
        // further down count from 1.
        d.add("voices_" + std::to_string(i), ControlKind::radio("voices", i), {150.0f + 34.0f * i, 272, 30, 20});
    }
    for (std::uint16_t i = 0; i < 4; ++i) {
        d.add("glide_mode_" + std::to_string(i), ControlKind::radio("glide_mode", i),
              {300.0f + 34.0f * i, 272, 30, 20});
    }
    for (int i = 0; i < 10; ++i) {
        d.of(KindCode::Button, "matrix_" + std::to_string(i + 1), {20.0f + 40.0f * i, 310, 34, 20});
    }
    const std::array<const char*, 5> play = {"arp_on", "arp_latch", "hold", "mono", "legato"};
    for (std::size_t i = 0; i < play.size(); ++i) d.of(KindCode::Button, play[i], {20.0f + 60.0f * i, 340, 54, 20});
    for (int i = 0; i < 8; ++i) {
        // 18 x 62 is the size the fixture fader's track is drawn for, so the skin fits without
        // stretching.
        d.add("eq_" + std::to_string(i + 1), ControlKind::of(KindCode::Fader), {30.0f + 50.0f * i, 400, 18, 62},
              skins.fader);
    }
    d.of(KindCode::Canvas, "mod_curve", {20, 480, 410, 80});

    // Middle: the scope lies over a knob (a press there reaches the knob), small knobs,
    // meters and the wave view.
    d.knob("scope_gain", 700, 130, 32, skins.knob32);
    // Covers x 456 to 756 and y 54 to 174, with the knob added just before it, at 700 to 732 and
    // 130 to 162, wholly inside.
    d.of(KindCode::Scope, "scope", {456, 54, 300, 120});
    const std::array<const char*, 3> voice = {"glide_time", "spread", "detune"};
    for (std::size_t i = 0; i < voice.size(); ++i) d.knob(voice[i], 470.0f + 60.0f * i, 190, 32, skins.knob32);
    d.of(KindCode::Meter, "meter_left", {720, 186, 12, 44});
    d.of(KindCode::Meter, "meter_right", {738, 186, 12, 44});
    d.of(KindCode::Canvas, "wave_view", {456, 240, 300, 100});

    // The effect strip: four tabs above it, four knobs and an on key on every page.
    const std::array<const char*, 4> fx = {"chorus", "delay", "reverb", "drive"};
    for (std::uint16_t p = 0; p < 4; ++p) {
        // The index p ties each tab to the page of the same number. The tabs end at y = 458, just
        // above the strip's pages, which begin at 460.
        d.add(std::string("fx_tab_") + fx[p], ControlKind::tab("fx", p), {448.0f + 64.0f * p, 440, 60, 18});
    }
    const std::array<const char*, 4> fx_knobs = {"a", "b", "c", "mix"};
    for (std::uint16_t p = 0; p < 4; ++p) {
        const PageRef page{DEMO_FX_GROUP, p};
        for (std::size_t i = 0; i < fx_knobs.size(); ++i) {
            // Each page puts its knobs at the same coordinates; the page reference is what tells
            // the overlapping ones apart. The names join effect and knob, as in delay_mix.
            d.knob(std::string(fx[p]) + "_" + fx_knobs[i], 466.0f + 56.0f * i, 476, 32, skins.knob32, page);
        }
        d.of(KindCode::Button, std::string(fx[p]) + "_on", {700, 482, 44, 20}, page);
    }

    // The oscillator panel: two tabs below it; each page has large and small knobs over
    // a shape view.
    for (std::uint16_t p = 0; p < 2; ++p) {
        d.add("osc_tab_" + std::to_string(p + 1), ControlKind::tab("osc", p), {772.0f + 84.0f * p, 348, 80, 18});
    }
    // The two pages reuse the same area with different controls, and the pan, phase and shape
    // controls even have equal rectangles.
    const PageRef osc1{DEMO_OSC_GROUP, 0};
    const std::array<const char*, 4> osc1_large = {"osc1_pitch", "osc1_fine", "osc1_morph", "osc1_level"};
    for (std::size_t i = 0; i < osc1_large.size(); ++i) {
        d.knob(osc1_large[i], 790.0f + 80.0f * i, 64, 52, skins.knob52, osc1);
    }
    d.knob("osc1_pan", 800, 130, 24, skins.knob24, osc1);
    d.knob("osc1_phase", 860, 130, 24, skins.knob24, osc1);
    d.of(KindCode::Canvas, "osc1_shape", {790, 170, 306, 160}, osc1);
    const PageRef osc2{DEMO_OSC_GROUP, 1};
    const std::array<const char*, 3> osc2_large = {"osc2_pitch", "osc2_morph", "osc2_level"};
    for (std::size_t i = 0; i < osc2_large.size(); ++i) {
        d.knob(osc2_large[i], 800.0f + 100.0f * i, 64, 52, skins.knob52, osc2);
    }
    d.knob("osc2_pan", 800, 130, 24, skins.knob24, osc2);
    d.knob("osc2_phase", 860, 130, 24, skins.knob24, osc2);
    d.of(KindCode::Canvas, "osc2_shape", {790, 170, 306, 160}, osc2);

    // The groups are stored at the same constants that the page references above carry, and their
    // names repeat those given to the tabs. Changing one side alone breaks the link.
    d.groups[DEMO_FX_GROUP] = {"fx", d.fx_pages, {448, 460, 456, 104}};
    d.groups[DEMO_OSC_GROUP] = {"osc", d.osc_pages, {772, 54, 342, 290}};
    // Has to stay last: the spans fix the address and length of the control list at this moment,
    // so a control added later would be left out or leave the view dangling.
    d.layout = layout::Layout{d.controls, d.groups, {WIDTH, HEIGHT}};
}

const Demo& demo() {
    // Made on the first call; C++ makes other threads that arrive meanwhile wait until it is
    // complete.
    static const Demo instance;
    return instance;
}

}  // namespace

const layout::Layout& demo_layout() { return demo().layout; }

const raster::RasterSpec& demo_faceplate() { return velloquine_core_testing::faceplate(); }

// Searches from the front, so if two controls had the same name the first one added would be
// found.
layout::ControlId demo_control(std::string_view name) {
    for (const ControlSpec& control : demo().controls) {
        if (control.name == name) return control.id;
    }
    base::error::fail("the demo layout has no control of that name");
}

}  // namespace velloquine_core_testing
