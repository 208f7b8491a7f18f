#include "lumintrope/state.hpp"

#include <utility>
#include <vector>

#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"

namespace lumintrope {

namespace {

// Until the faceplate's controls exist the editor is the bare 1120 x 570 faceplate: no
// controls, so no bindings, and no page groups, so no pages to show or save.
constexpr velloquine_core::layout::Layout BARE_FACEPLATE{{}, {}, {1120.0f, 570.0f}};

}  // namespace

velloquine::editor::EditorState state(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
    velloquine::editor::EditorState editor(BARE_FACEPLATE, PARAMS, {}, std::move(link));
    editor.random_sound_hook = [](velloquine::random::Rng& rng, std::span<const float> current,
                                  std::span<const float> defaults) {
        return random::random_sound(rng, current, defaults);
    };
    editor.flavour_hook = [](velloquine::random::Seed seed) -> std::size_t { return random::flavour(seed); };
    editor.product = velloquine_model::preset::AppVersion{std::string(PRODUCT_NAME), std::string(PRODUCT_VERSION)};
    return editor;
}

}  // namespace lumintrope
