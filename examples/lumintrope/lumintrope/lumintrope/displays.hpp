#pragma once
// The instrument's own displays: the seed and points readouts, the lamps of the keys above
// the curve editor, the morph display of both oscillators and the limiter's reduction bar,
// each an editor widget that compares a few values on every tick and asks to be redrawn
// only when something visible moved. `install` puts them, the output meter's style and the
// oscilloscope on the faceplate. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lumintrope/curve_state.hpp"
#include "lumintrope/lettering.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_model/model.hpp"

namespace lumintrope::displays {

using velloquine_core::draw::Colour;
using velloquine_core::draw::PixmapView;
using velloquine_core::draw::Transform;
using velloquine_core::geom::Rect;
using velloquine_core::widget::ControlState;

// The output meter's look and ballistics: −60 to 0 dB in 22 segments, amber to red.
velloquine_core::meter_scope::MeterStyle output_meter_style();

// Places the displays on the faceplate, each factory making a fresh widget with its own
// handle on `shared`: the curve editor, the lamps, the readouts, the morph display
// and the reduction bar; then the output meter's style, its source (the plug-in's output,
// ballistics afresh), and last the oscilloscope.
void install(velloquine::editor::EditorState& state, const curve_state::SharedCurveState& shared);

// Makes the shared record follow the "osc" tab: a page other than the one it shows
// switches the shown oscillator and drops the segment selection. A layout with fewer than
// two page groups is a programming error.
void follow_osc_tab(const velloquine::editor::EditorState& state, const curve_state::SharedCurveState& shared);

// A key's lamp, centred on (x + 6, y + h / 2): glowing when lit, a dark core when not.
void lamp(PixmapView view, const Rect& rect, bool lit, const Transform& transform);
// A filled circle; nothing for a radius that is not positive.
void disc(PixmapView view, Colour colour, const Transform& transform, float cx, float cy, float r);

// A text readout.
class Glass final : public velloquine::widget::EditorWidget {
public:
    using Formatter =
        std::function<std::string(const curve_state::CurveEditorState&, const velloquine::editor::EditorState&)>;

    Glass(curve_state::SharedCurveState shared, Formatter formatter);

    bool update(const velloquine::editor::EditorState& state) override;
    void draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState& state) override;

    const std::string& text() const { return text_; }

private:
    std::string text_;
    curve_state::SharedCurveState shared_;
    Formatter formatter_;
    lettering::Lettering lettering_;
};

// The seed readout's text: Seed as an unsigned whole number (truncated, saturating; NaN
// and negatives read 0), eight digits with leading zeros.
std::string seed_text(float seed);
// The points readout's text: the value in its shortest form ("3").
std::string points_text(float points);

// A key that shows its state with a lamp.
class LampKey final : public velloquine::widget::EditorWidget {
public:
    using Lit = std::function<bool(const curve_state::CurveEditorState&, const velloquine_model::model::Model&)>;

    LampKey(curve_state::SharedCurveState shared, Lit lit);

    bool update(const velloquine::editor::EditorState& state) override;
    void draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState& state) override;

    std::optional<bool> lit() const { return lit_; }

private:
    curve_state::SharedCurveState shared_;
    Lit lit_fn_;
    std::optional<bool> lit_;  // none until the first update
};

// The set and live morph of both oscillators, one track each.
class Morphs final : public velloquine::widget::EditorWidget {
public:
    // Set 1, live 1, set 2, live 2.
    using Values = std::array<float, 4>;

    explicit Morphs(curve_state::SharedCurveState shared);

    bool update(const velloquine::editor::EditorState& state) override;
    void draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState& state) override;

    const std::optional<Values>& values() const { return values_; }

private:
    curve_state::SharedCurveState shared_;
    lettering::Lettering lettering_;
    std::uint32_t shown_osc_ = 0;
    std::optional<Values> values_;  // none until the first update
};

// The limiter's gain reduction: a bar hanging from the top, full at 20 dB, that jumps up
// at once and falls at 60 dB per second.
class GrMeter final : public velloquine::widget::EditorWidget {
public:
    bool update(const velloquine::editor::EditorState& state) override;
    void draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState& state) override;

    float shown() const { return shown_; }

private:
    std::optional<double> last_time_;  // ms; none until the first update
    float shown_ = 0.0f;               // dB of reduction
    float drawn_ = 0.0f;               // dB as last reported: what is drawn
};

}  // namespace lumintrope::displays
