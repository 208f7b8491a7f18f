#pragma once
// The oscilloscope: an editor widget that takes the newest output samples from the editor
// state's scope block, every `stride`-th of them, starts its picture at the first rising
// zero crossing in the first part of them, and draws the picture as a glowing trace. A new
// picture is taken at most once per minimum interval and only when it differs from the
// last, so a steady or silent signal costs no redraw. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/shared_cell.hpp"
#include "tamrix_ui/trace.hpp"
#include "velloquine/widget.hpp"

namespace tamrix_ui::scope {

// The first index i from 1 to min(size − 1, limit) with values[i − 1] ≤ 0 < values[i]; a
// NaN never matches.
std::optional<std::size_t> first_rising_cross(std::span<const float> values, std::size_t limit);

// A straight colour of four bytes.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

// A pair of lines at ±level (in sample units) across the picture.
struct GuideLine {
    float level = 0.0f;
    Rgba colour;
};

// What the scope shows and how; the defaults are the faceplate's scope.
struct Settings {
    std::vector<GuideLine> guide_lines;
    std::size_t points = 384;    // samples taken from the block
    std::size_t stride = 4;      // taken from every stride-th sample, the newest last
    double min_interval = 30.0;  // ms between accepted pictures
    trace::TraceStyle style{std::nullopt, trace::Glow{2.5f, 2.0f, 0.75f, 0.3f}, 1.0f, 1.3f, {111, 224, 196}};
    float range = 1.0f;     // the sample value drawn at the top edge
    float trigger = 0.25f;  // the leading fraction of the samples searched for a crossing
    std::optional<Rgba> zero_line = Rgba{58, 64, 62, 255};
};

class Scope final : public velloquine::widget::EditorWidget {
public:
    explicit Scope(Settings settings = {});

    // Takes a new picture from the state's scope block when a new block arrived and the
    // minimum interval has passed since the last accepted picture; true when the picture
    // changed. A block refused for the interval is looked at again at the next update.
    bool update(const velloquine::editor::EditorState& state) override;
    // Guide lines, the zero line, then the picture across the rectangle from x + 1 to
    // x + w − 1. A negative or NaN range with something to show is a programming error; a
    // range of 0, or a rectangle under 2 units high, draws no trace.
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
              const velloquine_core::draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    const Settings& settings() const { return settings_; }
    // The samples shown.
    const std::vector<float>& view() const { return view_; }

private:
    // Whether points × stride samples fit in the scope block (else none are taken).
    bool fits() const;

    Settings settings_;
    std::optional<std::uint64_t> last_sequence_;  // the scope sequence of the block last taken
    std::optional<double> last_time_;             // tick time of the last accepted picture
    std::vector<float> view_;
    std::vector<float> samples_;  // scratch
    base::shared_cell::SharedCell<trace::Trace> trace_{std::in_place};
};

}  // namespace tamrix_ui::scope
