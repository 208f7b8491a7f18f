// PresetBrowser's input handling: input, press, release, move, key and forward (declared
// in browser.hpp) are defined here, beside browser/input.hpp.
#include "velloquine/browser/input.hpp"

#include <cmath>
#include <utility>

#include "velloquine/browser.hpp"
#include "velloquine/editor.hpp"

namespace velloquine::browser {

namespace input {

// Tests x alone, so the caller must already know that the point is at the list's height. Without a
// bar the column belongs to the rows.
bool in_scroll_bar(const list::List& list, float x) {
    const velloquine_core::geom::Rect r = list.rect();
    return list.geometry().bar && x >= r.x + r.w - list::BAR_COLUMN;
}

}  // namespace input

namespace {

using base::result::Result;
using panel::Reply;
using velloquine_core::geom::Rect;
namespace raw = velloquine_core::input::raw;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;
// Inside PresetBrowser's members `input` names the input at hand, not this namespace.
using input::DRAG_START;
using input::in_scroll_bar;

}  // namespace

Reply PresetBrowser::input(const panel::Input& input, editor::EditorState& state) {
    // The kind is chosen at compile time for each alternative. Scrolls go straight to the lists,
    // and kinds not named here are ignored.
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
    // The close button, the search field and the footer are tested first and return at once, so
    // the lists never see those presses.
    if (close_rect().contains(px, py)) return Reply::close();
    if (search_rect().contains(px, py)) return search_field.input(input, state);
    if (const auto button = footer_at(px, py)) return footer_action(*button, state);

    const auto preset_row = preset_at(px, py);
    const auto place_row = place_at(px, py);
    const bool on_user_preset = preset_row && user_preset(*preset_row);
    const bool on_named_folder = place_row && named_folder(*place_row);
    // A secondary press never reaches the lists, so it cannot pick a row; away from a user preset
    // or named folder it just redraws.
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
    // Remembers where a drag might begin. Presses on the scroll bar are left out, so pulling the
    // bar does not pull a preset, and so are rows that are not user presets.
    if (on_user_preset && !in_scroll_bar(presets_list, px)) {
        pressed = RowPoint{*preset_row, px, py};
    } else {
        pressed.reset();
    }
    // The list gets the press even when a drag may follow, so a plain click still works; release
    // makes up for it if a drag did start.
    return forward(input, state);
}

Reply PresetBrowser::release(const panel::Input& input, editor::EditorState& state) {
    // Cleared whatever happens next, so later moves with no button held cannot start a drag.
    pressed.reset();
    if (drag) {
        // Empties drag before the drop is handled, so the browser is no longer dragging while drop
        // runs.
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
    // The distance is measured from the press point and must exceed DRAG_START, so a slightly
    // shaky click stays a click. Once drag is set the threshold no longer counts, and coming back
    // to the start does not end the drag.
    if (pressed && (drag || std::hypot(x - pressed->x, y - pressed->y) > DRAG_START)) {
        std::vector<Rect> rects;
        if (drag) {
            // The areas of the old position are taken before drag is overwritten, so the previous
            // drawing is cleared as well as the new one painted.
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
        // Returns before the hover update, so the hovered rows stay as they were, and the field
        // and lists see no moves during a drag.
        return rects.empty() ? Reply::nothing() : Reply::damage(std::move(rects));
    }

    const auto place_now = place_at(x, y);
    const auto preset_now = preset_at(x, y);
    const auto footer_now = footer_at(x, y);
    const bool close_now = close_rect().contains(x, y);
    std::vector<Rect> rects;
    if (close_now != close_hover) rects.push_back(close_rect());
    // Repaints both the row that lost the pointer and the one that gained it: going from row 3 to
    // row 5 damages both, leaving row 3 for empty space damages just that one.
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
        // The remembered button may be past the end if the footer has fewer labels than at the
        // last move, so it is checked before use.
        if (hover_footer && *hover_footer < footer_labels_.size()) rects.push_back(footer_button(*hover_footer));
        if (footer_now) rects.push_back(footer_button(*footer_now));
    }
    // Stored only now, since the comparisons above need the previous values.
    hover_place = place_now;
    hover_preset = preset_now;
    hover_footer = footer_now;
    close_hover = close_now;

    // The field gets moves wherever the pointer is, so a selection drag that leaves it goes on.
    Reply field = search_field.input(input, state);
    Reply lists = forward(input, state);
    Reply own = rects.empty() ? Reply::nothing() : Reply::damage(std::move(rects));
    return Reply::and_(Reply::and_(std::move(own), std::move(field)), std::move(lists));
}

Reply PresetBrowser::key(const panel::Input& input, const raw::KeyInput& typed, editor::EditorState& state) {
    if (!typed.pressed) return Reply::nothing();
    const auto* named = std::get_if<NamedKey>(&typed.key.key);
    // These keys drive the preset list while the user is typing a search; the others, left and
    // right arrows included, belong to the field.
    const bool to_list = named != nullptr &&
                         (*named == NamedKey::Enter || *named == NamedKey::ArrowUp || *named == NamedKey::ArrowDown ||
                          *named == NamedKey::PageUp || *named == NamedKey::PageDown);
    if (to_list) {
        Reply answer = presets_list.input(input, state);
        // The list leaves a pick in picked_preset. Exchanging it for nothing makes it count once,
        // and loading then answers in place of the list.
        if (const auto row = std::exchange(*picked_preset.borrow_mut(), std::nullopt)) return load(*row, state);
        return answer;
    }
    Reply answer = search_field.input(input, state);
    // Comparing texts tells an edit from a key that only moves the caret; the presets are rebuilt
    // for an edit alone.
    if (search_field.text != search) {
        search = search_field.text;
        rebuild_presets(state);
        return Reply::redraw();
    }
    return answer;
}

Reply PresetBrowser::forward(const panel::Input& input, editor::EditorState& state) {
    Reply lists = Reply::nothing();
    // A press or a scroll goes to the one list under the pointer. Other kinds go to both, so a
    // list that saw a press also sees the release made outside it.
    const bool pointed =
        std::holds_alternative<raw::Press>(input.kind) || std::holds_alternative<raw::Scroll>(input.kind);
    if (pointed) {
        const auto [x, y] = [&]() -> std::pair<float, float> {
            if (const auto* p = std::get_if<raw::Press>(&input.kind)) return {p->position.x, p->position.y};
            // Only a press or a scroll gets this far, so the get cannot fail.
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

    // A pick is an index into places as it stands before any rebuild below. It is taken out at
    // once, so the same pick is not handled twice.
    if (const auto row = std::exchange(*picked_place.borrow_mut(), std::nullopt)) {
        const PlaceRow* picked = *row < places.size() ? &places[*row] : nullptr;
        // A heading or a row past the end leads nowhere: place stays as it is and the list is
        // rebuilt.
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
            // picked points into places, so nothing may use it after the rebuild below; the new
            // folder is carried on by name.
            const std::string name = made.value();
            say(std::nullopt);
            place = Place::user(name);
            // The search text and the field are reset together, as key takes any difference
            // between them for an edit.
            search.clear();
            search_field = new_search();
            rebuild_places();
            rebuild_presets(state);
            // Looked up after the rebuild, since the new folder may land on any row. If it is not
            // found, the rename field goes over the first row.
            std::size_t at = 0;
            const PlaceRow wanted = PlaceRow::of(place);
            for (std::size_t i = 0; i < places.size(); ++i) {
                if (places[i] == wanted) {
                    at = i;
                    break;
                }
            }
            // Renaming starts at once under the name the store chose; the last argument makes the
            // browser follow the folder to its new name.
            return Reply::open(folder_rename(shared, place_row_rect(at), name, true));
        }
        // Copied out of the row before rebuild_places replaces the rows that picked points into.
        place = *picked->place();
        search.clear();
        search_field = new_search();
        rebuild_places();
        rebuild_presets(state);
        return Reply::redraw();
    }
    // Reached only without a place pick, as every branch above returns.
    if (const auto row = std::exchange(*picked_preset.borrow_mut(), std::nullopt)) return load(*row, state);
    return lists;
}

}  // namespace velloquine::browser
