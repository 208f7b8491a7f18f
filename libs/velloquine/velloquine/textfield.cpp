/*
 * Edits one line of text held as UTF-8 bytes while caret, anchor and limit count characters, so
 * edits go through byte_of to turn an index into an offset. Keyboard input passes from input to
 * key and ends in insert, delete_selection, paste or a caret move, after which keep_caret_in_view
 * corrects the scroll. Mouse input maps a pixel to an index through nearest. Drawing and hit test
 * share TEXT_INSET, scroll and measure_scale, so a click lands on the character shown. With a
 * native prompt, poll takes over from the keyboard: its answer goes through set_text and the same
 * commit callback.
 */
#include "velloquine/textfield.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/numeric.hpp"
#include "base/utf8.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/theme.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine::textfield {

namespace draw = velloquine_core::draw;
namespace input = velloquine_core::input;
using panel::Reply;
using velloquine_core::geom::Rect;

namespace {

// Left and right of the visible text inside the field; the text starts one pixel further in.
constexpr float CLIP_INSET = 5.0f;
constexpr float TEXT_INSET = 6.0f;

// Scalars a key can carry that are no character (surrogates, beyond U+10FFFF) are typed
// as nothing, like control characters, so the text stays well-formed UTF-8.
bool typeable(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && !presets::is_control(c); }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Text longer than limit is kept whole here, so later code must cope with len() above limit. With
// everything selected, the first typed character replaces the lot.
TextField::TextField(const Rect& rect, std::string_view initial, Commit on_commit)
    : text(initial), commit(std::move(on_commit)), rect_(rect) {
    caret = len();
    anchor = 0;
}

std::size_t TextField::len() const { return base::utf8::count(text); }

// Walks from the start, since characters differ in byte length: in "éa" index 1 is byte 2, and
// index 5 stops at byte 3, the end.
std::size_t TextField::byte_of(std::size_t index) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index && at < text.size(); ++i) at += base::utf8::next(text, at).length;
    return at;
}

float TextField::x_of(std::size_t i) const {
    return lettering.width(std::string_view(text).substr(0, byte_of(i)), tooltip::TEXT_SIZE, measure_scale);
}

// Caret and anchor are public and may point past the end, so copies of both are clamped; the
// anchor may lie on either side of the caret.
std::pair<std::size_t, std::size_t> TextField::selection() const {
    const std::size_t n = len();
    const std::size_t c = std::min(caret, n);
    const std::size_t a = std::min(anchor, n);
    return {std::min(c, a), std::max(c, a)};
}

// Needs from <= to, as the byte count is an unsigned difference. Caret and anchor are left as they
// are, so the caller must move them afterwards.
void TextField::erase(std::size_t from, std::size_t to) {
    const std::size_t start = byte_of(from);
    text.erase(start, byte_of(to) - start);
}

void TextField::insert(char32_t character) {
    if (!typeable(character)) return;
    const auto [start, end] = selection();
    // A full field still accepts a character over a selection, because the removal makes room: 64
    // characters with 3 selected become 62.
    if (start == end && len() >= limit) return;
    erase(start, end);
    std::string encoded;
    append_utf8(encoded, character);
    text.insert(byte_of(start), encoded);
    caret = anchor = start + 1;
}

// Positions are collapsed even when nothing is selected, which also pulls them back from past the
// end. The result lets Backspace and Delete fall back to a single character.
bool TextField::delete_selection() {
    const auto [start, end] = selection();
    erase(start, end);
    caret = anchor = start;
    return end > start;
}

void TextField::paste(std::string_view pasted) {
    delete_selection();
    const std::string_view trimmed = velloquine_model::text::trim(pasted);
    // Counted after the selection has gone, so its characters add room: 60 characters with 3
    // selected and a limit of 64 leave 7. The comparison keeps the unsigned subtraction from
    // wrapping when the text is already over the limit.
    std::size_t room = limit > len() ? limit - len() : 0;
    std::string inserted;
    std::size_t count = 0;
    for (std::size_t at = 0; at < trimmed.size() && count < room; ++count) {
        const base::utf8::Scalar c = base::utf8::next(trimmed, at);
        at += c.length;
        append_utf8(inserted, typeable(c.value) ? c.value : U' ');
    }
    text.insert(byte_of(caret), inserted);
    caret = anchor = caret + count;
    keep_caret_in_view();
}

void TextField::set_text(std::string_view replacement) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < limit && at < replacement.size(); ++i) at += base::utf8::next(replacement, at).length;
    text.assign(replacement.substr(0, at));
    caret = len();
    anchor = 0;
    scroll = 0.0f;
}

bool TextField::ask(editor::EditorState& state) {
    if (!state.text_prompt) return false;
    auto service = state.text_prompt->borrow_mut();
    if (!*service) return false;
    native = true;
    // A pending prompt is kept, so calling this on each poll does not open a second one.
    if (!prompt) prompt = (*service)->prompt(title, text);
    return true;
}

// In a field 100 wide, 88 are visible: a caret at 120 moves scroll from 0 to 32. If the text then
// shrinks to 90 with the caret at its end, the final clamp brings scroll back to 2, so no empty
// space stays on the right.
void TextField::keep_caret_in_view() const {
    const float c = x_of(caret);
    const float visible = rect_.w - 2.0f * TEXT_INSET;
    if (scroll > c) {
        scroll = c;
    } else if (c > scroll + visible) {
        scroll = c - visible;
    }
    const float most = base::numeric::max(x_of(len()) - visible, 0.0f);
    scroll = std::clamp(scroll, 0.0f, most);
}

std::size_t TextField::nearest(float px) const {
    const float target = px - (rect_.x + TEXT_INSET) + scroll;
    // Entry i is x_of(i), measured in one walk.
    const std::vector<float> xs = lettering.prefix_widths(text, tooltip::TEXT_SIZE, measure_scale);
    std::size_t best = 0;
    // With widths 0, 6 and 13 and a target of 9.5, entries 1 and 2 are equally near and the strict
    // comparison below keeps 1. This line needs an entry for index 0 even when the text is empty.
    float best_distance = std::fabs(xs[0] - target);
    for (std::size_t i = 1; i < xs.size(); ++i) {
        const float d = std::fabs(xs[i] - target);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void TextField::draw(draw::PixmapView view, const draw::Transform& transform) const {
    const theme::Theme& theme = theme::CURRENT;
    const float s = transform.sx;
    // Widths depend on the device scale, so a real change needs the scroll worked out again before
    // anything is placed; zero, negative or non-finite scales leave the old measure in force.
    if (std::isfinite(s) && s > 0.0f && std::fabs(s - measure_scale) > 1e-7f) {
        measure_scale = s;
        keep_caret_in_view();
    }
    const Rect& r = rect_;
    // The background covers the whole rectangle, not only the rounded box inside the
    // border: a field opened over a selected row must not let the row's colour show
    // through its corners.
    draw::fill_rect(view, r, draw::Paint::solid(theme.panel.colour()), transform);
    // Half a device pixel inwards centres the border on whole pixels: at s = 2 and r.x = 10 the
    // box starts at 10.25 and the 0.5 wide stroke covers 10 to 10.5.
    const Rect box{r.x + 0.5f / s, r.y + 0.5f / s, r.w - 1.0f / s, r.h - 1.0f / s};
    const auto outline = velloquine_core::widget::rounded_rect(box, 3.0f);

    const auto metrics = lettering.face().line_metrics(tooltip::TEXT_SIZE);
    const float line = metrics.ascent - metrics.descent;
    const float top = r.y + r.h / 2.0f - line / 2.0f;
    const float left = r.x + CLIP_INSET;
    const float right = r.x + r.w - CLIP_INSET;
    const float origin = r.x + TEXT_INSET - scroll;

    const auto [start, end] = selection();
    if (end > start) {
        const float from = base::numeric::max(origin + x_of(start), left);
        const float to = base::numeric::min(origin + x_of(end), right);
        // A selection scrolled wholly out of view leaves to at or below from, and nothing is
        // filled. It is painted before the text so the glyphs stay on top.
        if (to > from)
            draw::fill_rect(view, Rect{from, top, to - from, line}, draw::Paint::solid(theme.accent.colour()),
                            transform);
    }

    const float caret_x = origin + x_of(caret);
    const velloquine_text::TextStyle style{lettering.face(), theme.text.colour(), tooltip::TEXT_SIZE};
    lettering.text().borrow_mut()->draw_clipped(view, text, style, transform, origin, top + metrics.ascent,
                                                velloquine_text::Clip{left, r.y, right, r.y + r.h});

    // Snapped to a device column so the bar is one crisp pixel at any zoom.
    const float cx = base::numeric::round(caret_x * s) / s;
    if (cx >= left && cx <= right) {
        draw::fill_rect(view, Rect{cx, top, 1.0f / s, line}, draw::Paint::solid(theme.text.colour()), transform);
    }

    if (outline) {
        draw::Stroke stroke;
        stroke.width = 1.0f / s;
        stroke.miter_limit = 4.0f;
        draw::stroke_path(view, *outline, stroke, draw::Paint::solid(theme.border.colour()), transform);
    }
}

Reply TextField::input(const panel::Input& event, editor::EditorState& state) {
    return std::visit(
        [&](const auto& e) -> Reply {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, input::raw::Press>) {
                caret = nearest(e.position.x);
                // Shift keeps the old anchor, so the click extends the selection; otherwise the
                // anchor moves here and later moves drag the caret away from it.
                if (!e.mods.shift) anchor = caret;
                selecting = true;
                keep_caret_in_view();
                return Reply::redraw();
            } else if constexpr (std::is_same_v<T, input::raw::Release>) {
                selecting = false;
                return Reply::nothing();
            } else if constexpr (std::is_same_v<T, input::raw::Move>) {
                if (!selecting) return Reply::nothing();
                caret = nearest(e.position.x);
                keep_caret_in_view();
                return Reply::damage({rect_});
            } else if constexpr (std::is_same_v<T, input::raw::KeyInput>) {
                if (!e.pressed) return Reply::nothing();
                return key(e, state);
            } else {
                return Reply::nothing();
            }
        },
        event.kind);
}

Reply TextField::key(const input::raw::KeyInput& event, editor::EditorState& state) {
    const input::Mods& mods = event.mods;
    // Positions set from outside may lie past the end; edits work on the text as it is.
    const std::size_t n = len();
    caret = std::min(caret, n);
    anchor = std::min(anchor, n);
    const auto [start, end] = selection();

    if (const char32_t* c = std::get_if<char32_t>(&event.key.key)) {
        const bool command = mods.control || mods.meta;
        if (mods.meta && (*c == U'a' || *c == U'A')) {
            anchor = 0;
            caret = n;
        } else if (command && (*c == U'v' || *c == U'V')) {
            if (!state.clipboard) return Reply::nothing();
            std::optional<std::string> pasted;
            {
                // The borrow ends with this block, before paste edits the field.
                auto service = state.clipboard->borrow_mut();
                if (*service) pasted = (*service)->text();
            }
            if (!pasted) return Reply::nothing();
            paste(*pasted);
        } else if (command) {
            return Reply::nothing();
        } else {
            insert(*c);
        }
    } else {
        using input::NamedKey;
        switch (std::get<NamedKey>(event.key.key)) {
            case NamedKey::Enter:
                if (!commit) return Reply::nothing();
                return commit(text, state);
            case NamedKey::Backspace:
                if (!delete_selection() && caret > 0) {
                    erase(caret - 1, caret);
                    caret = anchor = caret - 1;
                }
                break;
            case NamedKey::Delete:
                if (!delete_selection() && caret < n) erase(caret, caret + 1);
                break;
            case NamedKey::Home:
            case NamedKey::ArrowUp:
                caret = 0;
                if (!mods.shift) anchor = caret;
                break;
            case NamedKey::End:
            case NamedKey::ArrowDown:
                caret = n;
                if (!mods.shift) anchor = caret;
                break;
            case NamedKey::ArrowLeft:
                // A plain arrow collapses a selection to its edge instead of stepping: caret 4 and
                // anchor 1 give 1 on left and 4 on right, while shift with left gives caret 3 and
                // anchor 1.
                if (end > start && !mods.shift) {
                    caret = anchor = start;
                } else {
                    if (caret > 0) --caret;
                    if (!mods.shift) anchor = caret;
                }
                break;
            case NamedKey::ArrowRight:
                if (end > start && !mods.shift) {
                    caret = anchor = end;
                } else {
                    if (caret < n) ++caret;
                    if (!mods.shift) anchor = caret;
                }
                break;
            default: return Reply::nothing();
        }
    }
    keep_caret_in_view();
    return Reply::redraw();
}

Reply TextField::poll(editor::EditorState& state) {
    if (!ask(state) || !prompt) return Reply::nothing();
    prompt::Answer answer = prompt->answer();
    if (std::holds_alternative<prompt::NoAnswer>(answer)) return Reply::nothing();
    // Dropping the prompt lets the next poll open a new one holding the text just set. The answer
    // is a local value, so typed below stays valid.
    prompt.reset();
    const std::string* typed = std::get_if<std::string>(&answer);
    if (typed == nullptr) return Reply::close();
    set_text(*typed);
    Reply reply = commit ? commit(text, state) : Reply::nothing();
    // A reply that is no action becomes a redraw, since the text was replaced either way.
    if (reply.is_action()) return reply;
    return Reply::redraw();
}

}  // namespace velloquine::textfield
