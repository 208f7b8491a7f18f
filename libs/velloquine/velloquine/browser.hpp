#pragma once
// The preset browser's data side and its actions. The data side: where a preset lives
// (Place), the rows of the places column and of the preset list, the search, which rows
// are selected and how far the lists scroll, the place the browser opens on, and how it
// follows the editor state. The actions: renaming, deleting and moving user presets and
// folders, Save As with its overwrite question, and exporting. Each action goes through
// the user store, keeps the editor's current preset true and steers the browser through
// the shared record; the browser's panel draws all this and routes input here. Nothing
// here draws. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/list.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::editor {
class EditorState;
namespace presets {
class PresetIo;
}  // namespace presets
}  // namespace velloquine::editor

namespace velloquine::browser {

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

// ---- actions -------------------------------------------------------------------------

inline constexpr std::string_view PRESET_NAME_TITLE = "Preset Name";
inline constexpr std::string_view FOLDER_NAME_TITLE = "Folder Name";
inline constexpr std::string_view NEW_PRESET_NAME = "New Preset";
inline constexpr std::string_view NOTHING_TO_EXPORT = "No user presets to export";
inline constexpr std::string_view PRESET_EXTENSION = ".preset";

// The rows of the browser's three popup menus.
inline constexpr std::array<std::string_view, 2> EXPORT_MENU = {"This preset\u2026", "All user presets\u2026"};
inline constexpr std::array<std::string_view, 3> PRESET_MENU = {"Rename", "Move to\u2026", "Delete"};
inline constexpr std::array<std::string_view, 2> FOLDER_MENU = {"Rename", "Delete"};

// A field over a user preset's row that renames it. A refusal stays open with the store's
// text on the status line; a rename of the current preset renames it as the store keeps it.
std::unique_ptr<textfield::TextField> preset_rename(SharedBrowser shared, const velloquine_core::geom::Rect& rect,
                                                    presets::PresetPath path);
// A field over a folder's row that renames it; with `go_to` the browser shows the folder
// under its new name. The current place follows the folder.
std::unique_ptr<textfield::TextField> folder_rename(SharedBrowser shared, const velloquine_core::geom::Rect& rect,
                                                    std::string folder, bool go_to);
// "Delete “{}”?" for a user preset; the current preset it removes keeps its name but no
// place.
std::unique_ptr<dialog::Confirm> preset_delete(SharedBrowser shared, const velloquine_core::geom::Rect& rect,
                                               presets::PresetPath path);
// The question counts the folder's presets: "Delete “{}”?", "… and its preset?", "… and
// its {} presets?".
std::unique_ptr<dialog::Confirm> folder_delete(SharedBrowser shared, const velloquine_core::geom::Rect& rect,
                                               std::string folder);

// Where a preset can move: the root, then every named folder in tree order, less its own.
std::vector<std::optional<std::string>> move_destinations(const presets::PresetStore& store,
                                                          const presets::PresetPath& path);
// The menu of destinations, 150 wide and 18 per row plus 6 (one row's height when
// empty), at the anchor and kept inside the bounds (opening upwards near the bottom).
// A pick moves the preset, sends the browser there and carries the current place along.
std::unique_ptr<list::List> move_menu(SharedBrowser shared, float anchor_x, float anchor_y, presets::PresetPath path,
                                      float bounds_width, float bounds_height);

// The Save As dialog over `over`, proposing the current name in the current place's
// folder, the random flavour's folder or `default_folder`; null without a preset store.
// Saving over an existing preset asks first.
std::unique_ptr<dialog::SaveAs> save_as_dialog(editor::EditorState& state, const velloquine_core::geom::Rect& over,
                                               std::optional<std::string> default_folder);

// The name a single preset's export suggests: the cleaned name and ".preset". A name the
// rules refuse (from an imported file or a restored state) is made safe first, so it
// never becomes a path or a hidden file: / \ : and control characters become "_",
// leading dots and blanks go, and "Preset" stands in for nothing.
std::string export_file_name(std::string_view preset_name);
// Hands the current preset to the export service under its suggested file name.
void export_current(editor::presets::PresetIo& io, const editor::EditorState& state);
// Hands every readable user preset to the export service as one library, saying on the
// status line how many could not be read; "No user presets to export" when there is
// nothing to write.
void export_all(editor::presets::PresetIo* io, const SharedBrowser& shared, const editor::EditorState& state);

// The export menu's pick: row 0 exports the current preset, row 1 the user library.
list::Pick export_pick(std::shared_ptr<editor::presets::PresetIo> io, SharedBrowser shared);

// What the preset menu's pick works with.
struct PresetMenu {
    SharedBrowser shared;
    presets::PresetPath path;
    velloquine_core::geom::Rect row;   // the preset's row, where the rename field goes
    velloquine_core::geom::Rect menu;  // the menu itself; the move menu opens at its corner
    float view_width = 0.0f;           // the editor's logical size
    float view_height = 0.0f;
    velloquine_core::geom::Rect confirm;  // the delete question, centred over the browser
};
// Rename, Move to…, Delete: each replaces the menu with its field, menu or question.
list::Pick preset_pick(PresetMenu menu);

// What the folder menu's pick works with.
struct FolderMenu {
    SharedBrowser shared;
    std::string folder;
    velloquine_core::geom::Rect row;      // the folder's row, where the rename field goes
    velloquine_core::geom::Rect confirm;  // the delete question, centred over the browser
    bool go_to = false;                   // the browser is showing this folder
};
// Rename, Delete: each replaces the menu with its field or question.
list::Pick folder_pick(FolderMenu menu);

}  // namespace velloquine::browser
