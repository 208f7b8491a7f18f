#pragma once
// The pieces of the audio callback that do not depend on the engine type: how a block is
// split at the sample times of the host's events, and the floating-point mode the whole
// callback runs in.
//
// A batch is the run of consecutive events sharing one time stamp. Its range reaches
// from its own time to the next differing time (or the block end for the last batch), so
// a first event later than 0 gives a first batch with no events that renders [0, time).
// Events stamped past the block are still applied; their range comes out empty. The walk
// itself is the binding's (`clap_glue::events::for_each_batch`), which renders exactly
// the non-empty ranges `batch_range` gives for those bounds.

#include <array>
#include <cstdint>
#include <span>

#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_clap/notes.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_clap::processor {

// One end of a batch's range: a sample time taken inclusively or exclusively, or no end.
struct Bound {
    enum class Kind : std::uint8_t { Included, Excluded, Unbounded };
    Kind kind = Kind::Unbounded;
    std::uint32_t value = 0;

    static constexpr Bound included(std::uint32_t v) { return {Kind::Included, v}; }
    static constexpr Bound excluded(std::uint32_t v) { return {Kind::Excluded, v}; }
    static constexpr Bound unbounded() { return {}; }
};

// Sample indices [start, end); empty when start >= end.
struct SampleRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool empty() const { return start >= end; }
    bool operator==(const SampleRange&) const = default;
};

// The bounds as sample indices, both lowered to at most the frame count.
SampleRange batch_range(Bound start, Bound end, std::uint32_t frame_count);

inline constexpr const char* EXPECTED_F32 = "expected f32 audio";
inline constexpr const char* MIXED_SAMPLE_TYPES = "audio ports differ in sample type (32-bit and 64-bit)";
inline constexpr const char* INVALID_BUFFER = "audio buffer without sample data for its channels";

// The output channels of one block, taken from the first input and output ports.
struct OutputChannels {
    std::array<std::span<float>, 2> channels{};
    std::uint32_t count = 0;      // channels taken: 0, 1 or 2
    bool no_ports = false;        // the host gave neither input nor output ports
    const char* error = nullptr;  // set: the block fails with this message

    std::span<const std::span<float>> taken() const { return {channels.data(), count}; }
    // The block's frame count: every taken channel is as long as the block.
    std::uint32_t frames() const { return count == 0 ? 0 : static_cast<std::uint32_t>(channels[0].size()); }
};

// Pairs channel i of the first input port with channel i of the first output port, from
// 0 upward, and takes at most two outputs: an input with an output is copied into it
// (unless both are the same buffer), an output alone is zeroed, an input alone is
// skipped. A side that offers 32-bit buffers counts as 32-bit even if it also offers
// 64-bit ones. Fails, touching no buffer, on a port whose channels lack their sample
// pointers, on a pair whose sides differ in sample type, and on 64-bit-only audio.
// Channels beyond the second are left as the host gave them. Allocation-free.
OutputChannels take_outputs(const clap_glue::abi::Process& process);

// The block's transport for the engine: the defaults (120 BPM, beat 0, 4/4, stopped),
// overridden by what the host's transport states. A tempo only when the host flags one
// and it is finite and above 0; the beat position from its fixed-point count; a time
// signature only when the host flags one and neither part is 0. Null: the defaults.
velloquine_bridge::engine::TransportInfo transport_info(const clap_glue::abi::TransportEvent* transport);

// Sets flush-to-zero and denormals-are-zero on top of the thread's current floating-point
// mode for its lifetime and puts the saved mode back when it ends, on every exit.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    std::uint64_t saved_;
};

// The thread's floating-point control word (MXCSR on x86-64, FPCR on AArch64), and
// setting it; for the guard and for tests that check it is left as it was found.
std::uint64_t float_mode();
void set_float_mode(std::uint64_t mode);

// ---------------------------------------------------------------------------------
// The callback itself, over the product's engine and the shell's link. `param_of` turns a
// host event into an optional (index, value) of the parameter table (already clamped);
// `held` is the processor's table of the notes the engine was given;
// the link offers `ui_to_host(specs, output events, engine)` and `end()` (the bridge's
// engine end). Nothing here allocates, locks or waits.

// One host event applied at once: a note to the engine (a wildcard note-off or choke as
// the release of every held note it matches); a parameter value to the engine and, as the
// host's value, to the editor side; anything else is ignored.
template <typename Engine, typename ParamOf>
void apply_event(const clap_glue::abi::EventHeader& event, Engine& engine, notes::HeldNotes& held,
                 velloquine_bridge::side::EngineEnd& end, ParamOf& param_of) {
    if (held.apply(event, [&engine](const notes::NoteEvent& note) { engine.note(note); })) return;
    if (const auto value = param_of(event)) {
        engine.set_param(value->index, value->value);
        end.publish_host(value->index, value->value);
    }
}

// One audio block. Answers null on success, or the message the block fails with; on a
// failure the editor's queued work and the transport have been applied, nothing is
// rendered and no telemetry is written. The floating-point mode is the caller's again
// on every exit.
template <typename Engine, typename Link, typename ParamOf>
const char* process_block(Link& link, Engine& engine, notes::HeldNotes& held,
                          std::span<const velloquine_model::param::ParamSpec> specs, ParamOf&& param_of,
                          const clap_glue::abi::Process& process) {
    const DenormalGuard guard;
    const clap_glue::events::OutputEventList out(process.out_events);
    link.ui_to_host(specs, out, engine);
    engine.transport(transport_info(process.transport));

    const clap_glue::events::InputEventList in(process.in_events);
    velloquine_bridge::side::EngineEnd& end = link.end();
    const OutputChannels outputs = take_outputs(process);
    if (outputs.error != nullptr) return outputs.error;
    if (outputs.no_ports) {
        const std::uint32_t n = in.size();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (const clap_glue::abi::EventHeader* e = in.get(i)) apply_event(*e, engine, held, end, param_of);
        }
        return nullptr;
    }

    clap_glue::events::for_each_batch(
        in, outputs.frames(),
        [&](const clap_glue::abi::EventHeader& e) { apply_event(e, engine, held, end, param_of); },
        [&](std::uint32_t from, std::uint32_t to) {
            std::array<std::span<float>, 2> cut{};
            for (std::uint32_t c = 0; c < outputs.count; ++c) cut[c] = outputs.channels[c].subspan(from, to - from);
            engine.process(velloquine_bridge::engine::Channels(cut.data(), outputs.count));
        });
    end.tap().write_block(engine, outputs.taken());
    return nullptr;
}

// The parameter flush while active: the editor's queued work, then every host event in
// list order. No transport, no audio, no telemetry; the floating-point mode is the host's.
template <typename Engine, typename Link, typename ParamOf>
void flush_block(Link& link, Engine& engine, notes::HeldNotes& held,
                 std::span<const velloquine_model::param::ParamSpec> specs, ParamOf&& param_of,
                 const clap_glue::events::InputEventList& in, const clap_glue::events::OutputEventList& out) {
    link.ui_to_host(specs, out, engine);
    velloquine_bridge::side::EngineEnd& end = link.end();
    const std::uint32_t n = in.size();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (const clap_glue::abi::EventHeader* e = in.get(i)) apply_event(*e, engine, held, end, param_of);
    }
}

}  // namespace velloquine_clap::processor
