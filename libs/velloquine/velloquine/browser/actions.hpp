#pragma once
// The preset browser's actions: renaming, deleting and moving user presets and folders,
// Save As with its overwrite question, exporting, and the picks of the browser's three
// popup menus. Each builder returns a ready panel whose callback goes through the user
// store, keeps the editor's current preset true and steers the browser through the shared
// record (a message, a place to show, the store changed); the browser opens them above
// itself and never waits for them. Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine/browser/places.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/list.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_core/geom.hpp"

namespace velloquine::editor {
class EditorState;
namespace presets {
class PresetIo;
}  // namespace presets
}  // namespace velloquine::editor

namespace velloquine::browser::actions {

inline constexpr std::string_view PRESET_NAME_TITLE = "Preset Name";
inline constexpr std::string_view FOLDER_NAME_TITLE = "Folder Name";
inline constexpr std::string_view NEW_PRESET_NAME = "New Preset";
inline constexpr std::string_view NOTHING_TO_EXPORT = "No user presets to export";
inline constexpr std::string_view PRESET_EXTENSION = ".preset";

// The rows of the browser's three popup menus.
inline constexpr std::array<std::string_view, 2> EXPORT_MENU = {"This preset\u2026", "All user presets\u2026"};
inline constexpr std::array<std::string_view, 3> PRESET_MENU = {"Rename", "Move to\u2026", "Delete"};
inline constexpr std::array<std::string_view, 2> FOLDER_MENU = {"Rename", "Delete"};

// Every popup menu of the browser, the move menu included, is this wide.
inline constexpr float MENU_W = 150.0f;
// A popup menu's rectangle, MENU_W wide: at the anchor point, kept 2 inside the bounds,
// opening upwards when it would reach below their bottom.
velloquine_core::geom::Rect menu_rect(float anchor_x, float anchor_y, float height, float bounds_width,
                                      float bounds_height);

// Whether a user preset is the editor's current preset: the same place and the same name,
// byte for byte.
bool is_current(const editor::EditorState& state, const presets::PresetPath& path);

// A field over a user preset's row that renames it. A refusal stays open with the store's
// text on the status line; a rename of the current preset renames it as the store keeps it.
std::unique_ptr<textfield::TextField> preset_rename(places::SharedBrowser shared,
                                                    const velloquine_core::geom::Rect& rect, presets::PresetPath path);
// A field over a folder's row that renames it; with `go_to` the browser shows the folder
// under its new name. The current place follows the folder.
std::unique_ptr<textfield::TextField> folder_rename(places::SharedBrowser shared,
                                                    const velloquine_core::geom::Rect& rect, std::string folder,
                                                    bool go_to);
// "Delete “{}”?" for a user preset; the current preset it removes keeps its name but no
// place.
std::unique_ptr<dialog::Confirm> preset_delete(places::SharedBrowser shared, const velloquine_core::geom::Rect& rect,
                                               presets::PresetPath path);
// The question counts the folder's presets: "Delete “{}”?", "… and its preset?", "… and
// its {} presets?".
std::unique_ptr<dialog::Confirm> folder_delete(places::SharedBrowser shared, const velloquine_core::geom::Rect& rect,
                                               std::string folder);

// Where a preset can move: the root, then every named folder in tree order, less its own.
std::vector<std::optional<std::string>> move_destinations(const presets::PresetStore& store,
                                                          const presets::PresetPath& path);
// The menu of destinations, 150 wide and 18 per row plus 6 (one row's height when
// empty), at the anchor and kept inside the bounds (opening upwards near the bottom).
// A pick moves the preset, sends the browser there and carries the current place along.
std::unique_ptr<list::List> move_menu(places::SharedBrowser shared, float anchor_x, float anchor_y,
                                      presets::PresetPath path, float bounds_width, float bounds_height);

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
void export_all(editor::presets::PresetIo* io, const places::SharedBrowser& shared, const editor::EditorState& state);

// The export menu's pick: row 0 exports the current preset, row 1 the user library.
list::Pick export_pick(std::shared_ptr<editor::presets::PresetIo> io, places::SharedBrowser shared);

// What the preset menu's pick works with.
struct PresetMenu {
    places::SharedBrowser shared;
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
    places::SharedBrowser shared;
    std::string folder;
    velloquine_core::geom::Rect row;      // the folder's row, where the rename field goes
    velloquine_core::geom::Rect confirm;  // the delete question, centred over the browser
    bool go_to = false;                   // the browser is showing this folder
};
// Rename, Delete: each replaces the menu with its field or question.
list::Pick folder_pick(FolderMenu menu);

}  // namespace velloquine::browser::actions
