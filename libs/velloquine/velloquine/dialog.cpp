/*
 * Runs two small dialogs, one asking for a preset's name and folder and one asking to confirm an
 * action, and holds the drawing and text-wrapping helpers they use. Drawing, hit tests and hover
 * damage take the buttons' places from one function, so they agree. In SaveAs the chosen folder
 * sits in a cell shared with the chooser list that a press opens: the list writes the cell and
 * closes, and update later notices the difference and repaints the box. Saving starts from the
 * button, from Enter or from an answered prompt, and a failed commit leaves its message in error
 * for draw to wrap and show.
 */
#include "velloquine/dialog.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/numeric.hpp"
#include "base/utf8.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_core/widget.hpp"

namespace velloquine::dialog {

namespace draw = velloquine_core::draw;
namespace input = velloquine_core::input;
using panel::Reply;
using velloquine_core::geom::Rect;

namespace {

constexpr float RADIUS = 3.0f;
constexpr float ROW = 18.0f;
constexpr std::size_t CHOOSER_ROWS = 8;

// The two buttons' places, shared by both dialogs.
Rect button_place(const Rect& r, Button button) {
    // Both hang from the bottom right corner, 10 in from each edge, with 6 between them: in a
    // dialog 300 wide, Cancel spans 140 to 212 and the action button 218 to 290.
    return button == Button::Cancel ? Rect{r.x + r.w - 160.0f, r.y + r.h - 32.0f, 72.0f, 22.0f}
                                    : Rect{r.x + r.w - 82.0f, r.y + r.h - 32.0f, 72.0f, 22.0f};
}

std::optional<Button> button_under(const Rect& r, float x, float y) {
    if (button_place(r, Button::Cancel).contains(x, y)) return Button::Cancel;
    if (button_place(r, Button::Action).contains(x, y)) return Button::Action;
    return std::nullopt;
}

std::optional<Rect> inset_opaque(const Rect& r) {
    // The frame's rounded corners leave pixels uncovered, so only the area inset by that radius is
    // reported as opaque. Writing the test negated makes a NaN size answer none as well.
    if (!(r.w > 6.0f && r.h > 6.0f)) return std::nullopt;
    return Rect{r.x + 3.0f, r.y + 3.0f, r.w - 6.0f, r.h - 6.0f};
}

// A hover change as damage: the old button's rectangle, then the new one's.
std::vector<Rect> hover_damage(const Rect& r, std::optional<Button> before, std::optional<Button> after) {
    std::vector<Rect> rects;
    if (before) rects.push_back(button_place(r, *before));
    if (after) rects.push_back(button_place(r, *after));
    return rects;
}

constexpr std::string_view ELLIPSIS = "\u2026";

std::string_view without_spaces(std::string_view text) {
    // Only the plain space is trimmed; tabs and other white space stay. In "  ab " first is 2 and
    // the last letter is at 3, so the result is 2 bytes long.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// The byte offset of every character boundary of `text`, from 0 to its size.
std::vector<std::size_t> boundaries(std::string_view text) {
    // Entry i is the byte offset after i characters, so it pairs with entry i of the prefix
    // widths, and there is one entry more than there are characters: "aé" gives 0, 1, 3.
    std::vector<std::size_t> at{0};
    while (at.back() < text.size()) at.push_back(at.back() + base::utf8::next(text, at.back()).length);
    return at;
}

// The most of `text` that fits `width` with an ellipsis after it, and the ellipsis.
std::string ellipsized(const tooltip::Lettering& lettering, std::string_view text, const std::vector<float>& widths,
                       const std::vector<std::size_t>& at, float width, float scale) {
    // keep counts characters, not bytes. With a mark 6 wide, a width of 40 and characters of 10
    // each, three fit, since 30 + 6 is within 40 and 40 + 6 is not.
    const float mark = lettering.width(ELLIPSIS, tooltip::TEXT_SIZE, scale);
    std::size_t keep = 0;
    while (keep + 1 < widths.size() && widths[keep + 1] + mark <= width) ++keep;
    // Kerning against the mark may widen the pair: measure the line as it will be drawn.
    while (true) {
        // Spaces before the cut are dropped, so the ellipsis follows a letter directly.
        std::string line(without_spaces(text.substr(0, at[keep])));
        line += ELLIPSIS;
        // With nothing kept, the ellipsis alone is returned even if it is too wide; this also
        // stops the unsigned keep from going below 0.
        if (keep == 0 || lettering.width(line, tooltip::TEXT_SIZE, scale) <= width) return line;
        --keep;
    }
}

void frame(draw::PixmapView view, const Rect& r, const draw::Transform& transform) {
    const theme::Theme& theme = theme::CURRENT;
    fill_rounded(view, r, theme.panel, transform);
    // Dividing by the scale keeps the outline one device pixel wide: at a scale of 2 the stroke is
    // 0.5 units.
    outline_in(view, r, theme.border, transform, 1.0f / transform.sx);
}

}  // namespace

void fill_rounded(draw::PixmapView view, const Rect& rect, const theme::Rgba8& colour,
                  const draw::Transform& transform) {
    // A rectangle that yields no path draws nothing.
    if (const auto path = velloquine_core::widget::rounded_rect(rect, RADIUS)) {
        draw::fill_path(view, *path, draw::Paint::solid(colour.colour()), transform);
    }
}

void outline_in(draw::PixmapView view, const Rect& rect, const theme::Rgba8& colour, const draw::Transform& transform,
                float width) {
    // A stroke is centred on its path, so the path is inset by half the width to keep the line
    // inside rect: a 1 wide outline of a rectangle at x 10 runs along 10.5 and covers 10 to 11.
    const float half = width / 2.0f;
    const Rect inner{rect.x + half, rect.y + half, rect.w - width, rect.h - width};
    if (const auto path = velloquine_core::widget::rounded_rect(inner, RADIUS)) {
        draw::Stroke stroke;
        stroke.width = width;
        stroke.miter_limit = 4.0f;
        stroke.cap = draw::Cap::Butt;
        stroke.join = draw::Join::Miter;
        draw::stroke_path(view, *path, stroke, draw::Paint::solid(colour.colour()), transform);
    }
}

void label(const tooltip::Lettering& lettering, draw::PixmapView view, std::string_view text, const Rect& rect, float x,
           const theme::Rgba8& colour, const draw::Transform& transform) {
    const auto metrics = lettering.face().line_metrics(tooltip::TEXT_SIZE);
    // The descent is negative, so this centres the span from ascent to descent on the rectangle.
    // With ascent 10, descent -2 and a rectangle from 0 to 20, the baseline is 14 and the letters
    // reach from 4 to 16.
    const float baseline = rect.y + rect.h / 2.0f + (metrics.ascent + metrics.descent) / 2.0f;
    const velloquine_text::TextStyle style{lettering.face(), colour.colour(), tooltip::TEXT_SIZE};
    // Text longer than the rectangle is cut at its edges. The start x is separate from the
    // rectangle, so a caller can indent the text without narrowing the clip.
    lettering.text().borrow_mut()->draw_clipped(
        view, text, style, transform, x, baseline,
        velloquine_text::Clip{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h});
}

void button(const tooltip::Lettering& lettering, draw::PixmapView view, std::string_view text, const Rect& rect,
            bool hovered, bool primary, const draw::Transform& transform) {
    const theme::Theme& theme = theme::CURRENT;
    const float s = transform.sx;
    // The order matters: the hover colour goes over the accent, so a hovered primary button shows
    // both, and the outline comes last so that neither fill covers it.
    if (primary) fill_rounded(view, rect, theme.accent, transform);
    if (hovered) fill_rounded(view, rect, theme.hover, transform);
    outline_in(view, rect, theme.border, transform, 1.0f / s);
    // Measured at the scale it is drawn at, or the centring would drift. A text wider than the
    // button starts left of it and is clipped on both sides.
    const float width = lettering.width(text, tooltip::TEXT_SIZE, s);
    label(lettering, view, text, rect, rect.x + rect.w / 2.0f - width / 2.0f, theme.text, transform);
}

Rect centred_over(const Rect& outer, float width, float height, float bounds_width, float bounds_height) {
    namespace num = base::numeric;
    // The centred position is then held 2 inside the bounds. A dialog 300 wide over something
    // centred at 370 wants x 220, but in bounds 400 wide it may go no further than 98. One larger
    // than the bounds sits at 2 and runs past the far edge.
    const float x = outer.x + outer.w / 2.0f - width / 2.0f;
    const float y = outer.y + outer.h / 2.0f - height / 2.0f;
    // NaN-aware: a NaN position or bound falls back to the edge rather than poisoning the rect.
    const float cx = num::min(num::max(x, 2.0f), num::max(bounds_width - 2.0f - width, 2.0f));
    const float cy = num::min(num::max(y, 2.0f), num::max(bounds_height - 2.0f - height, 2.0f));
    return Rect{num::round(cx), num::round(cy), width, height};
}

// Takes one line at a time off the front of rest, measuring what is left afresh each round. Empty
// or all-space text, or a max_lines of 0, gives no lines.
std::vector<std::string> wrap(const tooltip::Lettering& lettering, std::string_view text, float width,
                              std::size_t max_lines, float scale) {
    std::vector<std::string> lines;
    std::string_view rest = without_spaces(text);
    while (!rest.empty() && lines.size() < max_lines) {
        const std::vector<float> widths = lettering.prefix_widths(rest, tooltip::TEXT_SIZE, scale);
        const std::vector<std::size_t> at = boundaries(rest);
        const std::size_t count = at.size() - 1;
        if (widths[count] <= width) {
            lines.emplace_back(rest);
            break;
        }
        // Tested before looking for a break: the last line allowed is filled as far as it goes and
        // ends in an ellipsis, rather than stopping at a word and hiding that more follows.
        if (lines.size() + 1 == max_lines) {
            lines.push_back(ellipsized(lettering, rest, widths, at, width, scale));
            break;
        }
        // fit ends below count, as the whole rest was found too wide above, so at[fit] is a real
        // character. With "warm pad two" at 10 a character, a width of 80 fits 8 and the next
        // character is a space, giving "warm pad"; a width of 70 fits 7, inside "pad", and steps
        // back to "warm".
        std::size_t fit = 0;
        while (fit < count && widths[fit + 1] <= width) ++fit;
        // The last space within what fits ends the line; a word wider than a line is cut
        // where the line is full (one character at least, so that the text moves on).
        std::size_t cut = fit;
        while (cut > 0 && rest[at[cut]] != ' ') --cut;
        if (cut == 0) cut = std::max<std::size_t>(fit, 1);
        lines.emplace_back(without_spaces(rest.substr(0, at[cut])));
        // The space at the break belongs to neither line; left in, it would indent the next one
        // and count towards its width.
        rest = without_spaces(rest.substr(at[cut]));
    }
    return lines;
}

void dots(draw::PixmapView view, const theme::Rgba8& colour, const draw::Transform& transform, float cx, float cy) {
    draw::Path path;
    // The dots are 4 apart with a radius of 1.2, so they do not touch and one fill serves all
    // three.
    for (const float dx : {-4.0f, 0.0f, 4.0f}) path.circle(cx + dx, cy, 1.2f);
    draw::fill_path(view, path, draw::Paint::solid(colour.colour()), transform);
}

// ---- SaveAs ----

SaveAs::SaveAs(const Rect& rect, std::string_view name_text, std::optional<std::string> initial_folder,
               std::vector<std::string> folder_names, float width, float height, Commit on_commit)
    : name(Rect{rect.x + 62.0f, rect.y + 10.0f, rect.w - 72.0f, 20.0f}, name_text,
           [](std::string, editor::EditorState&) { return Reply::nothing(); }),
      folders(std::move(folder_names)),
      folder(std::move(initial_folder)),
      commit(std::move(on_commit)),
      bounds_width(width),
      bounds_height(height),
      rect_(rect),
      shown_folder_(*folder.borrow()) {
    // Enter is the dialog's own: the field's commit never runs.
    name.title = "Save Preset As";
}

// These numbers repeat the rectangle the constructor gives the name field. Change both together,
// or presses would be tested against a different area from the one the field was built with.
Rect SaveAs::name_rect() const { return Rect{rect_.x + 62.0f, rect_.y + 10.0f, rect_.w - 72.0f, 20.0f}; }
Rect SaveAs::folder_rect() const { return Rect{rect_.x + 62.0f, rect_.y + 38.0f, rect_.w - 72.0f, 20.0f}; }
Rect SaveAs::error_rect() const {
    // The band runs from 4 below the folder box to 4 above the buttons: a dialog 130 high leaves
    // 32. A dialog too short for it gets an empty band, not a negative height.
    return Rect{rect_.x + 10.0f, rect_.y + 62.0f, rect_.w - 20.0f, base::numeric::max(rect_.h - 98.0f, 0.0f)};
}
Rect SaveAs::button_rect(Button button) const { return button_place(rect_, button); }
std::optional<Button> SaveAs::button_at(float x, float y) const { return button_under(rect_, x, y); }

std::vector<std::string> SaveAs::error_lines(float scale) const {
    if (!error) return {};
    const auto metrics = lettering.face().line_metrics(tooltip::TEXT_SIZE);
    // Subtracting the negative descent gives the full height of a line.
    const float line = metrics.ascent - metrics.descent;
    const Rect area = error_rect();
    const float fits = line > 0.0f ? std::floor(area.h / line) : 1.0f;
    // At least one line is always asked for, even when the band is lower than a line or the font
    // reports no height. A band 32 high with lines of 13 takes two, and a longer message ends in
    // an ellipsis.
    const std::size_t lines = fits >= 1.0f ? base::numeric::to_usize(fits) : 1;
    return wrap(lettering, *error, area.w, lines, scale);
}

Reply SaveAs::save(editor::EditorState& state) {
    if (!commit) return Reply::nothing();
    // Copied out first, so the cell is not borrowed while the commit runs.
    std::optional<std::string> chosen = *folder.borrow();
    base::result::Result<Reply> outcome = commit(name.text, std::move(chosen), state);
    // The commit's own reply is passed on, so whether the dialog closes after a save is the
    // commit's choice. On failure the dialog stays open with the name and folder as they were.
    if (outcome.ok()) return std::move(outcome).value();
    error = outcome.message();
    return Reply::redraw();
}

std::unique_ptr<list::List> SaveAs::folder_list() const {
    std::vector<std::string> rows;
    rows.reserve(folders.size() + 1);
    // The root takes row 0, which shifts every folder by one: folders[i] is row i + 1, here and in
    // pick.
    rows.emplace_back(ROOT_LABEL);
    rows.insert(rows.end(), folders.begin(), folders.end());
    const std::size_t n = rows.size();

    // Up to eight rows show at once and more than that scroll: three rows make a list 60 high,
    // eight or more make it 150.
    const float height = static_cast<float>(std::min(n, CHOOSER_ROWS)) * ROW + 6.0f;
    const float below = rect_.y + 59.0f;
    // The list opens 1 below the folder box if it ends within the bounds, else above with its
    // bottom 1 over the box. With the dialog at y 200 and bounds 350 high, a list of 150 would end
    // at 409, so it goes from 87 to 237.
    const float top =
        below + height <= bounds_height - 2.0f ? below : base::numeric::max(rect_.y + 37.0f - height, 2.0f);

    std::size_t row = 0;
    // A chosen folder that is not in the list selects the root's row, but the cell keeps its value
    // until a row is picked.
    if (const std::optional<std::string> chosen = *folder.borrow()) {
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (folders[i] == *chosen) {
                row = i + 1;
                break;
            }
        }
    }

    // The callback holds the shared cell and its own copy of the names, and nothing of the dialog
    // itself, so it does not depend on the dialog still being there when a row is picked.
    auto pick = [cell = folder, names = folders](std::size_t picked, editor::EditorState&) {
        std::optional<std::string> chosen;
        // Row 0, or an index past the names, leaves chosen absent, which stands for the root.
        if (picked >= 1 && picked - 1 < names.size()) chosen = names[picked - 1];
        *cell.borrow_mut() = std::move(chosen);
        return Reply::close();
    };
    auto chooser = std::make_unique<list::List>(Rect{rect_.x + 62.0f, top, rect_.w - 72.0f, height}, std::move(rows),
                                                std::move(pick));
    const float visible = height - 6.0f;
    // Held at 0 or above because std::clamp needs its upper limit not below its lower one; a list
    // that fits would give a limit of 0 at most.
    const float most = base::numeric::max(ROW * static_cast<float>(n) - visible, 0.0f);
    chooser->selected = row;
    // Puts the selected row in the middle where the ends allow. With 12 rows, 144 is visible and
    // the most is 72: row 6 scrolls to 108 - 63 = 45, and row 11 wants 135 and gets 72.
    chooser->scroll = std::clamp(ROW * static_cast<float>(row) - (visible - ROW) / 2.0f, 0.0f, most);
    return chooser;
}

void SaveAs::draw(draw::PixmapView view, const draw::Transform& transform) const {
    const theme::Theme& theme = theme::CURRENT;
    const Rect& r = rect_;
    const float s = transform.sx;
    // The frame fills the whole dialog, so it has to come before everything else.
    frame(view, r, transform);

    label(lettering, view, "Name", Rect{r.x + 10.0f, r.y + 10.0f, 52.0f, 20.0f}, r.x + 10.0f, theme.text_dim,
          transform);
    name.draw(view, transform);

    label(lettering, view, "Folder", Rect{r.x + 10.0f, r.y + 38.0f, 52.0f, 20.0f}, r.x + 10.0f, theme.text_dim,
          transform);
    const Rect box = folder_rect();
    outline_in(view, box, theme.border, transform, 1.0f / s);
    {
        // The label reads a view into the cell's string, so the borrow must last through the call;
        // the block ends it right after.
        const auto chosen = folder.borrow();
        label(lettering, view, chosen->has_value() ? std::string_view(**chosen) : ROOT_LABEL, box, r.x + 68.0f,
              theme.text, transform);
    }

    // The chevron's centre is 10 in from the folder box's right edge and halfway down the box, so
    // it moves with folder_rect's numbers.
    const float cx = r.x + r.w - 20.0f;
    const float cy = r.y + 48.0f;
    draw::Path chevron;
    chevron.move_to(cx - 3.0f, cy - 1.5f);
    chevron.line_to(cx, cy + 1.5f);
    chevron.line_to(cx + 3.0f, cy - 1.5f);
    draw::Stroke stroke;
    stroke.width = 1.2f;
    stroke.cap = draw::Cap::Round;
    stroke.join = draw::Join::Miter;
    stroke.miter_limit = 4.0f;
    draw::stroke_path(view, chevron, stroke, draw::Paint::solid(theme.text_dim.colour()), transform);

    if (error) {
        // The lines stacked and centred in the band, none drawn outside it.
        const Rect area = error_rect();
        const auto metrics = lettering.face().line_metrics(tooltip::TEXT_SIZE);
        const float line = metrics.ascent - metrics.descent;
        // Wrapped at the scale used for drawing, so the lines fit the band as measured.
        const std::vector<std::string> lines = error_lines(s);
        const float top = area.y + (area.h - line * static_cast<float>(lines.size())) / 2.0f;
        const velloquine_text::TextStyle style{lettering.face(), theme.text.colour(), tooltip::TEXT_SIZE};
        const velloquine_text::Clip clip{area.x, area.y, area.x + area.w, area.y + area.h};
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // top is the upper edge of the first line, and the baseline lies one ascent below each
            // line's edge.
            const float baseline = top + metrics.ascent + line * static_cast<float>(i);
            lettering.text().borrow_mut()->draw_clipped(view, lines[i], style, transform, area.x, baseline, clip);
        }
    }

    button(lettering, view, "Cancel", button_rect(Button::Cancel), hover == Button::Cancel, false, transform);
    button(lettering, view, "Save", button_rect(Button::Action), hover == Button::Action, true, transform);
}

panel::CursorKind SaveAs::cursor(float x, float y) const {
    return button_at(x, y) ? panel::CursorKind::PointingHand : panel::CursorKind::Arrow;
}

std::optional<Rect> SaveAs::opaque() const { return inset_opaque(rect_); }

Reply SaveAs::input(const panel::Input& event, editor::EditorState& state) {
    return std::visit(
        [&](const auto& e) -> Reply {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, input::raw::Press>) {
                const float x = e.position.x;
                const float y = e.position.y;
                if (name_rect().contains(x, y)) {
                    // In native mode a press only asks for the prompt, and poll collects the
                    // answer later; otherwise the field handles the press itself.
                    if (name.native) {
                        name.ask(state);
                        return Reply::redraw();
                    }
                    return name.input(event, state);
                }
                if (folder_rect().contains(x, y)) return Reply::open(folder_list());
                if (const auto b = button_at(x, y)) return *b == Button::Cancel ? Reply::close() : save(state);
                return Reply::redraw();
            } else if constexpr (std::is_same_v<T, input::raw::Release>) {
                // Passed on wherever it falls, since the pointer may have left the field after the
                // press.
                return name.input(event, state);
            } else if constexpr (std::is_same_v<T, input::raw::Move>) {
                // The field sees every move, even when a button's hover changes, and the two
                // replies are joined so that neither one's repaint is lost.
                Reply field = name.input(event, state);
                const std::optional<Button> now = button_at(e.position.x, e.position.y);
                if (now == hover) return field;
                // Both the old and the new button are needed for the damage, so the old value is
                // taken as the new one is stored.
                const std::optional<Button> before = std::exchange(hover, now);
                return Reply::and_(std::move(field), Reply::damage(hover_damage(rect_, before, now)));
            } else if constexpr (std::is_same_v<T, input::raw::KeyInput>) {
                const auto* named = std::get_if<input::NamedKey>(&e.key.key);
                // Caught before the field sees it, and only on the way down, so one stroke of
                // Enter saves once.
                if (e.pressed && named != nullptr && *named == input::NamedKey::Enter) return save(state);
                return name.input(event, state);
            } else {
                return Reply::nothing();
            }
        },
        event.kind);
}

Reply SaveAs::poll(editor::EditorState& state) {
    // The dialog asks for the prompt by itself, trying again on each poll until ask succeeds and
    // then no more. Prompts opened later by a press on the name are still answered below.
    if (!asked) {
        if (!name.ask(state)) return Reply::nothing();
        asked = true;
    }
    if (!name.prompt) return Reply::nothing();
    prompt::Answer answer = name.prompt->answer();
    if (std::holds_alternative<prompt::NoAnswer>(answer)) return Reply::nothing();
    // Dropped only once an answer has come, so an open prompt is kept for the next poll. typed
    // points into the local answer, not into the prompt, and outlasts this reset.
    name.prompt.reset();
    const std::string* typed = std::get_if<std::string>(&answer);
    // An answer without text ends the prompt but leaves the name and the dialog as they were.
    if (typed == nullptr) return Reply::nothing();
    name.set_text(*typed);
    // A name entered in the prompt is saved at once, without a press on Save; if that fails, the
    // name stays in the field beside the error.
    return save(state);
}

panel::Update SaveAs::update(const editor::EditorState&) {
    // The chooser writes the cell from its own panel without telling the dialog, so comparing with
    // the folder last shown is how a pick is noticed. The constructor sets both alike, so nothing
    // is repainted until the folder differs.
    std::optional<std::string> now = *folder.borrow();
    if (now == shown_folder_) return panel::update::Nothing{};
    shown_folder_ = std::move(now);
    return panel::update::Damage{{folder_rect()}};
}

// ---- Confirm ----

Confirm::Confirm(const Rect& rect, std::string_view question, std::string_view label_text, Action on_action)
    : message(question), action_label(label_text), action(std::move(on_action)), rect_(rect) {}

Rect Confirm::button_rect(Button button) const { return button_place(rect_, button); }
std::optional<Button> Confirm::button_at(float x, float y) const { return button_under(rect_, x, y); }

void Confirm::draw(draw::PixmapView view, const draw::Transform& transform) const {
    const theme::Theme& theme = theme::CURRENT;
    const Rect& r = rect_;
    frame(view, r, transform);
    // The question is a single line, clipped at the dialog's margins and not wrapped.
    label(lettering, view, message, Rect{r.x + 10.0f, r.y + 10.0f, r.w - 20.0f, 18.0f}, r.x + 10.0f, theme.text,
          transform);
    button(lettering, view, "Cancel", button_rect(Button::Cancel), hover == Button::Cancel, false, transform);
    button(lettering, view, action_label, button_rect(Button::Action), hover == Button::Action, true, transform);
}

panel::CursorKind Confirm::cursor(float x, float y) const {
    return button_at(x, y) ? panel::CursorKind::PointingHand : panel::CursorKind::Arrow;
}

std::optional<Rect> Confirm::opaque() const { return inset_opaque(rect_); }

Reply Confirm::input(const panel::Input& event, editor::EditorState& state) {
    // Shared by the button and Enter. Without an action both do nothing and the dialog stays open;
    // with one, the action's reply decides what follows.
    const auto act = [&] { return action ? action(state) : Reply::nothing(); };
    return std::visit(
        [&](const auto& e) -> Reply {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, input::raw::Press>) {
                const auto b = button_at(e.position.x, e.position.y);
                if (!b) return Reply::redraw();
                return *b == Button::Cancel ? Reply::close() : act();
            } else if constexpr (std::is_same_v<T, input::raw::Move>) {
                const std::optional<Button> now = button_at(e.position.x, e.position.y);
                // A move within the same button, or outside both, repaints nothing.
                if (now == hover) return Reply::nothing();
                const std::optional<Button> before = std::exchange(hover, now);
                return Reply::damage(hover_damage(rect_, before, now));
            } else if constexpr (std::is_same_v<T, input::raw::KeyInput>) {
                const auto* named = std::get_if<input::NamedKey>(&e.key.key);
                // Enter works as the action button whichever button is hovered; other keys, and
                // the release of Enter, do nothing.
                if (e.pressed && named != nullptr && *named == input::NamedKey::Enter) return act();
                return Reply::nothing();
            } else {
                return Reply::nothing();
            }
        },
        event.kind);
}

}  // namespace velloquine::dialog
