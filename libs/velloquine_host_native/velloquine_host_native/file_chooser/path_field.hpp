#pragma once
// The chooser of last resort: a panel inside the editor with the dialog's title, a text
// field holding a path, and Cancel and OK. The chooser cannot reach the editor's panel
// stack itself, so it queues the panel and the window opens it at its next timer
// callback. Enter or OK choose the path; the panel leaving the stack any other way
// (Escape, a press outside it, the window closing) cancels. Main thread only.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velloquine/panel.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_host_native/file_chooser.hpp"

namespace velloquine_host_native::file_chooser::path_field {

// The most characters a path may have in the field.
inline constexpr std::size_t PATH_LIMIT = 4096;
// The panel's size, logical pixels (narrower in a narrower editor).
inline constexpr float WIDTH = 460.0f;
inline constexpr float HEIGHT = 100.0f;

// $HOME, else the user database's home folder, else "/".
std::string home_folder();
// Where a typed path leads: a leading "~/" (or "~" alone) is the home folder, a path not
// starting with '/' starts from the home folder, an absolute one stays.
std::string resolve(std::string_view typed, std::string_view home);

// What the pending choice and its panel share.
struct Choice {
    std::optional<Answer> answer;
    bool abandoned = false;  // the pending choice was dropped: the panel closes
};

class PathPanel final : public velloquine::panel::Panel {
public:
    enum class Button : std::uint8_t { Cancel, Ok };

    // The field holds `text` with `selected_from` (a character index) to its end
    // selected, the caret at the end; laid out by `place`.
    PathPanel(std::shared_ptr<Choice> choice, std::string title, std::string_view text, std::size_t selected_from,
              std::string home);
    // Without an answer yet: cancelled.
    ~PathPanel() override;
    PathPanel(const PathPanel&) = delete;
    PathPanel& operator=(const PathPanel&) = delete;

    // Centres the panel in an editor of this logical size.
    void place(float width, float height);
    // Chooses the field's path; the panel closes.
    velloquine::panel::Reply choose();

    velloquine_core::geom::Rect field_rect() const;
    velloquine_core::geom::Rect button_rect(Button button) const;

    std::string_view kind() const override { return "path field"; }
    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    velloquine::panel::CursorKind cursor(float x, float y) const override;
    velloquine::panel::Reply input(const velloquine::panel::Input& input,
                                   velloquine::editor::EditorState& state) override;
    std::optional<velloquine_core::geom::Rect> opaque() const override;
    bool takes_text() const override { return true; }
    // The pending choice was dropped: the panel has nothing left to answer.
    bool abandoned() const { return choice_->abandoned; }
    // Closes once the pending choice was dropped.
    velloquine::panel::Reply poll(velloquine::editor::EditorState& state) override;

    std::string title;
    velloquine::textfield::TextField field;
    std::optional<Button> hover;
    velloquine::tooltip::Lettering lettering = velloquine::tooltip::Lettering::shared();

private:
    std::optional<Button> button_at(float x, float y) const;

    std::shared_ptr<Choice> choice_;
    std::string home_;
    velloquine_core::geom::Rect rect_{0.0f, 0.0f, WIDTH, HEIGHT};
};

// Panels waiting for the window to open them, oldest first. Shared by the chooser and the
// window; a panel dropped unopened (the window closed) cancels its choice.
struct PanelQueue {
    std::deque<std::unique_ptr<PathPanel>> waiting;
};

class PathField final : public FileChooser {
public:
    PathField(std::shared_ptr<PanelQueue> panels, std::string home);

    // Always shows: the field holds the home folder and the suggested name (an open: the
    // home folder and "/"), the name selected.
    std::unique_ptr<Pending> start(const Request& request) override;

private:
    std::shared_ptr<PanelQueue> panels_;
    std::string home_;
};

}  // namespace velloquine_host_native::file_chooser::path_field

namespace velloquine_host_native::file_chooser {
using path_field::PathField;
}  // namespace velloquine_host_native::file_chooser
