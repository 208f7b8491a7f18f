#pragma once
// The curve editor's canvas: both curves of the shown oscillator (the edited one bright),
// seven ghosts across the morph range with the dashed paths the points travel along, the
// handles with their walk boxes, the morph strip, a line of text, and the live traces of
// the sounding voice from the engine frame. It never edits parameters (the control's
// binding does); it only follows the "osc" tab in the shared record.
//
// Everything that does not move with the engine (selection, grid, ghosts, point paths and
// the two curves: nine curve compilations a draw) is kept as device pixels in a still and
// copied back while its key holds, so that a new engine frame costs a row copy and the
// live layer. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/shared_cell.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope/editor.hpp"
#include "lumintrope/lettering.hpp"
#include "lumintrope_engine/patch.hpp"
#include "tamrix_ui/trace.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace lumintrope::curve_editor {

using lumintrope_engine::params::CurveId;
using lumintrope_engine::synth::OscPatch;
using velloquine_core::draw::PixmapView;
using velloquine_core::draw::Transform;
using velloquine_core::geom::Rect;

// Samples of a curve in the engine frame.
inline constexpr std::size_t FRAME_SAMPLES = 256;

// One oscillator's share of the engine frame.
struct Live {
    std::array<float, FRAME_SAMPLES> display{};  // the walked, morphed display curve
    // (segment start, point value) for each segment, then (1, the last point value).
    std::vector<editor::Uv> handles;
    // Curves A and B at the ends of the morph spread, when the frame carries them.
    std::optional<std::pair<std::array<float, FRAME_SAMPLES>, std::array<float, FRAME_SAMPLES>>> spread;
    float morph = 0.0f;     // the display morph
    bool sounding = false;  // a voice is shown (the same flag for both oscillators)

    // From one oscillator's block of the frame (786 values).
    static Live from_block(std::span<const float> block, bool sounding);
};

// What the static layer was drawn from; equal keys draw equal pixels.
struct StillKey {
    OscPatch block;  // the shown oscillator's, closed form
    std::uint32_t osc = 0;
    CurveId edited = CurveId::A;
    std::optional<std::size_t> selected;
    float w = 0.0f;  // the control's logical size
    float h = 0.0f;
    float sx = 0.0f;  // the transform's scale
    float sy = 0.0f;
    std::uint32_t device_w = 0;  // the control's size in device pixels
    std::uint32_t device_h = 0;

    // Floats by value: a NaN never matches.
    friend bool operator==(const StillKey&, const StillKey&) = default;
};

// The static layer as device pixels: rows of device_w × 4 bytes, as the pixmap holds them.
struct Still {
    StillKey key;
    std::vector<std::uint8_t> pixels;
};

class CurveEditor final : public velloquine::widget::EditorWidget {
public:
    explicit CurveEditor(curve_state::SharedCurveState state);

    bool update(const velloquine::editor::EditorState& state) override;
    void draw(PixmapView view, const Rect& rect, const Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    // Draws 256 samples across the plot through trace slot 0 (the dashed A and B traces)
    // or 1 (the display curve), clipped to the control's device rectangle.
    void trace(PixmapView view, const Rect& plot, const Rect& rect, const Transform& transform,
               std::span<const float> samples, const tamrix_ui::trace::TraceStyle& style, std::size_t slot);

    // The line of text above the plot: the summary, or what the pointer is over. Empty
    // before the first update.
    std::string text() const;
    // The oscillator's record from the last engine frame taken, if any.
    const std::optional<Live>& live(std::size_t osc) const;
    // Whether a static layer is kept, and its key.
    std::optional<StillKey> still_key() const;

private:
    struct Snapshot {
        std::optional<std::size_t> selected;
        std::optional<editor::Target> hover;
        std::uint32_t osc = 0;
        CurveId edited = CurveId::A;
        std::optional<editor::Target> drag;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
        // The drag target while a drag runs, else the hover target.
        const std::optional<editor::Target>& active() const { return drag ? drag : hover; }
    };

    void draw_static(PixmapView view, const Rect& plot, const Transform& transform, const OscPatch& block) const;
    void draw_live(PixmapView view, const Rect& plot, const Rect& rect, const Transform& transform,
                   const OscPatch& block, const Live& live);
    void draw_handles(PixmapView view, const Rect& plot, const Transform& transform, const OscPatch& block) const;
    void draw_strip(PixmapView view, const Rect& plot, const Rect& rect, const Transform& transform,
                    const OscPatch& block, const std::optional<Live>& live) const;

    Snapshot snapshot_;
    std::vector<float> frame_;  // the last engine frame taken
    std::array<std::optional<Live>, 2> live_;
    std::optional<std::array<OscPatch, 2>> blocks_;  // closed form; none before the first update
    curve_state::SharedCurveState state_;
    lettering::Lettering lettering_;
    std::uint64_t frame_sequence_ = std::numeric_limits<std::uint64_t>::max();
    base::shared_cell::SharedCell<std::optional<Still>> still_{std::in_place};
    base::shared_cell::SharedCell<std::array<tamrix_ui::trace::Trace, 2>> traces_{std::in_place};
};

}  // namespace lumintrope::curve_editor
