/*
 * Runs an editor view inside a window supplied by the window layer: it opens the window, draws
 * into a back buffer, feeds in events and keeps zoom and scale in step. The window's state sits in
 * a shared cell that is borrowed for each callback; a redraw or resize notice that finds it busy
 * is noted in the deferred record, which run_timer works off later. Scale changes go through
 * Inner::apply_scale, and drawing goes through Inner::draw. The embedding side reaches the same
 * cell through a ticker, which must be upgraded before each use because the layer may already have
 * dropped the window.
 */
#include "velloquine_host_native/window.hpp"

#include <cmath>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "velloquine_host_native/preset_io.hpp"
#include "velloquine_host_native/zoom.hpp"

namespace velloquine_host_native::window {

namespace {

using base::result::failure;
using base::result::Status;
using velloquine::editor::EditorState;

// These slots belong to one thread: an overridden clock affects only the thread that set it, and
// the handoff and ticker pass between open_embedded and its builder only when both run on the same
// thread.
thread_local std::optional<double> CLOCK_OVERRIDE;
thread_local std::optional<std::any> HANDOFF;
thread_local std::optional<Ticker> TICKER;

// The logical window size for a zoom: each side in f32, then widened.
std::pair<double, double> window_size(float base_width, float base_height, float zoom) {
    const float w = base_width * zoom;
    const float h = base_height * zoom;
    return {w, h};
}

// Opens the path fields waiting for the window, in the editor's middle. One whose choice
// was dropped meanwhile goes unopened.
void open_file_panels(Inner& in) {
    if (!in.file_panels || in.file_panels->waiting.empty()) return;
    auto s = in.state.try_borrow_mut();
    // A busy state leaves the queue untouched, so the panels wait for the next timer.
    if (!s) return;
    auto& waiting = in.file_panels->waiting;
    while (!waiting.empty()) {
        std::unique_ptr<file_chooser::path_field::PathPanel> panel = std::move(waiting.front());
        waiting.pop_front();
        if (panel->abandoned()) continue;
        panel->place((*s)->layout.size[0], (*s)->layout.size[1]);
        in.view->open_panel(**s, std::move(panel));
    }
}

// The finite test refuses NaN and infinity; zero and negative zooms would give an empty or
// inverted window size.
bool usable_zoom(float zoom) { return std::isfinite(zoom) && zoom > 0.0f; }

// Resizes the window after the zoom changed (the window's state released, since the
// layer delivers the notice during the call). A refused resize leaves the zoom to be
// applied by the next timer at the current backing scale.
void resize_for_zoom(const layer::WindowContext& context, const InnerCell& cell, double width, double height,
                     double backing) {
    if (context.resize(width, height, backing).ok()) return;
    // Borrows again, since the caller had to let go of the cell before the resize. If the cell is
    // busy now, the refusal is not recorded.
    if (auto inner = cell.try_borrow_mut()) (*inner)->refused_resize = backing;
}

// The zoom step a key chooses: a character key whose text starts with 1 to 5.
std::optional<float> zoom_key(const layer::event::Key& key) {
    if (!key.down || key.name.empty()) return std::nullopt;
    const char first = key.name.front();
    if (first < '1' || first > '5') return std::nullopt;
    // The digit is turned into an index from zero, so "3" picks ZOOM_STEPS[2]; the table needs at
    // least five entries.
    return zoom::ZOOM_STEPS[static_cast<std::size_t>(first - '1')];
}

}  // namespace

double clock_ms() {
    if (CLOCK_OVERRIDE) return *CLOCK_OVERRIDE;
    const auto elapsed = std::chrono::steady_clock::now() - clock_origin();
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The first call fixes the zero point for the whole process, and later calls return the same
// instant, so times from clock_ms can be compared across windows.
std::chrono::steady_clock::time_point clock_origin() {
    static const std::chrono::steady_clock::time_point ORIGIN = std::chrono::steady_clock::now();
    return ORIGIN;
}

// Remembers the override that was active before, so nested overrides unwind in order: the inner
// one's end brings back the outer one's time, and the outermost one's end brings back what was
// there before it. set changes the time without touching the remembered value.
ClockOverride::ClockOverride(double ms) : before_(CLOCK_OVERRIDE) { CLOCK_OVERRIDE = ms; }
ClockOverride::~ClockOverride() { CLOCK_OVERRIDE = before_; }
void ClockOverride::set(double ms) { CLOCK_OVERRIDE = ms; }

std::optional<std::any>& handoff_slot() { return HANDOFF; }
std::optional<Ticker>& ticker_slot() { return TICKER; }

// ---- Inner

Inner::Inner(std::unique_ptr<velloquine::editor::EditorView> view_, velloquine::editor::SharedState state_,
             std::unique_ptr<present::Presenter> presenter_, std::unique_ptr<layer::Timer> timer,
             const EmbedOptions& options, double backing)
    : view(std::move(view_)),
      back_buffer(*velloquine_core::draw::Pixmap::make(1, 1)),
      state(std::move(state_)),
      presenter(std::move(presenter_)),
      view_timer(std::move(timer)),
      translator(static_cast<double>(options.zoom) * backing, backing),
      base_width(options.base_width),
      base_height(options.base_height),
      zoom(options.zoom),
      zoom_keys(options.zoom_keys),
      native_prompt(options.native_prompt) {}

// The view can be gone if its pointer was moved out. Cancelling needs the editor state, so it is
// skipped when someone else holds that state.
Inner::~Inner() {
    if (!view) return;
    if (auto s = state.try_borrow_mut()) view->cancel(**s);
}

// The view must get its new scale before frame_size is read, because the buffer is made to that
// size. Translator and view share the same product: zoom 1.5 at backing scale 2 gives 3 to both.
// Setting the translator also forgets the pointer position. The frame must not be empty.
Status Inner::apply_scale(double backing) {
    const double physical = static_cast<double>(zoom) * backing;
    translator.set_scale(physical, backing);
    view->set_scale(static_cast<float>(physical));
    const auto [w, h] = view->compositor().frame_size();
    auto buffer = velloquine_core::draw::Pixmap::make(w, h);
    base::error::check(buffer.has_value(), "non-empty editor");
    back_buffer = std::move(*buffer);
    // Whatever the presenter answers, the new buffer has never been shown.
    redraw = REDRAW_FULL;
    return presenter->resize(w, h);
}

Status Inner::draw() {
    std::vector<velloquine_core::geom::PixelRect> damage;
    // With the state busy nothing is rendered and the damage list stays empty, but the buffer is
    // still presented with the current redraw flags.
    if (auto s = state.try_borrow_mut()) {
        const auto& drawn = view->render(**s, back_buffer.view());
        damage.assign(drawn.begin(), drawn.end());
    }
    Status presented = presenter->present(back_buffer, damage, redraw == REDRAW_FULL, redraw == REDRAW_PARTIAL);
    // A failed present keeps the flag, so a full redraw that was due remains due.
    if (presented.ok()) redraw = REDRAW_CLEAN;
    return presented;
}

void Inner::tick() {
    const double now = clock_ms();
    // Both the layer's timer and EmbeddedEditor::tick end up here, so the spacing keeps the view
    // from ticking twice in quick succession. The first call has no last_tick and passes.
    if (last_tick && now - *last_tick < TICK_SPACING_MS) return;
    last_tick = now;
    if (auto s = state.try_borrow_mut()) view->tick(**s, now);
}

// REDRAW_PARTIAL alone does not count: it only tells the next present what to do and does not ask
// for a redraw itself.
bool Inner::redraw_due() const { return redraw == REDRAW_FULL || view->has_damage(); }

// ---- EditorWindow

EditorWindow::EditorWindow(layer::WindowContext context, InnerCell inner)
    : context_(std::move(context)), inner_(std::move(inner)) {}

base::result::Result<std::unique_ptr<EditorWindow>> EditorWindow::make(
    const layer::WindowContext& context, velloquine::editor::SharedState state,
    std::unique_ptr<velloquine::editor::EditorView> view, const EmbedOptions& options) {
    auto presenter = context.make_presenter();
    if (!presenter) return failure(presenter.message());
    auto timer = context.start_timer(VIEW_TIMER_NS);
    if (!timer) return failure(timer.message());
    const double backing = context.scale();
    InnerCell inner(std::in_place, std::move(view), std::move(state), std::move(presenter).value(),
                    std::move(timer).value(), options, backing);
    {
        const auto made = inner.borrow_mut();
        // The back buffer starts as 1 by 1 pixel, so the scale has to be applied before the first
        // draw. The borrow ends with this block, which lets the services below borrow the cell
        // again.
        if (Status scaled = made->apply_scale(backing); !scaled) return failure(scaled.message());
        if (Status drawn = made->draw(); !drawn) return failure(drawn.message());
    }
    // The platform's services, once nothing can stop the opening: what the layer offers
    // replaces what the state holds, and nothing else does (a test's or a tool's stand-ins
    // stay). There is no native text prompt: text fields edit inside the editor.
    layer::Services services = context.services();
    if (services.dialog_parent || services.clipboard) {
        const auto made = inner.borrow_mut();
        auto s = made->state.try_borrow_mut();
        if (!s) return failure(velloquine::editor::STATE_BUSY);
        if (services.dialog_parent) {
            // The queue is shared by the path field, which goes into the editor state, and by this
            // window, whose timer opens the panels found waiting in it.
            auto panels = std::make_shared<file_chooser::path_field::PanelQueue>();
            (*s)->set_preset_io(preset_io::make_native(
                *services.dialog_parent,
                std::make_unique<file_chooser::PathField>(panels, file_chooser::path_field::home_folder())));
            made->file_panels = std::move(panels);
        }
        if (services.clipboard) {
            (*s)->set_clipboard(velloquine::textfield::SharedClipboard(std::move(services.clipboard)));
        }
    }
    return std::unique_ptr<EditorWindow>(new EditorWindow(context, std::move(inner)));
}

Status EditorWindow::on_redraw() {
    auto inner = inner_.try_borrow_mut();
    if (!inner) {
        // The cell is in use further up the call stack. The deferred record lies outside it and
        // can still be written; the next run_timer turns this note into a full redraw.
        deferred_->missed_draw = true;
        return base::result::ok();
    }
    return (*inner)->draw();
}

void EditorWindow::on_damage() {
    auto inner = inner_.try_borrow_mut();
    // Only a clean window is raised to partial, so a pending full redraw is never weakened.
    if (inner && (*inner)->redraw == REDRAW_CLEAN) (*inner)->redraw = REDRAW_PARTIAL;
}

Status EditorWindow::on_resize(const layer::WindowInfo& info) {
    auto inner = inner_.try_borrow_mut();
    if (!inner) {
        // A later notice overwrites an earlier one, so only the newest scale is applied by the
        // timer.
        deferred_->pending_resize = info;
        return base::result::ok();
    }
    Status scaled = (*inner)->apply_scale(info.scale);
    if (scaled.ok() && (*inner)->redraw_due()) context_.request_redraw();
    return scaled;
}

void EditorWindow::on_timer() { run_timer(context_, inner_, *deferred_); }

bool EditorWindow::takes_text() {
    // While the cell is busy the last known answer is given. Without the native prompt option the
    // window takes text at any time; with it, only while the view does.
    if (auto inner = inner_.try_borrow_mut()) takes_text_ = !(*inner)->native_prompt || (*inner)->view->takes_text();
    return takes_text_;
}

// Does the window's periodic work, and does nothing at all when the cell is busy, leaving the
// deferred notes for the next run. The scale comes first so that later steps work at the new size,
// and the redraw check comes last so that damage from opened panels and the tick is included.
void run_timer(const layer::WindowContext& context, const InnerCell& cell, Deferred& deferred) {
    auto inner = cell.try_borrow_mut();
    if (!inner) return;
    Inner& in = **inner;
    // A notice that waited for the window is newer than a refused resize's scale.
    std::optional<double> backing;
    if (deferred.pending_resize)
        backing = deferred.pending_resize->scale;
    else if (in.refused_resize)
        backing = in.refused_resize;
    deferred.pending_resize.reset();
    in.refused_resize.reset();
    if (backing && in.apply_scale(*backing).ok() && in.redraw_due()) context.request_redraw();
    if (deferred.missed_draw) {
        deferred.missed_draw = false;
        in.redraw = REDRAW_FULL;
    }
    open_file_panels(in);
    in.tick();
    if (in.redraw_due()) context.request_redraw();
}

layer::EventAnswer EditorWindow::on_event(const layer::NativeEvent& event) {
    auto inner = inner_.try_borrow_mut();
    // Unlike redraws and resizes, an event that meets a busy cell is not kept for later.
    if (!inner) return layer::EventAnswer::Ignored;
    if (const auto* key = std::get_if<layer::event::Key>(&event)) {
        Inner& in = **inner;
        // An open panel switches the zoom keys off, so digits can reach it as ordinary input.
        if (in.zoom_keys && in.view->panel_count() == 0) {
            if (const auto step = zoom_key(*key)) {
                if (*step != in.zoom) {
                    in.zoom = *step;
                    const auto [w, h] = window_size(in.base_width, in.base_height, in.zoom);
                    const double backing = in.translator.backing_scale();
                    // The borrow must end before the resize, since the layer calls on_resize
                    // during it and that needs the cell to apply the new zoom. From here on the
                    // reference into the cell must not be used, which is why size and backing
                    // scale were copied out first.
                    inner.reset();
                    resize_for_zoom(context_, inner_, w, h, backing);
                }
                // A key for the zoom already in use is captured too, though nothing is resized.
                return layer::EventAnswer::Captured;
            }
        }
        if (in.native_prompt && !in.view->takes_text()) return layer::EventAnswer::Ignored;
    }
    Inner& in = **inner;
    // Translation comes before the state is borrowed, so a pointer move updates the stored
    // position even when the state is busy and the view misses the event.
    if (const auto raw = in.translator.translate(event)) {
        const double now = clock_ms();
        if (auto s = in.state.try_borrow_mut()) {
            in.view->handle(**s, velloquine::panel::Input{*raw, now});
            const auto kind = in.view->cursor(**s);
            // Only a change reaches the layer: setting the same shape again is the layer's
            // business (X11 keeps a window's cursor).
            if (kind != in.last_cursor) {
                in.last_cursor = kind;
                context_.set_cursor(kind);
            }
        }
    }
    if (in.redraw_due()) context_.request_redraw();
    const bool drag_over = std::holds_alternative<layer::event::DragEntered>(event) ||
                           std::holds_alternative<layer::event::DragMoved>(event);
    return drag_over ? layer::EventAnswer::AcceptDropCopy : layer::EventAnswer::Captured;
}

// ---- EmbeddedEditor

EmbeddedEditor::EmbeddedEditor(std::unique_ptr<layer::NativeWindow> window, std::optional<Ticker> ticker)
    : window_(std::move(window)), ticker_(std::move(ticker)) {}

EmbeddedEditor::~EmbeddedEditor() {
    // The ticker holds a window context, so it is let go before the window itself.
    ticker_.reset();
    window_.reset();
}

// Gives none once the window or ticker is missing or the layer has dropped the handler's state;
// the other methods use this as their test for a live window.
std::optional<InnerCell> EmbeddedEditor::inner() const {
    if (!window_ || !ticker_) return std::nullopt;
    return ticker_->inner.upgrade();
}

void EmbeddedEditor::show() {
    if (inner()) (void)window_->show();
}

void EmbeddedEditor::hide() {
    if (inner()) (void)window_->hide();
}

void EmbeddedEditor::tick() {
    if (!inner()) return;
    window_->drain();
    // The layer may have dropped the window's handler, and its state, while draining.
    const auto cell = inner();
    if (!cell) return;
    run_timer(ticker_->context, *cell, *ticker_->deferred);
    // Draining again lets the layer take up what the timer has just asked for within the same
    // tick.
    window_->drain();
}

void EmbeddedEditor::on_fd(int fd, std::uint32_t flags) {
    if (window_) window_->on_fd(fd, flags);
}

void EmbeddedEditor::set_zoom(float zoom) {
    if (!usable_zoom(zoom)) return;
    const auto cell = inner();
    if (!cell) return;
    double width = 0.0, height = 0.0, backing = 1.0;
    {
        auto inner = cell->try_borrow_mut();
        if (!inner) return;
        Inner& in = **inner;
        // A NaN on the window's side counts as different.
        if (zoom == in.zoom) return;
        // The new zoom is stored before the resize because the notice that arrives during it
        // computes the physical scale from this field. The block ends first, so the cell is free
        // for that notice.
        in.zoom = zoom;
        std::tie(width, height) = window_size(in.base_width, in.base_height, zoom);
        backing = in.translator.backing_scale();
    }
    resize_for_zoom(ticker_->context, *cell, width, height, backing);
    ticker_->context.request_redraw();
}

void EmbeddedEditor::set_badge(std::optional<std::string_view> text) {
    const auto cell = inner();
    if (!cell) return;
    auto inner = cell->try_borrow_mut();
    if (!inner) return;
    (*inner)->view->set_badge(text);
    if ((*inner)->view->has_damage()) ticker_->context.request_redraw();
}

// Only asks the layer for a resize at the new backing scale; the translator and view take it over
// when the layer's notice reaches on_resize. Zero, negative and non-finite scales are refused.
void EmbeddedEditor::set_scale(double backing) {
    if (!(std::isfinite(backing) && backing > 0.0)) return;
    const auto cell = inner();
    if (!cell) return;
    double width = 0.0, height = 0.0, current = 1.0;
    {
        auto inner = cell->try_borrow_mut();
        if (!inner) return;
        std::tie(width, height) = window_size((*inner)->base_width, (*inner)->base_height, (*inner)->zoom);
        current = (*inner)->translator.backing_scale();
    }
    if (ticker_->context.resize(width, height, backing).ok()) return;
    if (auto inner = cell->try_borrow_mut()) (*inner)->refused_resize = current;
}

// ---- Opening

base::result::Result<EmbeddedEditor> open_embedded(layer::WindowLayer& layer, layer::ParentId parent,
                                                   const EmbedOptions& options, velloquine::editor::SharedState state,
                                                   std::unique_ptr<velloquine_core::raster::RasterSource> raster) {
    // std::any needs a copyable value and the raster source is held by a unique_ptr, so the pair
    // travels in a shared_ptr. It must be in place before layer.open, which runs the builder.
    HANDOFF = std::any(Handoff(std::make_shared<Handoff::element_type>(std::move(state), std::move(raster))));
    const auto [width, height] = window_size(options.base_width, options.base_height, options.zoom);
    const layer::WindowSettings settings{options.title, width, height, options.scale};
    auto builder =
        [options](const layer::WindowContext& context) -> base::result::Result<std::unique_ptr<layer::Handler>> {
        // Taking the value empties the slot, so a handoff serves one builder call. A builder run
        // on another thread sees that thread's own empty slot and fails here.
        std::optional<std::any> taken = std::exchange(HANDOFF, std::nullopt);
        if (!taken) return failure(BUILDER_ON_ANOTHER_THREAD);
        const Handoff* pair = std::any_cast<Handoff>(&*taken);
        if (pair == nullptr || !*pair) return failure(HANDOFF_MISMATCH);
        const Handoff handed = *pair;
        taken.reset();
        std::unique_ptr<velloquine::editor::EditorView> view;
        {
            // The state is borrowed only while the view is built, because EditorWindow::make
            // borrows it again.
            auto s = handed->first.try_borrow_mut();
            if (!s) return failure(velloquine::editor::STATE_BUSY);
            view = std::make_unique<velloquine::editor::EditorView>(**s, std::move(handed->second));
        }
        auto window = EditorWindow::make(context, handed->first, std::move(view), options);
        if (!window) return failure(window.message());
        TICKER = window.value()->ticker();
        return std::unique_ptr<layer::Handler>(std::move(window).value());
    };
    auto opened = layer.open(parent, settings, builder);
    // Clears what a builder that never ran would leave behind, so the state and raster are not
    // kept alive by the slot. The ticker slot is emptied before the result is checked, for a
    // failed opening as well.
    HANDOFF.reset();
    std::optional<Ticker> ticker = std::exchange(TICKER, std::nullopt);
    if (!opened) return failure(opened.message());
    return EmbeddedEditor(std::move(opened).value(), std::move(ticker));
}

}  // namespace velloquine_host_native::window
