#pragma once
// One script's run over the stage: the view (bare or in a window) and its back buffer,
// each command applied as a window would see it, and the transcript line it leaves.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script.hpp"
#include "stage.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_model/preset.hpp"
#include "window_run.hpp"

namespace lumintrope_editor::run {

constexpr double TICK_MS = 16.0;
// Samples the engine renders per 16 ms tick at 48 kHz.
constexpr std::size_t BLOCK = 768;

// What stops a sound run: a frame that cannot be written, a buffer that cannot be had.
struct Failed {
    std::string why;
};
[[noreturn]] inline void fail(std::string why) { throw Failed{std::move(why)}; }

struct Run {
    std::unique_ptr<lumintrope_editor::stage::Stage> product;
    std::unique_ptr<velloquine::editor::EditorView> own_view;
    velloquine::editor::EditorView* view = nullptr;  // the bare view's, or the window's
    std::unique_ptr<lumintrope_editor::WindowRun> window;
    std::optional<velloquine_core::draw::Pixmap> buffer;
    std::filesystem::path out;
    double now = 0.0;
    std::vector<velloquine_core::geom::PixelRect> drawn;
    bool native_prompt = false;
    std::size_t prompts_shown = 0;  // asks already in a transcript
    bool check_redraw = false;
    std::string script_name;                            // names the frames of a failed check
    std::optional<velloquine_core::draw::Pixmap> full;  // the full redraw the back buffer is held against
    std::string step = "start";                         // the command running, for the check's report
    std::size_t redraw_faults = 0;                      // commands after which the two differed

    velloquine::editor::EditorState& state() { return product->state(); }
    void resize();
    // What a command needs of this editor, known before anything runs.
    void check(const script::Command& command);
    static const velloquine_model::preset::FactoryPreset* factory_preset(std::string_view name);
    // As the browser loads a factory preset: under its row's name, its category the place.
    void load_factory(std::string_view name);
    void present();
    // Holds the back buffer against a full redraw of the same state.
    void compare_with_full();
    void tick();
    void apply(const script::Command& command);
    std::string transcript();
};

}  // namespace lumintrope_editor::run
