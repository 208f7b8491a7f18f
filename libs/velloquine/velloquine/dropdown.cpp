/*
 * Builds the popup for choosing among a parameter's labels and paints the closed field that shows
 * the current one. The menu is sized and placed from the layout, then returned as a List whose
 * pick callback writes the row number into the model and flushes it to the engine. The menu takes
 * the model's value directly as a row number, whereas the field is given a value from 0 to 1 and
 * scales it by the step count.
 */
#include "velloquine/dropdown.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_model/model.hpp"
#include "velloquine_text/text.hpp"

namespace velloquine::dropdown {

namespace draw = velloquine_core::draw;
namespace num = base::numeric;
using velloquine_core::geom::Rect;
using velloquine_model::param::ParamKind;
using velloquine_model::param::ParamSpec;

namespace {

inline constexpr std::size_t MAX_ROWS = 12;

// floor(x) as a row count: negative and NaN give 0.
std::int64_t floor_count(float x) { return num::to_i64(std::floor(x)); }

}  // namespace

std::span<const std::string_view> labels_of(const ParamSpec& spec) {
    if (spec.kind.tag == ParamKind::Tag::Continuous) return {};
    return spec.labels();
}

// The control supplies only the position and the minimum width, the parameter only the labels;
// nothing here checks that the two belong together. Without labels the menu is still one row tall.
list::List menu(editor::EditorState& state, velloquine_core::layout::ControlId control, std::uint32_t param,
                float scale) {
    const auto& layout = state.layout;
    base::error::check(control < layout.controls.size(), "value menu for a control past the layout");
    base::error::check(param < state.model.specs.size(), "value menu for a parameter past the table");
    const Rect c = layout.controls[control].rect;
    const float view_w = layout.size[0];
    const float view_h = layout.size[1];
    const auto labels = labels_of(state.model.specs[param]);
    const std::size_t n = labels.size();
    auto lettering = tooltip::Lettering::shared();

    float widest = 0.0f;
    for (const auto label : labels) widest = num::max(widest, lettering.width(label, tooltip::TEXT_SIZE, scale));
    const float w0 = n == 0 ? 26.0f : widest + 26.0f;
    // The editor's limit is applied last, so it wins: a widest label of 150 gives 176, a control
    // 200 wide raises that to 200, and an editor 180 wide cuts it to 176.
    const float w = num::min(num::max(w0, c.w), view_w - 4.0f);

    const std::int64_t rows = n == 0 ? 1 : static_cast<std::int64_t>(std::min(n, MAX_ROWS));
    const float below = view_h - 2.0f - (c.y + c.h + 2.0f);
    const float above = c.y - 4.0f;
    const std::int64_t fit_below = std::min(rows, std::max<std::int64_t>(1, floor_count((below - 6.0f) / list::ROW)));
    float y = 0.0f;
    float h = 0.0f;
    // For a control at y 200, 20 high, in an editor 300 high, below is 298 - 222 = 76 and above is
    // 196. The menu still opens below if four rows (or all, when fewer) fit in 76 - 6 = 70 pixels.
    // Either side gives at least one row, even without room for it.
    if (below >= above || fit_below >= std::min<std::int64_t>(rows, 4)) {
        y = c.y + c.h + 2.0f;
        h = static_cast<float>(fit_below) * list::ROW + 6.0f;
    } else {
        const std::int64_t fit_above =
            std::min(rows, std::max<std::int64_t>(1, floor_count((above - 6.0f) / list::ROW)));
        h = static_cast<float>(fit_above) * list::ROW + 6.0f;
        y = c.y - 2.0f - h;
    }
    // min ignores a NaN control position; the menu then sits at the right edge.
    const float x = num::max(num::min(view_w - 2.0f - w, c.x), 2.0f);

    std::vector<std::string> items(labels.begin(), labels.end());
    // The callback outlives this call, so it captures only the parameter index and takes the state
    // as an argument when a row is picked.
    list::List out(Rect{x, y, w, h}, std::move(items),
                   [param](std::size_t row, editor::EditorState& st) -> panel::Reply {
                       velloquine_model::model::Edit edit(st.model, velloquine_model::model::ORIGIN_EDITOR);
                       edit.begin(param);
                       edit.set(param, static_cast<float>(row));
                       edit.end(param);
                       st.flush_engine();
                       return panel::Reply::close();
                   });
    out.lettering = std::move(lettering);

    // Negative and NaN values give row 0 (the conversion saturates).
    const std::size_t row = num::to_usize(num::round(state.model.values[param]));
    if (row < n) {
        const float v = h - 6.0f;
        const float total = static_cast<float>(n) * list::ROW;
        out.selected = row;
        // Puts the row's middle at the middle of the view, then clamps to the scrollable range.
        // With 20 labels and 12 visible, row 10 scrolls by 10 - 5.5 = 4.5 rows, row 3 by 0, and
        // row 19 by 8 instead of 13.5.
        out.scroll = num::min(num::max(0.0f, total - v),
                              num::max(0.0f, static_cast<float>(row) * list::ROW - (v - list::ROW) / 2.0f));
    }
    return out;
}

theme::Rgba8 hovered_face(const theme::Theme& theme) {
    const unsigned a = theme.hover.a;
    const auto mix = [a](std::uint8_t top, std::uint8_t under) {
        // Adding 127 rounds to nearest: 200 over 100 at alpha 51 is (10200 + 20400 + 127) / 255 =
        // 120.
        return static_cast<std::uint8_t>((top * a + under * (255u - a) + 127u) / 255u);
    };
    return {mix(theme.hover.r, theme.panel.r), mix(theme.hover.g, theme.panel.g), mix(theme.hover.b, theme.panel.b),
            theme.panel.a};
}

// With 5 steps, 0.6 gives 0.6 x 4 = 2.4, so label 2.
std::size_t label_index(float value, std::uint16_t steps) {
    const float span = steps == 0 ? 0.0f : static_cast<float>(steps - 1);
    // clamp lets NaN through; the saturating conversion then gives 0.
    return num::to_usize(num::round(num::clamp(value, 0.0f, 1.0f) * span));
}

void DropDownField::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                         const velloquine_core::widget::ControlState& state) {
    const theme::Theme& theme = theme::CURRENT;
    const std::array<draw::Colour, 4> palette{theme.panel.colour(), hovered_face(theme).colour(), theme.border.colour(),
                                              theme.text.colour()};
    velloquine_core::widget::Field::draw(palette, view, rect, transform, state);

    const std::size_t index = label_index(state.value, state.steps);
    // An index past the labels, as with an empty list, leaves the field drawn without text.
    if (index >= labels.size()) return;
    const auto metrics = lettering.face().line_metrics(tooltip::TEXT_SIZE);
    const double middle = (static_cast<double>(metrics.ascent) + static_cast<double>(metrics.descent)) / 2.0;
    const float baseline = num::narrow(static_cast<double>(rect.y + rect.h / 2.0f) + middle);
    // The arrow square is as wide as the field is high, up to 16: a field 100 wide and 20 high
    // cuts its text at 84.
    const velloquine_text::Clip clip{rect.x, rect.y, rect.x + rect.w - num::min(rect.h, 16.0f), rect.y + rect.h};
    const velloquine_text::TextStyle style{lettering.face(), theme.text.colour(), tooltip::TEXT_SIZE};
    lettering.text().borrow_mut()->draw_clipped(view, labels[index], style, transform, rect.x + 6.0f, baseline, clip);
}

}  // namespace velloquine::dropdown
