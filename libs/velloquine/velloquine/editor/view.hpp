#pragma once
// The editor view: everything that exists only while an editor window is open. It turns
// raw input into gestures, parameter edits, engine events and panel actions; its ticks
// pump host changes and copy the engine's telemetry into the state; it repaints only what
// was damaged, shows tooltips and keeps the stack of modal panels. It makes no platform
// call: a window feeds it input, time and a back buffer, asks for the cursor, and calls
// `cancel` before dropping it. Every operation borrows the editor state for its length;
// the view keeps no reference to it. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine/panel.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/gesture.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_model/binding.hpp"

namespace velloquine::editor {

class EditorState;

// How long a status text stays, from when the view first saw it (ms).
inline constexpr double STATUS_MS = 1500.0;

// The rectangle the editor's own Save As dialog is centred over: at most 520 × 320, 8
// pixels clear of the edges of a smaller editor, centred, in whole pixels.
velloquine_core::geom::Rect save_as_area(float width, float height);

class EditorView {
public:
    // The cached tooltip: its text (none: no tooltip), the control it describes and the
    // device scale it was laid out at.
    struct TipCache {
        std::optional<std::string> text;
        velloquine_core::layout::ControlId control = 0;
        float scale = 1.0f;
    };

    // Forgets the changes logged before it (a new view draws everything once), makes one
    // widget per control (a widget factory's editor widget, else the kind's own look),
    // and shows the state's pages. A canvas without a widget factory is a programming error.
    EditorView(EditorState& state, std::unique_ptr<velloquine_core::raster::RasterSource> raster);

    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // One raw input, with its time on the editor clock.
    void handle(EditorState& state, const panel::Input& input);
    // The timer: hover holds, the top panel's poll, status expiry, host changes, telemetry.
    void tick(EditorState& state, double now);
    // Draws what was damaged into `target` (the compositor's frame size) and answers the
    // device rectangles drawn, valid until the next render.
    const std::vector<velloquine_core::geom::PixelRect>& render(EditorState& state,
                                                                velloquine_core::draw::PixmapView target);
    // The pointer's shape: the top panel's inside it, the arrow elsewhere while a panel is
    // open; otherwise the active control's (its binding's preference, else its kind's).
    velloquine_model::binding::CursorKind cursor(const EditorState& state) const;
    // Whether typed text goes to the top panel (the window then keeps key events).
    bool takes_text() const;
    // Ends a gesture under way (a drag's parameter gesture closes).
    void cancel(EditorState& state);
    // Puts a panel on top of the stack; the first one ends a drag and the hover under way.
    // The platform opens its own panels (a file path field) through it.
    void open_panel(EditorState& state, std::unique_ptr<panel::Panel> panel);
    // Zoom times backing scale; the frame size follows and the tooltip goes.
    void set_scale(float scale);
    void set_badge(std::optional<std::string_view> badge);
    // Queues the whole frame for the next render: for a window whose pixels were lost, or
    // a reference frame to hold the damage-only ones against.
    void damage_all() { compositor_.damage_all(); }
    // Whether damage waits for the next render.
    bool has_damage() const { return !compositor_.queued().empty(); }

    // Readers for the window and for tests.
    const velloquine_core::compositor::Compositor& compositor() const { return compositor_; }
    const velloquine_core::gesture::GestureRecognizer& recogniser() const { return recogniser_; }
    std::size_t panel_count() const { return panels_.size(); }
    const TipCache& tooltip() const { return tip_; }
    bool hover_tip() const { return hover_tip_; }
    bool drag_tip() const { return drag_tip_; }
    bool synced() const { return synced_; }
    const std::vector<std::pair<velloquine_core::layout::ControlId, widget::SharedWidget>>& live_widgets() const {
        return live_widgets_;
    }
    const std::vector<panel::SharedPanel>& panels() const { return panels_; }
    // The display states the last render handed the compositor, by control id.
    std::span<const velloquine_core::widget::ControlState> control_states() const { return control_states_; }

private:
    // The queued control events through the bindings, then the editor requests they
    // queued; syncs when anything but a hover move happened.
    void dispatch(EditorState& state);
    void carry_out(EditorState& state, const velloquine_model::binding::EditorRequest& request);
    // Brings what will be drawn up to the state: status time, theme, logged values,
    // pages, pointer flags, editor widgets, panels and the tooltip.
    void sync(EditorState& state);
    void sync_pages(EditorState& state);
    void apply_reply(const velloquine_core::layout::Layout& layout, const panel::SharedPanel& panel,
                     const velloquine_core::geom::Rect& old_rect, panel::Reply reply);
    void push_panel(std::unique_ptr<panel::Panel> panel);
    void pop_panel();
    void show_panels();
    void show_tip(const velloquine_core::layout::Layout& layout);
    // Opens the Save As dialog over the middle of the editor (nothing without a store).
    void open_save_as(EditorState& state);

    void damage_logical(const velloquine_core::geom::Rect& rect);
    void to_panel(EditorState& state, const panel::Input& input);
    bool panel_opaque() const { return theme_.opaque_panels(); }

    velloquine_core::gesture::GestureRecognizer recogniser_;
    // Declared before the compositor: building the compositor's widgets fills it.
    std::vector<std::pair<velloquine_core::layout::ControlId, widget::SharedWidget>> live_widgets_;
    velloquine_core::compositor::Compositor compositor_;
    std::vector<velloquine_core::widget::ControlState> control_states_;
    velloquine_core::gesture::EventQueue queue_;
    std::vector<panel::SharedPanel> panels_;
    TipCache tip_;
    std::optional<std::string> status_copy_;
    double status_deadline_ = 0.0;
    std::unique_ptr<velloquine_core::raster::RasterSource> raster_;
    tooltip::Lettering lettering_;
    theme::Theme theme_;
    double last_time_ = 0.0;
    std::optional<velloquine_core::layout::ControlId> hovered_;
    std::optional<velloquine_core::layout::ControlId> pressed_;
    std::optional<velloquine_core::layout::ControlId> focused_;
    velloquine_core::layout::ControlId hover_tip_control_ = 0;
    velloquine_core::layout::ControlId drag_tip_control_ = 0;
    bool hover_tip_ = false;
    bool drag_tip_ = false;
    bool needs_sync_ = false;
    bool synced_ = false;
    bool first_tick_done_ = false;
};

}  // namespace velloquine::editor
