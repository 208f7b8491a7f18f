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
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/input.hpp"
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

// ---- the panel -----------------------------------------------------------------------

// A user preset row with a pointer point: the press that may become a drag, or the drag
// under way with the pointer's current point.
struct RowPoint {
    std::size_t row = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// Where a dragged preset would land: the places row and its user folder (absent = the root).
struct DropTarget {
    std::size_t row = 0;
    std::optional<std::string> folder;
};

// The modal browser: a search field and a close box along the top, the places column on
// the left, the presets of the chosen place (or the matches of the search) on the right,
// the status line and the footer buttons along the bottom. Row menus, drag and drop of a
// user preset onto a folder and the folder rename field open above it as further panels.
// Its rows are indices into `places` and `entries` that may have gone stale after a
// rebuild, so every use checks them. Main thread only.
class PresetBrowser final : public panel::Panel {
public:
    // Opens on the editor's place (or the place of its current preset, the first factory
    // category, the user root), that place and the current preset selected and centred.
    PresetBrowser(const velloquine_core::geom::Rect& rect, std::unique_ptr<presets::PresetStore> store,
                  std::span<const velloquine_model::preset::FactoryPreset> factory, const editor::EditorState& state);

    // Geometry (logical editor pixels).
    float column() const;                            // the places column's width C
    velloquine_core::geom::Rect close_rect() const;  // the close box's hit area
    velloquine_core::geom::Rect close_glyph() const;
    velloquine_core::geom::Rect search_rect() const;
    velloquine_core::geom::Rect places_rect() const;
    velloquine_core::geom::Rect presets_rect() const;
    velloquine_core::geom::Rect places_area() const;
    velloquine_core::geom::Rect presets_area() const;
    velloquine_core::geom::Rect place_row_rect(std::size_t row) const;
    velloquine_core::geom::Rect preset_row_rect(std::size_t row) const;
    velloquine_core::geom::Rect status_rect() const;
    // The rows under a point: in the rows area and on a row of the list (any kind).
    std::optional<std::size_t> place_at(float x, float y) const;
    std::optional<std::size_t> preset_at(float x, float y) const;
    // Whether a row is a user preset, or a places row of a named user folder; a stale
    // index is neither.
    bool user_preset(std::size_t row) const;
    bool named_folder(std::size_t row) const;

    // The footer: "Export", "Import" (and "Share" when it can) with an import and export
    // service, then "Random", "Init", "Save", "Save As…", standing against the right edge
    // and narrowed together when they do not fit. An index past them is a programming error.
    const std::vector<std::string>& footer_labels() const { return footer_labels_; }
    velloquine_core::geom::Rect footer_button(std::size_t i) const;
    std::optional<std::size_t> footer_at(float x, float y) const;
    // The export menu, above the Export button.
    velloquine_core::geom::Rect export_menu_rect() const;

    std::optional<DropTarget> drop_target(const RowPoint& drag) const;
    std::optional<velloquine_core::geom::Rect> ghost_rect(const RowPoint& drag) const;
    // What a drag step repaints: the drop target's row and the ghost, each grown by 2.
    std::vector<velloquine_core::geom::Rect> drag_rects(const RowPoint& drag) const;

    // Text at size 11 from x, centred vertically in `clip` and cut at its edges.
    void draw_text(velloquine_core::draw::PixmapView view, std::string_view text, float x,
                   const velloquine_core::geom::Rect& clip, const theme::Rgba8& colour,
                   const velloquine_core::draw::Transform& transform) const;
    // Replaces the status line's message.
    void say(std::optional<std::string> message);
    // Loads the preset of a row as one undo step and makes its place current.
    panel::Reply load(std::size_t row, editor::EditorState& state);
    // The Save As dialog over the browser, in the shown user folder (the root otherwise).
    panel::Reply save_as(editor::EditorState& state);
    // Hands an input to the lists and acts on what they picked.
    panel::Reply forward(const panel::Input& input, editor::EditorState& state);
    // An empty search field whose Enter does nothing.
    textfield::TextField new_search() const;

    // The three popup menus, at a pointer point for the row menus.
    std::unique_ptr<list::List> export_menu() const;
    std::unique_ptr<list::List> preset_menu(std::size_t row, float px, float py) const;
    std::unique_ptr<list::List> folder_menu(std::size_t row, float px, float py) const;

    // The row's text: the name alone while the search text is empty, else with its place.
    std::string entry_label(const Entry& entry) const;
    void rebuild_places();
    void rebuild_presets(const editor::EditorState& state);

    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    panel::CursorKind cursor(float x, float y) const override;
    panel::Reply input(const panel::Input& input, editor::EditorState& state) override;
    std::optional<velloquine_core::geom::Rect> opaque() const override;
    bool takes_text() const override { return true; }
    // Rebuilds both lists when the editor's preset, place or status moved or an action
    // changed the store; the whole panel is then redrawn.
    panel::Update update(const editor::EditorState& state) override;

    list::List places_list;
    list::List presets_list;
    std::optional<std::size_t> hover_place;
    std::optional<std::size_t> hover_preset;
    std::optional<std::size_t> hover_footer;
    std::optional<RowPoint> pressed;  // a left press on a user preset row: a drag candidate
    std::optional<RowPoint> drag;     // the dragged row and the pointer's point
    textfield::TextField search_field;
    std::string search;  // the field's text as last copied
    std::vector<PlaceRow> places;
    std::vector<Entry> entries;
    Seen seen;    // the editor state as last seen
    Place place;  // listed while there is no search
    SharedBrowser shared;
    base::shared_cell::SharedCell<std::optional<std::size_t>> picked_place{std::nullopt};
    base::shared_cell::SharedCell<std::optional<std::size_t>> picked_preset{std::nullopt};
    tooltip::Lettering lettering;
    std::array<float, 2> view{};  // the editor's logical size
    std::shared_ptr<editor::presets::PresetIo> io;
    bool close_hover = false;

private:
    panel::Reply press(const panel::Input& input, const velloquine_core::input::raw::Press& press,
                       editor::EditorState& state);
    panel::Reply release(const panel::Input& input, editor::EditorState& state);
    panel::Reply move(const panel::Input& input, float x, float y, editor::EditorState& state);
    panel::Reply key(const panel::Input& input, const velloquine_core::input::raw::KeyInput& key,
                     editor::EditorState& state);
    panel::Reply footer_action(std::size_t i, editor::EditorState& state);
    panel::Reply drop(const RowPoint& drag, editor::EditorState& state);
    // A row's damage: its rectangle cut to its rows area.
    std::optional<velloquine_core::geom::Rect> row_damage(const velloquine_core::geom::Rect& row,
                                                          const velloquine_core::geom::Rect& area) const;

    velloquine_core::geom::Rect rect_;
    std::vector<std::string> footer_labels_;
    std::vector<float> footer_widths_;  // each label's width at scale 1, plus 16
};

}  // namespace velloquine::browser
