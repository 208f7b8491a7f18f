#pragma once
// The editor's live displays: meter ballistics (falling bars and peak holds), the scope's
// trigger, and the two widgets that draw them. The owner of a display reads the engine's
// telemetry once per tick, runs the ballistics or the trigger, and copies the result into
// a shared cell that the widget reads during a render.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/widget.hpp"

namespace velloquine_core::meter_scope {

// A colour stop of the meter scale: segments whose middle lies at or below the threshold
// (dB) take this colour, blended toward the next stop above it.
struct ColourStop {
    float threshold = 0.0f;
    draw::Colour colour;
};

// The look and the ballistics of a level meter.
struct MeterStyle {
    draw::Colour background = draw::Colour::rgba8(20, 18, 19, 255);  // unlit segments lean toward it
    double hold = 1500.0;                                            // ms a peak hold stays before it decays
    float min = -48.0f;                                              // dB at the bottom of the scale
    float max = 6.0f;                                                // dB at the top
    float gap = 1.0f;  // logical px between segments and between the two columns
    std::array<ColourStop, 3> stops = {
        ColourStop{-18.0f, draw::Colour::rgba8(47, 196, 75, 255)},
        ColourStop{-6.0f, draw::Colour::rgba8(242, 165, 26, 255)},
        ColourStop{0.0f, draw::Colour::rgba8(226, 38, 46, 255)},
    };
    float unlit = 0.18f;       // how far an unlit segment goes from the background toward its colour
    float fall = 24.0f;        // dB/s the bar falls
    float hold_decay = 24.0f;  // dB/s a hold falls once its time is over
    std::uint16_t segments = 27;
};

inline constexpr float NO_LEVEL = -std::numeric_limits<float>::infinity();

// What a meter shows: up to two channels, each with a bar and a hold level in dB.
struct MeterReading {
    std::uint8_t channels = 0;
    std::array<float, 2> bars = {NO_LEVEL, NO_LEVEL};
    std::array<float, 2> holds = {NO_LEVEL, NO_LEVEL};

    friend bool operator==(const MeterReading&, const MeterReading&) = default;
};

// The state behind one meter, advanced once per editor tick.
class Ballistics {
public:
    // Takes the newest linear peaks (left, right) of `channels` channels at editor time
    // `now` (ms). Counts above 2 count as 2; the channel count only grows. True when the
    // meter must be redrawn: the count grew, or a bar or hold moved by 0.05 dB or more
    // (going between -inf and a finite level is a move).
    bool update(std::uint32_t channels, std::array<float, 2> peaks, const MeterStyle& style, double now);

    // The channel count, bars and holds, as a meter shows them.
    MeterReading reading() const { return reading_; }

private:
    std::optional<double> last_;  // ms of the previous update
    MeterReading reading_;
    std::array<double, 2> hold_times_ = {0.0, 0.0};  // ms each hold was set
};

// The start of the `window` samples to show: the last rising zero crossing that a dip
// below -hysteresis armed, or the newest window when there is none. Always within
// [0, len - window]; 0 when the samples are not longer than the window.
std::size_t trigger(std::span<const float> samples, std::size_t window, float hysteresis);

// The level meter: two columns of segments (left and right; a mono reading fills both).
class Meter final : public widget::Widget {
public:
    Meter(base::shared_cell::SharedCell<MeterReading> reading, MeterStyle style)
        : reading_(std::move(reading)), style_(style) {}

    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const widget::ControlState& state) override;

    const base::shared_cell::SharedCell<MeterReading>& reading() const { return reading_; }
    const MeterStyle& style() const { return style_; }

private:
    base::shared_cell::SharedCell<MeterReading> reading_;
    MeterStyle style_;
};

// A line drawn across the middle of the scope, over the trace.
struct ZeroLine {
    draw::Colour colour;
    float width = 1.0f;
};

// The look of the scope and how its feeder runs.
struct ScopeStyle {
    std::optional<ZeroLine> zero_line;
    draw::Colour trace = draw::Colour::rgba8(226, 38, 46, 255);
    double refresh_interval = 0.0;  // least ms between two refreshes of the samples by the feeder
    float range = 1.0f;             // the sample drawn at the top edge (less the line width)
    float hysteresis = 0.01f;       // what the feeder hands to trigger()
    float line_width = 1.0f;        // logical px
};

using Samples = base::shared_cell::SharedCell<std::vector<float>>;

// The oscilloscope: the shared samples joined across the control's width.
class Scope final : public widget::Widget {
public:
    Scope(ScopeStyle style, Samples samples) : style_(style), samples_(std::move(samples)) {}

    // A non-empty buffer under a negative or NaN range is a programming error.
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const widget::ControlState& state) override;

    const Samples& samples() const { return samples_; }
    const ScopeStyle& style() const { return style_; }

private:
    ScopeStyle style_;
    Samples samples_;
};

}  // namespace velloquine_core::meter_scope
