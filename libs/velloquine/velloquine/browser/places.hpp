#pragma once
// The preset browser's data side: where a preset lives (Place), the browser order of every
// preset, the rows of the places column and of the preset list, the search, which rows are
// selected and how far the lists scroll, the place the browser opens on, and how the
// browser follows the editor state and the changes its menus and dialogs make. Nothing
// here draws. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::editor {
class EditorState;
}  // namespace velloquine::editor

namespace velloquine::browser::places {

// Where a preset lives: a category of the factory table, or a user folder (absent = the
// user store's root). Texts compare exactly, without case folding.
struct Place {
    struct Factory {
        std::string category;
        friend bool operator==(const Factory&, const Factory&) = default;
    };
    struct User {
        std::optional<std::string> folder;
        friend bool operator==(const User&, const User&) = default;
    };

    std::variant<Factory, User> where;

    static Place factory(std::string category);
    static Place user(std::optional<std::string> folder);

    // The category of a factory place; null for a user place.
    const std::string* category() const {
        return std::get_if<Factory>(&where) ? &std::get<Factory>(where).category : nullptr;
    }
    // The folder of a user place (absent = the root); null for a factory place.
    const std::optional<std::string>* folder() const {
        return std::get_if<User>(&where) ? &std::get<User>(where).folder : nullptr;
    }

    friend bool operator==(const Place&, const Place&) = default;
};

// One preset of the preset list.
struct Entry {
    std::string name;  // for a factory preset, a copy of the row's name
    Place place;

    bool user() const { return place.folder() != nullptr; }
    // A user preset's address in the store. Asking it of a factory preset is a programming
    // error.
    presets::PresetPath path() const;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// One row of the places column.
struct PlaceRow {
    struct Heading {
        std::string text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct NewFolder {
        friend bool operator==(const NewFolder&, const NewFolder&) = default;
    };

    std::variant<Heading, Place, NewFolder> row;

    static PlaceRow heading(std::string text) { return PlaceRow{Heading{std::move(text)}}; }
    static PlaceRow of(Place place) { return PlaceRow{std::move(place)}; }
    static PlaceRow new_folder() { return PlaceRow{NewFolder{}}; }

    // The row's place; null for a heading or the new-folder row.
    const Place* place() const { return std::get_if<Place>(&row); }
    bool is_heading() const { return std::holds_alternative<Heading>(row); }
    bool is_new_folder() const { return std::holds_alternative<NewFolder>(row); }

    friend bool operator==(const PlaceRow&, const PlaceRow&) = default;
};

inline constexpr std::string_view FACTORY_HEADING = "FACTORY";
inline constexpr std::string_view USER_HEADING = "USER";
// Every row but a heading starts with this, so the places sit under their headings.
inline constexpr std::string_view INDENT = "   ";
inline constexpr std::string_view ROOT_LABEL = "Uncategorised";
inline constexpr std::string_view NEW_FOLDER_LABEL = "+ New Folder";

// What the browser and the panels its menus and dialogs open share: the status line's
// message, a place for the browser to show next, the user store and the factory table,
// and whether the store's content changed. The browser reads `goto_` and `changed` at its
// next update, so a callback running in another panel steers it without holding it.
struct Shared {
    Shared(std::unique_ptr<presets::PresetStore> store,
           std::span<const velloquine_model::preset::FactoryPreset> factory);

    std::optional<std::string> message;
    std::optional<Place> goto_;                                        // (`goto` itself is a C++ keyword)
    std::unique_ptr<presets::PresetStore> store;                       // a handle on the editor state's store
    std::span<const velloquine_model::preset::FactoryPreset> factory;  // in factory order
    bool changed = false;

    // Every preset in browser order: the factory table in table order, then the store's
    // tree folder by folder (the root first), each folder's names in their order. Preset
    // stepping walks the same order.
    std::vector<Entry> all() const;
    // The factory categories: each distinct category in the order it first appears.
    std::vector<std::string> categories() const;
    // The places column: "FACTORY" and the categories (only when there are factory
    // presets), "USER", the root and every folder of the tree in tree order, then the
    // new-folder row.
    std::vector<PlaceRow> place_rows() const;
};

// The shared record as the browser and its callbacks hold it.
using SharedBrowser = base::shared_cell::SharedCell<Shared>;

// How many presets a store's tree holds, in every folder.
std::size_t preset_count(const std::vector<presets::Folder>& tree);

// A places row's text: a heading unchanged; every other row indented.
std::string place_label(const PlaceRow& row);
// A preset row's text: the name while the search text is empty (not trimmed: a search of
// spaces still labels), else "{name}  ·  Factory · {category}" or "{name}  ·  User ·
// {folder or Uncategorised}".
std::string entry_label(const Entry& entry, std::string_view search);

// The search text as it is matched: trimmed of Unicode white space and lower-cased.
std::string search_query(std::string_view search);
// The entries a list shows, in browser order: with a query, those whose lower-cased name
// holds it (every place; names only, never places); without one, those of `place`.
std::vector<Entry> filter_entries(std::vector<Entry> all, std::string_view search, const Place& place);

// The row of the editor's current preset: the first entry of that name whose place is the
// current place; any place when the current place is absent. None without a name.
std::optional<std::size_t> current_row(std::span<const Entry> entries, const std::optional<std::string>& name,
                                       const std::optional<Place>& place);
// The scroll that puts a selected row in the middle of a list of that height (its rows
// area is 6 lower), held between the top and the last full page.
float centred_scroll(std::size_t row, std::size_t rows, float list_height);

// What the places list shows after a rebuild.
struct PlaceList {
    std::vector<PlaceRow> rows;
    std::vector<std::string> labels;
    std::vector<std::uint8_t> styles;     // dim for a heading
    std::optional<std::size_t> selected;  // the first row of the place, centred
    float scroll = 0.0f;
};
PlaceList place_list(const Shared& shared, const Place& place, float list_height);

// What the preset list shows after a rebuild.
struct PresetList {
    std::vector<Entry> entries;
    std::vector<std::string> labels;
    std::optional<std::size_t> selected;  // the editor's current preset, centred
    float scroll = 0.0f;
};
PresetList preset_list(const Shared& shared, std::string_view search, const Place& place,
                       const std::optional<std::string>& current_name, const std::optional<Place>& current_place,
                       float list_height);

// The editor state as the browser last saw it.
struct Seen {
    std::optional<std::string> name;
    std::optional<Place> place;
    std::optional<std::string> status;

    friend bool operator==(const Seen&, const Seen&) = default;
};
Seen seen(const editor::EditorState& state);

// The place the browser opens on: the editor's current place (even one that has gone);
// else the place of the first preset in browser order named like the current preset;
// else the first factory category; else the user root.
Place initial_place(const editor::EditorState& state, const Shared& shared);

// The browser's update up to its rebuild. When the editor's name, place or status moved,
// or an action marked the store changed: the message follows a changed status (cleared
// when it expired), a pending goto becomes the place, a place without a row falls back to
// the user root, and the answer is true: both lists are to be rebuilt.
bool follow(Seen& seen, Place& place, const SharedBrowser& shared, const editor::EditorState& state);

}  // namespace velloquine::browser::places
