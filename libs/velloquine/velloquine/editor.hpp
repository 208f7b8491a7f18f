#pragma once
// The editor's application state: the value model with its undo, the control bindings,
// the link to the engine, the shown pages, the current preset and the UI state that
// travels in the saved plug-in state, the live telemetry the displays read, the widget
// factories and the window's services. It lives as long as the plug-in instance, window
// or not. Main thread only; shared between its users in a SharedState.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine/browser.hpp"
#include "velloquine/editor/live.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/panel.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/prompt.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_model/binding.hpp"
#include "velloquine_model/controller.hpp"
#include "velloquine_model/model.hpp"
#include "velloquine_model/param.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::editor {

// One UI-state entry: (key, value).
using UiPair = std::pair<std::string, std::string>;

class EditorState;

// Makes a control's editor widget; run once for every editor view that is built, so each
// window gets fresh widgets.
using WidgetFactory = std::function<std::unique_ptr<velloquine::widget::EditorWidget>(const EditorState&)>;
// Makes the panel a control's custom-panel request opens; null for none.
using PanelFactory = std::function<std::unique_ptr<velloquine::panel::Panel>(EditorState&)>;

class EditorState {
public:
    // Builds the state over a layout that outlives it, with one binding per control (in
    // control id order) and the editor end of the bridge. Checks every binding against
    // its control and the table: a mismatch is a programming error naming the control.
    // Tells the engine that every page group shows its page 0.
    EditorState(const velloquine_core::layout::Layout& layout,
                std::span<const velloquine_model::param::ParamSpec> params,
                std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings,
                std::unique_ptr<velloquine_bridge::link::EngineLink> link);

    EditorState(EditorState&&) = default;
    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;
    EditorState& operator=(EditorState&&) = delete;

    // Sends the model's events the engine has not had yet, except the host's own; an
    // editor value sent outside a preset load marks the current preset modified. Then
    // drops what both cursors have passed; when more than VIEW_LOG_LIMIT events are still
    // held for the view alone (no view is open to read them), the view cursor skips to the
    // engine cursor and `view_overrun` is raised.
    void flush_engine();
    // Applies the host's changes since the last call as host values (no undo entries),
    // then flushes; answers how many were applied.
    std::size_t pump();
    // Applies a host update, then flushes; a full state is then handed to the engine as
    // one full load.
    void handle_host(const velloquine_model::controller::HostUpdate& update);
    // Shows a page of a page group and tells the engine. A page the group does not have
    // is a programming error.
    void show_page(std::uint16_t group, std::uint16_t page);
    // The UI state to save: "page.<group>" per page group, then the current preset's
    // "preset.name", "preset.comment", "preset.place" and "preset.modified" when present.
    std::vector<UiPair> ui_state() const;
    // Clears the current preset, then applies the keys ui_state writes; anything else, and
    // any value that does not fit this editor, is ignored.
    void restore_ui_state(std::span<const UiPair> pairs);
    // Installs the user preset store and the factory presets, replacing earlier ones.
    void set_presets(std::unique_ptr<velloquine::presets::PresetStore> store,
                     std::span<const velloquine_model::preset::FactoryPreset> factory);

    // Preset actions. Every failure is a text for the user; an action that fails before
    // its load or write changes nothing.

    // A handle on the user store with the factory table (for the Save As dialog); none
    // without a preset session.
    std::optional<presets::PresetSetup> preset_setup();
    // Installs the platform's import and export service, replacing an earlier one.
    void set_preset_io(std::shared_ptr<presets::PresetIo> io);
    // The only way a preset's values enter the model: one tag-4 event to the engine, then
    // the changed values as one undo group. The preset becomes current, unmodified; the
    // current place is the caller's to set.
    void load_preset(const velloquine_model::preset::Preset& preset);
    // Every parameter to its default; no name, no place.
    void init_preset();
    // Loads the next (or previous) preset of the factory table followed by the user store,
    // wrapping around; with no current preset, the first (or last).
    base::result::Status step_preset(bool next);
    // Shows a short message on the status line.
    void flash_preset(std::string text);
    // The current sound as a preset of that name, stamped with the product and comment.
    velloquine_model::preset::Preset capture_preset(std::string_view name) const;
    // (name, preset text) of the current sound; "Init" when there is no current name.
    std::pair<std::string, std::string> current_preset_text() const;
    // Saves the current sound to the user store; on success it becomes the current preset
    // under the path as the store keeps it.
    base::result::Status write_user_preset(std::string_view name, const std::optional<std::string>& folder);
    // Saves over the current user preset; none when the current preset is not one (the
    // caller offers Save As then).
    std::optional<base::result::Status> save_preset_in_place();
    // Loads one preset text after the product and version check; answers its name.
    base::result::Result<std::string> import_preset_text(std::string_view text);
    // Imports a preset or a preset library and puts the outcome on the status line.
    void import_and_flash(std::string_view text);
    // Draws the next seed of the editor's random stream (avoiding the last flavour when
    // the product predicts flavours) and makes its sound.
    void randomise_preset();
    // Makes and loads the random sound of one seed: the product's, or every parameter
    // drawn over its range when the product installs no generator.
    void randomise_preset_seeded(random::Seed seed);
    // Reads and clears the host-flush-wanted flag in one step.
    bool take_host_flush_wanted() { return std::exchange(host_flush_wanted, false); }

    // Makes `factory` the maker of the control's editor widget, dropping the control's
    // earlier factory; views built from now on use it.
    void set_widget(velloquine_core::layout::ControlId control, WidgetFactory factory);
    // Points a meter control at an engine peak pair (none: the plug-in's output peaks) and
    // starts its ballistics afresh; what it shows stays until the next change. A control
    // without a meter slot is a programming error.
    void set_meter_source(velloquine_core::layout::ControlId control, std::optional<std::size_t> pair);
    // Replaces the clipboard the text fields paste from.
    void set_clipboard(velloquine::textfield::SharedClipboard service);
    // Replaces the native prompt the text fields hand their editing to.
    void set_text_prompt(velloquine::prompt::SharedTextPrompt service);
    // Undoes (redoes) the newest step and sends the replayed values to the engine; false
    // when there is none or a gesture is open. The engine is flushed either way.
    bool undo();
    bool redo();
    // A control's tooltip: its binding's own text (none when that text is empty); else a
    // preset control's comment; else "<parameter name>  <formatted value>" of the first
    // parameter it names; else none.
    std::optional<std::string> describe(velloquine_core::layout::ControlId control) const;
    // Sets a parameter so that the level measured on an engine peak pair would read
    // `level` dB: 10^(level / 20) over the pair's larger peak, clamped, as one undo step.
    // False, changing nothing, for a pair above 3, a peak that is NaN or at most 0.001, a
    // parameter past the table, or a NaN result.
    bool match_level(std::size_t pair, std::uint32_t param, float level);

    velloquine_model::model::Model model;
    velloquine_model::controller::Controller controller;
    std::unique_ptr<velloquine_bridge::link::EngineLink> link;
    // For each parameter, the controls whose bindings name it, in layout order.
    std::vector<std::vector<velloquine_core::layout::ControlId>> param_controls;
    std::optional<std::size_t> last_flavour;
    std::optional<std::string> current_name;  // the current preset's name
    std::optional<std::string> status;        // a short message for the user
    bool modified = false;                    // edited since the last load or save
    std::optional<std::string> comment;       // the current preset's comment
    std::optional<std::string> random_flavour;
    std::optional<velloquine::browser::Place> current_place;
    std::optional<presets::PresetSession> preset_session;
    // The host's native one-line prompt; without it text fields edit in place.
    std::optional<velloquine::prompt::SharedTextPrompt> text_prompt;

    std::shared_ptr<presets::PresetIo> preset_io;  // null: none installed
    // The running product, stamped by the product right after building the state.
    std::optional<velloquine_model::preset::AppVersion> product;
    presets::RandomSoundHook random_sound_hook;  // empty: none installed
    presets::FlavourHook flavour_hook;           // empty: none installed
    std::uint64_t seed_state = 0;
    bool loading = false;  // only while a preset's values are applied
    // Consulted for custom-panel requests: the first factory of the control makes the panel.
    std::vector<std::pair<velloquine_core::layout::ControlId, PanelFactory>> panel_factories;
    // At most one per control (set_widget).
    std::vector<std::pair<velloquine_core::layout::ControlId, WidgetFactory>> widget_factories;
    // The telemetry copies the displays read; the view's tick fills it.
    live::Live live;
    velloquine::theme::Theme theme;  // the colours the view draws the framework's own pieces with
    double tick_time = 0.0;          // ms of the view's last tick or input
    // Where the pointer last pressed, released or moved (logical); none once it left.
    std::optional<velloquine_core::input::Position> pointer;
    std::optional<velloquine::textfield::SharedClipboard> clipboard;
    std::vector<std::uint16_t> shown_pages;  // per page group
    const velloquine_core::layout::Layout& layout;
    std::uint64_t engine_cursor = 0;  // log sequence up to which events went to the engine
    std::uint64_t view_cursor = 0;    // log sequence up to which the view has redrawn
    bool host_flush_wanted = false;   // an engine event was sent since the shell last asked
    bool pages_changed = false;       // a shown page changed since the view last synced
    // Events were dropped before the view read them: the view redraws its whole frame and
    // clears the flag.
    bool view_overrun = false;
};

// The most events the log keeps for the view alone; beyond it they are dropped (and
// `view_overrun` raised), so that a state without a window does not grow for ever.
inline constexpr std::size_t VIEW_LOG_LIMIT = 65536;

// The text the shell refuses a request with while the editor state is borrowed.
inline constexpr const char* STATE_BUSY = "editor state is busy";

// The editor state as its users share it: borrowed for one whole operation at a time.
using SharedState = base::shared_cell::SharedCell<EditorState>;

// A control's name qualified by its kind, as messages name it: "radio.<group>.<option>"
// for a radio key, "<kind>.<name>" for every other control.
std::string qualified_name(const velloquine_core::layout::ControlSpec& control);

}  // namespace velloquine::editor
