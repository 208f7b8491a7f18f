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

using base::result::Result;
using panel::Reply;
using presets::PresetPath;
using velloquine_core::geom::Rect;
namespace num = base::numeric;
namespace draw = velloquine_core::draw;
namespace raw = velloquine_core::input::raw;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;

constexpr float ROW = list::ROW;

// The browser's fixed red of a drop target's outline, at full opacity whatever the theme.
constexpr theme::Rgba8 DROP_OUTLINE{226, 38, 46, 255};
// A pointer travelling farther than this from a press on a user preset drags it.
constexpr float DRAG_START = 4.0f;
// The row menus and the export menu: 150 wide, 18 a row plus 6.
constexpr float MENU_ROW = 18.0f;
constexpr float MENU_PAD = 6.0f;
// The delete questions the row menus open, centred over the browser.
constexpr float CONFIRM_W = 260.0f;
constexpr float CONFIRM_H = 74.0f;

Rect grown(const Rect& r) { return Rect{r.x - 2.0f, r.y - 2.0f, r.w + 4.0f, r.h + 4.0f}; }

// The row under a point of a rows area scrolled by `scroll`, among `rows`.
std::optional<std::size_t> row_under(const Rect& area, float scroll, std::size_t rows, float x, float y) {
    if (!area.contains(x, y)) return std::nullopt;
    const float at = std::floor((y - area.y + scroll) / ROW);
    if (!(at >= 0.0f)) return std::nullopt;
    const std::size_t row = num::to_usize(at);
    if (row >= rows) return std::nullopt;
    return row;
}

float menu_height(std::size_t rows) { return MENU_ROW * static_cast<float>(rows) + MENU_PAD; }

// Whether a press at x falls in the list's scroll-bar column: the list scrolls there, so
// the press is on no row a drag could start from.
bool in_scroll_bar(const list::List& list, float x) {
    const Rect r = list.rect();
    return list.geometry().bar && x >= r.x + r.w - list::BAR_COLUMN;
}

}  // namespace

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
    seen = browser::seen(state);
    io = state.preset_io;
    view = {state.layout.size[0], state.layout.size[1]};

    if (io) {
        footer_labels_.emplace_back("Export");
        footer_labels_.emplace_back("Import");
        if (io->can_share()) footer_labels_.emplace_back("Share");
    }
    for (const char* label : {"Random", "Init", "Save", "Save As\u2026"}) footer_labels_.emplace_back(label);
    footer_widths_.reserve(footer_labels_.size());
    for (const auto& label : footer_labels_)
        footer_widths_.push_back(lettering.width(label, tooltip::TEXT_SIZE, 1.0f) + 16.0f);

    rebuild_places();
    rebuild_presets(state);
}

// ---- geometry --------------------------------------------------------------------------

float PresetBrowser::column() const { return num::min(170.0f, num::max(100.0f, 0.36f * rect_.w)); }

Rect PresetBrowser::close_rect() const { return Rect{rect_.x + rect_.w - 27.0f, rect_.y + 1.0f, 26.0f, 26.0f}; }

Rect PresetBrowser::close_glyph() const { return Rect{rect_.x + rect_.w - 23.0f, rect_.y + 5.0f, 18.0f, 18.0f}; }

Rect PresetBrowser::search_rect() const { return Rect{rect_.x + 5.0f, rect_.y + 5.0f, rect_.w - 36.0f, 18.0f}; }

Rect PresetBrowser::places_rect() const { return Rect{rect_.x + 4.0f, rect_.y + 27.0f, column(), rect_.h - 56.0f}; }

Rect PresetBrowser::presets_rect() const {
    const float c = column();
    return Rect{rect_.x + c + 8.0f, rect_.y + 27.0f, rect_.w - c - 12.0f, rect_.h - 56.0f};
}

Rect PresetBrowser::places_area() const {
    return Rect{rect_.x + 5.0f, rect_.y + 30.0f, column() - 2.0f, rect_.h - 62.0f};
}

Rect PresetBrowser::presets_area() const {
    const float c = column();
    return Rect{rect_.x + c + 9.0f, rect_.y + 30.0f, rect_.w - c - 14.0f, rect_.h - 62.0f};
}

Rect PresetBrowser::place_row_rect(std::size_t row) const {
    const Rect area = places_area();
    return Rect{area.x, area.y + ROW * static_cast<float>(row) - places_list.scroll, area.w, ROW};
}

Rect PresetBrowser::preset_row_rect(std::size_t row) const {
    const Rect area = presets_area();
    return Rect{area.x, area.y + ROW * static_cast<float>(row) - presets_list.scroll, area.w, ROW};
}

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

bool PresetBrowser::named_folder(std::size_t row) const {
    if (row >= places.size()) return false;
    const Place* at = places[row].place();
    return at != nullptr && at->folder() != nullptr && at->folder()->has_value();
}

Rect PresetBrowser::footer_button(std::size_t i) const {
    base::error::check_index(i, footer_labels_.size());
    float total = 0.0f;
    for (const float t : footer_widths_) total += t + 4.0f;
    const float g = num::min(1.0f, (rect_.w - 6.0f) / total);
    float after = 0.0f;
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
    const float x = num::max(num::min(button.x, view[0] - MENU_W - 2.0f), 2.0f);
    const float y = button.y <= view[1] - 2.0f ? button.y - height : num::max(button.y - 2.0f * height, 2.0f);
    return Rect{x, y, MENU_W, height};
}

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
    const float width = lettering.width(entries[at.row].name, tooltip::TEXT_SIZE, 1.0f) + 12.0f;
    const float x = num::min(at.x + 10.0f, rect_.x + rect_.w - 1.0f - width);
    const float y = num::max(num::min(at.y - 9.0f, rect_.y + rect_.h - 19.0f), rect_.y + 1.0f);
    return Rect{x, y, width, ROW};
}

std::vector<Rect> PresetBrowser::drag_rects(const RowPoint& at) const {
    std::vector<Rect> rects;
    if (const auto target = drop_target(at)) rects.push_back(grown(place_row_rect(target->row)));
    if (const auto ghost = ghost_rect(at)) rects.push_back(grown(*ghost));
    return rects;
}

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

void PresetBrowser::say(std::optional<std::string> message) { shared.borrow_mut()->message = std::move(message); }

textfield::TextField PresetBrowser::new_search() const {
    return textfield::TextField(search_rect(), "", [](std::string, editor::EditorState&) { return Reply::nothing(); });
}

std::string PresetBrowser::entry_label(const Entry& entry) const { return browser::entry_label(entry, search); }

void PresetBrowser::rebuild_places() {
    PlaceList made = place_list(*shared.borrow(), place, places_rect().h);
    places = std::move(made.rows);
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
    if (!follow(seen, place, shared, state)) return panel::update::Nothing{};
    rebuild_places();
    rebuild_presets(state);
    return panel::update::Redraw{};
}

std::optional<Rect> PresetBrowser::opaque() const {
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
    base::error::check(user_preset(row), "the preset menu is for a user preset row");
    const Rect menu = menu_rect(px, py, menu_height(PRESET_MENU.size()), view[0], view[1]);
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

    dialog::fill_rounded(pixmap, r, theme.panel, transform);
    search_field.draw(pixmap, transform);
    const Rect search_box = search_rect();
    if (search_field.text.empty()) draw_text(pixmap, "Search", r.x + 13.0f, search_box, theme.text_dim, transform);
    theme::draw_close(pixmap, close_glyph(), close_hover, transform);
    places_list.draw(pixmap, transform);
    presets_list.draw(pixmap, transform);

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
            status = guard->message ? guard->message : guard->store->problem();
        }
        if (status) draw_text(pixmap, *status, r.x + 7.0f, status_rect(), theme.text, transform);
    }

    for (std::size_t i = 0; i < footer_labels_.size(); ++i) {
        const Rect button = footer_button(i);
        if (hover_footer == i) dialog::fill_rounded(pixmap, button, theme.hover, transform);
        dialog::outline_in(pixmap, button, theme.border, transform, 1.0f / s);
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
            draw_text(pixmap, entries[drag->row].name, ghost->x + 6.0f, *ghost, theme.text, transform);
        }
    }

    dialog::outline_in(pixmap, r, theme.border, transform, 1.0f / s);
}

// ---- input -----------------------------------------------------------------------------

Reply PresetBrowser::input(const panel::Input& input, editor::EditorState& state) {
    return std::visit(
        [&](const auto& kind) -> Reply {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, raw::Press>) {
                return press(input, kind, state);
            } else if constexpr (std::is_same_v<K, raw::Release>) {
                return release(input, state);
            } else if constexpr (std::is_same_v<K, raw::Move>) {
                return move(input, kind.position.x, kind.position.y, state);
            } else if constexpr (std::is_same_v<K, raw::Scroll>) {
                return forward(input, state);
            } else if constexpr (std::is_same_v<K, raw::KeyInput>) {
                return key(input, kind, state);
            } else {
                return Reply::nothing();
            }
        },
        input.kind);
}

Reply PresetBrowser::press(const panel::Input& input, const raw::Press& at, editor::EditorState& state) {
    const float px = at.position.x;
    const float py = at.position.y;
    if (close_rect().contains(px, py)) return Reply::close();
    if (search_rect().contains(px, py)) return search_field.input(input, state);
    if (const auto button = footer_at(px, py)) return footer_action(*button, state);

    const auto preset_row = preset_at(px, py);
    const auto place_row = place_at(px, py);
    const bool on_user_preset = preset_row && user_preset(*preset_row);
    const bool on_named_folder = place_row && named_folder(*place_row);
    if (at.button.which == PointerButton::Which::Secondary) {
        if (on_user_preset) return Reply::open(preset_menu(*preset_row, px, py));
        if (on_named_folder) return Reply::open(folder_menu(*place_row, px, py));
        return Reply::redraw();
    }
    // The menu zone: 22 wide, ending 8 before the row's right edge.
    const auto in_zone = [px](const Rect& row) { return px >= row.x + row.w - 30.0f && px < row.x + row.w - 8.0f; };
    if (on_user_preset && in_zone(preset_row_rect(*preset_row))) {
        return Reply::open(preset_menu(*preset_row, px, py));
    }
    if (on_named_folder && in_zone(place_row_rect(*place_row))) {
        return Reply::open(folder_menu(*place_row, px, py));
    }
    if (on_user_preset && !in_scroll_bar(presets_list, px)) {
        pressed = RowPoint{*preset_row, px, py};
    } else {
        pressed.reset();
    }
    return forward(input, state);
}

Reply PresetBrowser::release(const panel::Input& input, editor::EditorState& state) {
    pressed.reset();
    if (drag) {
        const RowPoint dropped = *std::exchange(drag, std::nullopt);
        // The list saw the press but never sees this release: without forgetting the
        // press, a later release on the same row (after a press in the search field)
        // would load it.
        presets_list.pressed.reset();
        return drop(dropped, state);
    }
    // Ends a selection drag inside the field; the field has nothing to say about it.
    (void)search_field.input(input, state);
    return forward(input, state);
}

Reply PresetBrowser::move(const panel::Input& input, float x, float y, editor::EditorState& state) {
    if (pressed && (drag || std::hypot(x - pressed->x, y - pressed->y) > DRAG_START)) {
        std::vector<Rect> rects;
        if (drag) {
            rects = drag_rects(*drag);
        } else {
            // The menu dots of the hovered rows go while dragging.
            if (hover_place) {
                if (const auto d = row_damage(place_row_rect(*hover_place), places_area())) rects.push_back(*d);
            }
            if (hover_preset) {
                if (const auto d = row_damage(preset_row_rect(*hover_preset), presets_area())) rects.push_back(*d);
            }
        }
        drag = RowPoint{pressed->row, x, y};
        for (const Rect& rect : drag_rects(*drag)) rects.push_back(rect);
        return rects.empty() ? Reply::nothing() : Reply::damage(std::move(rects));
    }

    const auto place_now = place_at(x, y);
    const auto preset_now = preset_at(x, y);
    const auto footer_now = footer_at(x, y);
    const bool close_now = close_rect().contains(x, y);
    std::vector<Rect> rects;
    if (close_now != close_hover) rects.push_back(close_rect());
    const auto rows_changed = [&](const std::optional<std::size_t>& was, const std::optional<std::size_t>& now,
                                  auto row_rect, const Rect& area) {
        if (was == now) return;
        for (const auto& row : {was, now}) {
            if (!row) continue;
            if (const auto d = row_damage(row_rect(*row), area)) rects.push_back(*d);
        }
    };
    rows_changed(
        hover_place, place_now, [this](std::size_t row) { return place_row_rect(row); }, places_area());
    rows_changed(
        hover_preset, preset_now, [this](std::size_t row) { return preset_row_rect(row); }, presets_area());
    if (hover_footer != footer_now) {
        if (hover_footer && *hover_footer < footer_labels_.size()) rects.push_back(footer_button(*hover_footer));
        if (footer_now) rects.push_back(footer_button(*footer_now));
    }
    hover_place = place_now;
    hover_preset = preset_now;
    hover_footer = footer_now;
    close_hover = close_now;

    Reply field = search_field.input(input, state);
    Reply lists = forward(input, state);
    Reply own = rects.empty() ? Reply::nothing() : Reply::damage(std::move(rects));
    return Reply::and_(Reply::and_(std::move(own), std::move(field)), std::move(lists));
}

Reply PresetBrowser::key(const panel::Input& input, const raw::KeyInput& typed, editor::EditorState& state) {
    if (!typed.pressed) return Reply::nothing();
    const auto* named = std::get_if<NamedKey>(&typed.key.key);
    const bool to_list = named != nullptr &&
                         (*named == NamedKey::Enter || *named == NamedKey::ArrowUp || *named == NamedKey::ArrowDown ||
                          *named == NamedKey::PageUp || *named == NamedKey::PageDown);
    if (to_list) {
        Reply answer = presets_list.input(input, state);
        if (const auto row = std::exchange(*picked_preset.borrow_mut(), std::nullopt)) return load(*row, state);
        return answer;
    }
    Reply answer = search_field.input(input, state);
    if (search_field.text != search) {
        search = search_field.text;
        rebuild_presets(state);
        return Reply::redraw();
    }
    return answer;
}

Reply PresetBrowser::forward(const panel::Input& input, editor::EditorState& state) {
    Reply lists = Reply::nothing();
    const bool pointed =
        std::holds_alternative<raw::Press>(input.kind) || std::holds_alternative<raw::Scroll>(input.kind);
    if (pointed) {
        const auto [x, y] = [&]() -> std::pair<float, float> {
            if (const auto* p = std::get_if<raw::Press>(&input.kind)) return {p->position.x, p->position.y};
            const auto& w = std::get<raw::Scroll>(input.kind);
            return {w.position.x, w.position.y};
        }();
        if (places_list.rect().contains(x, y)) {
            lists = places_list.input(input, state);
        } else if (presets_list.rect().contains(x, y)) {
            lists = presets_list.input(input, state);
        }
    } else {
        lists = places_list.input(input, state);
        lists = Reply::and_(std::move(lists), presets_list.input(input, state));
    }

    if (const auto row = std::exchange(*picked_place.borrow_mut(), std::nullopt)) {
        const PlaceRow* picked = *row < places.size() ? &places[*row] : nullptr;
        if (picked == nullptr || picked->is_heading()) {
            rebuild_places();
            return Reply::redraw();
        }
        if (picked->is_new_folder()) {
            // The guard lives to the end of the statement: the store is borrowed for one call.
            Result<std::string> made = shared.borrow_mut()->store->create_folder();
            if (!made) {
                say(made.message());
                rebuild_places();
                return Reply::redraw();
            }
            const std::string name = made.value();
            say(std::nullopt);
            place = Place::user(name);
            search.clear();
            search_field = new_search();
            rebuild_places();
            rebuild_presets(state);
            std::size_t at = 0;
            const PlaceRow wanted = PlaceRow::of(place);
            for (std::size_t i = 0; i < places.size(); ++i) {
                if (places[i] == wanted) {
                    at = i;
                    break;
                }
            }
            return Reply::open(folder_rename(shared, place_row_rect(at), name, true));
        }
        place = *picked->place();
        search.clear();
        search_field = new_search();
        rebuild_places();
        rebuild_presets(state);
        return Reply::redraw();
    }
    if (const auto row = std::exchange(*picked_preset.borrow_mut(), std::nullopt)) return load(*row, state);
    return lists;
}

// ---- actions ---------------------------------------------------------------------------

Reply PresetBrowser::footer_action(std::size_t i, editor::EditorState& state) {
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
            say(shared_text ? std::optional<std::string>("Link copied") : shared_text.message());
        }
        return Reply::redraw();
    }
    return save_as(state);
}

Reply PresetBrowser::load(std::size_t row, editor::EditorState& state) {
    if (row >= entries.size()) return Reply::nothing();
    const Entry entry = entries[row];
    base::result::Result<std::optional<std::string>> text = std::optional<std::string>();
    {
        const auto guard = shared.borrow();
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
    preset.name = entry.name;
    state.load_preset(preset);
    state.current_place = entry.place;
    say(std::nullopt);
    return Reply::redraw();
}

Reply PresetBrowser::save_as(editor::EditorState& state) {
    std::optional<std::string> folder;
    if (const auto* user = place.folder()) folder = *user;
    if (auto dialog = save_as_dialog(state, rect_, std::move(folder))) return Reply::open(std::move(dialog));
    return Reply::nothing();
}

Reply PresetBrowser::drop(const RowPoint& dropped, editor::EditorState& state) {
    const auto target = drop_target(dropped);
    if (!target) return Reply::redraw();
    const PresetPath path = entries[dropped.row].path();
    base::result::Status moved = base::result::ok();
    {
        const auto guard = shared.borrow_mut();
        moved = guard->store->move_to(path,
                                      target->folder ? std::optional<std::string_view>(*target->folder) : std::nullopt);
    }
    if (!moved) {
        say(moved.message());
        rebuild_places();
        rebuild_presets(state);
        return Reply::redraw();
    }
    if (is_current(state, path)) state.current_place = Place::user(target->folder);
    place = Place::user(target->folder);
    say(std::nullopt);
    rebuild_places();
    rebuild_presets(state);
    return Reply::redraw();
}

}  // namespace velloquine::browser
