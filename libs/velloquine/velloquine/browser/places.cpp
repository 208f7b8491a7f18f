/*
 * Builds what the browser's two lists show from the factory table and the user store's tree.
 * Shared flattens both sources into entries and place rows, and place_list and preset_list add
 * labels, a selected row and a scroll to them. follow belongs before those two: it compares the
 * editor state with the last Seen, settles the place to show and tells whether the lists are out
 * of date. The lists are built afresh on each call, so a row index holds only for the list it was
 * computed with.
 */
#include "velloquine/browser/places.hpp"

#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/list.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine::browser::places {

namespace {

using presets::PresetPath;
namespace num = base::numeric;

constexpr float ROW = list::ROW;

}  // namespace

Place Place::factory(std::string category) { return Place{Factory{std::move(category)}}; }

Place Place::user(std::optional<std::string> folder) { return Place{User{std::move(folder)}}; }

PresetPath Entry::path() const {
    // Two levels of absence meet here: a null pointer means a factory place, while a non-null
    // pointer to an empty optional is the user root, which is a valid path.
    const std::optional<std::string>* folder = place.folder();
    base::error::check(folder != nullptr, "a factory preset has no user path");
    return PresetPath(*folder, name);
}

// ---- the shared record -----------------------------------------------------------------

Shared::Shared(std::unique_ptr<presets::PresetStore> user_store,
               std::span<const velloquine_model::preset::FactoryPreset> factory_table)
    : store(std::move(user_store)), factory(factory_table) {
    // Checked once here, because all and place_rows use the store without testing it.
    base::error::check(store != nullptr, "the browser needs a preset store");
}

std::size_t preset_count(const std::vector<presets::Folder>& tree) {
    std::size_t n = 0;
    for (const auto& folder : tree) n += folder.names.size();
    return n;
}

std::vector<Entry> Shared::all() const {
    std::vector<presets::Folder> tree = store->tree();
    std::vector<Entry> entries;
    // The exact total, so the vector never grows while it is filled: 100 factory rows and 40 user
    // presets reserve 140.
    entries.reserve(factory.size() + preset_count(tree));
    for (const auto& row : factory)
        entries.push_back({std::string(row.name), Place::factory(std::string(row.category))});
    for (auto& folder : tree) {
        // The names can be moved out because the tree is a local copy, but the folder is copied
        // for each of its names.
        for (auto& name : folder.names) entries.push_back({std::move(name), Place::user(folder.folder)});
    }
    return entries;
}

std::vector<std::string> Shared::categories() const {
    std::vector<std::string> out;
    for (const auto& row : factory) {
        // A linear search of the categories found so far keeps the table's order, which sorting
        // would lose: rows in Bass, Lead, Bass give Bass, Lead, even though the Bass rows are not
        // adjacent.
        bool seen_before = false;
        for (const auto& c : out) {
            if (c == row.category) {
                seen_before = true;
                break;
            }
        }
        if (!seen_before) out.emplace_back(row.category);
    }
    return out;
}

std::vector<PlaceRow> Shared::place_rows() const {
    std::vector<PlaceRow> rows;
    const std::vector<std::string> factory_categories = categories();
    if (!factory_categories.empty()) {
        rows.push_back(PlaceRow::heading(std::string(FACTORY_HEADING)));
        for (const auto& c : factory_categories) rows.push_back(PlaceRow::of(Place::factory(c)));
    }
    rows.push_back(PlaceRow::heading(std::string(USER_HEADING)));
    // The root's row comes from the tree itself, so the fallback to the root in follow finds a row
    // only while the tree lists the root.
    for (auto& folder : store->tree()) rows.push_back(PlaceRow::of(Place::user(std::move(folder.folder))));
    rows.push_back(PlaceRow::new_folder());
    return rows;
}

// ---- labels, search, selection ---------------------------------------------------------

std::string place_label(const PlaceRow& row) {
    // Headings leave before the indent is added. With the new-folder row gone too, what remains is
    // a place, so place() below is not null.
    if (const auto* heading = std::get_if<PlaceRow::Heading>(&row.row)) return heading->text;
    std::string out(INDENT);
    if (row.is_new_folder()) return out += NEW_FOLDER_LABEL;
    const Place& place = *row.place();
    if (const std::string* category = place.category()) return out += *category;
    const auto& folder = *place.folder();
    return out += folder ? std::string_view(*folder) : ROOT_LABEL;
}

std::string entry_label(const Entry& entry, std::string_view search) {
    if (search.empty()) return entry.name;
    std::string out = entry.name + "  \u00B7  ";
    if (const std::string* category = entry.place.category()) return out + "Factory \u00B7 " + *category;
    // No category means a user place, so folder() is not null here; only the optional it points to
    // may be empty.
    const auto& folder = *entry.place.folder();
    return out + "User \u00B7 " + (folder ? *folder : std::string(ROOT_LABEL));
}

std::string search_query(std::string_view search) { return presets::to_lower(velloquine_model::text::trim(search)); }

std::vector<Entry> filter_entries(std::vector<Entry> all, std::string_view search, const Place& place) {
    const std::string query = search_query(search);
    std::vector<Entry> kept;
    for (auto& entry : all) {
        // A search of spaces alone trims to an empty query and so lists by place. The query "pad"
        // keeps "Warm Pad" from whichever place holds it.
        const bool keep =
            query.empty() ? entry.place == place : presets::to_lower(entry.name).find(query) != std::string::npos;
        if (keep) kept.push_back(std::move(entry));
    }
    return kept;
}

std::optional<std::size_t> current_row(std::span<const Entry> entries, const std::optional<std::string>& name,
                                       const std::optional<Place>& place) {
    if (!name) return std::nullopt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // One name may exist in several places, so the place decides when it is known; without it
        // the first match in list order wins.
        if (entries[i].name == *name && (!place || entries[i].place == *place)) return i;
    }
    return std::nullopt;
}

float centred_scroll(std::size_t row, std::size_t rows, float list_height) {
    const float visible = list_height - 6.0f;
    // Half of the spare height goes above the row. Were ROW 18, a list 186 high would show 180:
    // row 20 of 50 wants 360 - 81 = 279, row 2 wants -45 and is held at 0, and row 49 wants 801
    // and is held at 720.
    const float wanted = ROW * static_cast<float>(row) - (visible - ROW) / 2.0f;
    const float last = ROW * static_cast<float>(rows) - visible;
    // When the rows all fit, last is negative; the inner max turns it into 0 so the list stays at
    // the top.
    return num::min(num::max(0.0f, wanted), num::max(0.0f, last));
}

PlaceList place_list(const Shared& shared, const Place& place, float list_height) {
    PlaceList out;
    out.rows = shared.place_rows();
    out.labels.reserve(out.rows.size());
    out.styles.reserve(out.rows.size());
    for (const auto& row : out.rows) {
        out.labels.push_back(place_label(row));
        out.styles.push_back(row.is_heading() ? list::STYLE_DIM : list::STYLE_NORMAL);
    }
    // rows, labels and styles run in parallel, so this index serves all three. A place without a
    // row leaves nothing selected and the scroll at 0.
    for (std::size_t i = 0; i < out.rows.size(); ++i) {
        const Place* at = out.rows[i].place();
        if (at != nullptr && *at == place) {
            out.selected = i;
            out.scroll = centred_scroll(i, out.rows.size(), list_height);
            break;
        }
    }
    return out;
}

PresetList preset_list(const Shared& shared, std::string_view search, const Place& place,
                       const std::optional<std::string>& current_name, const std::optional<Place>& current_place,
                       float list_height) {
    PresetList out;
    out.entries = filter_entries(shared.all(), search, place);
    out.labels.reserve(out.entries.size());
    for (const auto& entry : out.entries) out.labels.push_back(entry_label(entry, search));
    // Looked up in the filtered entries, so the index matches the rows shown; a current preset
    // that the search hides gives no selection.
    out.selected = current_row(out.entries, current_name, current_place);
    if (out.selected) out.scroll = centred_scroll(*out.selected, out.entries.size(), list_height);
    return out;
}

// ---- following the editor state --------------------------------------------------------

Seen seen(const editor::EditorState& state) { return Seen{state.current_name, state.current_place, state.status}; }

Place initial_place(const editor::EditorState& state, const Shared& shared) {
    if (state.current_place) return *state.current_place;
    if (state.current_name) {
        for (auto& entry : shared.all()) {
            // all() hands out a fresh vector, so moving the place out of it leaves the store and
            // the table untouched.
            if (entry.name == *state.current_name) return std::move(entry.place);
        }
    }
    if (!shared.factory.empty()) return Place::factory(std::string(shared.factory.front().category));
    return Place::user(std::nullopt);
}

bool follow(Seen& last, Place& place, const SharedBrowser& shared, const editor::EditorState& state) {
    Seen now = seen(state);
    const bool moved = !(now == last);
    if (moved) {
        // Compared before last is overwritten. A move of the name or place alone leaves the
        // message as it is.
        const bool status_moved = now.status != last.status;
        last = std::move(now);
        if (status_moved) shared.borrow_mut()->message = last.status;
    }
    // Taken in a statement of its own: inside the test below, a true moved would skip the
    // exchange, and the flag would cause a second rebuild at the next update.
    const bool changed = std::exchange(shared.borrow_mut()->changed, false);
    if (!moved && !changed) return false;

    // Reached only past the early return, so a goto_ set without changed waits until the editor
    // state moves or a change is marked.
    if (std::optional<Place> target = std::exchange(shared.borrow_mut()->goto_, std::nullopt))
        place = std::move(*target);
    const std::vector<PlaceRow> rows = shared.borrow()->place_rows();
    bool listed = false;
    for (const auto& row : rows) {
        if (row.place() != nullptr && *row.place() == place) {
            listed = true;
            break;
        }
    }
    // Covers a shown folder that has been deleted as well as a goto_ naming a place that has no
    // row.
    if (!listed) place = Place::user(std::nullopt);
    return true;
}

}  // namespace velloquine::browser::places
