/*
 * Applies parsed script commands to an editor stage and reports the outcome as one line of text.
 * check() weighs a command against the stage and its flags and must come before apply(), which
 * carries it out, moving time on through tick() and painting through present(). Painted rectangles
 * gather in `drawn`, and the stage's events in sent(), until transcript() writes them out and
 * empties both. With a window set, input, timers and scaling go through it; otherwise the bare
 * view renders into `buffer`, which resize() must have made first. A refusal throws Refused, a run
 * that cannot go on throws Failed.
 */
#include "run.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <type_traits>

#include "base/quote.hpp"
#include "base/result.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "velloquine/browser/places.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_core/input.hpp"

namespace lumintrope_editor::run {

using script::Answer;
using script::Clip;
using script::Command;
using script::Host;
using script::In;
using script::Io;
using script::LoadPreset;
using script::Note;
using script::Png;
using script::refuse;
using script::Scale;
using script::Silence;
using script::Tick;
using script::Tone;
using script::UserPreset;
using script::Wait;

namespace {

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

// There is no default case, so a tag without a case here comes out as "?".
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

// Without a precision, to_chars gives the shortest text that reads back as the same float,
// whatever the locale: 0.5f becomes "0.5" and 1.0f becomes "1". That form of a float fits well
// within 32 characters.
std::string fmt(float v) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
}

}  // namespace

// Must follow a change of the view's scale, since the frame size comes from its compositor. Both
// pixmaps are made to one size because compare_with_full() walks them with the width and height of
// `buffer`.
void Run::resize() {
    const auto [w, h] = view->compositor().frame_size();
    buffer = velloquine_core::draw::Pixmap::make(w, h);
    if (!buffer) fail("no memory for a back buffer");
    if (check_redraw) {
        full = velloquine_core::draw::Pixmap::make(w, h);
        if (!full) fail("no memory for a back buffer");
    }
}

void Run::check(const Command& command) {
    if (const auto* host = std::get_if<Host>(&command)) {
        const std::size_t count = state().model.values.size();
        // Indices start at 0, so with 10 parameters 9 is the last one accepted and 10 is refused.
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

// Matches the name exactly and returns a pointer into the table, or null. check() relies on the
// null to refuse an unknown name.
const velloquine_model::preset::FactoryPreset* Run::factory_preset(std::string_view name) {
    for (const auto& row : lumintrope_plugin::presets::factory_presets()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// Reads through `row` without a test, so the name must be one that check() has found. A preset
// text that does not parse is a failure of the run, not a refusal of the line.
void Run::load_factory(std::string_view name) {
    const auto* row = factory_preset(name);
    auto parsed = velloquine_model::preset::Preset::parse(row->text);
    if (!parsed) fail(base::quote::quoted(name) + ": " + parsed.message());
    velloquine_model::preset::Preset preset = std::move(parsed).value();
    preset.name = std::string(row->name);
    state().load_preset(preset);
    state().current_place = velloquine::browser::Place::factory(std::string(row->category));
}

void Run::present() {
    if (window) {
        // A window does its own painting, so its rectangles are collected from it and neither
        // `buffer` nor the redraw check is used.
        const auto rects = window->take_drawn();
        drawn.insert(drawn.end(), rects.begin(), rects.end());
        return;
    }
    // Without damage nothing is rendered, so the transcript shows no rectangles for this step.
    if (!view->has_damage()) return;
    const auto& rects = view->render(state(), buffer->view());
    drawn.insert(drawn.end(), rects.begin(), rects.end());
    if (check_redraw) compare_with_full();
}

// Damage-only redraws must leave exactly the pixels a full redraw of the same state
// draws. The view has just rendered, so the full render changes nothing but pixels.
void Run::compare_with_full() {
    view->damage_all();
    view->render(state(), full->view());
    const std::uint32_t w = buffer->width();
    std::size_t differ = 0;
    std::uint32_t x0 = w, y0 = buffer->height(), x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < buffer->height(); ++y) {
        const auto a = buffer->row(y);
        const auto b = full->row(y);
        // Equal rows are passed over whole; pixels, four bytes each, are compared one by one in
        // rows that differ.
        if (std::memcmp(a.data(), b.data(), a.size()) == 0) continue;
        for (std::uint32_t x = 0; x < w; ++x) {
            if (std::memcmp(&a[std::size_t{x} * 4], &b[std::size_t{x} * 4], 4) == 0) continue;
            ++differ;
            x0 = std::min(x0, x);
            // x1 and y1 lie one past the last differing pixel, so that x1 - x0 is a width. A
            // single differing pixel at 5,7 gives x0 = 5, x1 = 6, y0 = 7, y1 = 8 and is reported
            // as 5,7,1,1.
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
    }
    if (differ == 0) return;
    std::cerr << step << ": " << differ << " pixels differ from a full redraw, within " << x0 << "," << y0 << ","
              << x1 - x0 << "," << y1 - y0 << "\n";
    // Each differing comparison is counted and reported, but the pair of images is written for the
    // first one alone, so later ones do not overwrite it.
    if (redraw_faults++ == 0) {
        (void)velloquine_core::draw::write_png(*buffer, (out / (script_name + "-damage.png")).string());
        (void)velloquine_core::draw::write_png(*full, (out / (script_name + "-full.png")).string());
    }
}

// The order matters: the clock moves first so the editor sees the new time, the engine renders
// before the editor's timer runs, and drain() then hands on what that timer caused before the
// frame is painted.
void Run::tick() {
    now += TICK_MS;
    product->run_engine(BLOCK);
    if (window)
        window->timer(now);
    else
        view->tick(state(), now);
    product->drain();
    present();
}

void Run::apply(const Command& command) {
    // A Command alternative without a branch here would still compile and do nothing, so a new one
    // needs its own branch. Those that neither tick nor present, such as Host or Note, paint
    // nothing until a later command does.
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Wait>) {
                // Ticks run while a full one still fits, then the clock is set to the exact end.
                // From 0, a wait of 40 ticks at 16 and 32 and leaves `now` at 40; a wait of 10
                // does not tick at all, but its time still counts.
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
                    // The bare view's back buffer must match the new frame size before present()
                    // renders into it.
                    resize();
                }
                present();
            } else if constexpr (std::is_same_v<T, Clip>) {
                product->clipboard() = c.text;
            } else if constexpr (std::is_same_v<T, Answer>) {
                // Whether a prompt is open depends on the commands before this one, so it is
                // tested here and not in check(). An answer without text passes on as a cancel.
                if (!product->prompts().reply) refuse("no prompt was asked for");
                product->prompts().reply->send(c.text);
            } else if constexpr (std::is_same_v<T, UserPreset>) {
                const velloquine::presets::PresetPath path(c.folder, c.name);
                // The smallest preset text the tool stores: the heading, the format line and the
                // name, with no parameter values.
                const std::string text = "# velloquine preset\nformat = 1\nname = " + c.name + "\n";
                const auto store = state().preset_session->store.borrow_mut();
                const auto done = c.lose ? (*store)->remove(path) : (*store)->write(path, text);
                if (!done) refuse("cannot change " + c.name + " in the store: " + done.message());
            } else if constexpr (std::is_same_v<T, Io>) {
                // 'io share' makes can_share() answer true, 'io files' false.
                state().set_preset_io(std::make_shared<QuietIo>(c.share));
            } else if constexpr (std::is_same_v<T, Png>) {
                // Paints pending damage first, so the picture shows the state as it is now.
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

// Reading is also a reset: sent events and drawn rectangles are cleared, so the next line tells
// just what happened since this one.
std::string Run::transcript() {
    std::string s = "sent:";
    if (product->sent().empty()) s += " none";
    for (const auto& e : product->sent()) {
        s += " " + tag_name(e.tag);
        // What follows a tag depends on it: a value change reads like SetParam(3=0.5), a page like
        // ShowPage(group,arg), a preset load stands alone, and the others carry their arg.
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
        s += " " + std::string((*panel)->kind()) + "(" + fmt(r.x) + "," + fmt(r.y) + "," + fmt(r.w) + "," + fmt(r.h) +
             ")";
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
    // The list of asks is left whole; `prompts_shown` remembers how far earlier transcripts got,
    // so an ask appears once.
    for (; prompts_shown < asked.size(); ++prompts_shown) {
        s += " | asked: \"" + asked[prompts_shown].first + "\" \"" + asked[prompts_shown].second + "\"";
    }
    return s;
}

}  // namespace lumintrope_editor::run
