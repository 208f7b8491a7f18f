#pragma once
// The look of the faceplate in one record: palette, light, shapes, lettering, the legends
// and the knob scales. The painters read nothing else, so the look is tuned here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lumintrope_art/table.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace lumintrope_art::design {

using velloquine_core::geom::Rect;
using velloquine_core::layout::PageRef;

// An opaque colour by its 8-bit components.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    constexpr velloquine_core::draw::Colour colour(float alpha = 1.0f) const {
        return {r / 255.0f, g / 255.0f, b / 255.0f, alpha};
    }
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Palette {
    Rgb panel_top;      // the faceplate at its top edge
    Rgb panel_bottom;   // and at its bottom edge
    Rgb recess;         // sunk section panels
    Rgb recess_shadow;  // their upper and left inner edge, away from the light
    Rgb recess_light;   // their lower and right inner edge, catching it
    Rgb glass;          // screens: curve editor, scope, readouts, morphs
    Rgb glass_rim;
    Rgb meter_slot;  // exactly the meter's own background
    Rgb legend;      // cream lettering
    Rgb title;       // engraved section titles
    Rgb engrave_shadow;
    Rgb tick;  // knob and fader scales
    Rgb key_cap;
    Rgb key_edge_light;
    Rgb key_edge_dark;
    Rgb button;  // action buttons, printed
    Rgb button_edge;
    Rgb lamp_seat;
    Rgb lamp_off;
    Rgb lamp_on;
    Rgb knob_skirt;
    Rgb knob_cap;
    Rgb pointer;
    Rgb colour_a;  // curve A
    Rgb colour_b;  // curve B
    Rgb amber;     // lit fader slots
    Rgb slot;      // fader slots
    Rgb fader_cap;
    Rgb flat;  // page backgrounds beyond their region
};

// One light from the upper left: how much brighter (or darker) a shape gets toward it, in
// 8-bit steps at the far edge.
struct Light {
    float knob = 0.0f;
    float cap = 0.0f;
    float fader_cap = 0.0f;
};

struct Shapes {
    float recess_radius = 0.0f;
    float key_radius = 0.0f;      // printed key caps, as a share of the shorter side
    float button_radius = 0.0f;   // action buttons, as a share of the shorter side
    float glass_rim = 0.0f;       // width of the bezel around screens
    float knob_cap_share = 0.0f;  // cap radius over skirt radius
    float pointer_width = 0.0f;   // logical width of the pointer bar
    float pointer_inner = 0.0f;   // where the bar starts, as a share of the skirt radius
    float tick_gap = 0.0f;        // between the knob's edge and its ticks
    float tick_length = 0.0f;
    float tick_long = 0.0f;  // the centre tick of bipolar knobs
    float tick_width = 0.0f;
    float morph_ring_width = 0.0f;
    float slot_width = 0.0f;  // fader slot
    float lamp_seat = 0.0f;   // radius of the printed lamp seat
};

struct Lettering {
    float legend = 0.0f;  // size of legends under knobs and on keys
    float title = 0.0f;
    float logo = 0.0f;
    float scale_numbers = 0.0f;
    float tracking = 0.0f;    // extra advance per character, as a share of the size
    float cap_height = 0.0f;  // of the font, as a share of the size (legend boxes)
};

// How a control's scale is printed around it.
enum class Ticks : std::uint8_t { None, Eleven, Steps, Bipolar, Morph };

struct KnobScale {
    std::string_view control;
    Ticks ticks = Ticks::Eleven;
    std::uint16_t steps = 0;  // for Ticks::Steps
};

enum class Align : std::uint8_t { Left, Centre, Right };
// Close is a legend set without tracking: where knobs stand so near that tracked names
// would run into one another's and read as one line.
enum class Style : std::uint8_t { Legend, Close, Title, Logo, Scale };

// One piece of lettering. A legend printed on a key names that control: its box may lie
// on that key's face and nowhere else on a control.
struct Legend {
    std::string_view text;
    float x = 0.0f;
    float baseline = 0.0f;
    Align align = Align::Centre;
    Style style = Style::Legend;
    std::optional<std::size_t> on_control;
    std::optional<PageRef> page;  // printed on that page only; none: on the faceplate
    std::optional<Rgb> colour;    // none: the style's colour
};

// A sunk section with an engraved title.
struct Section {
    Rect rect;
    std::optional<PageRef> page;
};

struct Design {
    Palette palette;
    Light light;
    Shapes shapes;
    Lettering lettering;
    std::span<const Section> sections;
    std::span<const KnobScale> scales;  // knobs without an entry get Ticks::Eleven
    std::span<const Legend> legends;
};

extern const Design DESIGN;

// The scale printed around a knob control.
KnobScale scale_of(std::string_view control);

// The screens: controls drawn on dark glass.
bool on_glass(std::string_view control);

}  // namespace lumintrope_art::design
