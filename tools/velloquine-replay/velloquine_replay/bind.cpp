/*
 * Builds a parameter table and one binding per control from the demo layout, then replays script
 * steps through them and writes the effects as text. In a step the recogniser turns input into
 * queued control events, the controller hands these to the bindings, and the model's log and
 * requests are drained into the transcript. Display states are then compared with the stored ones
 * to find the controls to redraw. Control ids serve as positions in the bindings, states and
 * damage flags, and parameter ids as positions in the table. Session::make has to attach the
 * bindings before any step runs.
 */
#include "velloquine_replay/bind.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/error.hpp"
#include "velloquine_core_testing/demo_layout.hpp"
#include "velloquine_replay/transcript.hpp"

namespace velloquine_replay::bind {

namespace {

using namespace velloquine_core;
namespace binding = velloquine_model::binding;
namespace log = velloquine_model::log;
using layout::ControlId;
using layout::KindCode;
using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamSpec;

// The label arrays have static storage, so spans over them stay valid for as long as the table
// that is built from them.
constexpr std::array<std::string_view, 5> OCTAVES{"-2 oct", "-1 oct", "0 oct", "+1 oct", "+2 oct"};
constexpr std::array<std::string_view, 4> VOICES{"1", "2", "4", "8"};
constexpr std::array<std::string_view, 4> GLIDE_MODES{"Off", "Legato", "Always", "Auto"};
// Tempo divisions in the order a product might list them, with their lengths in beats.
constexpr std::array<std::string_view, 18> DIVISIONS{"1/1",  "1/2",  "1/4",   "1/8",   "1/16",  "1/32",
                                                     "1/64", "1/2.", "1/4.",  "1/8.",  "1/16.", "1/2T",
                                                     "1/4T", "1/8T", "1/16T", "1/32T", "2/1",   "4/1"};
// Matched to DIVISIONS by position, so an entry added or moved in one must be added or moved in
// the other. A dotted length is one and a half times the plain one and a triplet two thirds: "1/4"
// is 1 beat, "1/4." is 1.5 and "1/4T" is 2/3.
constexpr std::array<float, 18> DIVISION_BEATS{4.0f,        2.0f,        1.0f,        0.5f,         0.25f,  0.125f,
                                               0.0625f,     3.0f,        1.5f,        0.75f,        0.375f, 4.0f / 3.0f,
                                               2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 8.0f,   16.0f};

// Leaves name and id unset, as Table::row fills them in. The unit is passed on as a view, so
// callers give it a literal.
ParamSpec continuous(float min, float max, float def, std::uint8_t decimals, std::string_view unit = {}) {
    ParamSpec s;
    s.min = min;
    s.max = max;
    s.default_value = def;
    s.decimals = decimals;
    s.unit = unit;
    return s;
}

// Rows made on first use by name, so that a tab can name the on key of its page before
// the key's own row comes up in layout order.
struct Table {
    std::deque<std::string> names;  // a deque: the rows' name views stay valid
    std::vector<ParamSpec> specs;
    // The transparent comparison lets find take a string_view without building a string first.
    std::map<std::string, std::uint32_t, std::less<>> index;

    // The first call for a name creates the row, and later calls return its index and ignore their
    // spec. Callers that may meet on one name therefore have to pass equal specs, or the outcome
    // would depend on layout order.
    std::uint32_t row(std::string_view name, ParamSpec spec) {
        if (const auto it = index.find(name); it != index.end()) return it->second;
        names.emplace_back(name);
        // The view has to point at the stored string and not at the argument, which may be a local
        // of the caller, as the on key's name is in add_rows.
        spec.name = names.back();
        // Taken before the push, so the id equals the row's position in specs. Bindings and log
        // events use it as an index.
        spec.id = static_cast<std::uint32_t>(specs.size());
        specs.push_back(spec);
        index.emplace(names.back(), spec.id);
        return spec.id;
    }
};

// The names chosen here must agree with those demo_bindings looks up, because demo_param fails on
// a name without a row. Kinds that fall to the default have no parameter.
void add_rows(Table& t, const layout::ControlSpec& c) {
    const std::string_view name = c.name;
    switch (c.kind.code) {
        case KindCode::Knob:
            // One knob needs three rows. The lfo_sync row may already exist from its own toggle,
            // or be found by it later; both places pass the same spec, so the order does not
            // matter.
            if (name == "lfo1_rate") {
                t.row(name, continuous(0.05f, 20.0f, 2.0f, 2, "Hz"));
                t.row("lfo1_division", ParamSpec::stepped("", DIVISIONS, 2, 0));
                t.row("lfo_sync", ParamSpec::toggle("", 0, 0));
            } else if (name.ends_with("_pan")) {
                ParamSpec pan = continuous(-1.0f, 1.0f, 0.0f, 2);
                pan.curve = ParamCurve::Bipolar;
                t.row(name, pan);
            } else if (name.ends_with("_pitch")) {
                t.row(name, ParamSpec::stepped("", OCTAVES, 2, 0));
            } else {
                t.row(name, continuous(0.0f, 1.0f, 0.5f, 2));
            }
            break;
        case KindCode::Fader: {
            ParamSpec gain = continuous(-12.0f, 12.0f, 0.0f, 1, "dB");
            gain.curve = ParamCurve::Bipolar;
            t.row(name, gain);
            break;
        }
        case KindCode::Toggle:
        case KindCode::Button: t.row(name, ParamSpec::toggle("", name == "chorus_on" ? 1.0f : 0.0f, 0)); break;
        case KindCode::Radio:
            // The row is named after the group, not the key: the group's first key creates it and
            // the others find it.
            t.row(c.kind.group,
                  ParamSpec::stepped("", c.kind.group == "voices" ? std::span(VOICES) : std::span(GLIDE_MODES), 0, 0));
            break;
        case KindCode::Tab:
            if (c.kind.group == "fx") {
                // Drops the seven characters of the prefix and adds "_on", so a tab named
                // "fx_tab_chorus" yields "chorus_on". The starting value repeats the rule of the
                // toggle case above, since either the tab or the key may come first.
                const std::string on = std::string(name.substr(std::string_view("fx_tab_").size())) + "_on";
                t.row(on, ParamSpec::toggle("", on == "chorus_on" ? 1.0f : 0.0f, 0));
            }
            break;
        default: break;
    }
}

// The demo's rows, built from its layout on first use.
const Table& demo_table() {
    // Initialised once, on the first call, so references and spans taken from it remain valid and
    // the indices never change.
    static const Table built = [] {
        Table t;
        for (const auto& c : velloquine_core_testing::demo_layout().controls) add_rows(t, c);
        return t;
    }();
    return built;
}

// A drop-down or selector: the toolkit has no binding for them yet, so they take events
// and do nothing.
class Inert final : public binding::Binding {
public:
    void on_event(const gesture::ControlEvent&, velloquine_model::model::Edit&) override {}
    // The default state still receives the hover, press and focus flags in Session::state_of, so
    // such a control can appear in the transcript and in the damage.
    widget::ControlState display(const velloquine_model::model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {}; }
};

std::uint8_t command_of(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 7> COMMANDS{{
        {"save", binding::COMMAND_SAVE},
        {"save_as", binding::COMMAND_SAVE_AS},
        {"init", binding::COMMAND_INIT},
        {"random", binding::COMMAND_RANDOM},
        {"preset_previous", binding::COMMAND_PREVIOUS},
        {"preset_next", binding::COMMAND_NEXT},
        {"browse", binding::COMMAND_BROWSE},
    }};
    for (const auto& [n, command] : COMMANDS) {
        if (n == name) return command;
    }
    // Nothing is returned after this, so it relies on fail not coming back. A new action button in
    // the layout needs an entry above.
    base::error::fail("the demo has no preset command of that name");
}

// 64 characters are enough for any finite float at the precisions used here: the largest has 39
// digits before the point, which with a sign, the point and four decimals makes 45.
std::string fixed(float v, int decimals) {
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals, static_cast<double>(v));
    return buf.data();
}

// Joins the flags that are set in a fixed order, for example "hovered+selected". With none set it
// gives "-", so the column is never empty in the transcript.
std::string flags(const widget::ControlState& s) {
    std::string out;
    const auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += '+';
        out += name;
    };
    add(s.hovered, "hovered");
    add(s.pressed, "pressed");
    add(s.focused, "focused");
    add(s.selected, "selected");
    add(s.dimmed, "dimmed");
    return out.empty() ? "-" : out;
}

// The request's number is the position in the array, so the order of the names must follow the
// numbering of the request kinds. A number past the end prints as "unknown".
const char* request_name(std::uint8_t kind) {
    static constexpr std::array<const char*, 10> NAMES{"value-menu",  "preset-browser", "custom-panel", "show-tab",
                                                       "step-preset", "save",           "save-as",      "init",
                                                       "random",      "match-level"};
    return kind < NAMES.size() ? NAMES[kind] : "unknown";
}

}  // namespace

std::span<const ParamSpec> demo_params() { return demo_table().specs; }

std::uint32_t demo_param(std::string_view name) {
    const Table& t = demo_table();
    const auto it = t.index.find(name);
    // The iterator is dereferenced below without another check, so this too relies on fail not
    // returning.
    if (it == t.index.end()) base::error::fail("the demo has no parameter of that name");
    return it->second;
}

// Each case adds exactly one binding, which keeps the result aligned with the layout's controls.
// The switch has no default: a kind it did not handle would leave the list short, and
// Session::make would refuse it. Row names are looked up in the demo table whatever layout is
// passed, so the layout's names have to be the demo's.
std::vector<std::unique_ptr<binding::Binding>> demo_bindings(const layout::Layout& layout) {
    std::vector<std::unique_ptr<binding::Binding>> out;
    out.reserve(layout.controls.size());
    for (const auto& c : layout.controls) {
        const std::string_view name = c.name;
        switch (c.kind.code) {
            case KindCode::Knob:
                if (name == "lfo1_rate") {
                    // The free rate is in Hz, so the knob runs over the divisions' rates:
                    // the reciprocals of their lengths, slowest first.
                    std::array<float, DIVISION_BEATS.size()> rates{};
                    // Each rate keeps the position of its division's label: "1/8" lasts half a
                    // beat and gives 2 per beat, while "4/1" lasts sixteen beats and gives 0.0625.
                    for (std::size_t i = 0; i < rates.size(); ++i) rates[i] = 1.0f / DIVISION_BEATS[i];
                    out.push_back(std::make_unique<binding::SyncedKnob>(demo_param(name), demo_param("lfo1_division"),
                                                                        demo_param("lfo_sync"), rates));
                } else {
                    out.push_back(std::make_unique<binding::ParamKnob>(demo_param(name)));
                }
                break;
            case KindCode::Fader: out.push_back(std::make_unique<binding::ParamFader>(demo_param(name))); break;
            case KindCode::Toggle:
            case KindCode::Button: out.push_back(std::make_unique<binding::ParamToggle>(demo_param(name))); break;
            // All keys of a group get the same row, so a change made through one of them marks
            // every key of the group for redrawing.
            case KindCode::Radio: out.push_back(std::make_unique<binding::ParamRadio>(demo_param(c.kind.group))); break;
            case KindCode::Tab: {
                // Stays empty for tabs outside the fx group, whose pages have no on key to show.
                std::optional<std::uint32_t> lamp;
                if (c.kind.group == "fx") {
                    lamp = demo_param(std::string(name.substr(std::string_view("fx_tab_").size())) + "_on");
                }
                out.push_back(std::make_unique<binding::TabButton>(lamp));
                break;
            }
            case KindCode::Preset: out.push_back(std::make_unique<binding::PresetButton>()); break;
            case KindCode::Action: out.push_back(std::make_unique<binding::PresetCommand>(command_of(name))); break;
            case KindCode::Scope:
            case KindCode::Meter:
            case KindCode::Canvas: out.push_back(std::make_unique<binding::Unbound>()); break;
            case KindCode::Dropdown:
            case KindCode::Selector: out.push_back(std::make_unique<Inert>()); break;
        }
    }
    return out;
}

// --- Session -----------------------------------------------------------------------------

Session::Session(const layout::Layout& layout, std::span<const ParamSpec> table,
                 std::vector<std::unique_ptr<binding::Binding>> bindings)
    : layout_(layout),
      model_(table),
      controller_(std::move(bindings)),
      bound_(table.size()),
      recognizer_(gesture::EDITOR_DOUBLE_CLICK_MS, gesture::EDITOR_HOVER_DELAY_MS, gesture::EDITOR_DRAG_THRESHOLD),
      shown_(layout.page_groups.size(), 0) {}

// Checks and attaches the bindings one control at a time, in layout order. A refusal part of the
// way through destroys the session together with the bindings already attached, so a caller gets
// either a complete session or none.
base::result::Result<std::unique_ptr<Session>> Session::make(const layout::Layout& layout,
                                                             std::span<const ParamSpec> table,
                                                             std::vector<std::unique_ptr<binding::Binding>> bindings) {
    // Has to come first, since the loop below indexes the bindings by control id.
    if (bindings.size() != layout.controls.size()) {
        return base::result::failure("one binding per control is required");
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<Session> session(new Session(layout, table, std::move(bindings)));
    const auto& all = session->controller_.bindings();
    for (const auto& control : layout.controls) {
        binding::Binding& b = *all[control.id];
        const auto refuse = [&](const std::string& why) {
            return base::result::failure("control \"" + std::string(control.name) + "\" " + why);
        };
        // Every index is checked against the table before the binding is attached and before it is
        // used as a position in bound_.
        for (const std::uint32_t index : b.params()) {
            const auto spec = binding::spec_of(table, index);
            if (!spec) return refuse(spec.message());
        }
        const auto attached = b.attach(control, table, layout);
        if (!attached) return refuse(attached.message());
        // Builds the reverse map from parameter to controls, with which dispatch marks everything
        // that shows a changed parameter.
        for (const std::uint32_t index : b.params()) session->bound_[index].push_back(control.id);
    }
    session->recognizer_.set_shown_pages(layout.controls, session->shown_);
    session->states_.resize(layout.controls.size());
    // Gives the first step something to compare with, so that it reports changes only and not
    // every control. The recogniser already knows the shown pages at this point.
    for (const auto& control : layout.controls) session->states_[control.id] = session->state_of(control.id);
    return session;
}

// Combines two sources: the binding derives its part from the model, then the recogniser's hover,
// press and focus replace whatever the binding set for those flags.
widget::ControlState Session::state_of(ControlId id) const {
    widget::ControlState s = controller_.bindings()[id]->display(model_);
    s.hovered = recognizer_.hovered() == id;
    s.pressed = recognizer_.pressed_control() == id;
    s.focused = recognizer_.key_target() == id;
    const layout::ControlSpec& c = layout_.controls[id];
    if (c.kind.code == KindCode::Tab) {
        if (const auto group = layout_.page_group(c.kind.group)) {
            // For a tab in a known page group the session's shown pages decide this. With pages 3
            // and 1 shown, the first group's tab with option 3 is selected and its others are not.
            s.selected = *group < shown_.size() && shown_[*group] == c.kind.option;
        }
    }
    return s;
}

// Asking for the page already shown changes nothing and is not reported. The group must be a valid
// position in shown_, as it is not checked here.
void Session::show_page(std::uint16_t group, std::uint16_t page, StepReport& report) {
    if (shown_[group] == page) return;
    shown_[group] = page;
    report.pages_shown.push_back(group);
}

// Works through the queued events one by one, then through the requests they left behind. Reading
// the log after each event, rather than once at the end, keeps every logged change beneath the
// event that caused it.
void Session::dispatch(std::ostream& out, StepReport& report, std::vector<bool>& touched) {
    const auto specs = model_.specs;
    for (const auto& [id, event] : queue_) {
        out << transcript::line(id, event) << '\n';
        if (std::holds_alternative<gesture::event::HoverHold>(event)) {
            // Asked before the event is handled, so the text describes the model as it was when
            // the hold was recognised.
            if (const auto text = controller_.bindings()[id]->describe(model_)) out << "  describe " << *text << '\n';
        }
        controller_.handle_control(model_, id, event);
        const auto read = model_.log.read(cursor_);
        for (std::size_t i = 0; i < read.size(); ++i) {
            const log::LogEvent& e = read[i];
            const ParamSpec& spec = specs[e.index];
            if (e.kind == log::KIND_SET) {
                out << "  set " << e.index << ' ' << spec.name << " = " << fixed(e.value, 4) << " \""
                    << spec.format(e.value) << "\"\n";
                // Marked on the set itself, so these controls are redrawn even if their display
                // state compares equal afterwards.
                for (const ControlId c : bound_[e.index]) touched[c] = true;
            } else {
                out << "  " << (e.kind == log::KIND_GESTURE_BEGIN ? "begin " : "end ") << e.index << ' ' << spec.name
                    << '\n';
            }
        }
        // This session's cursor is the only one passed, so no other reader's position is taken
        // into account when the log is compacted.
        model_.log.compact(std::span<const std::uint64_t>(&cursor_, 1));
    }
    // The queue is a member that the recogniser appends to, so events left in it would be
    // dispatched again in the next step.
    queue_.clear();

    std::vector<binding::EditorRequest> requests;
    // Moves the requests out and leaves the model's list empty, so each is carried out or printed
    // once.
    requests.swap(model_.requests);
    for (const auto& r : requests) {
        out << "  request " << request_name(r.kind);
        switch (r.kind) {
            case binding::REQUEST_SHOW_TAB: {
                const layout::ControlSpec& tab = layout_.controls[r.control];
                out << " control=" << r.control;
                if (const auto group = layout_.page_group(tab.kind.group)) {
                    out << " -> page " << tab.kind.option << " of " << tab.kind.group;
                    // Page numbers start at 0, so a group of four pages accepts 0 to 3. A tab with
                    // option 4 is noted in the transcript and the shown page stays as it is.
                    if (tab.kind.option < layout_.page_groups[*group].pages.size()) {
                        show_page(*group, tab.kind.option, report);
                    } else {
                        out << " (no such page)";
                    }
                }
                break;
            }
            case binding::REQUEST_STEP_PRESET: out << " step=" << (r.step == 1 ? "next" : "previous"); break;
            case binding::REQUEST_PRESET_BROWSER: out << " control=" << r.control; break;
            default: break;
        }
        out << '\n';
    }
    // Done once, after all requests, so events already queued in this step are dispatched before
    // the recogniser learns of the new pages.
    if (!report.pages_shown.empty()) recognizer_.set_shown_pages(layout_.controls, shown_);
}

// The order matters: the command fills the queue, dispatch updates the model and pages, and only
// then are the display states compared. Comparing earlier would put off this step's changes to the
// next one.
void Session::step(const script::Step& step, std::ostream& out, StepReport& report) {
    // A step without a time keeps the clock of the step before it.
    if (step.time) now_ = *step.time;
    std::visit(
        [&](const auto& command) {
            using T = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<T, std::optional<input::RawKind>>) {
                // The command may hold no input. The recogniser is then left alone, but the rest
                // of the step still runs.
                if (command) recognizer_.handle(layout_, *command, now_, queue_);
            } else if constexpr (std::is_same_v<T, script::Tick>) {
                recognizer_.tick(now_, queue_);
            } else if constexpr (std::is_same_v<T, script::Cancel>) {
                recognizer_.cancel(queue_);
            } else if constexpr (std::is_same_v<T, script::Pages>) {
                for (std::uint16_t g = 0; g < shown_.size(); ++g) {
                    // Groups the command leaves out go back to page 0. With pages 3 and 1 shown in
                    // two groups, "pages 2" leads to 2 and 0, and both groups are reported.
                    show_page(g, g < command.shown.size() ? command.shown[g] : 0, report);
                }
                recognizer_.set_shown_pages(layout_.controls, shown_);
            } else {
                out << "state hovered=" << transcript::control(recognizer_.hovered())
                    << " pressed=" << transcript::control(recognizer_.pressed_control())
                    << " key-target=" << transcript::control(recognizer_.key_target()) << '\n';
            }
        },
        step.command);

    // One flag per control id collects damage from several sources without duplicates.
    std::vector<bool> touched(layout_.controls.size(), false);
    dispatch(out, report, touched);

    for (const std::uint16_t group : report.pages_shown) {
        // The tabs of a changed group are marked whether or not their own states differ.
        for (const layout::ControlSpec* tab : layout_.tabs(group)) touched[tab->id] = true;
    }
    // Every control is compared, not only those that received events, because one event can alter
    // others: hover moves from one to the next, and a toggle can light a tab's lamp.
    for (const auto& control : layout_.controls) {
        const widget::ControlState now = state_of(control.id);
        if (now == states_[control.id]) continue;
        states_[control.id] = now;
        touched[control.id] = true;
        out << "  state " << control.id << ' ' << control.name << " value=" << fixed(now.value, 4)
            << " arc=" << fixed(now.arc_origin, 2) << " steps=" << now.steps << ' ' << flags(now) << '\n';
    }
    // Walking the flags by id is what makes the damage list ascending.
    for (ControlId id = 0; id < touched.size(); ++id) {
        if (touched[id]) report.damaged.push_back(id);
    }
}

// The table and the bindings are the demo's, so the layout has to carry the demo's control names.
// The transcript is written as the run proceeds, so a failing hook leaves the lines up to that
// point in place.
base::result::Status run(std::span<const script::Line> script, const layout::Layout& layout, std::ostream& out,
                         const StepHook& hook) {
    auto made = Session::make(layout, demo_params(), demo_bindings(layout));
    if (!made) return base::result::failure(made.message());
    Session& session = *made.value();
    if (hook) {
        // No script line has run yet, so this failure is passed on without a line number.
        if (auto started = hook(session, StepReport{}); !started) return started;
    }
    std::size_t steps = 0;
    for (const script::Line& line : script) {
        if (!line.step) {
            out << line.text << '\n';
            continue;
        }
        out << "> " << line.text << '\n';
        StepReport report;
        report.step = ++steps;
        session.step(*line.step, out, report);
        if (hook) {
            if (auto done = hook(session, report); !done) {
                return base::result::failure("line " + std::to_string(line.number) + ": " + done.message());
            }
        }
    }
    return base::result::ok();
}

}  // namespace velloquine_replay::bind
