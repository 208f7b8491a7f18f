#pragma once
// The preset browser: the modal panel in which the user finds, loads, saves, organises,
// imports and exports presets. Its data side (places, rows, search, following the editor
// state) is browser/places.hpp, the panels its menus and buttons open are
// browser/actions.hpp; both stand in this namespace too, so that browser::Place and
// browser::save_as_dialog name them wherever the browser is used. Main thread only.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine/browser/actions.hpp"
#include "velloquine/browser/places.hpp"
#include "velloquine/list.hpp"
#include "velloquine/panel.hpp"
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

using namespace places;
using namespace actions;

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

    std::string_view kind() const override { return "preset browser"; }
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
