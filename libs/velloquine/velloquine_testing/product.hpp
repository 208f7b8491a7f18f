#pragma once
// Test support, never linked into the plug-in: a small product the framework's tests,
// benchmarks and the editor tool run an editor view over. A 1120 x 570 faceplate with
// every control kind at least once (knobs near the bottom and right edges, a radio pair,
// two drop-downs, a selector, a preset strip and preset commands, meters on the output
// peaks and on engine pair 1, a scope, a canvas painted by a widget factory), a page
// group "env" of two pages switched by two tabs (the second with a lamp), a control
// asking for level matching, two controls opening a test panel and one opening a
// 1,000-row list, and a status line. Its presets: a memory store (empty at first) and
// three factory presets. The faceplate and the page backgrounds are the toolkit's fixture
// images. The state talks to a real bridge whose engine end the product runs by hand: it
// drains what was sent, publishes host values, and writes telemetry (a tone or silence)
// through the tap.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine/dialog.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/list.hpp"
#include "velloquine/panel.hpp"
#include "velloquine/prompt.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine_testing {

// The library's own names (its modules and types) read here as they do inside it.
using namespace velloquine;

// Parameter indices.
inline constexpr std::uint32_t P_CUTOFF = 0;    // continuous, Hz
inline constexpr std::uint32_t P_PAN = 1;       // bipolar
inline constexpr std::uint32_t P_DRIVE = 2;     // continuous, dB
inline constexpr std::uint32_t P_WIDTH = 3;     // continuous, %
inline constexpr std::uint32_t P_WAVE = 4;      // stepped, 2 labels
inline constexpr std::uint32_t P_MODE = 5;      // stepped, 5 labels
inline constexpr std::uint32_t P_DIVISION = 6;  // stepped, 30 labels
inline constexpr std::uint32_t P_CHORUS = 7;    // toggle
inline constexpr std::uint32_t P_GLIDE = 8;     // toggle
inline constexpr std::uint32_t P_LEVEL = 9;     // continuous gain, the level match's target
inline constexpr std::uint32_t P_ATTACK = 10;   // continuous, ms
inline constexpr std::uint32_t P_RELEASE = 11;  // continuous, ms
inline constexpr std::uint32_t PARAM_COUNT = 12;

// Values in one engine frame.
inline constexpr std::size_t FRAME_SIZE = 1574;
// The engine's sample rate and the samples of one 16 ms tick.
inline constexpr float SAMPLE_RATE = 48000.0f;

// The test product's layout, built once; it lives until the program ends.
const velloquine_core::layout::Layout& layout();
// The id of the control with that name; a programming error when none has it.
velloquine_core::layout::ControlId control(std::string_view name);
// The factory presets, in table order: Bass/Deep, Bass/Round, Keys/Bright.
extern const std::array<velloquine_model::preset::FactoryPreset, 3> FACTORY_PRESETS;

// The page group the tabs switch.
inline constexpr std::uint16_t ENV_GROUP = 0;

// The faceplate image source the window would hand the view.
std::unique_ptr<velloquine_core::raster::RasterSource> raster();

// What the test panel saw, one line per input ("press 400 200", "key Escape down", ...).
using PanelLog = std::shared_ptr<std::vector<std::string>>;

// The panel the custom-panel controls open: it records every input it gets, and a press
// inside it opens a child panel 24 px lower and to the right. Typed text goes to it.
class TestPanel final : public velloquine::panel::Panel {
public:
    TestPanel(velloquine_core::geom::Rect rect, PanelLog log, int depth);

    std::string_view kind() const override { return "test panel"; }
    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    velloquine::panel::CursorKind cursor(float x, float y) const override;
    velloquine::panel::Reply input(const velloquine::panel::Input& input, editor::EditorState& state) override;
    bool takes_text() const override { return true; }
    std::optional<velloquine_core::geom::Rect> opaque() const override { return rect_; }

private:
    velloquine_core::geom::Rect rect_;
    PanelLog log_;
    int depth_;
};

// The list the "list" control opens as a custom panel: "Row 1" to "Row 1000", centred;
// choosing a row sets the status "Picked row {}" and closes it.
inline constexpr velloquine_core::geom::Rect LIST_RECT{391.0f, 153.0f, 338.0f, 264.0f};
std::unique_ptr<list::List> make_rows_list();

// The dialogs the "saveas", "confirm" and "rename" controls open, centred on the faceplate.
// Save As offers the 12 FOLDERS with "Warm Pad" in "Textures"; its commit refuses the name
// "taken" ('a preset called "taken" already exists'), otherwise sets the status
// "Saved “{}”" and closes. Confirm asks "Delete “Bass”?"; Delete sets "Deleted “Bass”" and
// closes. The rename field, titled "Preset Name", holds a long name; its commit answers
// Redraw for "Uncategorised" (with a status saying why) and otherwise sets
// "Renamed “{}”" and closes.
extern const std::array<std::string_view, 12> FOLDERS;
inline constexpr velloquine_core::geom::Rect SAVE_AS_RECT{420.0f, 220.0f, 280.0f, 130.0f};
inline constexpr velloquine_core::geom::Rect CONFIRM_RECT{420.0f, 245.0f, 280.0f, 80.0f};
inline constexpr velloquine_core::geom::Rect RENAME_RECT{440.0f, 274.0f, 240.0f, 22.0f};
inline constexpr std::string_view RENAME_TEXT = "Slowly Evolving Glass Pad With Shimmering Tails";
std::unique_ptr<dialog::SaveAs> make_save_as();
std::unique_ptr<dialog::Confirm> make_confirm();
std::unique_ptr<textfield::TextField> make_rename();

// A clipboard whose text the test (or the tool's "clipboard" command) sets.
class FakeClipboard final : public textfield::Clipboard {
public:
    explicit FakeClipboard(std::shared_ptr<std::optional<std::string>> held) : held_(std::move(held)) {}
    std::optional<std::string> text() override { return *held_; }

private:
    std::shared_ptr<std::optional<std::string>> held_;
};

// What the fake native prompt was asked, the reply of the newest prompt, and how many
// prompts were dismissed unanswered.
struct PromptLog {
    std::vector<std::pair<std::string, std::string>> asked;  // (title, text)
    std::optional<prompt::PromptReply> reply;
    int dismissed = 0;
};

// A native prompt that shows nothing: the test (or the tool's "prompt" command) answers
// through the log's reply.
class FakePrompt final : public prompt::TextPrompt {
public:
    explicit FakePrompt(std::shared_ptr<PromptLog> log) : log_(std::move(log)) {}
    prompt::Prompt prompt(std::string_view title, std::string_view text) override;

private:
    std::shared_ptr<PromptLog> log_;
};

// The rectangle of the first test panel.
inline constexpr velloquine_core::geom::Rect PANEL_RECT{360.0f, 150.0f, 400.0f, 240.0f};

// One instance of the test product: the editor state over a real bridge and the engine
// end of that bridge, run on the caller's thread.
class Product {
public:
    // Makes an editor state over the editor end of the product's bridge.
    using StateMaker = std::function<editor::EditorState(std::unique_ptr<velloquine_bridge::link::EngineLink> link)>;

    // The test product.
    Product();
    // Another product's state over a bridge for `params` (starting at their defaults)
    // with frames of `frame_size` values: the product's own editor in the tool.
    Product(StateMaker make, std::span<const velloquine_model::param::ParamSpec> params, std::size_t frame_size);
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    // The state between uses by others: a borrow of it is a programming error while a
    // window holds it.
    editor::EditorState& state() { return *state_->borrow_mut(); }
    // The state as a window shares it.
    editor::SharedState shared_state() const { return *state_; }
    // One engine block of `samples` samples: drains the events sent (they are appended
    // to `sent`), renders the tone (or silence) and writes the telemetry through the tap,
    // with engine peak pair 1 following the tone and a new frame every block.
    void run_engine(std::size_t samples = 768);
    // Only drains the events sent since the last drain into `sent`.
    void drain();
    // The host sets a parameter: the engine end publishes it for the state's next pump.
    void host(std::uint32_t index, float value);
    // A sine of `hz` at `db` dBFS from the next block on; `silence` stops it.
    void tone(float hz, float db);
    void silence();

    // Installs the fake native prompt: text fields hand their editing to it from now on.
    void use_native_prompt();

    // The test product's clipboard (installed from the start) holds this text.
    std::shared_ptr<std::optional<std::string>> clipboard = std::make_shared<std::optional<std::string>>();
    std::shared_ptr<PromptLog> prompts = std::make_shared<PromptLog>();

    // Every event the engine end drained, in order; the caller may clear it.
    std::vector<velloquine_bridge::event::EngineEvent> sent;
    PanelLog panel_log = std::make_shared<std::vector<std::string>>();

private:
    std::optional<velloquine_bridge::side::EngineEnd> engine_;
    std::optional<editor::SharedState> state_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<float> frame_;
    double phase_ = 0.0;
    float hz_ = 0.0f;
    float gain_ = 0.0f;
    std::uint32_t blocks_ = 0;
};

}  // namespace velloquine_testing
