/*
 * Moves one tick of telemetry from the reader into the Live record and raises a counter for
 * whatever changed, so a widget can compare numbers instead of data. The constructor fixes the set
 * of meter slots, and copy then walks them without looking at the layout again. Within copy the
 * peaks are fetched before the meter loop, because the slots take their input from those copies.
 */
#include "velloquine/editor/live.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "base/error.hpp"

namespace velloquine::editor::live {

namespace vct = velloquine_core::meter_scope;
namespace vbt = velloquine_bridge::telemetry;

namespace {

// Comparing bit patterns makes a NaN equal to the same NaN, so a value stuck at NaN does not raise
// values_sequence on each tick; 0.0 and -0.0 count as different.
bool same_bits(const std::array<float, ENGINE_VALUES>& a, const std::array<float, ENGINE_VALUES>& b) {
    for (std::size_t i = 0; i < ENGINE_VALUES; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

}  // namespace

Live::Live(const velloquine_core::layout::Layout& layout) : scope_block(std::make_unique<ScopeBlock>()) {
    scope_block->fill(0.0f);
    for (const auto& control : layout.controls) {
        if (control.kind.code != velloquine_core::layout::KindCode::Meter) continue;
        MeterSlot slot;
        slot.control = control.id;
        meters.push_back(slot);
    }
}

// The pointer leads into the meters vector, so adding a slot later may leave it dangling.
MeterSlot* Live::slot(velloquine_core::layout::ControlId control) {
    for (auto& m : meters) {
        if (m.control == control) return &m;
    }
    return nullptr;
}

const MeterSlot* Live::slot(velloquine_core::layout::ControlId control) const {
    for (const auto& m : meters) {
        if (m.control == control) return &m;
    }
    return nullptr;
}

void Live::copy(vbt::TelemetryReader& reader, double now) {
    // Scope. "Not yet due" is written so that a NaN interval or time reads every tick.
    const bool due = !last_scope_read || !(now - *last_scope_read < scope_style.refresh_interval);
    if (due && reader.scope(std::span<float, SCOPE_BLOCK>(*scope_block))) {
        // Set only after a read that brought samples: an empty read keeps the old time, so the
        // next tick tries again.
        last_scope_read = now;
        ++scope_sequence;
        const std::size_t t = vct::trigger(*scope_block, SCOPE_WINDOW, scope_style.hysteresis);
        base::error::check(t <= SCOPE_BLOCK - SCOPE_WINDOW, "scope trigger runs past the scope block");
        const auto from = scope_block->begin() + static_cast<std::ptrdiff_t>(t);
        const auto to = from + static_cast<std::ptrdiff_t>(SCOPE_WINDOW);
        // Compared as floats: a steady signal (silence included) leaves the window alone.
        if (scope_window.size() != SCOPE_WINDOW || !std::equal(from, to, scope_window.begin())) {
            scope_window.assign(from, to);
            ++window_sequence;
        }
    }

    const std::array<float, ENGINE_VALUES> values = reader.engine_values();
    if (!same_bits(values, engine_values)) {
        engine_values = values;
        ++values_sequence;
    }

    if (reader.poll_frame()) {
        frame.assign(reader.frame().begin(), reader.frame().end());
        ++frame_sequence;
    }

    // Taking clears the peaks, so they are taken once per tick and shared: two meters on the same
    // source see the same values.
    const vbt::Peaks output = reader.take_peaks();
    for (std::size_t i = 0; i < ENGINE_PEAK_PAIRS; ++i) engine_peaks[i] = reader.take_engine_peaks(i);

    for (MeterSlot& m : meters) {
        std::uint32_t channels = output.count;
        std::array<float, 2> peaks = output.peaks;
        if (m.source) {
            channels = 2;
            peaks = {0.0f, 0.0f};
            if (*m.source < ENGINE_PEAK_PAIRS) peaks = {engine_peaks[*m.source].left, engine_peaks[*m.source].right};
        }
        if (m.ballistics.update(channels, peaks, meter_style, now)) {
            m.shown = m.ballistics.reading();
            ++m.counter;
        }
    }
}

}  // namespace velloquine::editor::live
