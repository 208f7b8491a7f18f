/*
 * Builds the editor for one plug-in instance around a single shared curve record. The control
 * bindings are made from that record first and moved into the editor with the layout, the
 * parameter table and the link. The displays are then installed on the same record, so keys and
 * pictures read one state. The random and flavour hooks and the product stamp are set last, on the
 * finished editor.
 */
#include "lumintrope/state.hpp"

#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lumintrope/controls.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope/displays.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"

namespace lumintrope {

velloquine::editor::EditorState state(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
    std::optional<curve_state::SharedCurveState> shared = curve_state::make_shared();
    auto array = controls::controls(*shared).into_array();
    // Move iterators empty the array into the vector, since a unique_ptr cannot be copied.
    std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings(std::make_move_iterator(array.begin()),
                                                                              std::make_move_iterator(array.end()));
    velloquine::editor::EditorState editor(faceplate::LAYOUT, PARAMS, std::move(bindings), std::move(link));
    displays::install(editor, *shared);
    editor.random_sound_hook = [](velloquine::random::Rng& rng, std::span<const float> current,
                                  std::span<const float> defaults) {
        return random::random_sound(rng, current, defaults);
    };
    editor.flavour_hook = [](velloquine::random::Seed seed) -> std::size_t { return random::flavour(seed); };
    editor.product = velloquine_model::preset::AppVersion{std::string(PRODUCT_NAME), std::string(PRODUCT_VERSION)};
    // The bindings and the display factories keep the record alive; this function's own
    // handle goes.
    shared.reset();
    return editor;
}

}  // namespace lumintrope
