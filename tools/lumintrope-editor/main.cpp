// Runs one editor view off-screen over a script of input and writes PNG frames a person
// opens, with a transcript line per command.
//
//   lumintrope-editor SCRIPT --out DIR [--product] [--scale S] [--badge TEXT] [--native-prompt]
//                    [--check-redraw] [--window]
//
// The view runs over the framework's test product, or with --product over the
// instrument's own editor state and faceplate, its engine, its factory presets and a user
// store in memory. One command a line ("#" starts a comment): the raw inputs every tool's
// script reads alike (input_script/raw.hpp: move, press, release, scroll, key, drop,
// leave, focus-lost, with their modifiers; positions and wheel steps finite here, as
// "press X Y [right] +shift" or "press secondary X Y shift"), and the editor's own:
//   wait MS                      the window's timer runs for MS ms (ticks 16 ms apart)
//   tick [N]                     N ticks (default 1), 16 ms apart
//   host INDEX VALUE             the host sets a parameter
//   tone HZ DB | silence         what the engine plays from the next block on (the test
//                                product's stand-in engine only)
//   note on KEY [VEL] | note off KEY
//                                a note (VEL 0 to 1, default 0.8) at the next block's start;
//                                with --product only
//   preset NAME                  loads the factory preset NAME (the rest of the line) as the
//                                browser does; with --product only
//   scale S                      a new device scale (zoom times backing)
//   png NAME                     DIR/NAME.png: the whole back buffer
//   clipboard TEXT               the clipboard holds TEXT (the rest of the line; "\t" is a tab)
//   prompt TEXT | prompt cancel  the native prompt's user confirms TEXT (the rest of the
//                                line) or cancels; with --native-prompt only
//   user FOLDER NAME             the user store holds a preset NAME (the rest of the line)
//                                in FOLDER ("-" for the root), as if saved earlier
//   lose FOLDER NAME             the user store loses that preset behind the editor's back
//                                (another program removed its file)
//   io files | io share          the window installs an import and export service (a
//                                stand-in that shows nothing), able to share with "share"
// After every command the back buffer is brought up to date as a window would: the damage
// only, when there is some. A transcript line per command gives the engine events sent,
// the status text, the open panels, the cursor, whether typed text goes to a panel and the
// device rectangles the render repainted, and what the native prompt (--native-prompt: a
// stand-in that shows nothing) was asked to show, when it was.
//
// The whole script is checked before anything runs or the output folder is made: its
// syntax, and what can be known from the editor alone (parameter indices, a 'prompt' without
// --native-prompt, a user preset where the editor has no store, preset and folder names).
// A bad line stops the run there with "line N: ..." and exit status 2, as does a line found
// wrong only when it runs (a prompt answered that nobody asked for); a frame that cannot be
// written ends it with status 1.
//
// With --check-redraw every render is followed by a full redraw of the same state into a
// second buffer, which must equal the back buffer pixel for pixel; each command after which
// they differ is named on standard error, the first such pair of frames is written as
// DIR/SCRIPT-damage.png and DIR/SCRIPT-full.png (SCRIPT the script's file name without
// its extension), and the run ends with exit status 1.
//
// With --window the script drives a whole editor window over a recording window layer
// (window_run.hpp) instead of the bare view: --scale is the window's backing scale at
// zoom 1, 'scale' a new backing scale, ticks are the window's timer, input arrives as
// native events in device pixels, and 'png' writes the frame the window last presented.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/quote.hpp"
#include "input_script/raw.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "stage.hpp"
#include "tool_cli/args.hpp"
#include "velloquine/browser/places.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/input.hpp"
#include "velloquine_testing/product.hpp"
#include "window_run.hpp"

namespace {

namespace raw_script = input_script::raw;
namespace vt = velloquine_testing;

constexpr std::string_view TOOL = "lumintrope-editor";
constexpr int EXIT_FAILED = 1;
constexpr double TICK_MS = 16.0;
// Samples the engine renders per 16 ms tick at 48 kHz.
constexpr std::size_t BLOCK = 768;

// A script line that cannot run: its refusal, without the line number.
struct Refused {
    std::string why;
};
[[noreturn]] void refuse(std::string why) { throw Refused{std::move(why)}; }

// What stops a sound run: a frame that cannot be written, a buffer that cannot be had.
struct Failed {
    std::string why;
};
[[noreturn]] void fail(std::string why) { throw Failed{std::move(why)}; }

// A wrong invocation, as against a bad value: its line is followed by the usage.
struct Misuse {
    std::string line;
};
[[noreturn]] void misuse(std::string line) { throw Misuse{std::move(line)}; }

struct Wait {
    double ms;
};
struct Tick {
    int count;
};
// None: a modifier key pressed alone, which a window reports as no input at all.
struct In {
    raw_script::Input kind;
};
struct Host {
    std::uint32_t index;
    float value;
};
struct Tone {
    float hz;
    float db;
};
struct Silence {};
struct Note {
    std::uint8_t key;
    std::optional<float> velocity;  // none: note off
};
struct LoadPreset {
    std::string name;
};
struct Scale {
    float scale;
};
struct Png {
    std::string name;
};
struct Clip {
    std::string text;
};
struct Answer {
    std::optional<std::string> text;  // none: cancelled
};
struct UserPreset {
    std::optional<std::string> folder;  // none: the root
    std::string name;
    bool lose = false;  // removed rather than stored
};
struct Io {
    bool share;
};
using Command =
    std::variant<Wait, Tick, In, Host, Tone, Silence, Note, LoadPreset, Scale, Png, Clip, Answer, UserPreset, Io>;

// The platform's import and export service as the tool stands it in: it offers the
// buttons, shows no dialog and reports nothing.
class QuietIo final : public velloquine::editor::presets::PresetIo {
public:
    explicit QuietIo(bool share) : share_(share) {}
    bool can_share() const override { return share_; }
    base::result::Status share(std::string_view) override { return base::result::ok(); }

private:
    bool share_;
};

struct Line {
    std::size_t number;
    std::string text;
    Command command;
};

// A finite number, the whole word.
double real(std::string_view word) {
    const auto value = tool_cli::args::real(word);
    if (!value) refuse("not a number: '" + std::string(word) + "'");
    return *value;
}

// The same, finite as a float too.
float real_f(std::string_view word) {
    const double value = real(word);
    if (!std::isfinite(static_cast<float>(value))) refuse("not a number: '" + std::string(word) + "'");
    return static_cast<float>(value);
}

// A whole number from `lo` to `hi`, the whole word; `what` names it in the refusal.
std::int64_t whole(std::string_view word, std::int64_t lo, std::int64_t hi, const char* what) {
    const auto value = tool_cli::args::whole(word);
    if (!value || *value < lo || *value > hi) refuse(std::string("not ") + what + ": '" + std::string(word) + "'");
    return *value;
}

// The rest of a line after its verb and one space, verbatim.
std::string rest_of(const std::string& text, std::string_view verb) {
    const std::size_t start = text.find(verb);
    std::string rest = text.substr(std::min(text.size(), start + verb.size() + 1));
    for (std::size_t at = 0; (at = rest.find("\\t", at)) != std::string::npos;) rest.replace(at, 2, "\t");
    return rest;
}

Command parse(const std::string& text) {
    {
        std::istringstream first(text);
        std::string verb;
        first >> verb;
        if (verb == "clipboard") return Clip{rest_of(text, verb)};
        if (verb == "user" || verb == "lose") {
            std::string folder;
            first >> folder;
            std::string name;
            std::getline(first >> std::ws, name);
            if (folder.empty() || name.empty()) refuse("'" + verb + "' takes a folder ('-' for the root) and a name");
            // Only what the editor itself could have saved, under the names it would give.
            auto path = velloquine::presets::valid_path(
                {folder == "-" ? std::nullopt : std::optional<std::string>(folder), name});
            if (!path) refuse(path.message());
            return UserPreset{std::move(path.value().folder), std::move(path.value().name), verb == "lose"};
        }
        if (verb == "preset") {
            std::string name;
            std::getline(first >> std::ws, name);
            if (!name.empty() && name.back() == '\r') name.pop_back();
            if (name.empty()) refuse("'preset' takes a factory preset's name");
            return LoadPreset{std::move(name)};
        }
        if (verb == "prompt") {
            std::string answer = rest_of(text, verb);
            if (answer.empty()) refuse("'prompt' takes a text or 'cancel'");
            if (answer == "cancel") return Answer{std::nullopt};
            return Answer{std::move(answer)};
        }
    }
    const std::vector<std::string_view> words = raw_script::words(text);
    const std::string verb(words[0]);
    if (raw_script::is_input(verb)) {
        auto input = raw_script::parse(words, raw_script::Numbers::Finite);
        if (!input) refuse(input.message());
        return In{std::move(input).value()};
    }
    const std::size_t n = words.size() - 1;
    auto need = [&](std::size_t lo, std::size_t hi) {
        if (n < lo || n > hi)
            refuse("'" + verb + "' takes " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) +
                   " arguments");
    };
    if (verb == "wait") {
        need(1, 1);
        const double ms = real(words[1]);
        if (ms < 0) refuse("a wait cannot be negative");
        return Wait{ms};
    }
    if (verb == "tick") {
        need(0, 1);
        if (n == 0) return Tick{1};
        const auto count = whole(words[1], 1, std::numeric_limits<int>::max(), "a count of ticks from 1");
        return Tick{static_cast<int>(count)};
    }
    if (verb == "host") {
        need(2, 2);
        const auto index = whole(words[1], 0, std::numeric_limits<std::uint32_t>::max(), "a parameter index");
        return Host{static_cast<std::uint32_t>(index), real_f(words[2])};
    }
    if (verb == "tone") {
        need(2, 2);
        return Tone{real_f(words[1]), real_f(words[2])};
    }
    if (verb == "silence") {
        need(0, 0);
        return Silence{};
    }
    if (verb == "note") {
        if (n >= 1 && words[1] == "on") {
            need(2, 3);
            const auto key = whole(words[2], 0, 127, "a key from 0 to 127");
            float velocity = 0.8f;
            if (n == 3) {
                velocity = real_f(words[3]);
                if (!(velocity >= 0.0f && velocity <= 1.0f)) refuse("a velocity lies from 0 to 1");
            }
            return Note{static_cast<std::uint8_t>(key), velocity};
        }
        if (n >= 1 && words[1] == "off") {
            need(2, 2);
            return Note{static_cast<std::uint8_t>(whole(words[2], 0, 127, "a key from 0 to 127")), std::nullopt};
        }
        refuse("'note' takes on KEY [VEL] or off KEY");
    }
    if (verb == "scale") {
        need(1, 1);
        const float s = real_f(words[1]);
        if (!(s > 0.0f && s <= 4.0f)) refuse("a scale lies above 0 and at most 4");
        return Scale{s};
    }
    if (verb == "io") {
        need(1, 1);
        if (words[1] != "files" && words[1] != "share") refuse("not files or share: '" + std::string(words[1]) + "'");
        return Io{words[1] == "share"};
    }
    if (verb == "png") {
        need(1, 1);
        for (const char c : words[1]) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
                refuse("a png name is letters, digits, '-' and '_': '" + std::string(words[1]) + "'");
            }
        }
        return Png{std::string(words[1])};
    }
    refuse(raw_script::not_a_command(verb));
}

std::string tag_name(velloquine_bridge::event::EventTag tag) {
    using velloquine_bridge::event::EventTag;
    switch (tag) {
        case EventTag::SetParam: return "SetParam";
        case EventTag::BeginGesture: return "BeginGesture";
        case EventTag::EndGesture: return "EndGesture";
        case EventTag::ShowPage: return "ShowPage";
        case EventTag::PresetLoaded: return "PresetLoaded";
        case EventTag::Marker: return "Marker";
    }
    return "?";
}

std::string fmt(float v) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
}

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

    void resize() {
        const auto [w, h] = view->compositor().frame_size();
        buffer = velloquine_core::draw::Pixmap::make(w, h);
        if (!buffer) fail("no memory for a back buffer");
        if (check_redraw) {
            full = velloquine_core::draw::Pixmap::make(w, h);
            if (!full) fail("no memory for a back buffer");
        }
    }
    // What a command needs of this editor, known before anything runs.
    void check(const Command& command) {
        if (const auto* host = std::get_if<Host>(&command)) {
            const std::size_t count = state().model.values.size();
            if (host->index >= count) {
                refuse("no parameter " + std::to_string(host->index) + " (this editor has " + std::to_string(count) +
                       ", numbered from 0)");
            }
        } else if (std::holds_alternative<Answer>(command)) {
            if (!native_prompt) refuse("'prompt' needs --native-prompt");
        } else if (std::holds_alternative<UserPreset>(command)) {
            if (!state().preset_session) refuse("this editor has no user store");
        } else if (std::holds_alternative<Tone>(command) || std::holds_alternative<Silence>(command)) {
            if (!product->plays_tones()) refuse("the instrument plays notes, not a tone");
        } else if (std::holds_alternative<Note>(command)) {
            if (product->plays_tones()) refuse("'note' needs --product");
        } else if (const auto* load = std::get_if<LoadPreset>(&command)) {
            if (product->plays_tones()) refuse("'preset' needs --product");
            if (!factory_preset(load->name)) refuse("no factory preset is called " + base::quote::quoted(load->name));
        }
    }
    static const velloquine_model::preset::FactoryPreset* factory_preset(std::string_view name) {
        for (const auto& row : lumintrope_plugin::presets::factory_presets()) {
            if (row.name == name) return &row;
        }
        return nullptr;
    }
    // As the browser loads a factory preset: under its row's name, its category the place.
    void load_factory(std::string_view name) {
        const auto* row = factory_preset(name);
        auto parsed = velloquine_model::preset::Preset::parse(row->text);
        if (!parsed) fail(base::quote::quoted(name) + ": " + parsed.message());
        velloquine_model::preset::Preset preset = std::move(parsed).value();
        preset.name = std::string(row->name);
        state().load_preset(preset);
        state().current_place = velloquine::browser::Place::factory(std::string(row->category));
    }
    void present() {
        if (window) {
            const auto rects = window->take_drawn();
            drawn.insert(drawn.end(), rects.begin(), rects.end());
            return;
        }
        if (!view->has_damage()) return;
        const auto& rects = view->render(state(), buffer->view());
        drawn.insert(drawn.end(), rects.begin(), rects.end());
        if (check_redraw) compare_with_full();
    }
    // Damage-only redraws must leave exactly the pixels a full redraw of the same state
    // draws. The view has just rendered, so the full render changes nothing but pixels.
    void compare_with_full() {
        view->damage_all();
        view->render(state(), full->view());
        const std::uint32_t w = buffer->width();
        std::size_t differ = 0;
        std::uint32_t x0 = w, y0 = buffer->height(), x1 = 0, y1 = 0;
        for (std::uint32_t y = 0; y < buffer->height(); ++y) {
            const auto a = buffer->row(y);
            const auto b = full->row(y);
            if (std::memcmp(a.data(), b.data(), a.size()) == 0) continue;
            for (std::uint32_t x = 0; x < w; ++x) {
                if (std::memcmp(&a[std::size_t{x} * 4], &b[std::size_t{x} * 4], 4) == 0) continue;
                ++differ;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = y + 1;
            }
        }
        if (differ == 0) return;
        std::cerr << step << ": " << differ << " pixels differ from a full redraw, within " << x0 << "," << y0 << ","
                  << x1 - x0 << "," << y1 - y0 << "\n";
        if (redraw_faults++ == 0) {
            (void)velloquine_core::draw::write_png(*buffer, (out / (script_name + "-damage.png")).string());
            (void)velloquine_core::draw::write_png(*full, (out / (script_name + "-full.png")).string());
        }
    }
    void tick() {
        now += TICK_MS;
        product->run_engine(BLOCK);
        if (window)
            window->timer(now);
        else
            view->tick(state(), now);
        product->drain();
        present();
    }
    void apply(const Command& command) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, Wait>) {
                    const double until = now + c.ms;
                    while (now + TICK_MS <= until) tick();
                    now = until;
                } else if constexpr (std::is_same_v<T, Tick>) {
                    for (int i = 0; i < c.count; ++i) tick();
                } else if constexpr (std::is_same_v<T, In>) {
                    if (!c.kind) {
                        // nothing reaches the editor
                    } else if (window) {
                        window->input(*c.kind, now);
                    } else {
                        view->handle(state(), velloquine::panel::Input{*c.kind, now});
                    }
                    product->drain();
                    present();
                } else if constexpr (std::is_same_v<T, Host>) {
                    product->host(c.index, c.value);
                } else if constexpr (std::is_same_v<T, Tone>) {
                    product->tone(c.hz, c.db);
                } else if constexpr (std::is_same_v<T, Silence>) {
                    product->silence();
                } else if constexpr (std::is_same_v<T, Note>) {
                    product->note(c.key, c.velocity);
                } else if constexpr (std::is_same_v<T, LoadPreset>) {
                    load_factory(c.name);
                    product->drain();
                    present();
                } else if constexpr (std::is_same_v<T, Scale>) {
                    if (window) {
                        window->scale(c.scale);
                    } else {
                        view->set_scale(c.scale);
                        resize();
                    }
                    present();
                } else if constexpr (std::is_same_v<T, Clip>) {
                    product->clipboard() = c.text;
                } else if constexpr (std::is_same_v<T, Answer>) {
                    if (!product->prompts().reply) refuse("no prompt was asked for");
                    product->prompts().reply->send(c.text);
                } else if constexpr (std::is_same_v<T, UserPreset>) {
                    const velloquine::presets::PresetPath path(c.folder, c.name);
                    const std::string text = "# velloquine preset\nformat = 1\nname = " + c.name + "\n";
                    const auto store = state().preset_session->store.borrow_mut();
                    const auto done = c.lose ? (*store)->remove(path) : (*store)->write(path, text);
                    if (!done) refuse("cannot change " + c.name + " in the store: " + done.message());
                } else if constexpr (std::is_same_v<T, Io>) {
                    state().set_preset_io(std::make_shared<QuietIo>(c.share));
                } else if constexpr (std::is_same_v<T, Png>) {
                    present();
                    const auto path = out / (c.name + ".png");
                    const auto presented = window ? window->frame() : std::nullopt;
                    if (window && !presented) fail("the window has presented no frame");
                    const auto written = velloquine_core::draw::write_png(window ? *presented : *buffer, path.string());
                    if (!written) {
                        fail("cannot write " + base::quote::quoted(path.string()) + ": " + written.message());
                    }
                }
            },
            command);
    }
    std::string transcript() {
        std::string s = "sent:";
        if (product->sent().empty()) s += " none";
        for (const auto& e : product->sent()) {
            s += " " + tag_name(e.tag);
            if (e.tag == velloquine_bridge::event::EventTag::SetParam)
                s += "(" + std::to_string(e.arg) + "=" + fmt(e.value) + ")";
            else if (e.tag == velloquine_bridge::event::EventTag::ShowPage)
                s += "(" + std::to_string(e.group) + "," + std::to_string(e.arg) + ")";
            else if (e.tag != velloquine_bridge::event::EventTag::PresetLoaded)
                s += "(" + std::to_string(e.arg) + ")";
        }
        product->sent().clear();
        s += " | status: " + (state().status ? "\"" + *state().status + "\"" : std::string("none"));
        s += " | panels:";
        if (view->panels().empty()) s += " none";
        for (const auto& cell : view->panels()) {
            const auto panel = cell.borrow();
            const auto r = (*panel)->rect();
            s += " " + std::string((*panel)->kind()) + "(" + fmt(r.x) + "," + fmt(r.y) + "," + fmt(r.w) + "," +
                 fmt(r.h) + ")";
        }
        s += " | cursor: " + std::to_string(static_cast<int>(view->cursor(state())));
        s += " | text: " + std::string(view->takes_text() ? "yes" : "no");
        s += " | drawn:";
        if (drawn.empty()) s += " none";
        for (const auto& r : drawn) {
            s += " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
                 std::to_string(r.h);
        }
        drawn.clear();
        const auto& asked = product->prompts().asked;
        for (; prompts_shown < asked.size(); ++prompts_shown) {
            s += " | asked: \"" + asked[prompts_shown].first + "\" \"" + asked[prompts_shown].second + "\"";
        }
        return s;
    }
};

constexpr const char* USAGE =
    "usage: lumintrope-editor SCRIPT --out DIR [--product] [--scale S] [--badge TEXT] [--native-prompt]"
    " [--check-redraw] [--window]\n";

constexpr const char* HELP =
    "Runs an editor view over a script of input (see the commands at the top of\n"
    "main.cpp or tools/lumintrope-editor/scripts/) and writes DIR/NAME.png for each\n"
    "'png NAME'; one transcript line per command on standard output. The whole script is\n"
    "checked first: a bad line is refused with its number and exit status 2, and nothing\n"
    "is made.\n"
    "  SCRIPT            the commands, one a line\n"
    "  --out DIR         where the PNG frames go (made when missing)\n"
    "  --product         the instrument's own editor, engine and factory presets instead\n"
    "                    of the test product\n"
    "  --scale S         the device scale to start at, above 0 up to 4 (default 1)\n"
    "  --badge TEXT      the corner badge\n"
    "  --native-prompt   text fields hand their editing to a stand-in native prompt,\n"
    "                    which the script's 'prompt' lines answer\n"
    "  --check-redraw    after every render, redraw the whole frame apart and stop with\n"
    "                    status 1 where the two differ (writing both frames)\n"
    "  --window          run a whole editor window over a recording window layer;\n"
    "                    --scale is then its backing scale (not with --check-redraw)\n"
    "  --help            print this text\n";

struct Options {
    std::string script;
    std::string out;
    bool product = false;
    float scale = 1.0f;
    std::optional<std::string> badge;
    bool native_prompt = false;
    bool check_redraw = false;
    bool window = false;
};

// Throws Misuse for a wrong invocation and tool_cli's Refusal for a bad value.
Options parse_arguments(int argc, char** argv) {
    Options o;
    std::optional<std::string> script;
    std::optional<std::string> out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) misuse(std::string(a) + ": needs a value");
            return argv[++i];
        };
        if (a == "--out") {
            out = value();
            if (out->empty()) tool_cli::args::refuse(a, "empty folder name");
        } else if (a == "--product") {
            o.product = true;
        } else if (a == "--scale") {
            const std::string text = value();
            const double scale = tool_cli::args::real(a, text);
            if (!(scale > 0.0 && scale <= 4.0)) {
                tool_cli::args::refuse(a, base::quote::quoted(text) + " out of range, above 0 up to 4");
            }
            o.scale = static_cast<float>(scale);
        } else if (a == "--badge") {
            o.badge = value();
        } else if (a == "--native-prompt") {
            o.native_prompt = true;
        } else if (a == "--check-redraw") {
            o.check_redraw = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a.starts_with("-") && a.size() > 1) {
            misuse(base::quote::quoted(a) + ": unknown option");
        } else if (script) {
            misuse(base::quote::quoted(a) + ": one script only, " + base::quote::quoted(*script) + " came first");
        } else {
            script = std::string(a);
        }
    }
    if (!script) misuse("no script given");
    if (!out) misuse("--out: no output folder given");
    if (o.window && o.check_redraw) misuse("--check-redraw and --window do not combine");
    o.script = *script;
    o.out = *out;
    return o;
}

// The script's commands, each checked as far as it can be before it runs.
std::vector<Line> read_script(const std::string& text, Run& run) {
    std::vector<Line> lines;
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        if (line.back() == '\r') line.pop_back();
        try {
            Command command = parse(line);
            run.check(command);
            lines.push_back(Line{number, line.substr(first), std::move(command)});
        } catch (const Refused& r) {
            refuse("line " + std::to_string(number) + ": " + r.why);
        }
    }
    return lines;
}

int run_script(const Options& o, const std::string& text) {
    Run run;
    run.out = o.out;
    std::unique_ptr<velloquine_core::raster::RasterSource> raster;
    if (o.product) {
        run.product = lumintrope_editor::stage::instrument();
        raster = lumintrope_plugin::plugin::LumintropePlugin::definition().raster();
    } else {
        run.product = lumintrope_editor::stage::test_product();
        raster = vt::raster();
    }
    if (o.native_prompt) {
        run.product->use_native_prompt();
        run.native_prompt = true;
    }
    if (o.window) {
        auto opened =
            lumintrope_editor::WindowRun::open(run.product->shared_state(), std::move(raster), o.scale, o.badge);
        if (!opened) fail("the editor window did not open: " + opened.message());
        run.window = std::move(opened).value();
        run.view = &run.window->view();
    } else {
        run.own_view = std::make_unique<velloquine::editor::EditorView>(run.state(), std::move(raster));
        run.view = run.own_view.get();
    }
    run.check_redraw = o.check_redraw;
    run.script_name = std::filesystem::path(o.script).stem().string();
    if (!run.window) {
        run.view->set_scale(o.scale);
        if (o.badge) run.view->set_badge(*o.badge);
    }
    // Every line is checked before anything runs or is made, so a bad line stops an
    // untouched run.
    const std::vector<Line> lines = read_script(text, run);

    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    if (ec) fail("--out " + base::quote::quoted(o.out) + ": cannot make the folder: " + ec.message());

    if (!run.window) run.resize();
    run.present();
    std::cout << "start: " << run.transcript() << "\n";
    for (const Line& line : lines) {
        run.step = "line " + std::to_string(line.number) + " (" + line.text + ")";
        try {
            run.apply(line.command);
        } catch (const Refused& r) {
            refuse("line " + std::to_string(line.number) + ": " + r.why);
        } catch (const Failed& f) {
            fail("line " + std::to_string(line.number) + ": " + f.why);
        }
        std::cout << line.text << ": " << run.transcript() << "\n";
    }
    if (run.window) {
        // Closing the window ends a gesture under way, as cancelling the bare view does.
        run.view = nullptr;
        run.window.reset();
    } else {
        run.view->cancel(run.state());
    }
    if (run.redraw_faults > 0) {
        std::cout.flush();
        std::cerr << TOOL << ": " << run.redraw_faults << " commands left pixels that differ from a full redraw\n";
        return EXIT_FAILED;
    }
    return 0;
}

// One line on standard error, after what the run printed so far.
int said(std::string_view why, int status) {
    std::cout.flush();
    std::cerr << TOOL << ": " << why << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::cout << USAGE << HELP;
            return 0;
        }
    }
    Options options;
    std::string text;
    try {
        options = parse_arguments(argc, argv);
        text = tool_cli::args::read_input("script", options.script);
    } catch (const Misuse& m) {
        return tool_cli::args::report(TOOL, tool_cli::args::Refusal{m.line}, USAGE);
    } catch (const tool_cli::args::Refusal& r) {
        return tool_cli::args::report(TOOL, r);
    }
    try {
        return run_script(options, text);
    } catch (const Refused& r) {
        return said(r.why, tool_cli::args::EXIT_REFUSED);
    } catch (const Failed& f) {
        return said(f.why, EXIT_FAILED);
    } catch (const base::error::ProgramError& e) {
        return said(std::string("programming error: ") + e.what(), EXIT_FAILED);
    } catch (const std::exception& e) {
        return said(e.what(), EXIT_FAILED);
    }
}
