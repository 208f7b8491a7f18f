#pragma once
// The instrument's editor view over a link that discards what it is sent, at one zoom,
// past the first frames after the zoom change (which fill the caches), with a clock the
// benches move on themselves.

#include <cstddef>
#include <memory>
#include <optional>

#include "lumintrope/state.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/discarding_link.hpp"

namespace bench_support {

struct EditorRig {
    explicit EditorRig(float scale)
        : state(lumintrope::state(std::make_unique<velloquine_testing::DiscardingLink>())),
          view(state, lumintrope_plugin::plugin::LumintropePlugin::definition().raster()) {
        view.set_scale(scale);
        const auto [w, h] = view.compositor().frame_size();
        frame.emplace(std::move(*velloquine_core::draw::Pixmap::make(w, h)));
        for (int i = 0; i < 3; ++i) {
            tick();
            view.damage_all();
            render();
        }
    }
    void tick() {
        now += 16.0;
        view.tick(state, now);
    }
    void in(velloquine_core::input::RawKind kind) {
        now += 1.0;
        view.handle(state, velloquine::panel::Input{std::move(kind), now});
    }
    std::size_t render() { return view.render(state, frame->view()).size(); }

    velloquine::editor::EditorState state;
    velloquine::editor::EditorView view;
    std::optional<velloquine_core::draw::Pixmap> frame;
    double now = 1000.0;
};

}  // namespace bench_support
