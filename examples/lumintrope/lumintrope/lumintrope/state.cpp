#include "lumintrope/state.hpp"

#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lumintrope/controls.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"
#include "velloquine/editor/live.hpp"
#include "velloquine/widget.hpp"

namespace lumintrope {

namespace {

namespace vcl = velloquine_core::layout;

// Holds a canvas's place until its display is drawn: the view needs a widget on every
// canvas, and this one never asks to be redrawn.
class Blank final : public velloquine::widget::EditorWidget {
public:
    bool update(const velloquine::editor::EditorState&) override { return false; }
    void draw(velloquine_core::draw::PixmapView, const velloquine_core::geom::Rect&,
              const velloquine_core::draw::Transform&, const velloquine_core::widget::ControlState&) override {}
};

constexpr vcl::ControlId SEED = 5;
constexpr vcl::ControlId POINTS = 12;
constexpr vcl::ControlId EDITOR = 20;
constexpr vcl::ControlId MORPHS = 21;
constexpr vcl::ControlId GAIN_REDUCTION = 66;

void install_displays(velloquine::editor::EditorState& editor) {
    for (const vcl::ControlId canvas : {SEED, POINTS, EDITOR, MORPHS}) {
        editor.set_widget(canvas, [](const velloquine::editor::EditorState&) { return std::make_unique<Blank>(); });
    }
    // The limiter's meter has no peaks of its own yet: a pair past the engine's reads
    // nothing, so it stays dark rather than repeating the output meter.
    editor.set_meter_source(GAIN_REDUCTION, velloquine::editor::live::ENGINE_PEAK_PAIRS);
}

}  // namespace

velloquine::editor::EditorState state(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
    std::optional<curve_state::SharedCurveState> shared = curve_state::make_shared();
    auto array = controls::controls(*shared).into_array();
    std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings(std::make_move_iterator(array.begin()),
                                                                              std::make_move_iterator(array.end()));
    velloquine::editor::EditorState editor(faceplate::LAYOUT, PARAMS, std::move(bindings), std::move(link));
    install_displays(editor);
    editor.random_sound_hook = [](velloquine::random::Rng& rng, std::span<const float> current,
                                  std::span<const float> defaults) {
        return random::random_sound(rng, current, defaults);
    };
    editor.flavour_hook = [](velloquine::random::Seed seed) -> std::size_t { return random::flavour(seed); };
    editor.product = velloquine_model::preset::AppVersion{std::string(PRODUCT_NAME), std::string(PRODUCT_VERSION)};
    // The bindings keep the record alive; this function's own handle goes.
    shared.reset();
    return editor;
}

}  // namespace lumintrope
