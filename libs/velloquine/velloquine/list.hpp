#pragma once
// The framework's one scrolling list of text rows, 18 logical pixels each. The same code
// serves as a list embedded in another panel (its owner forwards input and draws it) and
// as a popup menu on the editor view's panel stack. A list knows nothing of what its rows
// mean: choosing a row (press and release on it, or Enter) calls the pick callback, whose
// Reply is the list's answer. It scrolls by pixels, shows a thin scroll bar when its rows
// do not fit, and follows hover, wheel and keys. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine/panel.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace velloquine::list {

// The height of every row, logical pixels.
inline constexpr float ROW = 18.0f;

// The scroll bar, in logical pixels from the list's right edge: a press in the last
// BAR_COLUMN pixels belongs to the bar, never to a row; its track and thumb are BAR_WIDTH
// wide, their left edge BAR_INSET in.
inline constexpr float BAR_COLUMN = 9.0f;
inline constexpr float BAR_INSET = 8.0f;
inline constexpr float BAR_WIDTH = 5.0f;

// Row styles.
inline constexpr std::uint8_t STYLE_NORMAL = 0;
inline constexpr std::uint8_t STYLE_DIM = 1;  // a heading

// Called each time a row is chosen, with the row and the editor state; the list answers
// with what it returns. Owns whatever it captured.
using Pick = std::function<panel::Reply(std::size_t row, editor::EditorState& state)>;

// Draws a small mark at the left of a row: (pixmap, the mark's logical rectangle, row, the
// row's text colour, transform).
using Icon =
    std::function<void(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect, std::size_t row,
                       const theme::Rgba8& colour, const velloquine_core::draw::Transform& transform)>;

// A drag of the scroll thumb: the pointer's y and the scroll at the press.
struct ThumbDrag {
    float y = 0.0f;
    float scroll = 0.0f;
};

// What the list's rectangle and row count make of it: the rows area (left x + 1, top
// y + 3, V = h - 6 high, RW wide), the content height C = 18 n, the maximum scroll
// M = C - V, and, when M > 0, the scroll bar.
struct Geometry {
    float area_x = 0.0f;
    float area_y = 0.0f;
    float area_w = 0.0f;  // RW: w - 2, or w - 10 beside the scroll bar
    float area_h = 0.0f;  // V
    float content = 0.0f;
    float max_scroll = 0.0f;
    bool bar = false;
    velloquine_core::geom::Rect track;  // x + w - 8, y + 5, 5 wide, V - 4 high
    float thumb_length = 0.0f;          // min(V - 4, max(V (V - 4) / C, 16))
    float thumb_top = 0.0f;             // rounded half away from zero
    float thumb_bottom = 0.0f;          // rounded half away from zero
};

class List final : public panel::Panel {
public:
    // The rows and the callback as given; no styles, no icon, nothing selected, hovered,
    // pressed or dragged, scrolled to the top, lettering from the thread's shared one.
    List(velloquine_core::geom::Rect rect, std::vector<std::string> items, Pick pick);

    // Fills one rectangle with an 8-bit colour, anti-aliased, source-over; a rectangle with
    // a negative or non-finite size is skipped.
    static void fill(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                     const theme::Rgba8& colour, const velloquine_core::draw::Transform& transform);

    Geometry geometry() const;
    // The row under a logical point: inside the rows area (left of the scroll bar when
    // there is one) and on an existing row; none otherwise.
    std::optional<std::size_t> row_at(float x, float y) const;
    // A row's strip across the full inner width (x + 1 to x + w - 1), cut to the rows area;
    // none when nothing of the row is visible.
    std::optional<velloquine_core::geom::Rect> row_strip(std::size_t row) const;
    // The row's style: rows past the styles list are normal.
    std::uint8_t style(std::size_t row) const;

    std::string_view kind() const override { return "list"; }
    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    panel::CursorKind cursor(float x, float y) const override;
    panel::Reply input(const panel::Input& input, editor::EditorState& state) override;
    // The rectangle inset by 3 on every side, when both sides exceed 6.
    std::optional<velloquine_core::geom::Rect> opaque() const override;

    std::vector<std::string> items;
    std::vector<std::uint8_t> styles;  // one per row; empty when made
    Pick pick;
    Icon icon;  // empty: no marks
    // Owners may set these directly after making the list. A selection at or past the
    // row count counts as none.
    std::optional<std::size_t> selected;
    std::optional<std::size_t> hover;
    std::optional<std::size_t> pressed;
    std::optional<ThumbDrag> drag;  // only while there is a scroll bar
    float scroll = 0.0f;            // logical pixels the rows are scrolled up, 0 to M
    tooltip::Lettering lettering;

private:
    panel::Reply press(float x, float y);
    panel::Reply release(float x, float y, editor::EditorState& state);
    panel::Reply move(float x, float y);
    panel::Reply wheel(float dy);
    panel::Reply key(const velloquine_core::input::raw::KeyInput& key, editor::EditorState& state);
    // The valid selection, or none.
    std::optional<std::size_t> current() const;

    velloquine_core::geom::Rect rect_;
};

}  // namespace velloquine::list
