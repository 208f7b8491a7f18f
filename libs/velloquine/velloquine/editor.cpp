/*
 * Keeps the editor's model, the engine and the host in step, and saves and restores what the
 * editor shows. Edits land in the model's log; flush_engine reads that log from engine_cursor and
 * sends what did not come from the host over the link, while view_cursor marks a second reader's
 * place in the same log. Code that edits the model must therefore call flush_engine afterwards, as
 * undo, redo and match_level do. Host changes come in through pump or handle_host. Shown pages go
 * to the engine directly, not through the log.
 */
#include "velloquine/editor.hpp"

#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace velloquine::editor {

namespace vcl = velloquine_core::layout;
namespace mlog = velloquine_model::log;
using velloquine_bridge::event::EngineEvent;
using velloquine_model::controller::HostUpdate;

namespace {

// ui_state writes these keys and restore_ui_state looks them up, so changing one makes pairs saved
// under the old text be ignored.
constexpr std::string_view PAGE_KEY = "page.";
constexpr std::string_view NAME_KEY = "preset.name";
constexpr std::string_view COMMENT_KEY = "preset.comment";
constexpr std::string_view PLACE_KEY = "preset.place";
constexpr std::string_view MODIFIED_KEY = "preset.modified";
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

// An unsigned 16-bit decimal: an optional leading "+", then digits only, no overflow.
std::optional<std::uint16_t> parse_u16(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The limit is tested after each digit, so value is at most 65535 before the
        // multiplication and cannot overflow 32 bits. "65536" is refused at its last digit.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// A factory category is accepted only if a preset of the current session has it, so set_presets
// must run before such a place can be restored. A user folder is taken as it stands, without
// checking that it exists; an empty one means the root.
std::optional<velloquine::browser::Place> restored_place(std::string_view value,
                                                         const std::optional<presets::PresetSession>& session) {
    if (value.starts_with(FACTORY_PREFIX)) {
        const std::string_view category = value.substr(FACTORY_PREFIX.size());
        if (!session) return std::nullopt;
        for (const auto& preset : session->factory) {
            if (preset.category == category) return velloquine::browser::Place::factory(std::string(category));
        }
        return std::nullopt;
    }
    if (value.starts_with(USER_PREFIX)) {
        const std::string_view folder = value.substr(USER_PREFIX.size());
        if (folder.empty()) return velloquine::browser::Place::user(std::nullopt);
        return velloquine::browser::Place::user(std::string(folder));
    }
    return std::nullopt;
}

}  // namespace

// Names a control in error messages. A radio button is identified by its group and option, such as
// "radio.mode.2", other controls by kind and name.
std::string qualified_name(const vcl::ControlSpec& control) {
    if (control.kind.code == vcl::KindCode::Radio) {
        return "radio." + std::string(control.kind.group) + "." + std::to_string(control.kind.option);
    }
    return std::string(control.kind.name()) + "." + std::string(control.name);
}

// Bindings are looked up by control id, so bindings[id] must be the one for that control. A wrong
// count, a missing link or a refused binding is an error here, before anything is sent to the
// engine.
EditorState::EditorState(const vcl::Layout& layout_, std::span<const velloquine_model::param::ParamSpec> params,
                         std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings,
                         std::unique_ptr<velloquine_bridge::link::EngineLink> link_)
    : model(params), controller(std::move(bindings)), link(std::move(link_)), live(layout_), layout(layout_) {
    const auto& bound = controller.bindings();
    base::error::check(bound.size() == layout.controls.size(), "one binding per control is required");
    base::error::check(link != nullptr, "the editor state needs an engine link");

    for (const auto& control : layout.controls) {
        base::error::check_index(control.id, bound.size());
        auto& binding = *bound[control.id];
        std::optional<std::string> refusal;
        // Every index is looked up in the table before attach runs, so a binding is not attached
        // with a parameter the table lacks. The first refusal is the one reported.
        for (const std::uint32_t index : binding.params()) {
            const auto spec = velloquine_model::binding::spec_of(params, index);
            if (!spec) {
                refusal = spec.message();
                break;
            }
        }
        if (!refusal) {
            const auto attached = binding.attach(control, params, layout);
            if (!attached) refusal = attached.message();
        }
        if (refusal) base::error::fail("control \"" + qualified_name(control) + "\" " + *refusal);
    }

    // The reverse of the bindings: for each parameter, the ids of the controls that use it, in
    // layout order.
    param_controls.resize(params.size());
    for (const auto& control : layout.controls) {
        for (const std::uint32_t index : bound[control.id]->params()) {
            base::error::check_index(index, param_controls.size());
            param_controls[index].push_back(control.id);
        }
    }

    // Group indices are sent as 16-bit numbers, so 65536 groups, numbered 0 to 65535, are the most
    // that fit.
    base::error::check(layout.page_groups.size() <= std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1,
                       "page groups fit u16");
    // The engine is told of page 0 for each group because shown_pages starts at 0 and show_page
    // sends nothing for a page already shown.
    for (std::size_t group = 0; group < layout.page_groups.size(); ++group) {
        link->send(EngineEvent::show_page(static_cast<std::uint16_t>(group), 0));
    }

    shown_pages.assign(layout.page_groups.size(), 0);
    // Both readers start at the log's end, so whatever was logged before this point is not
    // reported as an edit.
    engine_cursor = model.log.end();
    view_cursor = model.log.end();
}

void EditorState::flush_engine() {
    const mlog::LogRead events = model.log.read(engine_cursor);
    bool value_sent = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const mlog::LogEvent& e = events[i];
        // Host changes are not sent back to where they came from. Skipping them also keeps them
        // from marking the preset as modified.
        if (e.origin == velloquine_model::model::ORIGIN_HOST) continue;
        switch (e.kind) {
            case mlog::KIND_SET:
                link->send(EngineEvent::set_param(e.index, e.value));
                value_sent = true;
                break;
            case mlog::KIND_GESTURE_BEGIN: link->send(EngineEvent::begin_gesture(e.index)); break;
            case mlog::KIND_GESTURE_END: link->send(EngineEvent::end_gesture(e.index)); break;
            default: continue;
        }
        host_flush_wanted = true;
    }
    // Only a sent value marks the preset as modified; a gesture without one does not. While
    // loading is set, values still go out but the mark stays as it was.
    if (value_sent && !loading && !modified) modified = true;
    // Both positions are passed so that compacting respects the slower reader. It waits until the
    // loop above has finished with the events.
    const std::uint64_t cursors[] = {engine_cursor, view_cursor};
    model.log.compact(cursors);
    // A view that stops reading would let the log grow without bound. Past the limit its cursor
    // jumps to the engine's, and view_overrun records that it has missed events; the second
    // compact can then drop them.
    if (model.log.size() > VIEW_LOG_LIMIT) {
        view_cursor = engine_cursor;
        view_overrun = true;
        const std::uint64_t caught_up[] = {engine_cursor, view_cursor};
        model.log.compact(caught_up);
    }
}

std::size_t EditorState::pump() {
    // Changes are collected first and applied once poll_host has returned, so the model is not
    // altered from inside its callback. The flush below runs even when nothing arrived, which also
    // sends pending edits.
    std::vector<HostUpdate::One> changes;
    link->poll_host([&](std::uint32_t index, float value) { changes.push_back({index, value}); });
    std::size_t applied = 0;
    for (const auto& change : changes) {
        // The bridge is built over the same table, so every index is known; one that is
        // not is dropped rather than stopping the host's timer.
        if (change.index >= model.values.size()) continue;
        controller.handle_host(model, HostUpdate::one(change.index, change.value));
        ++applied;
    }
    flush_engine();
    return applied;
}

void EditorState::handle_host(const HostUpdate& update) {
    controller.handle_host(model, update);
    flush_engine();
    // The flush leaves out host events, so a full update reaches the engine as one load of all
    // values. It comes after the flush, so the complete set follows any single edits still
    // waiting.
    if (std::holds_alternative<HostUpdate::Full>(update.update)) {
        link->load(model.values);
        host_flush_wanted = true;
    }
}

// An unknown group or page is an error, so callers with outside data must check first, as
// restore_ui_state does. Showing the current page again sends nothing and leaves pages_changed
// alone.
void EditorState::show_page(std::uint16_t group, std::uint16_t page) {
    base::error::check_index(group, layout.page_groups.size());
    const auto& page_group = layout.page_groups[group];
    if (page >= page_group.pages.size()) {
        base::error::fail("page group " + std::string(page_group.name) + " has no page " + std::to_string(page));
    }
    if (shown_pages[group] == page) return;
    shown_pages[group] = page;
    pages_changed = true;
    link->send(EngineEvent::show_page(group, page));
}

// Absent or false fields produce no pair, and restore_ui_state reads a missing pair as unset.
// Pages are always written, including page 0.
std::vector<UiPair> EditorState::ui_state() const {
    std::vector<UiPair> pairs;
    const std::size_t groups = std::min(layout.page_groups.size(), shown_pages.size());
    for (std::size_t g = 0; g < groups; ++g) {
        pairs.emplace_back(std::string(PAGE_KEY) + std::string(layout.page_groups[g].name),
                           std::to_string(shown_pages[g]));
    }
    if (current_name) pairs.emplace_back(NAME_KEY, *current_name);
    if (comment) pairs.emplace_back(COMMENT_KEY, *comment);
    if (current_place) {
        // A place without a category is a user place. Its folder may be none, for the root, which
        // is written as "user:" with nothing after it.
        if (const std::string* category = current_place->category()) {
            pairs.emplace_back(PLACE_KEY, std::string(FACTORY_PREFIX) + *category);
        } else {
            const auto& folder = *current_place->folder();
            pairs.emplace_back(PLACE_KEY, std::string(USER_PREFIX) + folder.value_or(""));
        }
    }
    if (modified) pairs.emplace_back(MODIFIED_KEY, "1");
    return pairs;
}

// The preset fields are cleared first, so a missing key leaves them unset. Pages are not reset: a
// group that no valid pair names keeps its page. Unknown keys are ignored, and of repeated keys
// the last valid one decides the page.
void EditorState::restore_ui_state(std::span<const UiPair> pairs) {
    comment.reset();
    current_name.reset();
    current_place.reset();
    modified = false;
    for (const auto& [key, value] : pairs) {
        if (key == NAME_KEY) {
            current_name = value;
        } else if (key == COMMENT_KEY) {
            comment = value;
        } else if (key == MODIFIED_KEY) {
            modified = value == "1";
        } else if (key == PLACE_KEY) {
            current_place = restored_place(value, preset_session);
        } else if (key.starts_with(PAGE_KEY)) {
            const auto group = layout.page_group(std::string_view(key).substr(PAGE_KEY.size()));
            const auto page = parse_u16(value);
            // Bad page data is skipped silently: with three pages, "2" is accepted, while "3",
            // "-1" and an empty text leave the group as it is.
            if (group && page && *page < layout.page_groups[*group].pages.size()) show_page(*group, *page);
        }
    }
}

// The factory presets are held as a span, not copied, so their storage must outlive the session.
// Calling this again replaces the whole session.
void EditorState::set_presets(std::unique_ptr<velloquine::presets::PresetStore> store,
                              std::span<const velloquine_model::preset::FactoryPreset> factory) {
    preset_session = presets::PresetSession{velloquine::presets::SharedPresetStore(std::move(store)), factory};
}

void EditorState::set_widget(vcl::ControlId control, WidgetFactory factory) {
    // Removing the old entry first keeps at most one factory per control.
    std::erase_if(widget_factories, [control](const auto& entry) { return entry.first == control; });
    widget_factories.emplace_back(control, std::move(factory));
}

// Naming a control that is no meter is an error. The ballistics start afresh so that the previous
// source's movement does not carry over to the new one.
void EditorState::set_meter_source(vcl::ControlId control, std::optional<std::size_t> pair) {
    live::MeterSlot* slot = live.slot(control);
    if (slot == nullptr) base::error::fail("control ControlId(" + std::to_string(control) + ") is not a meter");
    slot->source = pair;
    slot->ballistics = velloquine_core::meter_scope::Ballistics{};
}

void EditorState::set_clipboard(velloquine::textfield::SharedClipboard service) { clipboard = std::move(service); }

void EditorState::set_text_prompt(velloquine::prompt::SharedTextPrompt service) { text_prompt = std::move(service); }

// The flush carries the restored values to the engine at once.
bool EditorState::undo() {
    const bool undone = model.undo();
    flush_engine();
    return undone;
}

bool EditorState::redo() {
    const bool redone = model.redo();
    flush_engine();
    return redone;
}

// The binding's own text comes first, and an empty one ends the search with no description. Only a
// binding that gives no text at all falls through to the preset comment or to its first
// parameter's name and formatted value.
std::optional<std::string> EditorState::describe(vcl::ControlId control) const {
    const auto& bound = controller.bindings();
    base::error::check_index(control, bound.size());
    const auto& binding = *bound[control];
    // An empty text is a binding saying there is nothing to describe right now.
    if (auto text = binding.describe(model)) {
        if (text->empty()) return std::nullopt;
        return text;
    }
    if (layout.controls[control].kind.code == vcl::KindCode::Preset) return comment;
    const std::vector<std::uint32_t> params = binding.params();
    if (params.empty()) return std::nullopt;
    const std::uint32_t first = params.front();
    base::error::check_index(first, model.values.size());
    const auto& spec = model.specs[first];
    return std::string(spec.name) + "  " + spec.format(model.values[first]);
}

// Sets the parameter to the gain that would bring the louder channel's measured peak to `level`
// decibels: for -20 and a peak of 0.5, 0.1 / 0.5 = 0.2. Peaks up to 0.001 are refused, since
// dividing by them would give huge gains. Every refusal comes before the edit begins, so a false
// result leaves no gesture or undo step behind.
bool EditorState::match_level(std::size_t pair, std::uint32_t param, float level) {
    if (pair >= live::ENGINE_PEAK_PAIRS) return false;
    const auto& peaks = live.engine_peaks[pair];
    const float peak = base::numeric::max(peaks.left, peaks.right);
    if (!(peak > 0.001f)) return false;  // NaN too
    if (param >= model.values.size()) return false;
    // An infinite level over an infinite peak, or a NaN level, has no value to set.
    const float gain = std::pow(10.0f, level / 20.0f) / peak;
    if (std::isnan(gain)) return false;
    velloquine_model::model::Edit edit(model, velloquine_model::model::ORIGIN_EDITOR);
    edit.begin(param);
    edit.set(param, gain);
    edit.end(param);
    flush_engine();
    return true;
}

}  // namespace velloquine::editor
