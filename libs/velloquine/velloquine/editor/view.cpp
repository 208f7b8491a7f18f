/*
 * Turns raw input, timer ticks and changes in the editor state into repainted controls, panels,
 * tooltip and status text. Input goes to the topmost panel while one is open, otherwise through
 * the gesture recogniser, whose queued events dispatch hands to the controller before carrying out
 * the requests left in the model. sync then compares the state with the view's own copies and
 * marks the differences as damage, and render draws. Parameter changes arrive through a log read
 * at the view's own cursor. Hover delays, import and export events, status expiry and telemetry
 * advance in tick, so it has to be called regularly.
 */
#include "velloquine/editor/view.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <variant>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "velloquine/browser.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/dropdown.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/list.hpp"
#include "velloquine/presets.hpp"

namespace velloquine::editor {

namespace vcl = velloquine_core::layout;
namespace vcg = velloquine_core::gesture;
namespace vci = velloquine_core::input;
namespace vcw = velloquine_core::widget;
namespace vmb = velloquine_model::binding;
using velloquine_core::geom::Rect;

namespace {

// The labels a drop-down control shows: those of the first parameter its binding names
// (none for a continuous parameter or no parameter).
std::vector<std::string_view> dropdown_labels(const EditorState& state, vcl::ControlId control) {
    const auto& bindings = state.controller.bindings();
    // Each failed guard gives an empty list, so the caller still gets a field, only without
    // labels.
    if (control >= bindings.size() || !bindings[control]) return {};
    const std::vector<std::uint32_t> params = bindings[control]->params();
    if (params.empty() || params.front() >= state.model.specs.size()) return {};
    const auto labels = dropdown::labels_of(state.model.specs[params.front()]);
    return {labels.begin(), labels.end()};
}

// Makes one widget per control, in layout order. A factory registered for the control comes first,
// then the built-in live widget of its kind, then a drop-down field, and last the widget made from
// the skin. Widgets from the first two sources are also entered in live, because sync has to call
// update on them.
std::vector<std::unique_ptr<vcw::Widget>> make_widgets(
    const EditorState& state, std::vector<std::pair<vcl::ControlId, widget::SharedWidget>>& live) {
    const vcl::Layout& layout = state.layout;
    std::vector<std::unique_ptr<vcw::Widget>> widgets;
    widgets.reserve(layout.controls.size());
    // One cache for this construction: controls of one skin share its image source.
    velloquine_core::raster::SkinCache skins;
    for (const vcl::ControlSpec& control : layout.controls) {
        std::unique_ptr<widget::EditorWidget> editor_widget;
        // The first entry for the control wins. A factory that returns null leaves editor_widget
        // empty, so the default for the control's kind is used instead.
        for (const auto& [id, factory] : state.widget_factories) {
            if (id == control.id) {
                editor_widget = factory(state);
                break;
            }
        }
        if (!editor_widget) {
            switch (control.kind.code) {
                case vcl::KindCode::Scope:
                    editor_widget = std::make_unique<widget::LiveScope>(state.live.scope_style);
                    break;
                case vcl::KindCode::Meter:
                    editor_widget = std::make_unique<widget::LiveMeter>(state.live.meter_style, control.id);
                    break;
                case vcl::KindCode::Preset:
                    editor_widget = std::make_unique<presets::PresetField>(tooltip::Lettering::shared());
                    break;
                case vcl::KindCode::Canvas:
                    base::error::fail("control \"" + qualified_name(control) +
                                      "\" has nothing to paint it: give it a widget with EditorState::set_widget");
                default: break;
            }
        }
        // A drop-down that a factory has taken over skips this, as editor_widget is set by then.
        // The field made here stays out of live, and its labels are read once, at construction.
        if (!editor_widget && control.kind.code == vcl::KindCode::Dropdown) {
            widgets.push_back(std::make_unique<dropdown::DropDownField>(dropdown_labels(state, control.id),
                                                                        tooltip::Lettering::shared()));
            continue;
        }
        if (editor_widget) {
            // Two handles on one widget: the compositor draws through Drawn, and sync calls update
            // through the entry in live.
            widget::SharedWidget cell(std::move(editor_widget));
            live.emplace_back(control.id, cell);
            widgets.push_back(std::make_unique<widget::Drawn>(std::move(cell)));
        } else {
            widgets.push_back(vcw::widget_for(control, skins));
        }
    }
    return widgets;
}

// Forgets what the log holds for the view; the caller redraws everything anyway.
void skip_log(EditorState& state) {
    const auto read = state.model.log.read(state.view_cursor);
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Keeps the same rule as sync: a logged parameter has to lie inside the table, even though
        // nothing is damaged for it here.
        base::error::check_index(read[i].index, state.param_controls.size());
    }
    // The log has two readers, so compacting is given both positions; the engine's may still be
    // behind the view's.
    const std::uint64_t cursors[] = {state.engine_cursor, state.view_cursor};
    state.model.log.compact(cursors);
    state.view_overrun = false;
}

}  // namespace

// The lambda that initialises compositor_ also fills live_widgets_. Members are initialised in the
// order of their declaration, so live_widgets_ has to be declared before compositor_, or it would
// be written to before it exists.
EditorView::EditorView(EditorState& state, std::unique_ptr<velloquine_core::raster::RasterSource> raster)
    : recogniser_(vcg::EDITOR_DOUBLE_CLICK_MS, vcg::EDITOR_HOVER_DELAY_MS, vcg::EDITOR_DRAG_THRESHOLD),
      compositor_([&] {
          skip_log(state);
          return velloquine_core::compositor::Compositor::with_widgets(state.layout,
                                                                       make_widgets(state, live_widgets_));
      }()),
      control_states_(state.layout.controls.size()),
      raster_(std::move(raster)),
      lettering_(tooltip::Lettering::shared()),
      theme_(state.theme) {
    // Brings the new compositor to the pages the state already shows and gives the recogniser its
    // first set of pages.
    sync_pages(state);
}

// Takes one input record. A drop is offered to the preset import first, even over an open panel;
// whatever is not taken there goes to the top panel if there is one, and otherwise to the
// recogniser. The time is stored before anything else because the status deadline in sync and the
// leave event in open_panel use it.
void EditorView::handle(EditorState& state, const panel::Input& input) {
    synced_ = false;
    last_time_ = input.time;
    state.tick_time = input.time;
    std::visit(
        [&](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            // The position is tracked even while a panel is open, since cursor needs it to tell
            // whether the pointer is over the panel.
            if constexpr (std::is_same_v<T, vci::raw::Press> || std::is_same_v<T, vci::raw::Release> ||
                          std::is_same_v<T, vci::raw::Move>) {
                state.pointer = in.position;
            } else if constexpr (std::is_same_v<T, vci::raw::Leave>) {
                state.pointer.reset();
            }
        },
        input.kind);
    if (const auto* drop = std::get_if<vci::raw::Drop>(&input.kind)) {
        if (presets::import_drop(state, drop->payload)) {
            sync(state);
            return;
        }
    }

    if (!panels_.empty()) {
        to_panel(state, input);
        sync(state);
        return;
    }
    const bool release_or_key =
        std::holds_alternative<vci::raw::Release>(input.kind) || std::holds_alternative<vci::raw::KeyInput>(input.kind);
    // A press, move, scroll or the like ends the hover tip, while a release or a key leaves it up.
    // needs_sync_ makes dispatch sync even if the recogniser queues nothing but hover moves, so
    // the tip goes at once.
    if (!release_or_key && hover_tip_) {
        hover_tip_ = false;
        needs_sync_ = true;
    }
    recogniser_.handle(state.layout, input.kind, input.time, queue_);
    dispatch(state);
}

// Routes input to the top panel alone; controls and lower panels get nothing. A press outside the
// panel closes it and is used up by that, so it does not also operate the control underneath.
void EditorView::to_panel(EditorState& state, const panel::Input& input) {
    // A second handle: a reply may pop this panel, which must outlive its own call.
    const panel::SharedPanel top = panels_.back();
    // Taken before the panel sees the input, which may move or resize it; apply_reply needs the
    // old area to repaint what the panel no longer covers.
    const Rect r = (*top.borrow())->rect();
    bool deliver = false;
    std::visit(
        [&](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, vci::raw::Press>) {
                if (r.contains(in.position.x, in.position.y)) {
                    deliver = true;
                } else {
                    pop_panel();
                }
            } else if constexpr (std::is_same_v<T, vci::raw::Release> || std::is_same_v<T, vci::raw::Move>) {
                // Delivered wherever the pointer is, so that a drag begun inside the panel can
                // continue and end outside it. A scroll, by contrast, has to be inside.
                deliver = true;
            } else if constexpr (std::is_same_v<T, vci::raw::Scroll>) {
                deliver = r.contains(in.position.x, in.position.y);
            } else if constexpr (std::is_same_v<T, vci::raw::KeyInput>) {
                // Only the press of Escape closes the panel. Its release, like other keys, is
                // delivered to whichever panel is then on top.
                const bool escape = std::holds_alternative<vci::NamedKey>(in.key.key) &&
                                    std::get<vci::NamedKey>(in.key.key) == vci::NamedKey::Escape;
                if (escape && in.pressed) {
                    pop_panel();
                } else {
                    deliver = true;
                }
            }
            // Leave, focus lost and drops are not the panel's business.
        },
        input.kind);
    if (!deliver) return;
    // The mutable borrow is a temporary that ends with this statement, before apply_reply borrows
    // the panel again for its new rectangle.
    panel::Reply reply = top.borrow_mut()->get()->input(input, state);
    apply_reply(state.layout, top, r, std::move(reply));
}

// Carries the queued gesture events through the controller, then the requests they raised, and
// syncs once at the end if anything could look different. Hover moves alone do not ask for a sync:
// handle has cleared synced_, so the next render does it, and a burst of moves costs one sync
// instead of one for each.
void EditorView::dispatch(EditorState& state) {
    bool sync_wanted = needs_sync_;
    for (const auto& [control, event] : queue_) {
        if (!std::holds_alternative<vcg::event::HoverMove>(event)) {
            sync_wanted = true;
            break;
        }
    }
    // Compared with the log's end after the events, this shows whether a parameter was changed,
    // even by a hover move.
    const std::uint64_t end0 = state.model.log.end();
    // Taken whole: carrying out a request may open a panel, which queues events of its own.
    const vcg::EventQueue events = std::exchange(queue_, {});
    for (const auto& pair : events) {
        // Named copies, not structured bindings: the lambda below captures them.
        const auto control = pair.first;
        const auto& event = pair.second;
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, vcg::event::Press>) {
                    hover_tip_ = false;
                } else if constexpr (std::is_same_v<T, vcg::event::DragStart>) {
                    drag_tip_ = true;
                    drag_tip_control_ = control;
                } else if constexpr (std::is_same_v<T, vcg::event::DragEnd>) {
                    drag_tip_ = false;
                } else if constexpr (std::is_same_v<T, vcg::event::HoverLeave>) {
                    hover_tip_ = false;
                } else if constexpr (std::is_same_v<T, vcg::event::HoverHold>) {
                    hover_tip_ = true;
                    hover_tip_control_ = control;
                }
            },
            event);
        state.controller.handle_control(state.model, control, event);
        // Done after each event, not once after the loop, so the engine side is given the changes
        // of one event before the next is handled.
        state.flush_engine();
    }
    // Taken out of the model before any is carried out: opening a panel calls dispatch again,
    // which would otherwise find the same requests and carry them out twice.
    const std::vector<vmb::EditorRequest> requests = std::exchange(state.model.requests, {});
    const bool changed = state.model.log.end() != end0 || !requests.empty();
    for (const vmb::EditorRequest& request : requests) carry_out(state, request);
    if (sync_wanted || changed) sync(state);
}

void EditorView::carry_out(EditorState& state, const vmb::EditorRequest& request) {
    switch (request.kind) {
        case vmb::REQUEST_VALUE_MENU:
            open_panel(state, std::make_unique<list::List>(
                                  dropdown::menu(state, request.control, request.param, compositor_.scale())));
            break;
        case vmb::REQUEST_CUSTOM_PANEL:
            for (const auto& [id, factory] : state.panel_factories) {
                // Only the first factory entry for the control is asked. If it returns null, no
                // panel opens and later entries are not tried.
                if (id != request.control) continue;
                if (auto panel = factory(state)) open_panel(state, std::move(panel));
                break;
            }
            break;
        case vmb::REQUEST_SHOW_TAB: {
            const auto& controls = state.layout.controls;
            base::error::check(request.control < controls.size(), "editor request names a control past the layout");
            const vcl::ControlSpec& control = controls[request.control];
            if (control.kind.code != vcl::KindCode::Tab) break;
            // An option whose group the layout does not know is ignored. The page reaches the
            // compositor in the sync that ends dispatch, which runs whenever there were requests.
            if (const auto group = state.layout.page_group(control.kind.group)) {
                state.show_page(*group, control.kind.option);
            }
            break;
        }
        case vmb::REQUEST_MATCH_LEVEL: state.match_level(request.pair, request.param, request.level); break;
        case vmb::REQUEST_STEP_PRESET:
            // A step of 1 passes true and any other value passes false. Success leaves the status
            // alone; a failure puts its message there.
            if (const auto stepped = state.step_preset(request.step == 1); !stepped) state.status = stepped.message();
            break;
        case vmb::REQUEST_SAVE:
            if (const auto saved = state.save_preset_in_place()) {
                state.status =
                    saved->ok() ? "Saved " + base::quote::curly(state.current_name.value_or("")) : saved->message();
            } else {
                // Not a user preset yet: the user picks a name and a folder.
                open_save_as(state);
            }
            break;
        case vmb::REQUEST_SAVE_AS: open_save_as(state); break;
        case vmb::REQUEST_INIT: state.init_preset(); break;
        case vmb::REQUEST_RANDOM: state.randomise_preset(); break;
        case vmb::REQUEST_PRESET_BROWSER:
            if (auto browser = presets::browser_for(state)) open_panel(state, std::move(browser));
            break;
        default: break;
    }
}

// Places the Save As dialog: at most 520 x 320, at least 8 pixels from each edge, in whole pixels.
// An 800 x 600 editor gives 520 x 320 at (140, 140); a 400 x 300 one gives 384 x 284 at (8, 8).
Rect save_as_area(float width, float height) {
    const float w = base::numeric::round(std::min(520.0f, width - 16.0f));
    const float h = base::numeric::round(std::min(320.0f, height - 16.0f));
    return Rect{base::numeric::round((width - w) / 2.0f), base::numeric::round((height - h) / 2.0f), w, h};
}

void EditorView::open_save_as(EditorState& state) {
    const Rect over = save_as_area(state.layout.size[0], state.layout.size[1]);
    if (auto dialog = velloquine::browser::save_as_dialog(state, over, std::nullopt))
        open_panel(state, std::move(dialog));
}

// Opens a panel on request. Gestures are wound up only for the first panel, because from then on
// handle sends input to the panel and the recogniser gets none. This has to come before the push,
// so that the bindings see the drag's end while the controls still have the input.
void EditorView::open_panel(EditorState& state, std::unique_ptr<panel::Panel> panel) {
    if (panels_.empty()) {
        // A drag under way ends (its binding closes the gesture) and hover ends.
        recogniser_.cancel(queue_);
        recogniser_.handle(state.layout, vci::raw::Leave{}, last_time_, queue_);
        dispatch(state);
        hover_tip_ = false;
        drag_tip_ = false;
    }
    push_panel(std::move(panel));
    show_tip(state.layout);
}

// Puts one shared cell on both the compositor's overlays and panels_. The two stacks have to keep
// the same order and length, since pop_panel takes the last entry off each. Clearing the tip text
// leaves the tip itself on show until show_tip or sync removes it.
void EditorView::push_panel(std::unique_ptr<panel::Panel> panel) {
    synced_ = false;
    panel::SharedPanel cell(std::move(panel));
    compositor_.push_overlay(std::make_unique<panel::Drawn>(cell, panel_opaque()));
    panels_.push_back(std::move(cell));
    tip_.text.reset();
}

// Removes the top panel and does nothing when none is open. The tip is cleared too; the next sync
// works out whether one is wanted.
void EditorView::pop_panel() {
    if (panels_.empty()) return;
    synced_ = false;
    tip_.text.reset();
    compositor_.pop_overlay();
    compositor_.set_top(nullptr);
    panels_.pop_back();
}

// Panels give their rectangles in layout units, while the compositor counts damage in physical
// pixels, hence the conversion at the current scale.
void EditorView::damage_logical(const Rect& rect) { compositor_.damage(rect.to_physical(compositor_.scale())); }

// Acts on what a panel answered to input or poll. Both callers pass the top panel, so popping here
// removes the one that replied.
void EditorView::apply_reply(const vcl::Layout& layout, const panel::SharedPanel& panel, const Rect& old_rect,
                             panel::Reply reply) {
    std::visit(
        [&](auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, panel::reply::Redraw>) {
                // Both areas are damaged because the panel may have moved or shrunk: the old one
                // uncovers what lies beneath, the new one shows the panel.
                const Rect now = (*panel.borrow())->rect();
                damage_logical(old_rect);
                damage_logical(now);
            } else if constexpr (std::is_same_v<T, panel::reply::Damage>) {
                for (const Rect& rect : r.rects) damage_logical(rect);
            } else if constexpr (std::is_same_v<T, panel::reply::Close>) {
                pop_panel();
            } else if constexpr (std::is_same_v<T, panel::reply::Open>) {
                // The panel that opened the new one stays on the stack below it and is repainted
                // as well, as its own look may have changed.
                damage_logical(old_rect);
                push_panel(std::move(r.panel));
                show_tip(layout);
            } else if constexpr (std::is_same_v<T, panel::reply::Replace>) {
                pop_panel();
                push_panel(std::move(r.panel));
                show_tip(layout);
            }
        },
        reply.kind);
}

// Makes new overlays over the same panel cells, bottom first, so the panels keep their state while
// panel_opaque() is asked again. sync uses this when the theme changes.
void EditorView::show_panels() {
    std::vector<std::unique_ptr<velloquine_core::compositor::Overlay>> overlays;
    overlays.reserve(panels_.size());
    for (const panel::SharedPanel& cell : panels_)
        overlays.push_back(std::make_unique<panel::Drawn>(cell, panel_opaque()));
    compositor_.set_overlays(std::move(overlays));
}

void EditorView::sync_pages(EditorState& state) {
    const vcl::Layout& layout = state.layout;
    // Group numbers are held in 16 bits: 65536 groups have indices 0 to 65535, the most that fit.
    base::error::check(layout.page_groups.size() <= 65536, "page groups fit u16");
    for (std::size_t g = 0; g < layout.page_groups.size(); ++g) {
        const auto group = static_cast<std::uint16_t>(g);
        // A group without an entry in shown_pages shows its page 0.
        const std::uint16_t wanted = g < state.shown_pages.size() ? state.shown_pages[g] : 0;
        if (compositor_.shown_pages()[g] == wanted) continue;
        compositor_.show_page(group, wanted);
        // The group's tabs are drawn as selected or not by the shown page, so they have to be
        // repainted when it changes.
        for (const vcl::ControlSpec* tab : layout.tabs(group)) compositor_.damage_control(tab->id);
    }
    recogniser_.set_shown_pages(layout.controls, compositor_.shown_pages());
}

// Brings the view's copies up to the state and damages what differs. The tooltip comes last
// because it depends on the log, the live widgets and the pointer flags handled before it. Setting
// the same status text again while it is still showing does not extend its time.
void EditorView::sync(EditorState& state) {
    // Status: the time runs from when the view first sees a text.
    if (!state.status) {
        status_copy_.reset();
    } else if (!status_copy_ || *status_copy_ != *state.status) {
        status_copy_ = state.status;
        status_deadline_ = last_time_ + STATUS_MS;
    }
    needs_sync_ = false;

    if (state.theme != theme_) {
        theme_ = state.theme;
        show_panels();
        compositor_.damage_all();
    }

    // Values.
    bool values_changed = false;
    {
        const auto read = state.model.log.read(state.view_cursor);
        for (std::size_t i = 0; i < read.size(); ++i) {
            const std::uint32_t index = read[i].index;
            base::error::check(index < state.param_controls.size(), "logged parameter outside the table");
            for (const vcl::ControlId control : state.param_controls[index]) compositor_.damage_control(control);
        }
        values_changed = !read.empty();
        const std::uint64_t cursors[] = {state.engine_cursor, state.view_cursor};
        state.model.log.compact(cursors);
    }
    // Events were dropped before this view read them: nothing tells which controls they
    // touched.
    if (state.view_overrun) {
        state.view_overrun = false;
        values_changed = true;
        compositor_.damage_all();
    }

    if (state.pages_changed) {
        state.pages_changed = false;
        sync_pages(state);
    }

    // Pointer flags.
    const auto repaint = [&](std::optional<vcl::ControlId>& copy, std::optional<vcl::ControlId> now) {
        if (copy == now) return;
        if (copy) compositor_.damage_control(*copy);
        if (now) compositor_.damage_control(*now);
        copy = now;
    };
    repaint(hovered_, recogniser_.hovered());
    repaint(pressed_, recogniser_.pressed_control());
    repaint(focused_, recogniser_.key_target());

    for (const auto& [control, cell] : live_widgets_) {
        if ((*cell.borrow_mut())->update(state)) compositor_.damage_control(control);
        // What a live widget shows can change without a log entry, so a tip on such a control is
        // described afresh at every sync.
        if (tip_.text && tip_.control == control) values_changed = true;
    }

    for (const panel::SharedPanel& cell : panels_) {
        const panel::Update update = (*cell.borrow_mut())->update(state);
        if (std::holds_alternative<panel::update::Redraw>(update)) {
            damage_logical((*cell.borrow())->rect());
        } else if (const auto* damage = std::get_if<panel::update::Damage>(&update)) {
            for (const Rect& rect : damage->rects) damage_logical(rect);
        }
    }

    // Tooltip.
    const auto hide_tip = [&] {
        if (!tip_.text) return;
        tip_.text.reset();
        show_tip(state.layout);
    };
    if (!panels_.empty()) {
        hide_tip();
    } else {
        std::optional<vcl::ControlId> wanted;
        // A drag's tip goes before a hover tip and stays with the dragged control wherever the
        // pointer is. A hover tip lasts only while the control it was raised for is still the
        // hovered one.
        if (drag_tip_) {
            wanted = drag_tip_control_;
        } else if (hover_tip_ && recogniser_.hovered() == hover_tip_control_) {
            wanted = hover_tip_control_;
        }
        const float scale = compositor_.scale();
        if (!wanted) {
            // Spares the call to describe and the making of a new tip when nothing it depends on
            // has changed.
            hide_tip();
        } else if (tip_.text && tip_.control == *wanted && tip_.scale == scale && !values_changed) {
            // Unchanged.
        } else if (auto described = state.describe(*wanted)) {
            // The text may come out the same as before. The tip is still made anew for another
            // control or scale, since both are built into it.
            if (!tip_.text || *tip_.text != *described || tip_.control != *wanted || tip_.scale != scale) {
                tip_ = TipCache{std::move(described), *wanted, scale};
                show_tip(state.layout);
            }
        } else {
            hide_tip();
        }
    }
    synced_ = true;
}

// Makes the compositor's top layer match tip_: no text removes it, otherwise a new tip is built
// from the control's rectangle and the layout's size. Callers change tip_ first.
void EditorView::show_tip(const vcl::Layout& layout) {
    if (!tip_.text) {
        compositor_.set_top(nullptr);
        return;
    }
    base::error::check_index(tip_.control, layout.controls.size());
    compositor_.set_top(std::make_unique<tooltip::Tip>(*tip_.text, layout.controls[tip_.control].rect, lettering_,
                                                       layout.size[0], layout.size[1], tip_.scale));
}

// Runs the timed work in order: recogniser, import and export events, the top panel's poll, status
// expiry, then engine and telemetry. The closing sync is unconditional, so it picks up whatever
// these steps changed.
void EditorView::tick(EditorState& state, double now) {
    if (!first_tick_done_) {
        // Mixes the moment the window opened into the random seed.
        state.seed_state ^= std::bit_cast<std::uint64_t>(now);
        first_tick_done_ = true;
    }
    last_time_ = now;
    state.tick_time = now;
    recogniser_.tick(now, queue_);
    dispatch(state);

    if (state.preset_io) {
        // A second handle: importing may replace the service.
        const std::shared_ptr<presets::PresetIo> io = state.preset_io;
        while (auto event = io->take_event()) {
            std::visit(
                [&](auto& e) {
                    using T = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<T, presets::IoEvent::Imported>) {
                        state.import_and_flash(e.text);
                    } else if constexpr (std::is_same_v<T, presets::IoEvent::Exported>) {
                        state.status = "Exported \u201c" + e.file_name + "\u201d";
                    } else {
                        state.status = std::move(e.text);
                    }
                },
                event->event);
        }
    }

    if (!panels_.empty()) {
        // Only the top panel is polled; those beneath it get just their update in sync. As in
        // to_panel, the handle keeps the panel alive if its reply closes it.
        const panel::SharedPanel top = panels_.back();
        const Rect r = (*top.borrow())->rect();
        panel::Reply reply = top.borrow_mut()->get()->poll(state);
        apply_reply(state.layout, top, r, std::move(reply));
    }

    if (status_copy_ && now >= status_deadline_) {
        state.status.reset();
        status_copy_.reset();
    }

    state.pump();
    // Copied before the sync, so that the scopes and meters update from this tick's telemetry.
    // Without a link the live data stays as it was.
    if (state.link) state.live.copy(state.link->telemetry(), now);
    sync(state);
}

const std::vector<velloquine_core::geom::PixelRect>& EditorView::render(EditorState& state,
                                                                        velloquine_core::draw::PixmapView target) {
    // The state can change between the last sync and this call, so synced_ alone is not enough.
    // The log, pages, overrun, theme and status are compared too, and a sync is run first if one
    // differs.
    const bool current = synced_ && state.model.log.end() == state.view_cursor && !state.pages_changed &&
                         !state.view_overrun && state.theme == theme_ && state.status == status_copy_;
    if (!current) sync(state);
    compositor_.prepare();

    const vcl::Layout& layout = state.layout;
    const auto& bindings = state.controller.bindings();
    const auto shown = compositor_.shown_pages();
    for (const vcl::ControlSpec& control : layout.controls) {
        // Display states are worked out only for controls about to be drawn; the others keep their
        // earlier entry in control_states_.
        if (!compositor_.will_draw(control.id)) continue;
        vcw::ControlState s = bindings[control.id]->display(state.model);
        s.hovered = hovered_ == control.id;
        s.pressed = pressed_ == control.id;
        s.focused = focused_ == control.id;
        if (control.kind.code == vcl::KindCode::Tab) {
            const auto group = layout.page_group(control.kind.group);
            // Selected when the group is known and its shown page equals the tab's option: with
            // page 2 shown, the tab with option 2 is selected and the rest are not.
            s.selected = group && *group < shown.size() && shown[*group] == control.kind.option;
        }
        control_states_[control.id] = s;
    }
    // The written return type matters: without it the lambda would return the vector by value, and
    // the reference render hands out would be left dangling.
    return theme::with(state.theme, [&]() -> const std::vector<velloquine_core::geom::PixelRect>& {
        return compositor_.render(target, *raster_, control_states_);
    });
}

// Chooses the pointer's shape. While a panel is open it alone decides, and outside it the arrow
// shows, as the controls beneath take no input.
vmb::CursorKind EditorView::cursor(const EditorState& state) const {
    if (!panels_.empty()) {
        const auto top = panels_.back().borrow();
        if (state.pointer && (*top)->rect().contains(state.pointer->x, state.pointer->y)) {
            return (*top)->cursor(state.pointer->x, state.pointer->y);
        }
        return vmb::CursorKind::Arrow;
    }
    // The pressed control goes first, so the shape holds during a drag that leaves the control or
    // crosses another.
    const std::optional<vcl::ControlId> active =
        recogniser_.pressed_control() ? recogniser_.pressed_control() : recogniser_.hovered();
    if (!active) return vmb::CursorKind::Arrow;
    const auto& bindings = state.controller.bindings();
    base::error::check_index(*active, bindings.size());
    // A binding's own choice overrides the default for the control's kind.
    if (const auto preferred = bindings[*active]->cursor()) return *preferred;
    switch (state.layout.controls[*active].kind.code) {
        case vcl::KindCode::Knob:
        case vcl::KindCode::Fader:
        case vcl::KindCode::Selector: return vmb::CursorKind::ResizeUpDown;
        case vcl::KindCode::Scope:
        case vcl::KindCode::Meter:
        case vcl::KindCode::Canvas: return vmb::CursorKind::Arrow;
        default: return vmb::CursorKind::PointingHand;
    }
}

// Asks the top panel only, as that is where key input goes; without a panel the answer is no.
bool EditorView::takes_text() const {
    if (panels_.empty()) return false;
    return (*panels_.back().borrow())->takes_text();
}

// Ends the gesture under way and lets the bindings see its end through dispatch. Unlike
// open_panel, it sends no leave event to the recogniser.
void EditorView::cancel(EditorState& state) {
    synced_ = false;
    recogniser_.cancel(queue_);
    dispatch(state);
}

// The tip was built for the old scale, so it is dropped. With synced_ cleared, the next render
// syncs and makes a new one if it is still wanted.
void EditorView::set_scale(float scale) {
    synced_ = false;
    compositor_.set_scale(scale);
    tip_.text.reset();
    compositor_.set_top(nullptr);
}

void EditorView::set_badge(std::optional<std::string_view> badge) { compositor_.set_badge(badge); }

}  // namespace velloquine::editor
