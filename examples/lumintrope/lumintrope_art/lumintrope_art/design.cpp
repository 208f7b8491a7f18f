/*
 * Describes how the instrument's panel looks: colours, measures, section frames, knob scales and
 * the printed lettering, gathered into the constant DESIGN. Most of it is fixed data, but the
 * legends are computed by walking the control table, looking up each control's name and placing
 * the text relative to its rectangle, after which the free-standing titles are added at absolute
 * positions. Two lookups by control name, scale_of and on_glass, answer questions about single
 * controls. Names are the link between the tables, so renaming a control means renaming it here as
 * well.
 */
#include "lumintrope_art/design.hpp"

#include <string>
#include <vector>

namespace lumintrope_art::design {

namespace {

namespace table = lumintrope_art::table;

// Designated initialisers must stay in the order in which Palette declares its fields. colour_a
// and colour_b also tint the legends of the edit_a and edit_b keys.
constexpr Palette PALETTE{
    .panel_top = {40, 38, 36},
    .panel_bottom = {28, 27, 26},
    .recess = {25, 24, 23},
    .recess_shadow = {15, 14, 14},
    .recess_light = {52, 50, 47},
    .glass = {14, 17, 20},
    .glass_rim = {8, 9, 10},
    .meter_slot = {20, 18, 19},
    .legend = {204, 198, 184},
    .title = {176, 170, 158},
    .engrave_shadow = {8, 8, 8},
    .tick = {150, 144, 132},
    .key_cap = {22, 21, 20},
    .key_edge_light = {62, 60, 56},
    .key_edge_dark = {10, 10, 10},
    .button = {50, 48, 45},
    .button_edge = {14, 13, 13},
    .lamp_seat = {12, 12, 11},
    .lamp_off = {29, 28, 26},
    .lamp_on = {127, 224, 176},
    .knob_skirt = {16, 15, 15},
    .knob_cap = {44, 42, 40},
    .pointer = {232, 224, 204},
    .colour_a = {232, 220, 192},
    .colour_b = {183, 166, 224},
    .amber = {232, 162, 60},
    .slot = {9, 9, 9},
    .fader_cap = {58, 56, 53},
    .flat = {30, 29, 28},
};

constexpr Light LIGHT{.knob = 18.0f, .cap = 22.0f, .fader_cap = 26.0f};

constexpr Shapes SHAPES{
    .recess_radius = 4.0f,
    .key_radius = 0.2f,
    .button_radius = 0.2f,
    .glass_rim = 2.0f,
    .knob_cap_share = 0.74f,
    .pointer_width = 1.7f,
    .pointer_inner = 0.18f,
    .tick_gap = 1.0f,
    .tick_length = 2.5f,
    .tick_long = 5.0f,
    .tick_width = 1.0f,
    .morph_ring_width = 2.0f,
    .slot_width = 3.0f,
    .lamp_seat = 2.6f,
};

// cap_height is a share of the type size: a legend of 7 has capitals 7 * 0.7 = 4.9 high, and
// make_legends uses that to place its baselines.
constexpr Lettering LETTERING{
    .legend = 7.0f,
    .title = 8.0f,
    .logo = 15.0f,
    .scale_numbers = 7.0f,
    .tracking = 0.09f,
    .cap_height = 0.7f,
};

// Each rectangle is x, y, width, height, so the curve editor ends at 12 + 750 = 762, ten short of
// the oscillator pages. Section titles are not derived from these; they are placed by hand in
// make_legends and have to be moved along with their section. The array's size must follow the
// number of rows, since missing rows would be filled with empty sections.
constexpr std::array<Section, 9> SECTIONS{{
    {{12, 54, 750, 286}, std::nullopt},    // curve editor
    {{772, 54, 342, 290}, std::nullopt},   // oscillator pages
    {{12, 350, 264, 104}, std::nullopt},   // amp envelope
    {{286, 350, 238, 104}, std::nullopt},  // mod envelope
    {{530, 350, 374, 104}, std::nullopt},  // lfo 1
    {{912, 350, 196, 214}, std::nullopt},  // output
    {{12, 462, 200, 102}, std::nullopt},   // lfo 2
    {{220, 462, 220, 102}, std::nullopt},  // voice
    {{448, 460, 456, 104}, std::nullopt},  // effects
}};

// clang-format off
constexpr KnobScale SCALES[] = {
    {"mod_env_pitch", Ticks::Bipolar},
    {"lfo_1_shape", Ticks::Steps, 6},
    {"lfo_2_shape", Ticks::Steps, 6},
    {"width", Ticks::Steps, 8},
    {"phaser_feedback", Ticks::Bipolar},
    {"delay_colour", Ticks::Bipolar},
    {"osc_1_octave", Ticks::Steps, 7},
    {"osc_2_octave", Ticks::Steps, 7},
    {"osc_1_semi", Ticks::Steps, 5},
    {"osc_2_semi", Ticks::Steps, 5},
    {"osc_1_morph", Ticks::Morph},
    {"osc_2_morph", Ticks::Morph},
    // Fine, pan and the morph modulation depths are bipolar too (see bipolar_osc below).
};
// clang-format on

bool bipolar_osc(std::string_view name) {
    // Prefix and suffix must both match: "osc_2_pan" is bipolar, while "stack_pan" fails on the
    // prefix and "osc_1_morph" on the suffix.
    for (const std::string_view suffix : {"_fine", "_pan", "_morph_env", "_morph_lfo_1", "_morph_lfo_2"}) {
        if (name.starts_with("osc_") && name.ends_with(suffix)) return true;
    }
    return false;
}

// What is printed under each knob: its parameter's name without the section it sits in.
// clang-format off
constexpr std::pair<std::string_view, std::string_view> KNOB_NAMES[] = {
    {"velocity", "VELOCITY"},     {"mod_env_pitch", "PITCH"},   {"lfo_1_shape", "SHAPE"},
    {"lfo_1_rate", "RATE"},       {"lfo_1_delay", "DELAY"},     {"lfo_1_fade", "FADE"},
    {"lfo_1_pitch", "PITCH"},     {"wheel_vibrato", "VIBRATO"}, {"lfo_2_shape", "SHAPE"},
    {"lfo_2_rate", "RATE"},       {"width", "WIDTH"},           {"stack_detune", "DETUNE"},
    {"stack_phase", "PHASE"},     {"stack_pan", "PAN"},         {"drift", "DRIFT"},
    {"volume", "VOLUME"},         {"hp_cutoff", "LOW CUT"},     {"dyn_threshold", "THRESHOLD"},
    {"dyn_ratio", "RATIO"},       {"dyn_drive", "DRIVE"},       {"dyn_attack", "ATTACK"},
    {"dyn_release", "RELEASE"},   {"dyn_makeup", "MAKEUP"},     {"phaser_rate", "RATE"},
    {"phaser_depth", "DEPTH"},    {"phaser_feedback", "FEEDBACK"}, {"phaser_spread", "SPREAD"},
    {"delay_time", "TIME"},       {"delay_feedback", "FEEDBACK"}, {"delay_colour", "COLOUR"},
    {"reverb_size", "SIZE"},      {"reverb_decay", "DECAY"},    {"reverb_damp", "DAMP"},
    {"octave", "OCTAVE"},         {"semi", "SEMI"},             {"fine", "FINE"},
    {"level", "LEVEL"},
};
// clang-format on

constexpr std::pair<std::string_view, std::string_view> OSC_KNOB_NAMES[] = {
    {"pan", "PAN"},
    {"walk_rate", "WALK RATE"},
    {"morph", "MORPH"},
    {"morph_env", "MORPH ENV"},
    {"morph_lfo_1", "MORPH LFO 1"},
    {"morph_lfo_2", "MORPH LFO 2"},
    {"morph_spread", "MORPH SPREAD"},
};

// Finds the text under a knob, or an empty view if the name is in no table. Oscillator knobs drop
// their prefix, so "osc_1_pan" and "osc_2_pan" both look up "pan" and give PAN; other knobs are
// looked up by their full name.
std::string_view knob_name(std::string_view control) {
    if (control.ends_with("_mix")) return "MIX";
    if (control.starts_with("osc_")) {
        // Assumes a one-digit oscillator number. substr throws for names shorter than six
        // characters, so a key such as "osc_1" must not be passed in; make_legends asks only for
        // knobs.
        const std::string_view tail = control.substr(6);  // after "osc_1_"
        for (const auto& [key, text] : OSC_KNOB_NAMES) {
            if (key == tail) return text;
        }
        // Octave, semi, fine and level are kept in the general table, so it is the second place to
        // look.
        for (const auto& [key, text] : KNOB_NAMES) {
            if (key == tail) return text;
        }
        return {};
    }
    for (const auto& [key, text] : KNOB_NAMES) {
        if (key == control) return text;
    }
    return {};
}

// Legends printed on key faces and action buttons.
constexpr std::pair<std::string_view, std::string_view> KEY_NAMES[] = {
    {"browse", "BROWSE"},
    {"save", "SAVE"},
    {"save_as", "SAVE AS"},
    {"random", "RANDOM"},
    {"new_seed", "NEW SEED"},
    {"osc_0", "OSC 1"},
    {"osc_1", "OSC 2"},
    {"edit_a", "A"},
    {"edit_b", "B"},
    {"points_down", "\xe2\x88\x92"},
    {"points_up", "+"},
    {"closed", "CLOSED"},
    {"shape_0", "STEP"},
    {"shape_1", "LINEAR"},
    {"shape_2", "SINE"},
    {"shape_3", "COSINE"},
    {"shape_4", "SMOOTH"},
    {"amp_shape_0", "LIN"},
    {"amp_shape_1", "EXP"},
    {"velocity_curve_0", "LIN"},
    {"velocity_curve_1", "EXP"},
    {"mod_env_shape_0", "LIN"},
    {"mod_env_shape_1", "EXP"},
    {"lfo_1_sync", "SYNC"},
    {"lfo_1_free", "FREE"},
    {"lfo_2_sync", "SYNC"},
    {"mode_0", "POLY"},
    {"mode_1", "SOLO"},
    {"legato", "LEGATO"},
    {"fx_0", "DYN"},
    {"fx_1", "PHASER"},
    {"fx_2", "DELAY"},
    {"fx_3", "REVERB"},
    {"limiter", "LIMITER"},
    {"dyn_on", "ON"},
    {"phaser_on", "ON"},
    {"delay_on", "ON"},
    {"reverb_on", "ON"},
    {"delay_sync", "SYNC"},
    {"delay_ping_pong", ""},  // named beside it
};

// Builds the control legends in table order, then the fixed lettering. Knobs and faders have their
// text below them, while other controls have it on their face and also record their index in the
// control table. Each control legend takes over its control's page.
std::vector<Legend> make_legends() {
    std::vector<Legend> all;
    // y is the baseline of the text, so a capital's height of 4.9 is added to leave a clear gap of
    // 3 under a knob or fader: the baseline lies 7.9 below its edge.
    const float cap = LETTERING.legend * LETTERING.cap_height;
    for (std::size_t i = 0; i < table::CONTROLS.size(); ++i) {
        const table::Control& c = table::CONTROLS[i];
        const Rect& r = c.rect;
        if (c.kind == table::KindCode::Knob) {
            // The style test below looks for "_morph_" with its closing underscore, so
            // "osc_1_morph" itself keeps the normal style and "osc_1_morph_env" gets the close
            // one.
            const std::string_view text = knob_name(c.name);
            // The morph modulation knobs stand 62 apart under names of up to twelve letters.
            const Style style = c.name.find("_morph_") != std::string_view::npos ? Style::Close : Style::Legend;
            if (!text.empty())
                all.push_back({text, r.x + r.w / 2, r.y + r.h + 3.0f + cap, Align::Centre, style, std::nullopt, c.page,
                               std::nullopt});
            continue;
        }
        if (c.kind == table::KindCode::Fader) {
            static constexpr std::string_view ADSR[] = {"A", "D", "S", "R"};
            // The last case is a catch-all: any fader whose name does not end in attack, decay or
            // sustain is lettered R.
            const std::size_t k = c.name.ends_with("attack")    ? 0
                                  : c.name.ends_with("decay")   ? 1
                                  : c.name.ends_with("sustain") ? 2
                                                                : 3;
            all.push_back({ADSR[k], r.x + r.w / 2, r.y + r.h + 3.0f + cap, Align::Centre, Style::Legend, std::nullopt,
                           c.page, std::nullopt});
            continue;
        }
        // The loop does not stop at a match, so keys in KEY_NAMES must be unique or a legend is
        // printed twice. A control without an entry gets no legend.
        for (const auto& [key, text] : KEY_NAMES) {
            if (key != c.name || text.empty()) continue;
            // Action buttons are centred; the rest start 12.5 from the left edge. Half the capital
            // height is added to centre the text vertically: on a face 20 high the baseline lies
            // 10 + 2.45 = 12.45 below the top.
            const bool action = c.kind == table::KindCode::Action;
            std::optional<Rgb> colour;
            if (c.name == "edit_a") colour = PALETTE.colour_a;
            if (c.name == "edit_b") colour = PALETTE.colour_b;
            // Keys carry a lamp at their left end; the legend follows it.
            all.push_back({text, action ? r.x + r.w / 2 : r.x + 12.5f, r.y + r.h / 2 + cap / 2,
                           action ? Align::Centre : Align::Left, Style::Legend, i, c.page, colour});
        }
    }
    // Free-standing text belongs to no control, so it has neither an index nor a colour of its
    // own; without a page it is not tied to any.
    const auto add = [&](std::string_view text, float x, float y, Align align, Style style,
                         std::optional<PageRef> page = std::nullopt) {
        all.push_back({text, x, y, align, style, std::nullopt, page, std::nullopt});
    };
    add("LUMINTROPE", 20, 33, Align::Left, Style::Logo);
    add("POINTS", 364, 60, Align::Centre, Style::Legend);
    add("SEED", 934, 31, Align::Right, Style::Legend);
    // The key's own entry in KEY_NAMES is empty, which is why its name is added here, on the same
    // page as the delay.
    add("PING-PONG", 759, 542, Align::Right, Style::Legend, PageRef{0, 2});
    // Both oscillator titles stand on the same spot and are kept apart only by their page.
    add("OSCILLATOR 1", 786, 72, Align::Left, Style::Title, PageRef{1, 0});
    add("OSCILLATOR 2", 786, 72, Align::Left, Style::Title, PageRef{1, 1});
    add("AMP ENVELOPE", 22, 364, Align::Left, Style::Title);
    add("MOD ENVELOPE", 296, 364, Align::Left, Style::Title);
    add("LFO 1", 540, 364, Align::Left, Style::Title);
    add("OUTPUT", 922, 364, Align::Left, Style::Title);
    add("LFO 2", 22, 476, Align::Left, Style::Title);
    add("VOICE", 232, 476, Align::Left, Style::Title);
    add("OUT", 1057, 559, Align::Centre, Style::Legend);
    add("GR", 1082, 559, Align::Centre, Style::Legend);
    // The output meter's dB scale, at the heights its floor of -60 dB and top of 0 dB give.
    static constexpr std::string_view DB[] = {"0", "12", "24", "36", "48", "60"};
    // The divisor 5 is the number of gaps between the six labels and must change with them. Steps
    // are 88 / 5 = 17.6, so "24" at k = 2 lands on 459 + 35.2 + 2.5 = 496.7, where 2.5 is about
    // half a digit's height.
    for (std::size_t k = 0; k < std::size(DB); ++k) {
        add(DB[k], 1041, 459.0f + 88.0f * static_cast<float>(k) / 5.0f + 2.5f, Align::Right, Style::Scale);
    }
    return all;
}

// The list is built on the first call and then kept, so the returned reference stays valid while
// the program runs.
const std::vector<Legend>& legends() {
    static const std::vector<Legend> all = make_legends();
    return all;
}

}  // namespace

// Calling legends() means this is initialised at run time, so static initialisers in other source
// files cannot count on it being ready.
const Design DESIGN{PALETTE, LIGHT, SHAPES, LETTERING, SECTIONS, SCALES, legends()};

// Explicit entries in SCALES win, then the oscillator rule, then the plain default: "lfo_1_shape"
// gives six steps, "osc_2_fine" is bipolar and "volume" gets Eleven. In the last two cases the
// result refers to the caller's name, which has to outlive it.
KnobScale scale_of(std::string_view control) {
    for (const KnobScale& s : SCALES) {
        if (!s.control.empty() && s.control == control) return s;
    }
    if (bipolar_osc(control)) return {control, Ticks::Bipolar};
    return {control, Ticks::Eleven};
}

// Names are compared whole, so "points" is on the glass but the keys "points_down" and "points_up"
// are not.
bool on_glass(std::string_view control) {
    return control == "editor" || control == "morphs" || control == "scope" || control == "seed" ||
           control == "points" || control == "program";
}

}  // namespace lumintrope_art::design
