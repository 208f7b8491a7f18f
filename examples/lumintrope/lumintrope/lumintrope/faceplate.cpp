/*
 * Builds the faceplate's artwork and control tables at compile time from the generated `table`
 * rows and the embedded PNG data. Data flows one way: image variants become page and frame specs,
 * frames become skins, skins join the control rows, and controls and page groups form `LAYOUT`.
 * Later tables hold spans and pointers into earlier ones, so definitions must keep this order and
 * static storage. At run time the one piece of work left is `Controls::into_array`, which turns
 * the named bindings into an array matched to the controls by position.
 */
#include "lumintrope/faceplate.hpp"

#include <span>
#include <utility>

#include "lumintrope/artwork.hpp"

namespace lumintrope::faceplate {

namespace {

namespace table = lumintrope_art::table;
using velloquine_core::layout::ControlKind;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::raster::RasterSpec;
using velloquine_core::raster::RasterVariant;
using velloquine_core::raster::SkinSpec;

using Variants = std::array<RasterVariant, table::SCALES.size()>;

// Image numbers index both arrays, so a differing count would pair artwork with the wrong record;
// the build stops instead.
static_assert(artwork::PNG.size() == table::IMAGE_COUNT, "one embedded image per record");

// The variants of every image record, in the table's image order.
constexpr std::array<Variants, table::IMAGE_COUNT> variants() {
    std::array<Variants, table::IMAGE_COUNT> all{};
    for (std::size_t i = 0; i < table::IMAGE_COUNT; ++i) {
        for (std::size_t v = 0; v < table::SCALES.size(); ++v) {
            // The inner order of `PNG[i]` has to follow `SCALES`: entry v is stored as the picture
            // for scale v, and only the position links them.
            all[i][v] = RasterVariant{table::SCALES[v], artwork::PNG[i][v]};
        }
    }
    return all;
}

// `constinit` makes the build fail if this can't be computed at compile time, so no start-up code
// runs and the tables below can't see it half initialised.
constinit const std::array<Variants, table::IMAGE_COUNT> VARIANTS = variants();

// The spec views its row of `VARIANTS` through a span, so it costs no copy but depends on that
// array's static lifetime. Taking the address is allowed in the constant evaluations below, where
// reading the elements would not be, as `VARIANTS` is not `constexpr`.
constexpr RasterSpec image(std::size_t index, std::array<float, 2> size) {
    return RasterSpec{0, std::span<const RasterVariant>(VARIANTS[index]), size};
}

// Page images follow image 0, the faceplate, so image n goes to slot n - 1. Every page is given
// the faceplate's full size, not the size of its group's region.
constexpr std::array<RasterSpec, table::PAGE_IMAGE_COUNT> page_images() {
    std::array<RasterSpec, table::PAGE_IMAGE_COUNT> all{};
    for (std::size_t g = 0; g < table::PAGES.size(); ++g) {
        for (std::size_t p = 0; p < table::PAGES[g].pages; ++p) {
            all[table::page_image(g, p) - 1] = image(table::page_image(g, p), table::SIZE);
        }
    }
    return all;
}

constinit const std::array<RasterSpec, table::PAGE_IMAGE_COUNT> PAGE_IMAGES = page_images();

// Frame images come after the faceplate and all page images. With 3 page images, for example,
// those are images 1 to 3 and the first frame is image 4, which lands in slot 4 - 1 - 3 = 0. Each
// frame has its own size, so a skin's `sizes` needs an entry for each of its frames.
constexpr std::array<RasterSpec, table::FRAME_COUNT> frame_images() {
    std::array<RasterSpec, table::FRAME_COUNT> all{};
    for (std::size_t s = 0; s < table::SKINS.size(); ++s) {
        for (std::size_t k = 0; k < table::SKINS[s].frames; ++k) {
            const std::size_t at = table::frame_image(s, k);
            all[at - 1 - table::PAGE_IMAGE_COUNT] = image(at, table::SKINS[s].sizes[k]);
        }
    }
    return all;
}

constinit const std::array<RasterSpec, table::FRAME_COUNT> FRAME_IMAGES = frame_images();

// Takes the skin's frames as one run starting at its frame 0, which relies on `frame_image`
// numbering a skin's frames consecutively. The offset must match the one used to fill
// `FRAME_IMAGES`.
constexpr SkinSpec skin(std::uint8_t s) {
    const table::Skin& row = table::SKINS[s];
    const std::size_t first = table::frame_image(s, 0) - 1 - table::PAGE_IMAGE_COUNT;
    return SkinSpec{row.name, std::span<const RasterSpec>(FRAME_IMAGES).subspan(first, row.frames), row.sweep,
                    row.period};
}

}  // namespace

namespace skins {

// These objects are the single copies of the skin records: `ALL` and the control specs hold their
// addresses. A new skin needs an object here and an entry in `record`.
constinit const SkinSpec FADER_18X62 = skin(table::FADER_18X62);
constinit const SkinSpec KNOB_24 = skin(table::KNOB_24);
constinit const SkinSpec KNOB_32 = skin(table::KNOB_32);
constinit const SkinSpec KNOB_52 = skin(table::KNOB_52);
constinit const SkinSpec KEY_30X15 = skin(table::KEY_30X15);
constinit const SkinSpec KEY_44X17 = skin(table::KEY_44X17);
constinit const SkinSpec KEY_50X17 = skin(table::KEY_50X17);
constinit const SkinSpec KEY_52X17 = skin(table::KEY_52X17);
constinit const SkinSpec KEY_54X19 = skin(table::KEY_54X19);
constinit const SkinSpec KEY_56X17 = skin(table::KEY_56X17);
constinit const SkinSpec KEY_62X17 = skin(table::KEY_62X17);
constinit const SkinSpec KEY_64X15 = skin(table::KEY_64X15);
constinit const SkinSpec KEY_68X22 = skin(table::KEY_68X22);
constinit const SkinSpec KEY_98X17 = skin(table::KEY_98X17);

namespace {

// The record of a table skin; its address is a constant, where a read of ALL is not.
constexpr const SkinSpec* record(std::uint8_t s) {
    // Must stand in the table's skin order, since s is used directly as the position. A list that
    // is too long fails to compile, but one that is too short leaves null pointers at the end.
    constexpr std::array<const SkinSpec*, table::SKIN_COUNT> RECORDS = {
        &FADER_18X62, &KNOB_24,   &KNOB_32,   &KNOB_52,   &KEY_30X15, &KEY_44X17, &KEY_50X17,
        &KEY_52X17,   &KEY_54X19, &KEY_56X17, &KEY_62X17, &KEY_64X15, &KEY_68X22, &KEY_98X17,
    };
    // An index past the last skin gives null, which is how a control row without a table skin ends
    // up with no skin record.
    return s < RECORDS.size() ? RECORDS[s] : nullptr;
}

}  // namespace

constinit const std::array<const SkinSpec*, table::SKIN_COUNT> ALL = [] {
    std::array<const SkinSpec*, table::SKIN_COUNT> all{};
    for (std::uint8_t s = 0; s < table::SKIN_COUNT; ++s) all[s] = record(s);
    return all;
}();

}  // namespace skins

namespace {

// Radio and tab controls also carry their group and their option within it; for other kinds those
// two columns of the row are ignored.
constexpr ControlKind kind_of(const table::Control& row) {
    switch (row.kind) {
        case KindCode::Radio: return ControlKind::radio(row.group, row.option);
        case KindCode::Tab: return ControlKind::tab(row.group, row.option);
        default: return ControlKind::of(row.kind);
    }
}

constexpr std::array<ControlSpec, table::CONTROL_COUNT> controls() {
    std::array<ControlSpec, table::CONTROL_COUNT> all{};
    for (std::size_t i = 0; i < table::CONTROLS.size(); ++i) {
        const table::Control& row = table::CONTROLS[i];
        // The control's id is its row number, so reordering the table renumbers the controls.
        all[i] = ControlSpec{row.rect,
                             row.name,
                             skins::record(row.skin),
                             kind_of(row),
                             static_cast<velloquine_core::layout::ControlId>(i),
                             row.page};
    }
    return all;
}

}  // namespace

constinit const std::array<ControlSpec, table::CONTROL_COUNT> CONTROLS = controls();

constinit const std::array<velloquine_core::layout::PageGroup, table::PAGES.size()> PAGES = [] {
    std::array<velloquine_core::layout::PageGroup, table::PAGES.size()> all{};
    for (std::size_t g = 0; g < table::PAGES.size(); ++g) {
        // The group's pages are viewed as one run from its page 0, so `page_image` has to number
        // them consecutively. The - 1 skips the faceplate, as in `page_images`.
        all[g] = {table::PAGES[g].name,
                  std::span<const RasterSpec>(PAGE_IMAGES).subspan(table::page_image(g, 0) - 1, table::PAGES[g].pages),
                  table::PAGES[g].region};
    }
    return all;
}();

constinit const velloquine_core::layout::Layout LAYOUT{CONTROLS, PAGES, table::SIZE};

constinit const RasterSpec FACEPLATE = image(0, table::SIZE);

// Callable only on an rvalue, because it moves every binding out and leaves the fields moved from.
std::array<Controls::Binding, table::CONTROL_COUNT> Controls::into_array() && {
    // Catches a field added or removed without a matching table row. It compares sizes only, so
    // two swapped fields still pass.
    static_assert(sizeof(Controls) == sizeof(Binding) * table::CONTROL_COUNT, "one field per control");
    // The result is positional and ids are row numbers, so this list has to follow the table's row
    // order for entry i to belong to control i. Inserting a control means adding its field, its
    // table row and its line here at the same place.
    return {
        std::move(program),
        std::move(browse),
        std::move(save),
        std::move(save_as),
        std::move(random),
        std::move(seed),
        std::move(new_seed),
        std::move(osc_0),
        std::move(osc_1),
        std::move(edit_a),
        std::move(edit_b),
        std::move(points_down),
        std::move(points),
        std::move(points_up),
        std::move(closed),
        std::move(shape_0),
        std::move(shape_1),
        std::move(shape_2),
        std::move(shape_3),
        std::move(shape_4),
        std::move(editor),
        std::move(morphs),
        std::move(amp_attack),
        std::move(amp_decay),
        std::move(amp_sustain),
        std::move(amp_release),
        std::move(amp_shape_0),
        std::move(amp_shape_1),
        std::move(velocity),
        std::move(velocity_curve_0),
        std::move(velocity_curve_1),
        std::move(mod_env_attack),
        std::move(mod_env_decay),
        std::move(mod_env_sustain),
        std::move(mod_env_release),
        std::move(mod_env_pitch),
        std::move(mod_env_shape_0),
        std::move(mod_env_shape_1),
        std::move(lfo_1_shape),
        std::move(lfo_1_rate),
        std::move(lfo_1_delay),
        std::move(lfo_1_fade),
        std::move(lfo_1_pitch),
        std::move(wheel_vibrato),
        std::move(lfo_1_sync),
        std::move(lfo_1_free),
        std::move(lfo_2_shape),
        std::move(lfo_2_rate),
        std::move(lfo_2_sync),
        std::move(mode_0),
        std::move(mode_1),
        std::move(legato),
        std::move(width),
        std::move(stack_detune),
        std::move(stack_phase),
        std::move(stack_pan),
        std::move(drift),
        std::move(fx_0),
        std::move(fx_1),
        std::move(fx_2),
        std::move(fx_3),
        std::move(scope),
        std::move(volume),
        std::move(hp_cutoff),
        std::move(limiter),
        std::move(output),
        std::move(gain_reduction),
        std::move(dyn_threshold),
        std::move(dyn_ratio),
        std::move(dyn_drive),
        std::move(dyn_attack),
        std::move(dyn_release),
        std::move(dyn_makeup),
        std::move(dyn_on),
        std::move(dyn_mix),
        std::move(phaser_rate),
        std::move(phaser_depth),
        std::move(phaser_feedback),
        std::move(phaser_spread),
        std::move(phaser_on),
        std::move(phaser_mix),
        std::move(delay_time),
        std::move(delay_feedback),
        std::move(delay_colour),
        std::move(delay_sync),
        std::move(delay_ping_pong),
        std::move(delay_on),
        std::move(delay_mix),
        std::move(reverb_size),
        std::move(reverb_decay),
        std::move(reverb_damp),
        std::move(reverb_on),
        std::move(reverb_mix),
        std::move(osc_1_octave),
        std::move(osc_1_semi),
        std::move(osc_1_fine),
        std::move(osc_1_level),
        std::move(osc_1_pan),
        std::move(osc_1_walk_rate),
        std::move(osc_1_morph),
        std::move(osc_1_morph_env),
        std::move(osc_1_morph_lfo_1),
        std::move(osc_1_morph_lfo_2),
        std::move(osc_1_morph_spread),
        std::move(osc_2_octave),
        std::move(osc_2_semi),
        std::move(osc_2_fine),
        std::move(osc_2_level),
        std::move(osc_2_pan),
        std::move(osc_2_walk_rate),
        std::move(osc_2_morph),
        std::move(osc_2_morph_env),
        std::move(osc_2_morph_lfo_1),
        std::move(osc_2_morph_lfo_2),
        std::move(osc_2_morph_spread),
    };
}

}  // namespace lumintrope::faceplate
