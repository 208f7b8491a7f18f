#pragma once
// Panels: everything modal in the editor (the preset browser, popup lists, dialogs, the
// text field, the value menu). A panel sits on the editor view's stack above the
// faceplate, takes the input while it is on top, and answers every input and poll with a
// Reply that tells the view what to redraw or which panel to open or close; a panel never
// touches the stack itself. The compositor draws each open panel through a panel::Drawn.
// Main thread only.

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/input.hpp"
#include "velloquine_model/binding.hpp"

namespace velloquine::editor {
class EditorState;
}  // namespace velloquine::editor

namespace velloquine::panel {

class Panel;

// One raw input with its time on the editor clock (ms); positions are logical.
struct Input {
    velloquine_core::input::RawKind kind;
    double time = 0.0;
};

namespace reply {

struct Nothing {};
// The panel's rectangle from before the call and its rectangle after it need redrawing.
struct Redraw {};
// These logical rectangles need redrawing.
struct Damage {
    std::vector<velloquine_core::geom::Rect> rects;
};
// Pop the top panel.
struct Close {};
// Push a child panel on top of this one.
struct Open {
    std::unique_ptr<Panel> panel;
};
// Pop the top panel and push this one in its place.
struct Replace {
    std::unique_ptr<Panel> panel;
};

}  // namespace reply

// A panel's answer to an input or a poll. Close, Open and Replace are actions; the others
// only ask for drawing. Move-only: Open and Replace own their panel.
struct Reply {
    std::variant<reply::Nothing, reply::Redraw, reply::Damage, reply::Close, reply::Open, reply::Replace> kind;

    static Reply nothing() { return {reply::Nothing{}}; }
    static Reply redraw() { return {reply::Redraw{}}; }
    static Reply damage(std::vector<velloquine_core::geom::Rect> rects) { return {reply::Damage{std::move(rects)}}; }
    static Reply close() { return {reply::Close{}}; }
    static Reply open(std::unique_ptr<Panel> panel) { return {reply::Open{std::move(panel)}}; }
    static Reply replace(std::unique_ptr<Panel> panel) { return {reply::Replace{std::move(panel)}}; }

    // Close, Open or Replace.
    bool is_action() const;

    // One reply for two, for a panel that hands one input to several of its parts: the
    // first action wins (the other reply is dropped); otherwise Nothing yields to the
    // other, two Damage lists join (first's rectangles, then second's), and Redraw with
    // Redraw or Damage is Redraw. (`and` itself is a C++ operator word.)
    static Reply and_(Reply first, Reply second);
};

// What a panel's update answers.
namespace update {

struct Nothing {};
// These logical rectangles need redrawing.
struct Damage {
    std::vector<velloquine_core::geom::Rect> rects;
};
// The panel's whole rectangle needs redrawing.
struct Redraw {};

}  // namespace update

using Update = std::variant<update::Nothing, update::Damage, update::Redraw>;

using CursorKind = velloquine_model::binding::CursorKind;

// rect, draw, cursor, opaque and takes_text only read the panel; input, poll and update
// may change it. The view calls input and poll on the top panel only, update on every
// open panel once per sync, cursor on the top panel while the pointer is inside its
// rectangle; the compositor calls rect, draw and opaque through the panel's overlay.
class Panel {
public:
    virtual ~Panel() = default;

    // What the panel is, in the editor's own words ("list", "text field", ...), for the
    // transcripts and tests that name open panels; it outlives a renamed class.
    virtual std::string_view kind() const = 0;
    // The logical rectangle the panel occupies.
    virtual velloquine_core::geom::Rect rect() const = 0;
    // Draws the panel through `transform` (logical editor pixels to the view's pixels).
    virtual void draw(velloquine_core::draw::PixmapView view,
                      const velloquine_core::draw::Transform& transform) const = 0;
    // The pointer's shape at a logical position inside the panel.
    virtual CursorKind cursor(float x, float y) const = 0;
    virtual Reply input(const Input& input, editor::EditorState& state) = 0;

    // A logical rectangle the panel covers completely with opaque pixels, so the controls
    // beneath it need no redraw. None by default.
    virtual std::optional<velloquine_core::geom::Rect> opaque() const { return std::nullopt; }
    // Whether typed text should reach the panel (the window then keeps key events from the
    // host application).
    virtual bool takes_text() const { return false; }
    // Asked once per tick while the panel is on top.
    virtual Reply poll(editor::EditorState&) { return Reply::nothing(); }
    // Asked once per sync of the view, for every open panel.
    virtual Update update(const editor::EditorState&) { return update::Nothing{}; }
};

// The cell the view's panel stack and the panel's overlay share.
using SharedPanel = base::shared_cell::SharedCell<std::unique_ptr<Panel>>;

// The compositor's overlay of one open panel: a second handle to the panel's cell. The
// opaque permission is given only while panels are drawn fully opaque (the theme's panel
// colour has alpha 255); without it the overlay reports no opaque rectangle, whatever the
// panel says. The compositor draws only between the view's calls into panels, so a cell
// found borrowed for changing is a programming error.
class Drawn final : public velloquine_core::compositor::Overlay {
public:
    Drawn(SharedPanel panel, bool opaque_permission) : panel_(std::move(panel)), permission_(opaque_permission) {}

    velloquine_core::geom::Rect rect() const override;
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) override;
    std::optional<velloquine_core::geom::Rect> opaque() const override;

    const SharedPanel& panel() const { return panel_; }
    bool opaque_permission() const { return permission_; }

private:
    SharedPanel panel_;
    bool permission_;
};

}  // namespace velloquine::panel
