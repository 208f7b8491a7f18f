/*
 * Checks the stages of an audio block, from single steps up to the whole. The first tests cover
 * the conversion of event bounds to sample ranges, the guard that flushes subnormals, the reading
 * of the host transport and the choice of output buffers. BlockTest then wires a link, a recording
 * engine, held notes and an event list together and calls process_block or flush_block. The
 * engine's calls are compared as one text trace, which pins their order: editor changes,
 * transport, then events and audio in turn, then telemetry.
 */
#include "velloquine_clap/processor.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base_testing/alloc_probe.hpp"
#include "host_output.hpp"
#include "lumintrope_host/event_list.hpp"
#include "param_spec.hpp"
#include "recording_engine.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_clap/link.hpp"

namespace velloquine_clap::processor {
namespace {

using lumintrope_host::event_list::EventList;

// The result is half open, so an excluded start and an included end both move up by one: excluded
// 99 to included 199 gives 100 to 200. In 32 bits, adding one to 0xFFFFFFFF would give 0 and turn
// the full range of 64 frames into an empty one.
TEST(BatchRangeTest, BoundsBecomeSampleIndicesWithinTheBlock) {
    struct Case {
        Bound start;
        Bound end;
        std::uint32_t frames;
        SampleRange expected;
    };
    const std::vector<Case> cases = {
        {Bound::included(0), Bound::excluded(100), 256, {0, 100}},
        {Bound::included(100), Bound::unbounded(), 256, {100, 256}},
        {Bound::excluded(99), Bound::included(199), 256, {100, 200}},
        {Bound::unbounded(), Bound::unbounded(), 256, {0, 256}},
        // Past the block: both ends lowered to the frame count, so the range is empty.
        {Bound::included(300), Bound::unbounded(), 256, {256, 256}},
        {Bound::included(200), Bound::excluded(400), 256, {200, 256}},
        // The largest time, inclusive, must not wrap around to 0.
        {Bound::included(0), Bound::included(0xFFFFFFFFu), 64, {0, 64}},
        {Bound::excluded(0xFFFFFFFFu), Bound::unbounded(), 64, {64, 64}},
        {Bound::included(0), Bound::unbounded(), 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const SampleRange r = batch_range(c.start, c.end, c.frames);
        EXPECT_EQ(r.start, c.expected.start) << c.start.value << ".." << c.end.value;
        EXPECT_EQ(r.end, c.expected.end) << c.start.value << ".." << c.end.value;
    }
}

// Arithmetic the compiler cannot fold: a subnormal in, or a result below the normal range.
float scaled(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

// In the x86 MXCSR register, bit 15 flushes subnormal results to zero and bit 6 reads subnormal
// operands as zero. The guard needs both, as the first two checks inside it show: one has a
// subnormal operand, the other a subnormal result.
constexpr std::uint64_t FTZ_DAZ = (1u << 15) | (1u << 6);

TEST(DenormalGuardTest, FlushesSubnormalsInsideAndRestoresTheModeOnEveryExit) {
    const float subnormal = FLT_MIN / 8.0f;
    // The test proves something only if the thread starts out without flushing, so it stops here
    // otherwise.
    ASSERT_NE(scaled(subnormal, 1.0f), 0.0f);
    // The whole word comes back, status flags included: what the block raised is not left
    // behind for the host.
    std::uint64_t before = float_mode();
    {
        DenormalGuard guard;
        EXPECT_EQ(scaled(subnormal, 1.0f), 0.0f);          // denormal input read as zero
        EXPECT_EQ(scaled(FLT_MIN, 0.125f), 0.0f);          // denormal result flushed
        EXPECT_EQ(scaled(FLT_MIN, 2.0f), FLT_MIN * 2.0f);  // normal arithmetic untouched
    }
    // Compared before the next multiplication, which could raise flags again and make the words
    // differ.
    EXPECT_EQ(float_mode(), before);
    EXPECT_NE(scaled(subnormal, 1.0f), 0.0f);

    // Taken anew, since the subnormal arithmetic just above may have changed the status flags.
    before = float_mode();
    try {
        DenormalGuard guard;
        // Leaves the scope by unwinding, so the mode can be restored by nothing but the guard's
        // destructor.
        throw std::runtime_error("fault inside the block");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(float_mode(), before);
}

// A guard that simply cleared the two flush bits on exit would hand this host a different mode
// from the one it set. The saved word has to be put back instead.
TEST(DenormalGuardTest, KeepsTheHostsOtherModeBitsAndPutsBackItsOwnChoice) {
    const std::uint64_t original = float_mode();
    // A host that runs toward zero and already flushes: both survive the guard unchanged.
    const std::uint64_t host_mode = (original & ~std::uint64_t{0x6000}) | 0x6000 | FTZ_DAZ;
    set_float_mode(host_mode);
    {
        DenormalGuard guard;
        // Both rounding bits, which together select rounding toward zero, must still be set inside
        // the guard: it adds its flush bits and does not load a fixed mode.
        EXPECT_EQ(float_mode() & 0x6000, 0x6000u);
    }
    const std::uint64_t after = float_mode();
    // Restored before the comparison, so that a failure is reported, and later tests run, in the
    // original mode.
    set_float_mode(original);
    EXPECT_EQ(after, host_mode);
}

}  // namespace
}  // namespace velloquine_clap::processor

namespace velloquine_clap::processor {
namespace {

namespace abi = clap_glue::abi;
using velloquine_bridge::engine::TransportInfo;

// Fields are judged separately, and one that is unflagged or unusable keeps its default. A tempo
// must be finite and above 0, however small; a time signature needs both numbers nonzero, so 7/0
// and 0/8 both fall back to 4/4.
TEST(TransportTest, HostTransportOverridesTheDefaultsOnlyWhereItIsFlaggedAndSound) {
    constexpr std::uint32_t TEMPO = abi::TRANSPORT_HAS_TEMPO;
    constexpr std::uint32_t BEATS = abi::TRANSPORT_HAS_BEATS_TIMELINE;
    constexpr std::uint32_t TSIG = abi::TRANSPORT_HAS_TIME_SIGNATURE;
    constexpr std::uint32_t PLAYING = abi::TRANSPORT_IS_PLAYING;
    // Positions are fixed point with 31 fractional bits. 3 * BEAT + BEAT / 4 reads as 3.25, and
    // the lowest 64-bit value, -2^63, as -2^32 beats.
    constexpr std::int64_t BEAT = std::int64_t{1} << 31;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::uint32_t flags;
        double tempo;
        std::int64_t beats;
        std::uint16_t num, denom;
        // An empty pair of braces means all defaults: tempo 120, position 0, 4/4, not playing.
        TransportInfo expected;
    };
    const std::vector<Case> cases = {
        {"everything", TEMPO | BEATS | TSIG | PLAYING, 97.5, 3 * BEAT + BEAT / 4, 7, 8, {97.5, 3.25, 7, 8, true}},
        {"nothing flagged", 0, 97.5, 3 * BEAT, 7, 8, {}},
        {"tempo 0", TEMPO, 0.0, 0, 4, 4, {}},
        {"negative tempo", TEMPO, -90.0, 0, 4, 4, {}},
        {"infinite tempo", TEMPO, inf, 0, 4, 4, {}},
        {"NaN tempo", TEMPO, std::nan(""), 0, 4, 4, {}},
        {"tiny tempo", TEMPO, 1e-300, 0, 4, 4, {1e-300, 0.0, 4, 4, false}},
        {"7/0", TSIG, 120.0, 0, 7, 0, {}},
        {"0/8", TSIG, 120.0, 0, 0, 8, {}},
        {"negative position", BEATS, 120.0, -BEAT / 2, 4, 4, {120.0, -0.5, 4, 4, false}},
        // One count is 2^-31 of a beat: the smallest step survives.
        {"one count", BEATS, 120.0, 1, 4, 4, {120.0, 0x1p-31, 4, 4, false}},
        {"far position", BEATS, 120.0, std::numeric_limits<std::int64_t>::min(), 4, 4, {120.0, -0x1p32, 4, 4, false}},
        {"playing only", PLAYING, 0.0, 0, 0, 0, {120.0, 0.0, 4, 4, true}},
    };
    for (const Case& c : cases) {
        abi::TransportEvent t{};
        t.header = clap_glue::events::core_header(abi::EVENT_TRANSPORT, sizeof t, 0);
        t.flags = c.flags;
        t.tempo = c.tempo;
        t.song_pos_beats = c.beats;
        t.tsig_num = c.num;
        t.tsig_denom = c.denom;
        EXPECT_EQ(transport_info(&t), c.expected) << c.name;
    }
    // A host may pass no transport at all, which must give the same defaults as one with no flags
    // set.
    EXPECT_EQ(transport_info(nullptr), TransportInfo{});
}

}  // namespace
}  // namespace velloquine_clap::processor

namespace velloquine_clap::processor {
namespace {

// Host audio buffers for one block: each channel starts filled with a marker of its own
// (input channel c with 100 + c, output channel c with 200 + c).
struct HostAudio {
    static constexpr std::uint32_t FRAMES = 8;
    std::vector<std::vector<float>> in32, out32;
    // Allocated but not attached to a port by the constructor. Tests for 64-bit audio set data64
    // to these pointers themselves.
    std::vector<std::vector<double>> out64, in64;
    std::vector<float*> in_ptrs, out_ptrs;
    std::vector<double*> in64_ptrs, out64_ptrs;
    abi::AudioBuffer in{}, out{};
    // Points at the ports of this same object, and those at its pointer tables, so a copy of
    // HostAudio would still refer to the original.
    abi::Process process{};

    HostAudio(std::uint32_t inputs, std::uint32_t outputs) {
        for (std::uint32_t c = 0; c < inputs; ++c) in32.emplace_back(FRAMES, 100.0f + static_cast<float>(c));
        for (std::uint32_t c = 0; c < outputs; ++c) out32.emplace_back(FRAMES, 200.0f + static_cast<float>(c));
        for (auto& ch : in32) in_ptrs.push_back(ch.data());
        for (auto& ch : out32) out_ptrs.push_back(ch.data());
        in64.assign(inputs, std::vector<double>(FRAMES, 1.0));
        out64.assign(outputs, std::vector<double>(FRAMES, 2.0));
        for (auto& ch : in64) in64_ptrs.push_back(ch.data());
        for (auto& ch : out64) out64_ptrs.push_back(ch.data());
        // Taken once the pointer tables are complete; a later push_back could move the table and
        // leave this pointer dangling.
        in.data32 = in_ptrs.data();
        in.channel_count = inputs;
        out.data32 = out_ptrs.data();
        out.channel_count = outputs;
        process.frames_count = FRAMES;
        // Zero channels means no port at all here, not a port with zero channels.
        process.audio_inputs = inputs > 0 ? &in : nullptr;
        process.audio_inputs_count = inputs > 0 ? 1 : 0;
        process.audio_outputs = outputs > 0 ? &out : nullptr;
        process.audio_outputs_count = outputs > 0 ? 1 : 0;
    }
    // The first sample of each output channel: "200 0 101" and so on.
    std::string outputs() const {
        std::string s;
        for (const auto& ch : out32) s += (s.empty() ? "" : " ") + std::to_string(static_cast<int>(ch[0]));
        return s;
    }
};

// Output k receives input k if there is one and is zeroed otherwise, for the first two outputs.
// One input with two outputs therefore gives "100 0", and a third output keeps its marker 202.
TEST(TakeOutputsTest, PairsChannelsAndTakesAtMostTwoOutputs) {
    struct Case {
        const char* name;
        std::uint32_t inputs, outputs;
        std::uint32_t taken;
        const char* after;  // first sample of each output channel afterwards
    };
    const std::vector<Case> cases = {
        {"output only: both zeroed", 0, 2, 2, "0 0"},         {"stereo in and out: copied", 2, 2, 2, "100 101"},
        {"one input, two outputs", 1, 2, 2, "100 0"},         {"three inputs, one output", 3, 1, 1, "100"},
        {"a third output is left alone", 0, 3, 2, "0 0 202"}, {"a mono output", 0, 1, 1, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostAudio audio(c.inputs, c.outputs);
        const OutputChannels taken = take_outputs(audio.process);
        ASSERT_EQ(taken.error, nullptr);
        EXPECT_FALSE(taken.no_ports);
        ASSERT_EQ(taken.count, c.taken);
        EXPECT_EQ(taken.frames(), HostAudio::FRAMES);
        // The spans must refer to the host's own memory, so that what the engine writes needs no
        // copying back.
        for (std::uint32_t k = 0; k < taken.count; ++k) EXPECT_EQ(taken.channels[k].data(), audio.out32[k].data());
        EXPECT_EQ(audio.outputs(), c.after);
    }
}

// When input and output are the same memory the samples are already where they belong, and the
// markers 200 and 201 must survive rather than be zeroed. Having no ports is a state of its own,
// told apart from a refusal by no_ports and a null error.
TEST(TakeOutputsTest, InPlaceBuffersAreNotCopiedAndNoPortsIsNoAudio) {
    HostAudio audio(2, 2);
    audio.in_ptrs = audio.out_ptrs;  // the host processes in place
    // Set again because assigning the vector may have given it new storage.
    audio.in.data32 = audio.in_ptrs.data();
    const OutputChannels taken = take_outputs(audio.process);
    EXPECT_EQ(taken.count, 2u);
    EXPECT_EQ(audio.outputs(), "200 201");

    HostAudio none(0, 0);
    const OutputChannels nothing = take_outputs(none.process);
    EXPECT_TRUE(nothing.no_ports);
    EXPECT_EQ(nothing.error, nullptr);
    EXPECT_EQ(nothing.count, 0u);
}

// All checks must be finished before the first write. With the second channel null, filling
// channels as they are checked would already have turned the first marker from 200 into 100.
TEST(TakeOutputsTest, RefusedBuffersFailWithoutTouchingAnything) {
    struct Case {
        const char* name;
        // Breaks a valid stereo setup in place. The lambdas capture nothing and so convert to a
        // plain function pointer.
        void (*spoil)(HostAudio&);
        const char* error;
    };
    const std::vector<Case> cases = {
        {"64-bit only",
         [](HostAudio& a) {
             a.out.data32 = nullptr;
             a.out.data64 = a.out64_ptrs.data();
             a.in.data32 = nullptr;
             a.in.data64 = a.in64_ptrs.data();
         },
         EXPECTED_F32},
        {"64-bit output, no input port",
         [](HostAudio& a) {
             // The input pointers stay set; the count of 0 is what makes the input disappear, so
             // its 32-bit samples do not turn this into the mixed case.
             a.process.audio_inputs_count = 0;
             a.out.data32 = nullptr;
             a.out.data64 = a.out64_ptrs.data();
         },
         EXPECTED_F32},
        {"32-bit input, 64-bit output",
         [](HostAudio& a) {
             // The input keeps its 32-bit samples, and that alone changes the error from
             // EXPECTED_F32 to MIXED_SAMPLE_TYPES.
             a.out.data32 = nullptr;
             a.out.data64 = a.out64_ptrs.data();
         },
         MIXED_SAMPLE_TYPES},
        {"a null channel", [](HostAudio& a) { a.out_ptrs[1] = nullptr; }, INVALID_BUFFER},
        {"channels without sample pointers", [](HostAudio& a) { a.out.data32 = nullptr; }, INVALID_BUFFER},
        {"a port count without ports", [](HostAudio& a) { a.process.audio_outputs = nullptr; }, INVALID_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostAudio audio(2, 2);
        c.spoil(audio);
        const OutputChannels taken = take_outputs(audio.process);
        EXPECT_STREQ(taken.error, c.error);
        EXPECT_EQ(taken.count, 0u);
        EXPECT_EQ(audio.outputs(), "200 201");
        EXPECT_EQ(audio.out64[0][0], 2.0);
    }

    // Offering both sample types counts as 32-bit.
    HostAudio both(2, 2);
    both.out.data64 = both.out64_ptrs.data();
    EXPECT_EQ(take_outputs(both.process).count, 2u);
    EXPECT_EQ(both.outputs(), "100 101");
}

}  // namespace
}  // namespace velloquine_clap::processor

namespace velloquine_clap::processor {
namespace {

using velloquine_clap_testing::RecordingEngine;
using velloquine_model::param::ParamSpec;

// Three parameters whose host ids are not their positions.
const std::array<ParamSpec, 3> TABLE{velloquine_clap_testing::spec("Cutoff", 900, 0.0f, 10.0f),
                                     velloquine_clap_testing::spec("Level", 4, 0.0f, 10.0f),
                                     velloquine_clap_testing::spec("Width", 17, 0.0f, 10.0f)};

// What the lookup hands to process_block: the position in TABLE, not the host's id, and a value
// already inside the row's range.
struct Value {
    std::uint32_t index;
    float value;
};

// The host-id lookup the instance does: here a scan of the three rows.
std::optional<Value> param_of(const abi::EventHeader& e) {
    const abi::ParamValueEvent* p = clap_glue::events::as_param_value(&e);
    // Notes, MIDI and other events end here with no value, which leaves them to be handled as
    // something other than a parameter change.
    if (p == nullptr) return std::nullopt;
    for (std::uint32_t i = 0; i < TABLE.size(); ++i) {
        if (TABLE[i].id == p->param_id) return Value{i, TABLE[i].clamp(static_cast<float>(p->value))};
    }
    return std::nullopt;
}

struct BlockTest : ::testing::Test {
    static constexpr std::array<float, 3> DEFAULTS{0.0f, 0.0f, 0.0f};
    // Holds both ends of one connection. The engine end moves into link below, so bridge must be
    // declared first; the ui end stays here and lets a test act as the editor.
    velloquine_bridge::link::Bridge bridge =
        velloquine_bridge::link::bridge_with_frame(DEFAULTS, velloquine_bridge::native::RING_CAPACITY, 16);
    link::Link link{std::move(bridge.engine)};
    RecordingEngine engine;
    notes::HeldNotes held;
    EventList in;
    // The -1 filling marks samples nobody wrote; the recording engine writes 0.5.
    std::vector<float> left = std::vector<float>(256, -1.0f), right = std::vector<float>(256, -1.0f);
    std::array<float*, 2> outs{left.data(), right.data()};
    abi::AudioBuffer out_port{outs.data(), nullptr, 2, 0, 0};
    abi::Process process{};

    void SetUp() override {
        engine.base = left.data();
        process.frames_count = 256;
        process.audio_outputs = &out_port;
        process.audio_outputs_count = 1;
        // Taken before a test adds its events, so the raw list has to show events added later. The
        // tests fill the list after SetUp and do not set this pointer again.
        process.in_events = in.raw();
    }
    // Null means the block succeeded; otherwise the result is the error text. The held notes and
    // the link are kept between calls, as they would be between blocks.
    const char* run() { return process_block(link, engine, held, TABLE, param_of, process); }
    // The values the editor side sees from the host, "index=value" in index order.
    std::string host_values() {
        std::string s;
        auto sink = [&s](std::uint32_t i, float v) {
            s += (s.empty() ? "" : " ") + std::to_string(i) + "=" + RecordingEngine::num(v);
        };
        bridge.ui.poll_host(velloquine_bridge::link::HostSink(sink));
        return s;
    }
};

// Audio is rendered up to an event's time before the event is applied, and events that share a
// time do not split the block again: both changes at 100 fall between process[0,100) and
// process[100,200). Id 4 is position 1, and its 20.0 is clamped to 10. The event at 300 lies past
// the 256 frames, so it is applied after the last audio but before the telemetry.
TEST_F(BlockTest, EventsSplitTheBlockAndTelemetryFollowsTheLastRange) {
    in.note_on(100, 60).param(100, 4, 2.5).param(100, 4, 20.0).note_off(200, 60).param(300, 17, 1.0);
    ASSERT_EQ(run(), nullptr);
    EXPECT_EQ(engine.trace(),
              "transport process[0,100) on60 set(1,2.5) set(1,10) process[100,200) off60 process[200,256) "
              "set(2,1) meters values frame");
    // Host values reach the editor side, clamped, the later one winning.
    EXPECT_EQ(host_values(), "1=10 2=1");
    // The last left sample and the first right one show that the ranges covered the block and that
    // both channels were rendered.
    EXPECT_EQ(left[255], 0.5f);
    EXPECT_EQ(right[0], 0.5f);
}

// The editor speaks in positions and the host in ids: position 2 reaches the engine as set(2,7)
// and the host as id 17. The change was queued before the block, so the engine gets it even ahead
// of the transport.
TEST_F(BlockTest, TheEditorsQueuedWorkComesFirstAndReachesTheHostAtTimeZero) {
    bridge.ui.send(velloquine_bridge::event::EngineEvent::set_param(2, 7.0f));
    velloquine_clap_testing::HostOutput out;
    process.out_events = out.raw();
    in.note_on(0, 60);
    ASSERT_EQ(run(), nullptr);
    EXPECT_EQ(engine.trace(), "set(2,7) transport on60 process[0,256) meters values frame");
    ASSERT_EQ(out.events().size(), 1u);
    EXPECT_EQ(out.trace(), "v17=7");
    EXPECT_EQ(out.events()[0].value.header.time, 0u);
}

// With no audio to split, event times no longer matter: the note at 500 is applied although the
// block has 256 frames. Neither process nor telemetry follows, but the parameter change still
// reaches the editor.
TEST_F(BlockTest, ABlockWithoutPortsAppliesItsEventsOnly) {
    process.audio_outputs = nullptr;
    process.audio_outputs_count = 0;
    in.param(0, 900, 3.0).note_on(500, 61);
    ASSERT_EQ(run(), nullptr);
    EXPECT_EQ(engine.trace(), "transport set(0,3) on61");
    EXPECT_EQ(host_values(), "0=3");
}

TEST_F(BlockTest, SixtyFourBitAudioFailsAfterTheTransportAndRestoresTheFloatMode) {
    std::vector<double> l64(256, 9.0), r64(256, 9.0);
    std::array<double*, 2> outs64{l64.data(), r64.data()};
    // The port now offers 64-bit samples alone, in buffers whose marker 9.0 shows any write.
    out_port.data32 = nullptr;
    out_port.data64 = outs64.data();
    in.note_on(0, 60);
    const std::uint64_t before = float_mode();
    EXPECT_STREQ(run(), EXPECTED_F32);
    // An error return is one more way out of the block and must also put the host's mode back.
    EXPECT_EQ(float_mode(), before);
    // The transport is delivered before the buffers are examined, while the note waits until after
    // that check and so never reaches the engine.
    EXPECT_EQ(engine.trace(), "transport");
    EXPECT_EQ(l64[0], 9.0);
    EXPECT_EQ(left[0], -1.0f);
}

// Events are applied in list order with no regard to their times, since there is no audio to place
// them in. The MIDI note on with velocity 0 arrives as off62, so notes take the same conversion
// here as in a block.
TEST_F(BlockTest, FlushAppliesEventsWithoutTransportAudioOrTelemetry) {
    in.param(0, 17, 4.0).note_on(50, 62).midi(60, 0, 0x90, 62, 0);
    flush_block(link, engine, held, TABLE, param_of, in.list(), clap_glue::events::OutputEventList(nullptr));
    EXPECT_EQ(engine.trace(), "set(2,4) on62 off62");
    EXPECT_EQ(left[0], -1.0f);
}

TEST_F(BlockTest, NeitherCallbackAllocates) {
    in.note_on(10, 60).param(20, 4, 1.0).note_off(30, 60);
    process.transport = nullptr;
    {
        base_testing::AllocProbe probe;
        // Several blocks in a row, so that allocation in a later one is caught too. The passing
        // assertion lies inside the measured stretch and therefore must not allocate either.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(run(), nullptr);
        flush_block(link, engine, held, TABLE, param_of, in.list(), clap_glue::events::OutputEventList(nullptr));
        EXPECT_EQ(probe.count(), 0u);
    }
}

}  // namespace
}  // namespace velloquine_clap::processor
