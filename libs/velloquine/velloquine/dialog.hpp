#pragma once
// The framework's two modal dialogs, Save As and Confirm, and the small drawing functions
// every framework panel shares (rounded boxes, inner outlines, labels, buttons, the
// three-dot mark, placing a box over another). The dialogs know nothing of presets: Save
// As hands the name and the chosen folder to its commit callback, Confirm runs its
// action. Both sit on the editor view's panel stack. Main thread only.
//
// Colours come from the thread's current theme; text is the shared lettering at 11
// logical pixels; s is the horizontal scale of the transform (device pixels per logical
// pixel).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/shared_cell.hpp"
#include "velloquine/list.hpp"
#include "velloquine/panel.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace velloquine::dialog {

// Fills a rounded rectangle (radius 3), anti-aliased, source-over.
void fill_rounded(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                  const theme::Rgba8& colour, const velloquine_core::draw::Transform& transform);
// Strokes the rounded rectangle (radius 3) of `rect` inset by width / 2, so that the line
// lies inside `rect`; butt caps, miter joins.
void outline_in(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                const theme::Rgba8& colour, const velloquine_core::draw::Transform& transform, float width);
// Text starting at logical x, centred vertically in `rect` by the face's line metrics;
// touches nothing outside `rect`, so a long text is cut at its edge.
void label(const tooltip::Lettering& lettering, velloquine_core::draw::PixmapView view, std::string_view text,
           const velloquine_core::geom::Rect& rect, float x, const theme::Rgba8& colour,
           const velloquine_core::draw::Transform& transform);
// A button: a primary one is filled with the accent, a hovered one then tinted; a
// one-device-pixel outline inside it, the label centred.
void button(const tooltip::Lettering& lettering, velloquine_core::draw::PixmapView view, std::string_view text,
            const velloquine_core::geom::Rect& rect, bool hovered, bool primary,
            const velloquine_core::draw::Transform& transform);
// A width × height box centred on `outer`, kept 2 pixels inside the bounds where it fits
// (its origin never left of or above 2), its origin rounded half away from zero.
velloquine_core::geom::Rect centred_over(const velloquine_core::geom::Rect& outer, float width, float height,
                                         float bounds_width, float bounds_height);
// `text` at the label size broken into at most `max_lines` lines, none wider than `width`
// logical pixels measured at device scale `scale`: at spaces where a line can end there,
// inside a word too long for a line otherwise. When the text still does not fit, the last
// line ends with an ellipsis. Empty for an empty text or no lines.
std::vector<std::string> wrap(const tooltip::Lettering& lettering, std::string_view text, float width,
                              std::size_t max_lines, float scale);
// Three dots of radius 1.2, 4 pixels apart, centred on (cx, cy): the "more" mark.
void dots(velloquine_core::draw::PixmapView view, const theme::Rgba8& colour,
          const velloquine_core::draw::Transform& transform, float cx, float cy);

// The dialogs' two buttons: Cancel, and the action ("Save", "Delete", ...).
enum class Button : std::uint8_t { Cancel, Action };

// The label of the folder chooser's first row, which stands for the root.
inline constexpr std::string_view ROOT_LABEL = "Uncategorised";

class SaveAs final : public panel::Panel {
public:
    // Runs when the user saves, with the name, the chosen folder (none: the root) and the
    // state: a Reply for the editor view, or a message the dialog shows on its error line.
    using Commit = std::function<base::result::Result<panel::Reply>(std::string name, std::optional<std::string> folder,
                                                                    editor::EditorState& state)>;
    // The chosen folder, shared with the folder chooser's pick.
    using FolderCell = base::shared_cell::SharedCell<std::optional<std::string>>;

    // The name field holds `name` all selected, titled "Save Preset As"; `bounds` is the
    // editor's logical size, where the folder chooser must fit.
    SaveAs(const velloquine_core::geom::Rect& rect, std::string_view name, std::optional<std::string> folder,
           std::vector<std::string> folders, float bounds_width, float bounds_height, Commit commit);

    // Commits the name field's text and the chosen folder: the callback's Reply, or Redraw
    // with its message kept for the error line.
    panel::Reply save(editor::EditorState& state);
    // The folder chooser, opened below the folder box (above it near the view's bottom),
    // the chosen folder selected and scrolled to the middle.
    std::unique_ptr<list::List> folder_list() const;

    // Regions.
    velloquine_core::geom::Rect name_rect() const;
    velloquine_core::geom::Rect folder_rect() const;
    // The band between the folder box and the buttons, where the commit's message shows.
    velloquine_core::geom::Rect error_rect() const;
    velloquine_core::geom::Rect button_rect(Button button) const;
    // The message as drawn at device scale `scale`: wrapped to the band's width in as many
    // lines as its height holds, the last cut with an ellipsis only when even those are
    // too few. Empty without a message.
    std::vector<std::string> error_lines(float scale) const;

    std::string_view kind() const override { return "save as dialog"; }
    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    panel::CursorKind cursor(float x, float y) const override;
    panel::Reply input(const panel::Input& input, editor::EditorState& state) override;
    std::optional<velloquine_core::geom::Rect> opaque() const override;
    // Until the name field has gone to the native prompt.
    bool takes_text() const override { return !name.native; }
    // Asks for the native prompt until there is one; a text from it saves at once, a
    // cancel leaves the dialog to edit (a press on the name field asks again).
    panel::Reply poll(editor::EditorState& state) override;
    // The folder box once the chooser's pick changed the folder: the chooser closes over
    // its own rectangle only, which does not reach the box.
    panel::Update update(const editor::EditorState& state) override;

    std::optional<Button> hover;
    textfield::TextField name;
    std::vector<std::string> folders;  // the user folders offered, without the root
    std::optional<std::string> error;  // the commit's last message
    FolderCell folder;
    Commit commit;
    tooltip::Lettering lettering = tooltip::Lettering::shared();
    float bounds_width = 0.0f;
    float bounds_height = 0.0f;
    bool asked = false;  // the native prompt has been asked for

private:
    std::optional<Button> button_at(float x, float y) const;

    velloquine_core::geom::Rect rect_;
    std::optional<std::string> shown_folder_;  // the folder as of the last update
};

class Confirm final : public panel::Panel {
public:
    using Action = std::function<panel::Reply(editor::EditorState& state)>;

    Confirm(const velloquine_core::geom::Rect& rect, std::string_view message, std::string_view action_label,
            Action action);

    velloquine_core::geom::Rect button_rect(Button button) const;

    std::string_view kind() const override { return "confirm dialog"; }
    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    panel::CursorKind cursor(float x, float y) const override;
    panel::Reply input(const panel::Input& input, editor::EditorState& state) override;
    std::optional<velloquine_core::geom::Rect> opaque() const override;

    std::optional<Button> hover;
    std::string message;  // one line
    std::string action_label;
    Action action;
    tooltip::Lettering lettering = tooltip::Lettering::shared();

private:
    std::optional<Button> button_at(float x, float y) const;

    velloquine_core::geom::Rect rect_;
};

}  // namespace velloquine::dialog
