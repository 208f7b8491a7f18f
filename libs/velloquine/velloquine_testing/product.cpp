/*
 * Assembles a whole editor for tests: a parameter table, a control layout, a binding for each
 * control, live displays, panels and dialogs, and an engine end that plays a sine. The layout is
 * built once and shared, and the bindings are made by walking its controls, so both follow one
 * order. A Product creates a bridge, keeps the engine end and gives the UI end to the editor
 * state. Calling run_engine moves what the editor sent into `sent`, then synthesises a block and
 * writes it to the tap, where the editor's meters and scope get their data.
 */
#include "velloquine_testing/product.hpp"

#include <cmath>
#include <deque>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "base/quote.hpp"
#include "velloquine/plugin_ui.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_core_testing/fixtures.hpp"
#include "velloquine_model/binding.hpp"
#include "velloquine_model/model.hpp"

namespace velloquine_testing {

namespace {

namespace vcl = velloquine_core::layout;
namespace vcg = velloquine_core::gesture;
namespace vmb = velloquine_model::binding;
namespace draw = velloquine_core::draw;
using velloquine_core::geom::Rect;
using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamSpec;

constexpr std::array<std::string_view, 2> WAVES = {"Saw", "Square"};
constexpr std::array<std::string_view, 5> MODES = {"Poly", "Mono", "Legato", "Unison", "Chord"};
// A step's position here is its parameter value, so reordering the texts changes what a stored
// number means. Eight note lengths come as triplet, plain and dotted, which makes 24, and the six
// whole multiples from 3/1 to 8/1 bring it to 30.
constexpr std::array<std::string_view, 30> DIVISIONS = {
    "1/64T", "1/64", "1/64D", "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T",
    "1/8",   "1/8D", "1/4T",  "1/4",   "1/4D", "1/2T",  "1/2",   "1/2D", "1/1T",  "1/1",
    "1/1D",  "2/1T", "2/1",   "2/1D",  "3/1",  "4/1",   "5/1",   "6/1",  "7/1",   "8/1"};

// Filled at compile time by a lambda that is called at once. Each entry sits at the index of its
// own P_ constant and carries the same constant as its id, because the bindings use that number to
// index both the specs and the values. A new parameter needs its constant in both places.
constexpr std::array<ParamSpec, PARAM_COUNT> PARAMS = [] {
    std::array<ParamSpec, PARAM_COUNT> t{};
    // Sets the fields common to the unstepped parameters and leaves the curve at its default;
    // Cutoff and Pan change theirs afterwards.
    auto continuous = [](std::string_view name, std::string_view unit, float min, float max, float def,
                         std::uint8_t decimals, std::uint32_t id) {
        ParamSpec p;
        p.name = name;
        p.unit = unit;
        p.min = min;
        p.max = max;
        p.default_value = def;
        p.decimals = decimals;
        p.id = id;
        return p;
    };
    t[P_CUTOFF] = continuous("Cutoff", "Hz", 20.0f, 20000.0f, 2000.0f, 0, P_CUTOFF);
    t[P_CUTOFF].curve = ParamCurve::Skewed;
    t[P_CUTOFF].mid = 1000.0f;
    t[P_PAN] = continuous("Pan", "", -1.0f, 1.0f, 0.0f, 2, P_PAN);
    t[P_PAN].curve = ParamCurve::Bipolar;
    t[P_DRIVE] = continuous("Drive", "dB", 0.0f, 24.0f, 6.0f, 1, P_DRIVE);
    t[P_WIDTH] = continuous("Width", "%", 0.0f, 100.0f, 50.0f, 0, P_WIDTH);
    t[P_WAVE] = ParamSpec::stepped("Wave", WAVES, 0.0f, P_WAVE);
    t[P_MODE] = ParamSpec::stepped("Voice mode", MODES, 0.0f, P_MODE);
    // The default 13 is a step index, counted from zero, and selects "1/4".
    t[P_DIVISION] = ParamSpec::stepped("Division", DIVISIONS, 13.0f, P_DIVISION);
    t[P_CHORUS] = ParamSpec::toggle("Chorus", 1.0f, P_CHORUS);
    t[P_GLIDE] = ParamSpec::toggle("Glide", 0.0f, P_GLIDE);
    t[P_LEVEL] = continuous("Level", "", 0.0f, 2.0f, 1.0f, 3, P_LEVEL);
    t[P_ATTACK] = continuous("Attack", "ms", 0.0f, 2000.0f, 10.0f, 0, P_ATTACK);
    t[P_RELEASE] = continuous("Release", "ms", 0.0f, 4000.0f, 300.0f, 0, P_RELEASE);
    return t;
}();

// A request-only button: every click queues one editor request for its control.
class RequestButton final : public vmb::Binding {
public:
    // The request arrives without its control; attach fills that in, so it must run before the
    // first click is queued.
    explicit RequestButton(vmb::EditorRequest request) : request_(request) {}
    void on_event(const vcg::ControlEvent& event, velloquine_model::model::Edit& edit) override {
        if (std::holds_alternative<vcg::event::Click>(event)) edit.request(request_);
    }
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {}; }
    // Empty until attach has run, then for instance "Open panel" for the control of that name.
    std::optional<std::string> describe(const velloquine_model::model::Model&) const override { return text_; }
    base::result::Status attach(const vcl::ControlSpec& control, std::span<const ParamSpec>,
                                const vcl::Layout&) override {
        // The control id is what tells one request from another here: six buttons send the same
        // kind of request and differ only in this field.
        request_.control = control.id;
        text_ = "Open " + std::string(control.name);
        return base::result::ok();
    }

private:
    vmb::EditorRequest request_;
    std::optional<std::string> text_;
};

// A drop-down: shows the step, a click asks for the value menu.
class MenuButton final : public vmb::Binding {
public:
    explicit MenuButton(std::uint32_t param) : param_(param) {}
    void on_event(const vcg::ControlEvent& event, velloquine_model::model::Edit& edit) override {
        if (!std::holds_alternative<vcg::event::Click>(event)) return;
        // The request is built afresh on each click and changes no value itself; it names the
        // control and the parameter for the menu that should open.
        vmb::EditorRequest request;
        request.kind = vmb::REQUEST_VALUE_MENU;
        request.control = control_;
        request.param = param_;
        edit.request(request);
    }
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model& model) const override {
        velloquine_core::widget::ControlState s;
        const ParamSpec& spec = model.specs[param_];
        // Reads the model on each call instead of caching, so the face follows a value changed by
        // the menu, a preset or the host alike.
        s.value = spec.normalize(model.values[param_]);
        // The step count comes from the label list, so Division reports 30 and Voice mode 5.
        s.steps = static_cast<std::uint16_t>(spec.labels().size());
        return s;
    }
    std::vector<std::uint32_t> params() const override { return {param_}; }
    base::result::Status attach(const vcl::ControlSpec& control, std::span<const ParamSpec>,
                                const vcl::Layout&) override {
        control_ = control.id;
        return base::result::ok();
    }

private:
    std::uint32_t param_;
    // Holds 0 until attach stores the real id. Since 0 is also the id of the first control, a
    // click handled before attach would name that one.
    vcl::ControlId control_ = 0;
};

// A selector over a stepped parameter: a click moves to the next step, wrapping.
class StepSelector final : public vmb::Binding {
public:
    explicit StepSelector(std::uint32_t param) : param_(param) {}
    void on_event(const vcg::ControlEvent& event, velloquine_model::model::Edit& edit) override {
        if (!std::holds_alternative<vcg::event::Click>(event)) return;
        const ParamSpec& spec = edit.model().specs[param_];
        // Stepped values are whole numbers one apart, so adding 1 reaches the next label: from 13,
        // "1/4", a click goes to 14, "1/4D".
        const float next = edit.value(param_) + 1.0f;
        // begin, set and end make one complete gesture per click, so nothing stays open between
        // clicks.
        edit.begin(param_);
        // Going past the last step returns to spec.min rather than stopping there.
        edit.set(param_, next > spec.max ? spec.min : next);
        edit.end(param_);
    }
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model& model) const override {
        velloquine_core::widget::ControlState s;
        const ParamSpec& spec = model.specs[param_];
        s.value = spec.normalize(model.values[param_]);
        s.steps = static_cast<std::uint16_t>(spec.labels().size());
        return s;
    }
    std::vector<std::uint32_t> params() const override { return {param_}; }

private:
    std::uint32_t param_;
};

// The canvas's painter: a wave whose height follows Drive and whose count follows the
// cutoff's position; redrawn only when either changes.
class WaveCanvas final : public widget::EditorWidget {
public:
    bool update(const editor::EditorState& state) override {
        const auto& m = state.model;
        const float drive = m.specs[P_DRIVE].normalize(m.values[P_DRIVE]);
        const float cutoff = m.specs[P_CUTOFF].normalize(m.values[P_CUTOFF]);
        // Exact comparison is fine here, since the same parameter value normalises to the same
        // float each time. Other parameters may change without causing a redraw.
        if (drive == drive_ && cutoff == cutoff_) return false;
        drive_ = drive;
        cutoff_ = cutoff;
        return true;
    }
    // Paints from the positions cached by update and never looks at the model, so update has to
    // run first for the wave to match the parameters.
    void draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
              const velloquine_core::widget::ControlState&) override {
        velloquine_core::widget::fill_rounded(view, draw::Colour::rgba8(20, 22, 30, 255), rect, transform);
        draw::Path path;
        const int n = 96;
        // One full cycle at the cutoff's lowest position and six at its highest. With 96 segments
        // that leaves at least 16 per cycle, enough for the line to look smooth.
        const float cycles = 1.0f + 5.0f * cutoff_;
        // The end is included, giving 97 points, so the last one lands exactly 6 units inside the
        // right edge, mirroring the left.
        for (int i = 0; i <= n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            const float x = rect.x + 6.0f + t * (rect.w - 12.0f);
            // Subtracting turns a positive sine upward, as y grows downward. In the 120 high
            // canvas the half height less its margin is 54, so the amplitude runs from 5.4 at no
            // drive to 48.6 at full drive and stays inside the rectangle.
            const float y = rect.y + rect.h / 2.0f -
                            (0.1f + 0.8f * drive_) * (rect.h / 2.0f - 6.0f) *
                                std::sin(2.0f * std::numbers::pi_v<float> * cycles * t);
            if (i == 0) {
                path.move_to(x, y);
            } else {
                path.line_to(x, y);
            }
        }
        draw::Stroke stroke;
        stroke.width = 1.5f;
        stroke.cap = draw::Cap::Round;
        stroke.join = draw::Join::Round;
        draw::stroke_path(view, path, stroke, draw::Paint::solid(draw::Colour::rgba8(120, 200, 255, 255)), transform);
    }

private:
    // Normalised positions lie between 0 and 1, so -1 matches neither value and the first update
    // asks for a draw.
    float drive_ = -1.0f;
    float cutoff_ = -1.0f;
};

// The status line: the status text while there is one, else the current preset's name
// ("Init" without one) with a "*" when edited since; redrawn only when one of them changes.
class StatusLine final : public widget::EditorWidget {
public:
    bool update(const editor::EditorState& state) override {
        // The star belongs to the name alone: a status text hides both. An edited state without a
        // preset shows "Init *".
        std::string shown =
            state.status ? *state.status : state.current_name.value_or("Init") + (state.modified ? " *" : "");
        if (shown == shown_) return false;
        // The text is kept because draw receives no editor state; it paints whatever the last
        // update stored.
        shown_ = std::move(shown);
        return true;
    }
    void draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
              const velloquine_core::widget::ControlState&) override {
        const theme::Theme& theme = theme::CURRENT;
        velloquine_core::widget::fill_rounded(view, theme.panel.colour(), rect, transform);
        const auto lettering = tooltip::Lettering::shared();
        const velloquine_text::TextStyle style{lettering.face(), theme.text.colour(), tooltip::TEXT_SIZE};
        lettering.text().borrow_mut()->draw(view, shown_, style, transform, rect.x + 8.0f, rect.y + 15.0f);
    }

private:
    std::string shown_ = "\n";  // nothing shows a newline: the first update draws
};

// Built in place and never moved: the layout's spans and name views point into it.
struct Built {
    // Copying is deleted because a copy's layout would still point into the object it came from.
    Built();
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    // A deque leaves its elements in place when it grows at the end. In a vector, growth would
    // move the strings and leave the name views in earlier controls dangling.
    std::deque<std::string> names;
    // May reallocate while controls are added, so the layout takes its span only after the last
    // one.
    std::vector<vcl::ControlSpec> controls;
    std::array<velloquine_core::raster::RasterSpec, 2> env_pages{};
    std::array<vcl::PageGroup, 1> groups{};
    vcl::Layout layout;

    // Appends one control. The skin is kept as a pointer, so what it points to must outlive the
    // layout; without one the control has no skin, and without a page it belongs to no page group.
    void add(std::string name, vcl::ControlKind kind, Rect rect,
             const velloquine_core::raster::SkinSpec* skin = nullptr, std::optional<vcl::PageRef> page = std::nullopt) {
        // The string must be stored before the spec is made, because the spec views names.back()
        // and not the argument.
        names.push_back(std::move(name));
        // The id is the control's index: voice_mode gets 0, init 1, and so on in the order of the
        // calls. Inserting a control shifts the ids after it, which is why tests look ids up by
        // name.
        const auto id = static_cast<vcl::ControlId>(controls.size());
        controls.push_back(vcl::ControlSpec{rect, names.back(), skin, kind, id, page});
    }
};

using vcl::ControlKind;
using vcl::KindCode;

Built::Built() {
    namespace fx = velloquine_core_testing;
    env_pages[0] = fx::page(0);
    env_pages[1] = fx::page(1);
    // The group views env_pages in place, and its rectangle encloses the attack and release knobs
    // placed further down.
    groups[0] = vcl::PageGroup{"env", env_pages, Rect{40.0f, 224.0f, 400.0f, 200.0f}};

    // Top bar.
    add("voice_mode", ControlKind::of(KindCode::Dropdown), {14, 10, 120, 24});
    add("init", ControlKind::of(KindCode::Action), {280, 10, 44, 24});
    add("save", ControlKind::of(KindCode::Action), {330, 10, 44, 24});
    add("preset", ControlKind::of(KindCode::Preset), {400, 10, 246, 24});
    add("random", ControlKind::of(KindCode::Action), {652, 10, 56, 24});
    add("panel", ControlKind::of(KindCode::Button), {740, 10, 60, 24});
    add("panel_alt", ControlKind::of(KindCode::Action), {806, 10, 60, 24});
    add("match", ControlKind::of(KindCode::Button), {880, 10, 60, 24});
    add("list", ControlKind::of(KindCode::Action), {946, 10, 60, 24});
    // The framework's dialogs, right of the envelope pages.
    add("saveas", ControlKind::of(KindCode::Action), {880, 200, 60, 24});
    add("confirm", ControlKind::of(KindCode::Action), {946, 200, 60, 24});
    add("rename", ControlKind::of(KindCode::Action), {1012, 200, 60, 24});
    // Sound controls.
    add("cutoff", ControlKind::of(KindCode::Knob), {40, 66, 52, 52}, &fx::knob(52));
    add("pan", ControlKind::of(KindCode::Knob), {120, 76, 32, 32}, &fx::knob(32));
    add("mode", ControlKind::of(KindCode::Knob), {180, 76, 32, 32});
    add("division", ControlKind::of(KindCode::Selector), {240, 76, 40, 32});
    add("level", ControlKind::of(KindCode::Fader), {310, 60, 18, 62});
    add("chorus", ControlKind::of(KindCode::Toggle), {350, 70, 30, 18});
    add("glide", ControlKind::of(KindCode::Button), {350, 96, 40, 18});
    // Both buttons share the group "wave", and their numbers are the step indices of "Saw" and
    // "Square".
    add("wave.0", ControlKind::radio("wave", 0), {404, 70, 44, 18});
    add("wave.1", ControlKind::radio("wave", 1), {452, 70, 44, 18});
    // Displays.
    add("scope", ControlKind::of(KindCode::Scope), {520, 60, 290, 120});
    add("out", ControlKind::of(KindCode::Meter), {824, 60, 14, 120});
    add("pair", ControlKind::of(KindCode::Meter), {844, 60, 14, 120});
    add("curve", ControlKind::of(KindCode::Canvas), {880, 60, 200, 120});
    // The envelope pages and their tabs.
    add("env_a", ControlKind::tab("env", 0), {40, 198, 64, 22});
    add("env_b", ControlKind::tab("env", 1), {108, 198, 64, 22});
    // The page references tie attack to page 0 and release to page 1, the pages that the tabs
    // env_a and env_b name.
    add("attack", ControlKind::of(KindCode::Knob), {80, 270, 52, 52}, &fx::knob(52), vcl::PageRef{ENV_GROUP, 0});
    add("release", ControlKind::of(KindCode::Knob), {200, 300, 52, 52}, &fx::knob(52), vcl::PageRef{ENV_GROUP, 1});
    // Edges: a knob on the bottom edge, one in the bottom right corner.
    add("drive", ControlKind::of(KindCode::Knob), {600, 528, 32, 32}, &fx::knob(32));
    add("width", ControlKind::of(KindCode::Knob), {1084, 530, 32, 32}, &fx::knob(32));
    // The 30-step drop-down sits near the bottom edge, so its menu opens upward.
    add("division_menu", ControlKind::of(KindCode::Dropdown), {460, 534, 120, 24});
    // Below the displays: the status line.
    add("status", ControlKind::of(KindCode::Canvas), {520, 190, 340, 22});

    // Must stay last: it takes spans over controls and groups, and a later add could reallocate
    // the vector under them. The size, 1120 by 570, is also passed to the save dialog.
    layout = vcl::Layout{controls, groups, {1120.0f, 570.0f}};
}

const Built& built() {
    // Built on the first call and kept for the rest of the program, so layouts, ids and name views
    // taken from it stay valid across Products.
    static const Built BUILT;
    return BUILT;
}

// Makes a new set on each call, since bindings hold state of their own and pass to one editor. The
// result has one entry per control, in id order.
std::vector<std::unique_ptr<vmb::Binding>> bindings() {
    std::vector<std::unique_ptr<vmb::Binding>> out;
    const auto& controls = built().controls;
    for (const vcl::ControlSpec& c : controls) {
        const std::string_view n = c.name;
        std::unique_ptr<vmb::Binding> b;
        vmb::EditorRequest request;
        if (n == "voice_mode")
            b = std::make_unique<MenuButton>(P_MODE);
        else if (n == "division_menu")
            b = std::make_unique<MenuButton>(P_DIVISION);
        else if (n == "init")
            b = std::make_unique<vmb::PresetCommand>(vmb::COMMAND_INIT);
        else if (n == "save")
            b = std::make_unique<vmb::PresetCommand>(vmb::COMMAND_SAVE);
        else if (n == "preset")
            b = std::make_unique<vmb::PresetButton>();
        else if (n == "random")
            b = std::make_unique<vmb::PresetCommand>(vmb::COMMAND_RANDOM);
        else if (n == "panel" || n == "panel_alt" || n == "list" || n == "saveas" || n == "confirm" || n == "rename") {
            // The request does not say which panel to open. Its control id does, and the Product
            // constructor registers a panel factory under each of these six controls.
            request.kind = vmb::REQUEST_CUSTOM_PANEL;
            b = std::make_unique<RequestButton>(request);
        } else if (n == "match") {
            request.kind = vmb::REQUEST_MATCH_LEVEL;
            // Pair 1 is the one the synth reports its peaks on and the one the "pair" meter shows,
            // so the request refers to a level the test can set with tone.
            request.pair = 1;
            request.param = P_LEVEL;
            request.level = -12.0f;
            b = std::make_unique<RequestButton>(request);
        } else if (n == "cutoff")
            b = std::make_unique<vmb::ParamKnob>(P_CUTOFF);
        else if (n == "pan")
            b = std::make_unique<vmb::ParamKnob>(P_PAN);
        else if (n == "mode")
            b = std::make_unique<vmb::ParamKnob>(P_MODE);
        else if (n == "division")
            b = std::make_unique<StepSelector>(P_DIVISION);
        else if (n == "level")
            b = std::make_unique<vmb::ParamFader>(P_LEVEL);
        else if (n == "chorus")
            b = std::make_unique<vmb::ParamToggle>(P_CHORUS);
        else if (n == "glide")
            b = std::make_unique<vmb::ParamToggle>(P_GLIDE);
        else if (n == "wave.0" || n == "wave.1")
            b = std::make_unique<vmb::ParamRadio>(P_WAVE);
        else if (n == "scope" || n == "out" || n == "pair" || n == "curve" || n == "status")
            b = std::make_unique<vmb::Unbound>();
        else if (n == "env_a")
            b = std::make_unique<vmb::TabButton>();
        else if (n == "env_b")
            b = std::make_unique<vmb::TabButton>(P_CHORUS);
        else if (n == "attack")
            b = std::make_unique<vmb::ParamKnob>(P_ATTACK);
        else if (n == "release")
            b = std::make_unique<vmb::ParamKnob>(P_RELEASE);
        else if (n == "drive")
            b = std::make_unique<vmb::ParamKnob>(P_DRIVE);
        else if (n == "width")
            b = std::make_unique<vmb::ParamKnob>(P_WIDTH);
        // Reached with null when a control was added to the layout but not to the chain above, so
        // the omission stops at once instead of leaving a null binding in the list.
        base::error::check(b != nullptr, "test product control without a binding");
        out.push_back(std::move(b));
    }
    return out;
}

// Turns an input into a short text that tests can compare, such as "press 30 41" or "key Escape
// down".
std::string describe_input(const velloquine::panel::Input& input) {
    namespace raw = velloquine_core::input::raw;
    auto pos = [](velloquine_core::input::Position p) {
        // Coordinates are rounded to the nearest whole number, with halves going away from zero,
        // so 12.5 and 40.6 read "13 41". This keeps small float differences out of the log.
        return std::to_string(static_cast<int>(std::lround(p.x))) + " " +
               std::to_string(static_cast<int>(std::lround(p.y)));
    };
    return std::visit(
        [&](const auto& in) -> std::string {
            using T = std::decay_t<decltype(in)>;
            // The type is tested at compile time, once for each input kind; a kind that none of
            // the tests names falls through to "drop".
            if constexpr (std::is_same_v<T, raw::Press>) return "press " + pos(in.position);
            if constexpr (std::is_same_v<T, raw::Release>) return "release " + pos(in.position);
            if constexpr (std::is_same_v<T, raw::Move>) return "move " + pos(in.position);
            if constexpr (std::is_same_v<T, raw::Scroll>) return "scroll " + pos(in.position);
            if constexpr (std::is_same_v<T, raw::KeyInput>) {
                std::string key = "?";
                if (const auto* named = std::get_if<velloquine_core::input::NamedKey>(&in.key.key)) {
                    // Escape is the only named key told apart; the others all read "named".
                    key = *named == velloquine_core::input::NamedKey::Escape ? "Escape" : "named";
                } else {
                    // A character key keeps its low seven bits, which leaves ASCII unchanged.
                    key = std::string(1, static_cast<char>(std::get<char32_t>(in.key.key) & 0x7f));
                }
                return "key " + key + (in.pressed ? " down" : " up");
            }
            if constexpr (std::is_same_v<T, raw::Leave>) return "leave";
            if constexpr (std::is_same_v<T, raw::FocusLost>) return "focus-lost";
            return "drop";
        },
        input.kind);
}

}  // namespace

const std::array<velloquine_model::preset::FactoryPreset, 3> FACTORY_PRESETS = {
    velloquine_model::preset::FactoryPreset{"Bass", "Deep",
                                            "# velloquine preset\nformat = 1\nname = Deep\np0 = 180\np4 = 1\n"},
    velloquine_model::preset::FactoryPreset{"Bass", "Round",
                                            "# velloquine preset\nformat = 1\nname = Round\np0 = 400\np2 = 12\n"},
    velloquine_model::preset::FactoryPreset{"Keys", "Bright",
                                            "# velloquine preset\nformat = 1\nname = Bright\np0 = 9000\np7 = 0\n"},
};

const vcl::Layout& layout() { return built().layout; }

// Searches the layout by exact name. An unknown name ends in fail, which must not return, as there
// is no id to give back.
vcl::ControlId control(std::string_view name) {
    for (const auto& c : built().controls) {
        if (c.name == name) return c.id;
    }
    base::error::fail("no test product control has that name");
}

std::unique_ptr<velloquine_core::raster::RasterSource> raster() {
    return std::make_unique<velloquine_core::raster::EmbeddedRaster>(velloquine_core_testing::faceplate(),
                                                                     velloquine::plugin_ui::FACEPLATE_FALLBACK);
}

TestPanel::TestPanel(Rect rect, PanelLog log, int depth) : rect_(rect), log_(std::move(log)), depth_(depth) {}

void TestPanel::draw(draw::PixmapView view, const draw::Transform& transform) const {
    const theme::Theme& theme = theme::CURRENT;
    draw::fill_rect(view, rect_, draw::Paint::solid(theme.panel.colour()), transform);
    // The scale converts device pixels to logical units: 1 / s is one pixel wide whatever the
    // zoom.
    const float s = transform.sx;
    // Moving the border in by half a pixel centres the one-pixel stroke on a pixel row, so it
    // stays sharp and inside the panel. At a scale of 2 the inset is 0.25, the size shrinks by 0.5
    // and the stroke is 0.5 wide.
    if (const auto path = velloquine_core::widget::rounded_rect(
            Rect{rect_.x + 0.5f / s, rect_.y + 0.5f / s, rect_.w - 1.0f / s, rect_.h - 1.0f / s}, 0.0f)) {
        draw::Stroke stroke;
        stroke.width = 1.0f / s;
        draw::stroke_path(view, *path, stroke, draw::Paint::solid(theme.border.colour()), transform);
    }
    const auto lettering = tooltip::Lettering::shared();
    const velloquine_text::TextStyle style{lettering.face(), theme.text.colour(), tooltip::TEXT_SIZE};
    // Depth counts from zero, so the first panel is titled "Test panel 1".
    const std::string title = "Test panel " + std::to_string(depth_ + 1) + ": press to open another";
    lettering.text().borrow_mut()->draw(view, title, style, transform, rect_.x + 12.0f, rect_.y + 22.0f);
}

velloquine::panel::CursorKind TestPanel::cursor(float, float) const { return velloquine::panel::CursorKind::TextBeam; }

velloquine::panel::Reply TestPanel::input(const velloquine::panel::Input& input, editor::EditorState&) {
    // Logged before anything else, so the press that opens a child is recorded too. Parent and
    // child write to the same log, which therefore shows the order across the whole stack.
    log_->push_back(describe_input(input));
    if (std::holds_alternative<velloquine_core::input::raw::Press>(input.kind)) {
        // The child has the same size but sits 24 units further right and down, leaving a strip of
        // its parent uncovered to press or hover.
        return velloquine::panel::Reply::open(
            std::make_unique<TestPanel>(Rect{rect_.x + 24.0f, rect_.y + 24.0f, rect_.w, rect_.h}, log_, depth_ + 1));
    }
    return velloquine::panel::Reply::nothing();
}

// Builds both ends of the link around a state made by the caller's function, so tests can use
// other parameters and frame sizes. The two sample buffers set the longest block run_engine can
// write, 4096 samples.
Product::Product(StateMaker make, std::span<const ParamSpec> params, std::size_t frame_size)
    : left_(4096), right_(4096), frame_(frame_size) {
    std::vector<float> initial;
    // The bridge starts from the parameter defaults in table order, so a value's position must
    // equal its parameter index.
    for (const ParamSpec& p : params) initial.push_back(p.default_value);
    auto bridge =
        velloquine_bridge::link::bridge_with_frame(initial, velloquine_bridge::native::RING_CAPACITY, frame_size);
    engine_.emplace(std::move(bridge.engine));
    // The UI end moves into the state, while the engine end stays here, where the test plays the
    // engine's part.
    state_.emplace(make(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui))));
    // An empty run collects whatever the editor sent while starting up, and the clear then drops
    // it. Tests therefore see only events caused by their own actions.
    run_engine(0);
    sent.clear();
}

// Delegates first, so the state already exists when the body below adds displays, presets, panels
// and the clipboard to it.
Product::Product()
    : Product(
          [](std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
              return editor::EditorState(layout(), PARAMS, bindings(), std::move(link));
          },
          PARAMS, FRAME_SIZE) {
    editor::EditorState& s = state();
    // Source 1 matches the index under which Synth reports its peaks.
    s.set_meter_source(control("pair"), 1);
    s.set_widget(control("curve"), [](const editor::EditorState&) { return std::make_unique<WaveCanvas>(); });
    s.set_widget(control("status"), [](const editor::EditorState&) { return std::make_unique<StatusLine>(); });
    s.set_presets(std::make_unique<velloquine::presets::MemoryStore>(), FACTORY_PRESETS);
    for (const char* name : {"panel", "panel_alt"}) {
        // The factory captures its own copy of the log handle rather than `this`, so it does not
        // depend on the Product's address.
        const PanelLog log = panel_log;
        s.panel_factories.emplace_back(control(name), [log](editor::EditorState&) -> std::unique_ptr<panel::Panel> {
            return std::make_unique<TestPanel>(PANEL_RECT, log, 0);
        });
    }
    s.panel_factories.emplace_back(
        control("list"), [](editor::EditorState&) -> std::unique_ptr<panel::Panel> { return make_rows_list(); });
    s.panel_factories.emplace_back(
        control("saveas"), [](editor::EditorState&) -> std::unique_ptr<panel::Panel> { return make_save_as(); });
    s.panel_factories.emplace_back(
        control("confirm"), [](editor::EditorState&) -> std::unique_ptr<panel::Panel> { return make_confirm(); });
    s.panel_factories.emplace_back(control("rename"),
                                   [](editor::EditorState&) -> std::unique_ptr<panel::Panel> { return make_rename(); });
    // The clipboard is made from the Product's own `clipboard` member, through which a test can
    // follow what the editor copies and pastes.
    s.set_clipboard(
        textfield::SharedClipboard(std::unique_ptr<textfield::Clipboard>(std::make_unique<FakeClipboard>(clipboard))));
}

// A separate step, because a Product has no text prompt set by default. Call it before the action
// that should ask through the prompt.
void Product::use_native_prompt() {
    state().set_text_prompt(
        prompt::SharedTextPrompt(std::unique_ptr<prompt::TextPrompt>(std::make_unique<FakePrompt>(prompts))));
}

prompt::Prompt FakePrompt::prompt(std::string_view title, std::string_view text) {
    log_->asked.emplace_back(title, text);
    // The callback holds its own handle on the log, so a dismissal can still be counted when it
    // comes after this call has returned.
    auto made = prompt::channel([log = log_] { ++log->dismissed; });
    // The reply end is kept for the test to answer with later. A second prompt overwrites it, so
    // the log can answer only the latest one.
    log_->reply = made.reply;
    return std::move(made.prompt);
}

const std::array<std::string_view, 12> FOLDERS = {"Arps", "Bass",  "Brass", "Drones", "Drums",   "FX",
                                                  "Keys", "Leads", "Pads",  "Plucks", "Strings", "Textures"};

std::unique_ptr<dialog::SaveAs> make_save_as() {
    return std::make_unique<dialog::SaveAs>(
        SAVE_AS_RECT, "Warm Pad", std::string("Textures"), std::vector<std::string>(FOLDERS.begin(), FOLDERS.end()),
        1120.0f, 570.0f,
        [](std::string name, std::optional<std::string>,
           editor::EditorState& state) -> base::result::Result<panel::Reply> {
            // A failure result, not a reply, is how the dialog learns that the name was refused.
            // "taken" is the one name that triggers it, which gives tests a fixed way into the
            // error path.
            if (name == "taken") return base::result::failure("a preset called \u201Ctaken\u201D already exists");
            // Nothing is written to a store: the status text is the visible effect, and the chosen
            // folder is ignored.
            state.status = "Saved " + base::quote::curly(name);
            return panel::Reply::close();
        });
}

std::unique_ptr<dialog::Confirm> make_confirm() {
    return std::make_unique<dialog::Confirm>(CONFIRM_RECT, "Delete " + base::quote::curly("Bass") + "?", "Delete",
                                             [](editor::EditorState& state) {
                                                 // Only the status changes; no preset is removed, so
                                                 // the dialog can be confirmed again and again in a
                                                 // test.
                                                 state.status = "Deleted " + base::quote::curly("Bass");
                                                 return panel::Reply::close();
                                             });
}

std::unique_ptr<textfield::TextField> make_rename() {
    auto field = std::make_unique<textfield::TextField>(
        RENAME_RECT, RENAME_TEXT, [](std::string name, editor::EditorState& state) {
            // The refused name answers with a redraw instead of a close, so the field stays open
            // while the status line gives the reason.
            if (name == "Uncategorised") {
                state.status = base::quote::curly(name) + " is the root's name";
                return panel::Reply::redraw();
            }
            state.status = "Renamed " + base::quote::curly(name);
            return panel::Reply::close();
        });
    field->title = "Preset Name";
    return field;
}

// Empties the engine's side of the link. Events are appended to `sent` in the order they arrive
// and stay there until the test clears them; a pending load is taken but not recorded.
void Product::drain() {
    engine_->take_load();
    engine_->drain([this](const velloquine_bridge::event::EngineEvent& e) { sent.push_back(e); });
}

std::unique_ptr<list::List> make_rows_list() {
    std::vector<std::string> rows;
    rows.reserve(1000);
    // Labels count from 1 while the callback's row counts from 0, so picking index 0, "Row 1",
    // reports "Picked row 1".
    for (int i = 1; i <= 1000; ++i) rows.push_back("Row " + std::to_string(i));
    return std::make_unique<list::List>(LIST_RECT, std::move(rows), [](std::size_t row, editor::EditorState& state) {
        state.status = "Picked row " + std::to_string(row + 1);
        return panel::Reply::close();
    });
}

// Publishes from the engine end, as a host's parameter change would arrive; the editor's side has
// to poll its link to notice it.
void Product::host(std::uint32_t index, float value) { engine_->publish_host(index, value); }

// Sets the sine for later run_engine calls and writes nothing itself. The level is an amplitude in
// decibels: 0 gives a gain of 1, -20 gives 0.1. The phase is left alone, so changing pitch does
// not restart the wave.
void Product::tone(float hz, float db) {
    hz_ = hz;
    gain_ = std::pow(10.0f, db / 20.0f);
}

// Keeps the frequency, and the phase goes on advancing, so the blocks that follow are full length
// but all zeros.
void Product::silence() { gain_ = 0.0f; }

namespace {

// What the tap asks of the stand-in engine after a block.
struct Synth {
    float pair_peak = 0.0f;
    std::span<const float> frame;
    bool publish = false;

    // Reports the second channel at half the first, matching the samples run_engine writes to the
    // right buffer.
    void meters(velloquine_bridge::engine::MetersSink sink) const { sink(1, pair_peak, pair_peak * 0.5f); }
    void values(velloquine_bridge::engine::ValuesSink sink) const { sink(0, pair_peak); }
    void frame_out(velloquine_bridge::engine::FrameSink sink) const {
        // Without samples no frame is handed over, so an empty run leaves the last published frame
        // in place.
        if (publish) sink(frame);
    }
};

struct SynthAdapter {
    // A reference, so the adapter must not outlive its Synth; run_engine keeps both as locals. The
    // adapter exists because the tap calls a method named frame, a name Synth already uses for its
    // data.
    Synth& s;
    void meters(velloquine_bridge::engine::MetersSink sink) const { s.meters(sink); }
    void values(velloquine_bridge::engine::ValuesSink sink) const { s.values(sink); }
    void frame(velloquine_bridge::engine::FrameSink sink) const { s.frame_out(sink); }
};

}  // namespace

// Plays one engine block: first collects the editor's events, then synthesises and publishes. With
// 0 samples it still drains and still writes to the tap, but with empty channels and a peak of 0.
void Product::run_engine(std::size_t samples) {
    drain();
    // A longer request is cut to the buffer size: asking for 5000 samples writes 4096, so longer
    // stretches take several calls.
    samples = std::min(samples, left_.size());
    const double step = 2.0 * std::numbers::pi * static_cast<double>(hz_) / static_cast<double>(SAMPLE_RATE);
    float peak = 0.0f;
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = gain_ * static_cast<float>(std::sin(phase_));
        // The phase carries over to the next call, so consecutive blocks join without a jump.
        // Wrapping it at a full turn keeps it small and the sine accurate however long a test
        // runs.
        phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);
        left_[i] = v;
        right_[i] = 0.5f * v;
        // The largest absolute sample of this block. It can fall short of gain_ when the block is
        // too short to reach the crest of the wave.
        peak = std::max(peak, std::fabs(v));
    }
    for (std::size_t i = 0; i < frame_.size(); ++i) {
        // A ramp that restarts every 97 entries, raised by the block number modulo 7. With blocks_
        // at 8, entry 98 is 1/97 + 1. Neighbouring blocks therefore differ in each entry, and the
        // contents repeat after seven blocks.
        frame_[i] = static_cast<float>(i % 97) / 97.0f + static_cast<float>(blocks_ % 7);
    }
    // Counts empty runs as well, so the next published frame depends on how many calls came
    // before, not on how many samples were played.
    ++blocks_;
    Synth synth{peak, frame_, samples > 0};
    SynthAdapter adapter{synth};
    // The spans cover only the samples just written; the rest of each buffer may still hold an
    // earlier, longer block.
    const std::span<const float> channels[] = {std::span<const float>(left_.data(), samples),
                                               std::span<const float>(right_.data(), samples)};
    engine_->tap().write_block(adapter, std::span<const std::span<const float>>(channels));
}

}  // namespace velloquine_testing
