/*
 * Lays out, fills and draws the modal preset panel and carries out its loading, saving and moving.
 * The panel's parts are placed by offsets from `rect_`, so drawing and hit tests work from the
 * same rectangles. Rows are built from the shared store for the current `place` or search text,
 * and list clicks only leave a row number in the picked cells. Actions change the editor state or
 * the store and report through the shared message. `place` and the editor's current preset must be
 * set before the lists are rebuilt, because the rebuild takes selection and scroll from them.
 */
#include "velloquine/browser.hpp"

#include <cmath>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"

namespace velloquine::browser {

namespace {

using panel::Reply;
using presets::PresetPath;
using velloquine_core::geom::Rect;
namespace num = base::numeric;
namespace draw = velloquine_core::draw;

constexpr float ROW = list::ROW;

// The browser's fixed red of a drop target's outline, at full opacity whatever the theme.
constexpr theme::Rgba8 DROP_OUTLINE{226, 38, 46, 255};
// The row menus and the export menu: 150 wide, 18 a row plus 6.
constexpr float MENU_ROW = 18.0f;
constexpr float MENU_PAD = 6.0f;
// The delete questions the row menus open, centred over the browser.
constexpr float CONFIRM_W = 260.0f;
constexpr float CONFIRM_H = 74.0f;

// Both edges move out by 2, so the size grows by 4: a 100 by 18 rectangle at (10, 10) becomes 104
// by 22 at (8, 8).
Rect grown(const Rect& r) { return Rect{r.x - 2.0f, r.y - 2.0f, r.w + 4.0f, r.h + 4.0f}; }

// The row under a point of a rows area scrolled by `scroll`, among `rows`.
std::optional<std::size_t> row_under(const Rect& area, float scroll, std::size_t rows, float x, float y) {
    // Tested first, because the division below would also give a row number to points beside the
    // area or to rows scrolled out of it.
    if (!area.contains(x, y)) return std::nullopt;
    // Adding the scroll turns a screen position into a list position: half a row below the top,
    // with two rows scrolled away, gives 2.5 and so row 2.
    const float at = std::floor((y - area.y + scroll) / ROW);
    // Written as a negated comparison so that NaN is refused along with negatives before the
    // conversion to an unsigned index.
    if (!(at >= 0.0f)) return std::nullopt;
    const std::size_t row = num::to_usize(at);
    // A short list leaves blank space under its last row; a point there is in the area but on no
    // row.
    if (row >= rows) return std::nullopt;
    return row;
}

// Three rows give 18 * 3 + 6 = 60.
float menu_height(std::size_t rows) { return MENU_ROW * static_cast<float>(rows) + MENU_PAD; }

}  // namespace

// The lists and the search field start as empty placeholders: their real rectangles come from
// `rect_`, which is declared last and so initialised last. The body then replaces them, and the
// two rebuilds come at the end because they read `place` and the shared data.
PresetBrowser::PresetBrowser(const Rect& rect, std::unique_ptr<presets::PresetStore> store,
                             std::span<const velloquine_model::preset::FactoryPreset> factory,
                             const editor::EditorState& state)
    : places_list(Rect{}, {}, nullptr),
      presets_list(Rect{}, {}, nullptr),
      search_field(Rect{}, "", nullptr),
      shared(std::in_place, std::move(store), factory),
      lettering(tooltip::Lettering::shared()),
      rect_(rect) {
    place = initial_place(state, *shared.borrow());
    search_field = new_search();
    // Qualified because inside the class the member `seen` hides the function of that name.
    seen = browser::seen(state);
    io = state.preset_io;
    view = {state.layout.size[0], state.layout.size[1]};

    // The first three buttons depend on the service, so a button's index is not fixed: index 0 is
    // "Export" with a service and "Random" without one.
    if (io) {
        footer_labels_.emplace_back("Export");
        footer_labels_.emplace_back("Import");
        if (io->can_share()) footer_labels_.emplace_back("Share");
    }
    // `footer_action` recognises a button by this text, so a label changed here must be changed
    // there too. "Save As…" is the one it does not test for, taking it as the remaining case.
    for (const char* label : {"Random", "Init", "Save", "Save As\u2026"}) footer_labels_.emplace_back(label);
    footer_widths_.reserve(footer_labels_.size());
    for (const auto& label : footer_labels_)
        footer_widths_.push_back(lettering.width(label, tooltip::TEXT_SIZE, 1.0f) + 16.0f);

    rebuild_places();
    rebuild_presets(state);
}

// ---- geometry --------------------------------------------------------------------------

float PresetBrowser::column() const { return num::min(170.0f, num::max(100.0f, 0.36f * rect_.w)); }

// The glyph below is this rectangle inset by 4 on every side, which makes the clickable area
// larger than the drawn cross.
Rect PresetBrowser::close_rect() const { return Rect{rect_.x + rect_.w - 27.0f, rect_.y + 1.0f, 26.0f, 26.0f}; }

Rect PresetBrowser::close_glyph() const { return Rect{rect_.x + rect_.w - 23.0f, rect_.y + 5.0f, 18.0f, 18.0f}; }

// Ends 31 short of the right edge, which leaves a gap of 4 before the close box.
Rect PresetBrowser::search_rect() const { return Rect{rect_.x + 5.0f, rect_.y + 5.0f, rect_.w - 36.0f, 18.0f}; }

// Runs from 27 below the top to 29 above the bottom, where the status line begins.
Rect PresetBrowser::places_rect() const { return Rect{rect_.x + 4.0f, rect_.y + 27.0f, column(), rect_.h - 56.0f}; }

// Takes what the places column leaves, with gaps of 4. At a width of 500 the column is capped at
// 170, so this starts at 178, is 318 wide and ends at 496.
Rect PresetBrowser::presets_rect() const {
    const float c = column();
    return Rect{rect_.x + c + 8.0f, rect_.y + 27.0f, rect_.w - c - 12.0f, rect_.h - 56.0f};
}

// The part of the list that holds rows: its rectangle less 1 at the sides and 3 at top and bottom.
// Hit tests and row rectangles must both use it, or clicks would land on the wrong row.
Rect PresetBrowser::places_area() const {
    return Rect{rect_.x + 5.0f, rect_.y + 30.0f, column() - 2.0f, rect_.h - 62.0f};
}

Rect PresetBrowser::presets_area() const {
    const float c = column();
    return Rect{rect_.x + c + 9.0f, rect_.y + 30.0f, rect_.w - c - 14.0f, rect_.h - 62.0f};
}

// The inverse of `row_under`. The result is not cut to the area, so a scrolled row can lie partly
// or wholly outside it; `row_damage` does the cutting.
Rect PresetBrowser::place_row_rect(std::size_t row) const {
    const Rect area = places_area();
    return Rect{area.x, area.y + ROW * static_cast<float>(row) - places_list.scroll, area.w, ROW};
}

Rect PresetBrowser::preset_row_rect(std::size_t row) const {
    const Rect area = presets_area();
    return Rect{area.x, area.y + ROW * static_cast<float>(row) - presets_list.scroll, area.w, ROW};
}

// Stops 4 short of the first footer button. When the footer is squeezed to the full width, that
// button stands about 5 from the left edge and the status line shrinks to nothing.
Rect PresetBrowser::status_rect() const {
    return Rect{rect_.x + 1.0f, rect_.y + rect_.h - 29.0f, footer_button(0).x - rect_.x - 5.0f, 28.0f};
}

std::optional<std::size_t> PresetBrowser::place_at(float x, float y) const {
    return row_under(places_area(), places_list.scroll, places.size(), x, y);
}

std::optional<std::size_t> PresetBrowser::preset_at(float x, float y) const {
    return row_under(presets_area(), presets_list.scroll, entries.size(), x, y);
}

bool PresetBrowser::user_preset(std::size_t row) const { return row < entries.size() && entries[row].user(); }

// Three things can rule a row out: it carries no place at all, its place is not a user folder, or
// it is the user root, whose folder pointer is set but holds no name.
bool PresetBrowser::named_folder(std::size_t row) const {
    if (row >= places.size()) return false;
    const Place* at = places[row].place();
    return at != nullptr && at->folder() != nullptr && at->folder()->has_value();
}

// Each button takes its width plus a gap of 4, and `g` shrinks them all alike when the sum exceeds
// the panel width less 6. With widths 46, 36, 46 and 76 the sum is 220; in a panel 116 wide `g` is
// 0.5, so button 0 starts at 5 and is 23 wide, and button 1 starts at 30.
Rect PresetBrowser::footer_button(std::size_t i) const {
    base::error::check_index(i, footer_labels_.size());
    float total = 0.0f;
    for (const float t : footer_widths_) total += t + 4.0f;
    const float g = num::min(1.0f, (rect_.w - 6.0f) / total);
    float after = 0.0f;
    // Sums from this button to the last, since positions are measured back from the right edge.
    for (std::size_t k = i; k < footer_widths_.size(); ++k) after += footer_widths_[k] + 4.0f;
    return Rect{num::round(rect_.x + rect_.w - 1.0f - after * g), rect_.y + rect_.h - 25.0f,
                std::floor(g * footer_widths_[i]), 20.0f};
}

std::optional<std::size_t> PresetBrowser::footer_at(float x, float y) const {
    for (std::size_t i = 0; i < footer_labels_.size(); ++i) {
        if (footer_button(i).contains(x, y)) return i;
    }
    return std::nullopt;
}

Rect PresetBrowser::export_menu_rect() const {
    const float height = menu_height(EXPORT_MENU.size());
    // Without the service there is no Export button; the first footer button stands in.
    const Rect button = footer_button(0);
    // Pulled left until it ends 2 inside the editor's right edge; the outer maximum comes last, so
    // in a very narrow view the left margin wins.
    const float x = num::max(num::min(button.x, view[0] - MENU_W - 2.0f), 2.0f);
    const float y = button.y <= view[1] - 2.0f ? button.y - height : num::max(button.y - 2.0f * height, 2.0f);
    return Rect{x, y, MENU_W, height};
}

// Gives a target only when the pointer is over a user folder, the root included, other than the
// one the preset is already in. Factory categories and rows without a place give nothing.
std::optional<DropTarget> PresetBrowser::drop_target(const RowPoint& at) const {
    if (at.row >= entries.size()) return std::nullopt;
    const auto row = place_at(at.x, at.y);
    if (!row) return std::nullopt;
    const Place* target = places[*row].place();
    if (target == nullptr || target->folder() == nullptr || *target == entries[at.row].place) return std::nullopt;
    return DropTarget{*row, *target->folder()};
}

std::optional<Rect> PresetBrowser::ghost_rect(const RowPoint& at) const {
    if (at.row >= entries.size()) return std::nullopt;
    // The 12 is 6 on either side of the name; `draw` starts the text at 6.
    const float width = lettering.width(entries[at.row].name, tooltip::TEXT_SIZE, 1.0f) + 12.0f;
    // Held inside the right edge: in a browser at 0 and 400 wide, a ghost 80 wide with the pointer
    // at 350 stands at 319 rather than 360.
    const float x = num::min(at.x + 10.0f, rect_.x + rect_.w - 1.0f - width);
    const float y = num::max(num::min(at.y - 9.0f, rect_.y + rect_.h - 19.0f), rect_.y + 1.0f);
    return Rect{x, y, width, ROW};
}

// The ghost comes alone when the pointer is over no usable folder, and a stale row gives an empty
// list.
std::vector<Rect> PresetBrowser::drag_rects(const RowPoint& at) const {
    std::vector<Rect> rects;
    if (const auto target = drop_target(at)) rects.push_back(grown(place_row_rect(target->row)));
    if (const auto ghost = ghost_rect(at)) rects.push_back(grown(*ghost));
    return rects;
}

// A row from 95 to 113 in an area starting at 100 gives a strip 13 high from 100. A row outside
// the area, or just touching its edge, gives nothing.
std::optional<Rect> PresetBrowser::row_damage(const Rect& row, const Rect& area) const {
    const float top = num::max(row.y, area.y);
    const float bottom = num::min(row.y + row.h, area.y + area.h);
    if (!(bottom > top)) return std::nullopt;
    return Rect{row.x, top, row.w, bottom - top};
}

// ---- small operations ------------------------------------------------------------------

void PresetBrowser::draw_text(draw::PixmapView pixmap, std::string_view text, float x, const Rect& clip,
                              const theme::Rgba8& colour, const draw::Transform& transform) const {
    dialog::label(lettering, pixmap, text, clip, x, colour, transform);
}

// The message lives in the shared cell, which the menu callbacks are given too. Passing nothing
// clears it and lets the store's own problem show again. It borrows the cell mutably, so callers
// end their own borrow first.
void PresetBrowser::say(std::optional<std::string> message) { shared.borrow_mut()->message = std::move(message); }

textfield::TextField PresetBrowser::new_search() const {
    return textfield::TextField(search_rect(), "", [](std::string, editor::EditorState&) { return Reply::nothing(); });
}

std::string PresetBrowser::entry_label(const Entry& entry) const { return browser::entry_label(entry, search); }

void PresetBrowser::rebuild_places() {
    // Rows and labels come from one result, so an index picked in the list means the same row in
    // `places`.
    PlaceList made = place_list(*shared.borrow(), place, places_rect().h);
    places = std::move(made.rows);
    // The callback only records the row. Acting on it here could rebuild the places and so replace
    // the very list whose callback is running.
    list::List fresh(places_rect(), std::move(made.labels),
                     [cell = picked_place](std::size_t row, editor::EditorState&) {
                         *cell.borrow_mut() = row;
                         return Reply::redraw();
                     });
    fresh.styles = std::move(made.styles);
    fresh.selected = made.selected;
    fresh.scroll = made.scroll;
    places_list = std::move(fresh);
}

void PresetBrowser::rebuild_presets(const editor::EditorState& state) {
    PresetList made =
        preset_list(*shared.borrow(), search, place, state.current_name, state.current_place, presets_rect().h);
    // Replaced together with the labels, to keep their indices in step. `hover_preset`, `pressed`
    // and `drag` are left alone and may now point past the end or at another preset, which is why
    // their users check the range.
    entries = std::move(made.entries);
    list::List fresh(presets_rect(), std::move(made.labels),
                     [cell = picked_preset](std::size_t row, editor::EditorState&) {
                         *cell.borrow_mut() = row;
                         return Reply::redraw();
                     });
    fresh.selected = made.selected;
    fresh.scroll = made.scroll;
    presets_list = std::move(fresh);
}

panel::Update PresetBrowser::update(const editor::EditorState& state) {
    // While `follow` reports no change the lists stay as they are and keep their scroll; a rebuild
    // takes the scroll from the fresh data instead.
    if (!follow(seen, place, shared, state)) return panel::update::Nothing{};
    rebuild_places();
    rebuild_presets(state);
    return panel::update::Redraw{};
}

std::optional<Rect> PresetBrowser::opaque() const {
    // The inset of 3 keeps the rounded corners, which `draw` does not fill, out of the covered
    // area. A panel no larger than 6 either way has no such area left.
    if (!(rect_.w > 6.0f && rect_.h > 6.0f)) return std::nullopt;
    return Rect{rect_.x + 3.0f, rect_.y + 3.0f, rect_.w - 6.0f, rect_.h - 6.0f};
}

panel::CursorKind PresetBrowser::cursor(float x, float y) const {
    return place_at(x, y) || preset_at(x, y) ? panel::CursorKind::PointingHand : panel::CursorKind::Arrow;
}

// ---- menus -----------------------------------------------------------------------------

std::unique_ptr<list::List> PresetBrowser::export_menu() const {
    std::vector<std::string> rows(EXPORT_MENU.begin(), EXPORT_MENU.end());
    return std::make_unique<list::List>(export_menu_rect(), std::move(rows), export_pick(io, shared));
}

std::unique_ptr<list::List> PresetBrowser::preset_menu(std::size_t row, float px, float py) const {
    // Callers test the row first: a factory preset or a stale index fails this check instead of
    // opening a menu.
    base::error::check(user_preset(row), "the preset menu is for a user preset row");
    const Rect menu = menu_rect(px, py, menu_height(PRESET_MENU.size()), view[0], view[1]);
    // Holds the preset's path and rectangles worked out now, not the row number, which a rebuild
    // could make stale while the menu is open.
    PresetMenu picked{shared,
                      entries[row].path(),
                      preset_row_rect(row),
                      menu,
                      view[0],
                      view[1],
                      dialog::centred_over(rect_, CONFIRM_W, CONFIRM_H, view[0], view[1])};
    std::vector<std::string> rows(PRESET_MENU.begin(), PRESET_MENU.end());
    return std::make_unique<list::List>(menu, std::move(rows), preset_pick(std::move(picked)));
}

std::unique_ptr<list::List> PresetBrowser::folder_menu(std::size_t row, float px, float py) const {
    base::error::check(named_folder(row), "the folder menu is for a named folder row");
    const Rect menu = menu_rect(px, py, menu_height(FOLDER_MENU.size()), view[0], view[1]);
    const Place& folder_place = *places[row].place();
    // The double dereference goes through the folder pointer and then its optional name; both hold
    // only because `named_folder` was checked above. The last value tells the pick whether this
    // folder is the one being shown.
    FolderMenu picked{shared, **folder_place.folder(), place_row_rect(row),
                      dialog::centred_over(rect_, CONFIRM_W, CONFIRM_H, view[0], view[1]), folder_place == place};
    std::vector<std::string> rows(FOLDER_MENU.begin(), FOLDER_MENU.end());
    return std::make_unique<list::List>(menu, std::move(rows), folder_pick(std::move(picked)));
}

// ---- drawing ---------------------------------------------------------------------------

void PresetBrowser::draw(draw::PixmapView pixmap, const draw::Transform& transform) const {
    const theme::Theme& theme = theme::CURRENT;
    const float s = transform.sx;
    const Rect& r = rect_;

    // Painted from back to front: background, field and lists, then status and footer, then
    // anything being dragged, and the border last so that nothing covers it.
    dialog::fill_rounded(pixmap, r, theme.panel, transform);
    search_field.draw(pixmap, transform);
    const Rect search_box = search_rect();
    // Looks at the field's own text, not the copy in `search`, so the hint goes as soon as the
    // field holds something.
    if (search_field.text.empty()) draw_text(pixmap, "Search", r.x + 13.0f, search_box, theme.text_dim, transform);
    theme::draw_close(pixmap, close_glyph(), close_hover, transform);
    places_list.draw(pixmap, transform);
    presets_list.draw(pixmap, transform);

    // The dots mark rows that have a menu, so factory presets and the user root get none. They are
    // left out during a drag, and the row tests also catch a hover index gone stale.
    if (!drag) {
        if (hover_preset && user_preset(*hover_preset)) {
            dialog::dots(pixmap, theme.text, transform, r.x + r.w - 24.0f, preset_row_rect(*hover_preset).y + 9.0f);
        }
        if (hover_place && named_folder(*hover_place)) {
            dialog::dots(pixmap, theme.text, transform, r.x + column() - 16.0f, place_row_rect(*hover_place).y + 9.0f);
        }
    }

    {
        std::optional<std::string> status;
        {
            const auto guard = shared.borrow();
            // A message from an action takes precedence over the store's problem. The text is
            // copied out so that the borrow ends before drawing.
            status = guard->message ? guard->message : guard->store->problem();
        }
        if (status) draw_text(pixmap, *status, r.x + 7.0f, status_rect(), theme.text, transform);
    }

    for (std::size_t i = 0; i < footer_labels_.size(); ++i) {
        const Rect button = footer_button(i);
        if (hover_footer == i) dialog::fill_rounded(pixmap, button, theme.hover, transform);
        // Dividing by the scale keeps the line one device pixel thick: at scale 2 it is 0.5
        // logical units.
        dialog::outline_in(pixmap, button, theme.border, transform, 1.0f / s);
        // Measured at the drawing scale, unlike the stored button widths, to centre the text as it
        // will appear. A text of 30 in a button of 46 starts 8 in; one wider than a narrowed
        // button is cut at both ends.
        const float width = lettering.width(footer_labels_[i], tooltip::TEXT_SIZE, s);
        draw_text(pixmap, footer_labels_[i], button.x + button.w / 2.0f - width / 2.0f, button, theme.text, transform);
    }

    if (drag) {
        if (const auto target = drop_target(*drag)) {
            dialog::outline_in(pixmap, place_row_rect(target->row), DROP_OUTLINE, transform, 2.0f);
        }
        if (const auto ghost = ghost_rect(*drag)) {
            dialog::fill_rounded(pixmap, *ghost, theme.panel, transform);
            dialog::outline_in(pixmap, *ghost, theme.border, transform, 1.0f / s);
            // Indexing is sound here because `ghost_rect` gives nothing for a row past the end.
            draw_text(pixmap, entries[drag->row].name, ghost->x + 6.0f, *ghost, theme.text, transform);
        }
    }

    dialog::outline_in(pixmap, r, theme.border, transform, 1.0f / s);
}

// ---- actions ---------------------------------------------------------------------------

Reply PresetBrowser::footer_action(std::size_t i, editor::EditorState& state) {
    // Works by label because indices shift with the service; an index past the end throws.
    const std::string& label = footer_labels_.at(i);
    if (label == "Random") {
        state.randomise_preset();
        say(std::nullopt);
        return Reply::redraw();
    }
    if (label == "Init") {
        state.init_preset();
        say(std::nullopt);
        return Reply::redraw();
    }
    if (label == "Save") {
        // Three outcomes: no status means there is nothing to save in place, so the Save As dialog
        // opens; success flashes the name in the editor; failure puts its reason on the status
        // line.
        const std::optional<base::result::Status> saved = state.save_preset_in_place();
        if (!saved) return save_as(state);
        if (saved->ok()) {
            state.flash_preset("Saved " + base::quote::curly(state.current_name.value_or("")));
        } else {
            say(saved->message());
        }
        return Reply::redraw();
    }
    if (label == "Export") return Reply::open(export_menu());
    if (label == "Import") {
        if (io) io->import_file();
        return Reply::redraw();
    }
    if (label == "Share") {
        if (io) {
            const auto shared_text = io->share(state.current_preset_text().second);
            // Only success or failure matters here; the shared text itself is not shown.
            say(shared_text ? std::optional<std::string>("Link copied") : shared_text.message());
        }
        return Reply::redraw();
    }
    return save_as(state);
}

// The editor state is touched only after the text has been found, read and parsed, so every
// failure leaves the current preset as it was and just sets the message.
Reply PresetBrowser::load(std::size_t row, editor::EditorState& state) {
    if (row >= entries.size()) return Reply::nothing();
    const Entry entry = entries[row];
    // Has three states: an error, a success without text and a success with text. It starts as the
    // second, so a factory preset that no row matches is reported as gone.
    base::result::Result<std::optional<std::string>> text = std::optional<std::string>();
    {
        // The block ends the borrow before `say` borrows the same cell mutably.
        const auto guard = shared.borrow();
        // A place with a category is a factory one, looked up by category and name together, first
        // match winning; the others are read from the store by path.
        if (const std::string* category = entry.place.category()) {
            for (const auto& factory_row : guard->factory) {
                if (factory_row.category == *category && factory_row.name == entry.name) {
                    text = std::optional<std::string>(factory_row.text);
                    break;
                }
            }
        } else {
            text = guard->store->read(entry.path());
        }
    }
    // A preset still listed but unreadable says why; one that vanished has gone.
    if (!text) {
        say(base::quote::curly(entry.name) + ": " + text.message());
        return Reply::redraw();
    }
    if (!text.value()) {
        say(base::quote::curly(entry.name) + " has gone");
        return Reply::redraw();
    }
    auto parsed = velloquine_model::preset::Preset::parse(*text.value());
    if (!parsed) {
        say(base::quote::curly(entry.name) + ": " + parsed.message());
        return Reply::redraw();
    }
    velloquine_model::preset::Preset preset = std::move(parsed).value();
    // The listed name replaces the one in the text, which may differ, so the loaded preset goes by
    // the name of the row that was chosen.
    preset.name = entry.name;
    state.load_preset(preset);
    // `rebuild_presets` uses this to find the row to select; without it the selection would be
    // sought in the old place.
    state.current_place = entry.place;
    say(std::nullopt);
    return Reply::redraw();
}

Reply PresetBrowser::save_as(editor::EditorState& state) {
    std::optional<std::string> folder;
    // A factory category has no folder pointer and the user root has an unnamed one, so both leave
    // `folder` empty.
    if (const auto* user = place.folder()) folder = *user;
    if (auto dialog = save_as_dialog(state, rect_, std::move(folder))) return Reply::open(std::move(dialog));
    return Reply::nothing();
}

Reply PresetBrowser::drop(const RowPoint& dropped, editor::EditorState& state) {
    const auto target = drop_target(dropped);
    // Nothing is moved, but the redraw is still needed to wipe the ghost.
    if (!target) return Reply::redraw();
    // Taken before the move and the rebuilds, after which the row number may name another preset.
    const PresetPath path = entries[dropped.row].path();
    base::result::Status moved = base::result::ok();
    {
        const auto guard = shared.borrow_mut();
        moved = guard->store->move_to(path,
                                      target->folder ? std::optional<std::string_view>(*target->folder) : std::nullopt);
    }
    // The lists are rebuilt on failure too, so that they show what the store now holds. `place`
    // stays put.
    if (!moved) {
        say(moved.message());
        rebuild_places();
        rebuild_presets(state);
        return Reply::redraw();
    }
    // Compared using the path from before the move, which is the one the editor still knows. This
    // and `place` must change before the rebuilds, which read them to list the new folder and
    // select the preset in it.
    if (is_current(state, path)) state.current_place = Place::user(target->folder);
    place = Place::user(target->folder);
    say(std::nullopt);
    rebuild_places();
    rebuild_presets(state);
    return Reply::redraw();
}

}  // namespace velloquine::browser
