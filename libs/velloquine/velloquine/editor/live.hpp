#pragma once
// The editor state's copy of the engine's telemetry. The editor view's tick copies what
// is new from the telemetry area into one Live record and bumps a sequence number (or a
// meter's change counter) for each kind of data that changed; display widgets compare
// those numbers in their update and redraw only when one moved. Widgets never read the
// telemetry area themselves. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velloquine_bridge/telemetry.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/meter_scope.hpp"

namespace velloquine::editor::live {

// Samples of the scope ring, and of the window a scope shows from it.
inline constexpr std::size_t SCOPE_BLOCK = velloquine_bridge::telemetry::SCOPE_LEN;
inline constexpr std::size_t SCOPE_WINDOW = 1024;
inline constexpr std::size_t ENGINE_PEAK_PAIRS = velloquine_bridge::telemetry::ENGINE_PEAK_PAIRS;
inline constexpr std::size_t ENGINE_VALUES = velloquine_bridge::telemetry::ENGINE_VALUE_COUNT;

using ScopeBlock = std::array<float, SCOPE_BLOCK>;

// The moving state of one meter control.
struct MeterSlot {
    // None: the plug-in's output peaks (up to two channels); an index: that engine peak
    // pair (two channels; an index above 3 reads zeros).
    std::optional<std::size_t> source;
    velloquine_core::meter_scope::Ballistics ballistics;
    // The ballistics as of their last reported change: what the meter shows.
    velloquine_core::meter_scope::MeterReading shown;
    std::uint64_t counter = 0;  // +1 each time `shown` is replaced
    velloquine_core::layout::ControlId control = 0;
};

struct Live {
    // One meter slot per meter control of the layout, in layout order; the scope block at
    // zeros; everything else empty, zero or default.
    explicit Live(const velloquine_core::layout::Layout& layout);

    // One tick's copy from the telemetry area at editor time `now` (ms):
    // - the scope ring into the scope block, unless the scope style's refresh interval has
    //   not passed since the last read that brought samples; when samples came, the scope
    //   sequence grows and the 1024 samples from the trigger position replace the scope
    //   window (window sequence + 1) unless they equal it as floats;
    // - the engine values, when any differs bit for bit (values sequence + 1);
    // - a newly published engine frame (frame sequence + 1);
    // - the engine peak pairs, read and cleared;
    // - each meter slot's ballistics, once, from its source; a reported change replaces its
    //   shown copy and bumps its counter.
    // The block and the frame copy are refilled in place: once the frame copy has its size
    // a tick allocates nothing.
    void copy(velloquine_bridge::telemetry::TelemetryReader& reader, double now);

    // The meter slot of a control; null when it has none.
    MeterSlot* slot(velloquine_core::layout::ControlId control);
    const MeterSlot* slot(velloquine_core::layout::ControlId control) const;

    std::optional<double> last_scope_read;  // ms of the last scope read that brought samples
    std::vector<float> scope_window;        // 1024 samples from the trigger position
    std::vector<MeterSlot> meters;
    std::vector<float> frame;  // the last engine frame received
    velloquine_core::meter_scope::ScopeStyle scope_style;
    std::unique_ptr<ScopeBlock> scope_block;  // the whole ring, oldest first
    velloquine_core::meter_scope::MeterStyle meter_style;
    std::uint64_t window_sequence = 0;
    std::uint64_t scope_sequence = 0;
    std::array<velloquine_bridge::telemetry::PeakPair, ENGINE_PEAK_PAIRS> engine_peaks{};  // this tick's
    std::array<float, ENGINE_VALUES> engine_values{};
    std::uint64_t values_sequence = 0;
    std::uint64_t frame_sequence = 0;
};

}  // namespace velloquine::editor::live
