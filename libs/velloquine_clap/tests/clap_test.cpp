/*
 * Drives a plugin instance through init, activation, blocks, flushes, parameter queries and
 * destruction, and compares what the engine and the host received, written as short trace strings.
 * ClapTest uses an engine that writes into one global journal, so its calls can still be read
 * after the engine is gone. ClapBlockTest reads the calls from the running engine itself. Tests
 * clear the record between steps, so that a trace covers just the step before it. In these traces
 * the engine's parameters appear by table position and the host's by host id.
 */
#include "velloquine_clap/clap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base_testing/alloc_probe.hpp"
#include "clap_glue/instance.hpp"
#include "host_output.hpp"
#include "lumintrope_host/event_list.hpp"
#include "lumintrope_host/host.hpp"
#include "param_spec.hpp"
#include "recording_engine.hpp"

namespace velloquine_clap::clap {
namespace {

namespace abi = clap_glue::abi;
using velloquine_bridge::event::EngineEvent;
using velloquine_clap_testing::EngineCall;
using velloquine_clap_testing::HostOutput;
using velloquine_clap_testing::RecordingEngine;

// Every engine the instance builds records into this one journal, and notes its end.
RecordingEngine journal;

// Has no state but `live`; its calls go to the journal. It can be moved but not copied, and one
// built engine leaves one New and, at its end, one Drop.
struct TestEngine : velloquine_bridge::engine::NoMeters {
    static base::result::Result<TestEngine> make(float rate) {
        if (!velloquine_bridge::engine::sample_rate_supported(rate)) return base::result::failure("refused rate");
        // Journalled only after the rate check, so a refused rate leaves no trace.
        journal.calls.push_back({EngineCall::Kind::New, 0, 0, rate});
        return TestEngine();
    }
    TestEngine() = default;
    // Takes `live` away from the source. Without this, the temporary that make() moves into its
    // Result would journal a drop of its own.
    TestEngine(TestEngine&& other) noexcept : live(std::exchange(other.live, false)) {}
    TestEngine& operator=(TestEngine&&) = delete;
    ~TestEngine() {
        if (live) journal.calls.push_back({EngineCall::Kind::Drop});
    }
    void note(const velloquine_bridge::note::NoteEvent& e) { journal.note(e); }
    void set_param(std::uint32_t i, float v) { journal.set_param(i, v); }
    void transport(const velloquine_bridge::engine::TransportInfo& t) { journal.transport(t); }
    void process(velloquine_bridge::engine::Channels channels) { journal.process(channels); }
    void reset() { journal.reset(); }
    void begin_reload() { journal.begin_reload(); }
    void frame(velloquine_bridge::engine::FrameSink sink) { journal.frame(sink); }
    void values(velloquine_bridge::engine::ValuesSink sink) { journal.values(sink); }

    bool live = true;
};

std::string trace() { return journal.trace(); }

using velloquine_model::param::ParamSpec;

using velloquine_clap_testing::spec;

// Three parameters whose host ids are not their positions.
const std::array<ParamSpec, 3> GOOD{spec("Cutoff", 900, 0, 10, 2.5f), spec("Level", 4, -1, 1, 0.5f),
                                    spec("Width", 17, 0, 1, 0.25f)};
// Only B and C clash, so the init test can check that the message names these two and not A.
const std::array<ParamSpec, 3> CLASHING{spec("A", 900, 0, 1, 0), spec("B", 3, 0, 1, 0), spec("C", 3, 0, 1, 0)};

constexpr velloquine_core::layout::Layout NO_CONTROLS{{}, {}, {400.0f, 300.0f}};

// The table is a template argument, so each table gives a distinct plugin type with its own static
// definition.
template <const std::array<ParamSpec, 3>& Table>
struct TestPlugin {
    using Engine = TestEngine;
    static velloquine::editor::EditorState editor_state(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
        return velloquine::editor::EditorState(NO_CONTROLS, Table, {}, std::move(link));
    }
    static const velloquine::plugin_ui::PluginUi& definition() {
        // Static because callers get a reference, which has to stay valid after the call.
        static const velloquine::plugin_ui::PluginUi ui{
            "Test Vendor", "Test", "1.0.0", "org.example.test", nullptr, Table, {}, 8, nullptr,
        };
        return ui;
    }
};
using Good = TestPlugin<GOOD>;
using Clashing = TestPlugin<CLASHING>;
// A product whose own preset store gives none (no place for a user folder).
struct NoStore : Good {
    static std::unique_ptr<velloquine::presets::PresetStore> preset_store() { return nullptr; }
};

// Writes its calls into a vector it does not own, which must outlive the window because the
// destructor still adds "close".
struct RecordingWindow final : window::EmbeddedWindow {
    std::vector<std::string>& calls;
    explicit RecordingWindow(std::vector<std::string>& c) : calls(c) {}
    ~RecordingWindow() override { calls.push_back("close"); }
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void tick() override { calls.push_back("tick"); }
    void set_zoom(float) override { calls.push_back("zoom"); }
    void set_badge(std::string_view) override { calls.push_back("badge"); }
};

// The order of the members matters: host_ref is made from host, and clap from host_ref. They are
// destroyed in reverse, so the instance goes while its host still exists.
struct ClapTest : ::testing::Test {
    lumintrope_host::host::Host host;
    clap_glue::host::HostRef host_ref{host.raw(), "org.example.test"};
    Clap<Good> clap{host_ref};

    void SetUp() override {
        // The journal outlives each fixture, and an instance that was still active at the end of
        // the test before has added its "drop" since.
        journal.calls.clear();
        host_ref.bind_extensions();
        ASSERT_TRUE(clap.init());
    }

    std::vector<std::string> logs(std::int32_t severity) const { return host.logs(severity); }

    // Queues the event as the editor would, through the editor's own end of the link. It reaches
    // the engine or the host only when a block, a flush or ui_to_host takes it.
    void send(const EngineEvent& e) { clap.main_thread().editor.borrow_mut()->link->send(e); }

    // One block without audio ports: the editor's queued work only.
    void block(HostOutput& out) {
        // Fields not set below stay zero or null, so the block has no input events either.
        clap_glue::abi::Process p{};
        p.frames_count = 0;
        p.out_events = out.raw();
        ASSERT_EQ(clap.process(p), clap_glue::abi::PROCESS_CONTINUE);
    }
};

TEST_F(ClapTest, ActivationBuildsSeedsAndResetsTheEngineInThatOrder) {
    ASSERT_TRUE(clap.activate(44100.0, 1, 512));
    // Nothing has changed the parameters yet, so the seeds are the defaults of GOOD at positions 0
    // to 2, not under the ids 900, 4 and 17.
    EXPECT_EQ(trace(), "new(44100) set(0,2.5) set(1,0.5) set(2,0.25) reset");
    // Activation takes the link away from the main thread; deactivation brings it back.
    EXPECT_FALSE(clap.main_thread().link.has_value());
    ASSERT_NE(clap.processor(), nullptr);
}

TEST_F(ClapTest, AnEditorLoadBeforeActivationSeedsTheEngineAndIsTakenAtTheFirstBlock) {
    const std::array<float, 3> loaded{7.0f, -0.5f, 1.0f};
    clap.main_thread().editor.borrow_mut()->link->load(loaded);
    ASSERT_TRUE(clap.activate(48000.0, 1, 512));
    // The seeds are already the loaded values, so the engine never runs on the defaults 2.5, 0.5
    // and 0.25.
    EXPECT_EQ(trace(), "new(48000) set(0,7) set(1,-0.5) set(2,1) reset");
    journal.calls.clear();
    HostOutput out;
    block(out);
    // Seeding did not use up the queued load: the first block still announces the reload and sets
    // all three values again before the transport.
    EXPECT_EQ(trace(), "reload set(0,7) set(1,-0.5) set(2,1) transport");
}

TEST_F(ClapTest, RatesTheEngineRuleRefusesAreRefusedBeforeAnyEngineExists) {
    // 999.5 lies just below the 1000 accepted further down, 1e300 is beyond the range of float,
    // and NaN makes every ordered comparison false.
    for (double rate : {0.0, 999.5, -48000.0, 1536000.5, 1e300, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(clap.activate(rate, 1, 512)) << rate;
    }
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(logs(clap_glue::abi::LOG_ERROR), std::vector<std::string>(7, "sample rate not supported"));
    // A refused activation has to leave the link on the main thread, or the valid activation that
    // follows would have none to use.
    EXPECT_TRUE(clap.main_thread().link.has_value());
    ASSERT_TRUE(clap.activate(1000.0, 1, 512));
    // "new(1000)" is nine characters long; the seeds after it are not of interest here.
    EXPECT_EQ(trace().substr(0, 9), "new(1000)");
}

TEST_F(ClapTest, ASecondActivationIsRefusedAndLeavesTheRunningEngine) {
    ASSERT_TRUE(clap.activate(48000.0, 1, 512));
    auto* running = clap.processor();
    journal.calls.clear();
    EXPECT_FALSE(clap.activate(96000.0, 1, 512));
    EXPECT_EQ(logs(clap_glue::abi::LOG_WARNING), std::vector<std::string>{"activated twice"});
    EXPECT_EQ(trace(), "");
    // The same pointer, together with the empty trace, shows that the processor was neither
    // rebuilt nor replaced.
    EXPECT_EQ(clap.processor(), running);
}

TEST_F(ClapTest, DeactivationBringsTheLinkBackWithItsOpenGestures) {
    ASSERT_TRUE(clap.activate(48000.0, 1, 512));
    HostOutput out;
    send(EngineEvent::begin_gesture(1));
    send(EngineEvent::set_param(1, 0.75f));
    block(out);
    // Position 1 is the parameter with host id 4: "b4" begins its gesture and "v4=0.75" is its
    // value.
    EXPECT_EQ(out.trace(), "b4 v4=0.75");

    journal.calls.clear();
    clap.deactivate();
    EXPECT_EQ(trace(), "drop");
    EXPECT_EQ(clap.processor(), nullptr);
    ASSERT_TRUE(clap.main_thread().link.has_value());
    send(EngineEvent::end_gesture(1));
    // With no processor, the test drains the link by hand. `out` was not cleared, so the end of
    // the gesture is added to the two events of the block.
    clap.main_thread().link->ui_to_host(Clap<Good>::specs(), out.list());
    EXPECT_EQ(out.trace(), "b4 v4=0.75 e4");

    // And the next activation seeds the engine with what it was last given.
    journal.calls.clear();
    ASSERT_TRUE(clap.activate(48000.0, 1, 512));
    // Position 1 is seeded with the 0.75 sent before deactivation, not with its default 0.5.
    EXPECT_EQ(trace(), "new(48000) set(0,2.5) set(1,0.75) set(2,0.25) reset");
}

TEST_F(ClapTest, ProcessingAndResetNeedAnActiveInstance) {
    // Called directly, these throw. Through the instance wrapper the same misuse becomes a log
    // line, as CallsWithoutActivationFailAtErrorLevelAndNeverReachTheEngine shows.
    EXPECT_THROW(clap.start_processing(), base::error::ProgramError);
    EXPECT_THROW(clap.stop_processing(), base::error::ProgramError);
    EXPECT_THROW(clap.reset(), base::error::ProgramError);
    ASSERT_TRUE(clap.activate(48000.0, 1, 512));
    EXPECT_TRUE(clap.start_processing());
    EXPECT_TRUE(clap.shared().processing.load());
    clap.stop_processing();
    EXPECT_FALSE(clap.shared().processing.load());
    journal.calls.clear();
    clap.reset();
    EXPECT_EQ(trace(), "reset");
}

TEST_F(ClapTest, ABlockAppliesEditorEventsThenRendersWithoutAllocating) {
    ASSERT_TRUE(clap.activate(48000.0, 1, 512));
    HostOutput out;
    for (int i = 0; i < 1100; ++i) send(EngineEvent::set_param(2, 0.5f));  // overflows the ring
    send(EngineEvent::begin_gesture(0));
    std::array<std::array<float, 64>, 2> samples{};
    std::array<float*, 2> channels{samples[0].data(), samples[1].data()};
    clap_glue::abi::AudioBuffer port{channels.data(), nullptr, 2, 0, 0};
    clap_glue::abi::Process p{};
    p.frames_count = 64;
    p.audio_outputs = &port;
    p.audio_outputs_count = 1;
    p.out_events = out.raw();
    journal.calls.clear();
    {
        // The probe lives in a scope of its own, so that building the trace strings below is not
        // counted.
        base_testing::AllocProbe probe;
        EXPECT_EQ(clap.process(p), clap_glue::abi::PROCESS_CONTINUE);
        EXPECT_EQ(probe.count(), 0u);
    }
    // After the overflow the queued events are not replayed one by one. Each parameter's current
    // value goes out once, including the two that never changed, and the gesture begun after the
    // overflow does not appear.
    EXPECT_EQ(out.trace(), "v900=2.5 v4=0.5 v17=0.5");
    EXPECT_EQ(trace(), "set(0,2.5) set(1,0.5) set(2,0.5) transport process[0,64) values frame");
    // The last three calls are process, values and frame, so the third from the end is the render,
    // whose value is its channel count.
    EXPECT_EQ(journal.calls[journal.calls.size() - 3].value, 2.0f);  // both channels
    // The last sample of the second channel shows that the render covered the whole block in both.
    EXPECT_EQ(samples[1][63], journal.level);
}

// The vector stands outside the inner scope because the window writes "close" while `other` is
// being destroyed. There is no deactivate call: destruction alone must end the engine, and exactly
// once.
TEST_F(ClapTest, DestroyingTheInstanceClosesAnOpenWindowAndDropsTheEngine) {
    std::vector<std::string> window_calls;
    {
        Clap<Good> other(host_ref);
        ASSERT_TRUE(other.init());
        other.main_thread().window = std::make_unique<RecordingWindow>(window_calls);
        ASSERT_TRUE(other.activate(48000.0, 1, 512));
        journal.calls.clear();
    }
    EXPECT_EQ(window_calls, std::vector<std::string>{"close"});
    EXPECT_EQ(trace(), "drop");
}

TEST(ClapInitTest, TheEditorStateIsStampedAndGetsAnEmptyInMemoryStoreWhenTheProductHasNone) {
    lumintrope_host::host::Host host;
    clap_glue::host::HostRef ref(host.raw(), "org.example.test");
    ref.bind_extensions();
    Clap<NoStore> clap(ref);
    ASSERT_TRUE(clap.init());
    const auto state = clap.main_thread().editor.borrow();
    ASSERT_TRUE(state->product.has_value());
    EXPECT_EQ(state->product->name, "Test");
    EXPECT_EQ(state->product->version, "1.0.0");
    ASSERT_TRUE(state->preset_session.has_value());
    const auto store = state->preset_session->store.borrow();
    // The fallback store holds a single folder, without a name and without presets.
    EXPECT_EQ((*store)->tree(), (std::vector<velloquine::presets::Folder>{{std::nullopt, {}}}));
    // A product without a store is a normal case, so nothing is logged.
    EXPECT_TRUE(host.records().logs.empty());
}

TEST(ClapInitTest, AnInvalidTableFailsInitWithItsDetailsOnStandardError) {
    lumintrope_host::host::Host host;
    clap_glue::host::HostRef ref(host.raw(), "org.example.test");
    ref.bind_extensions();
    Clap<Clashing> clap(ref);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(clap.init());
    // The full explanation, headed by the plugin id, goes to standard error, while the host's log
    // gets one short message that points there.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "org.example.test: params \"B\" and \"C\" share id 3. Param ids must be unique\n");
    const auto logs = host.records().logs;
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].severity, clap_glue::abi::LOG_ERROR);
    EXPECT_EQ(logs[0].message, "invalid parameter table (details on stderr)");
}

// Through the instance wrapper, as a host meets it.
TEST(ClapInstanceTest, CallsWithoutActivationFailAtErrorLevelAndNeverReachTheEngine) {
    // This test has no fixture to clear the journal for it.
    journal.calls.clear();
    lumintrope_host::host::Host host;
    const char* const features[] = {nullptr};
    const clap_glue::abi::PluginDescriptor descriptor{
        clap_glue::abi::VERSION, "org.example.test", "Test", "", "", "", "", "1.0.0", "", features};
    const auto* plugin = clap_glue::instance::Instance<Clap<Good>>::create(host.raw(), &descriptor);
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_FALSE(plugin->start_processing(plugin));
    plugin->stop_processing(plugin);
    plugin->reset(plugin);
    EXPECT_EQ(trace(), "");
    // stop_processing and reset return nothing, so the log is the only sign that they were
    // refused.
    EXPECT_EQ(
        host.logs(clap_glue::abi::LOG_ERROR),
        (std::vector<std::string>{"start_processing: not active", "stop_processing: not active", "reset: not active"}));
    // Destroyed while active: deactivated first, the engine dropped, nothing leaks.
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
    journal.calls.clear();
    // destroy ends the instance, so `plugin` must not be used after this line.
    plugin->destroy(plugin);
    EXPECT_EQ(trace(), "drop");
}

// ---------------------------------------------------------------------------------
// Blocks and parameter queries, with an engine of its own that records the range of every
// render.

struct BlockPlugin : Good {
    using Engine = RecordingEngine;
};

// Adds a second instance beside the inherited `clap`, which stays inactive here. Both share one
// host, so they also share its log. `channels` points into `samples` and `port` into `channels`,
// so the members must keep this order and the vectors must not be resized.
struct ClapBlockTest : ClapTest {
    Clap<BlockPlugin> instance{host_ref};
    // Filled with -1 so that a test can tell samples no render has touched.
    std::array<std::vector<float>, 2> samples{std::vector<float>(256, -1.0f), std::vector<float>(256, -1.0f)};
    std::array<float*, 2> channels{samples[0].data(), samples[1].data()};
    abi::AudioBuffer port{channels.data(), nullptr, 2, 0, 0};
    lumintrope_host::event_list::EventList in;
    HostOutput out;
    abi::Process process{};

    void SetUp() override {
        ClapTest::SetUp();
        ASSERT_TRUE(instance.init());
        process.frames_count = 256;
        process.audio_outputs = &port;
        process.audio_outputs_count = 1;
        process.in_events = in.raw();
        process.out_events = out.raw();
    }
    // Activates and forgets what activation called on the engine.
    RecordingEngine& activate() {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(instance.activate(48000.0, 1, 256));
        RecordingEngine& engine = *instance.processor()->engine;
        engine.calls.clear();
        // Ranges are counted from the start of the first channel, so a render that begins 100
        // samples in reads as process[100,...). This is set after each activation, since each
        // builds a new engine. The returned reference is good only until the instance is
        // deactivated.
        engine.base = samples[0].data();
        return engine;
    }
    // Runs f on a thread of its own, as a host runs process, and waits for it.
    template <typename F>
    static void on_audio_thread(F&& f) {
        std::thread audio(std::forward<F>(f));
        // Joining before the return lets callers capture locals by reference and read the results
        // afterwards without further synchronisation.
        audio.join();
    }
    // Empty when the instance refuses the id, so that a refusal cannot pass for a value of 0.
    std::optional<double> value(abi::Id id) {
        double v = 0;
        if (!instance.params_value(id, v)) return std::nullopt;
        return v;
    }
};

TEST_F(ClapBlockTest, TheFirstBlockRendersUpToTheNoteTakesItAndRendersOn) {
    RecordingEngine& engine = activate();
    in.note_on(100, 60);
    // Starts as the opposite of the expected status, so the result must come from the call.
    abi::ProcessStatus status = abi::PROCESS_ERROR;
    on_audio_thread([&] { status = instance.process(process); });
    EXPECT_EQ(status, abi::PROCESS_CONTINUE);
    // The note at sample 100 splits the 256 samples into [0,100) and [100,256). The transport
    // comes once before the renders, and meters, values and frame once after the last.
    EXPECT_EQ(engine.trace(), "transport process[0,100) on60 process[100,256) meters values frame");
}

TEST_F(ClapBlockTest, SixtyFourBitAudioFailsWithItsMessageInTheLog) {
    RecordingEngine& engine = activate();
    std::vector<double> wide(256, 0.0);
    // Both channels share one buffer, which is enough because the block fails before anything is
    // rendered.
    std::array<double*, 2> wide_channels{wide.data(), wide.data()};
    port.data32 = nullptr;
    port.data64 = wide_channels.data();
    abi::ProcessStatus status = abi::PROCESS_CONTINUE;
    on_audio_thread([&] { status = instance.process(process); });
    EXPECT_EQ(status, abi::PROCESS_ERROR);
    EXPECT_EQ(logs(abi::LOG_ERROR), std::vector<std::string>{processor::EXPECTED_F32});
    // The transport had already been passed on when the sample format was refused, but no render
    // and no meters, values or frame followed.
    EXPECT_EQ(engine.trace(), "transport");
}

TEST_F(ClapBlockTest, AHostValueInABlockIsWhatTheMainThreadReadsBack) {
    activate();
    in.param(10, 4, 100.0);  // Level, above its maximum of 1
    on_audio_thread([&] { instance.process(process); });
    // The host's 100 is limited to Level's maximum of 1, and the main thread sees the limited
    // value although it was set on another thread.
    EXPECT_EQ(value(4), 1.0);
    EXPECT_EQ(value(900), 2.5);
}

TEST_F(ClapBlockTest, TheFlushGoesWhereTheLinkIs) {
    // Inactive: the editor's queued value goes to the host, the host's to the editor side.
    instance.main_thread().editor.borrow_mut()->link->send(EngineEvent::set_param(0, 3.0f));
    in.param(0, 17, 0.75);
    instance.params_flush(in.list(), out.list());
    // Only the editor's value goes out; the host's own 0.75 for id 17 is not sent back to it.
    EXPECT_EQ(out.trace(), "v900=3");
    EXPECT_EQ(instance.main_thread().editor.borrow()->model.values[2], 0.75f);  // pumped by the flush

    // Active: the same work reaches the engine; no transport, no audio.
    RecordingEngine& engine = activate();
    // `out` still holds the v900=3 of the inactive flush.
    out.clear();
    instance.main_thread().editor.borrow_mut()->link->send(EngineEvent::set_param(1, -0.5f));
    in.clear();
    in.param(0, 900, 4.0).note_on(30, 61);
    on_audio_thread([&] { instance.params_flush(in.list(), out.list()); });
    // The editor's event comes first, then the host's in their order. The note's time of 30 splits
    // nothing, as a flush renders no audio.
    EXPECT_EQ(engine.trace(), "set(1,-0.5) set(0,4) on61");
    EXPECT_EQ(out.trace(), "v4=-0.5");
    // Still the fill value, so the flush wrote no audio.
    EXPECT_EQ(samples[0][0], -1.0f);
}

TEST_F(ClapBlockTest, ProcessFlushAndResetDoNotAllocateOnTheAudioThread) {
    activate();
    // Events at 0, 64, 128 and 200 make the block split at several points and cover a note on, a
    // parameter, a note off and raw MIDI.
    in.note_on(0, 60).param(64, 17, 0.5).note_off(128, 60).midi(200, 0, 0x90, 62, 90);
    instance.main_thread().editor.borrow_mut()->link->send(EngineEvent::set_param(0, 1.0f));
    // Starts at 1, so the test fails if the thread never stores its count.
    std::size_t allocations = 1;
    on_audio_thread([&] {
        // Made inside the thread, so the allocations of starting it are not counted.
        base_testing::AllocProbe probe;
        instance.start_processing();
        // The same input is processed four times, but the editor's event is queued only once, so
        // the blocks cover both a filled and an empty queue.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(instance.process(process), abi::PROCESS_CONTINUE);
        instance.params_flush(in.list(), out.list());
        instance.reset();
        instance.stop_processing();
        allocations = probe.count();
    });
    EXPECT_EQ(allocations, 0u);
}

TEST_F(ClapBlockTest, ParameterQueriesAnswerByHostIdAndReportTheInvalidId) {
    EXPECT_EQ(instance.params_count(), 3u);
    abi::ParamInfo info{};
    // params_info goes by position, unlike the queries below, which go by host id: position 2 is
    // Width with id 17, and 3 is past the end.
    ASSERT_TRUE(instance.params_info(2, info));
    EXPECT_EQ(info.id, 17u);
    EXPECT_STREQ(info.name, "Width");
    EXPECT_FALSE(instance.params_info(3, info));

    std::array<char, 32> text{};
    EXPECT_TRUE(instance.params_value_to_text(900, 7.25, text));
    // The text may carry less than the value: 7.25 reads "7".
    EXPECT_STREQ(text.data(), "7");
    double v = 0;
    EXPECT_TRUE(instance.params_text_to_value(4, "-0.25", v));
    EXPECT_EQ(v, -0.25);
    EXPECT_TRUE(logs(abi::LOG_ERROR).empty());

    EXPECT_FALSE(instance.params_value(abi::INVALID_ID, v));
    EXPECT_FALSE(instance.params_value_to_text(abi::INVALID_ID, 1.0, text));
    EXPECT_FALSE(instance.params_text_to_value(abi::INVALID_ID, "1", v));
    // One report for each of the three refused queries.
    EXPECT_EQ(logs(abi::LOG_ERROR), std::vector<std::string>(3, "Invalid param_id"));
    // Ids no parameter carries (positions included) are refused without a report.
    EXPECT_FALSE(instance.params_value(2, v));
    EXPECT_FALSE(instance.params_value_to_text(0, 1.0, text));
    EXPECT_FALSE(instance.params_text_to_value(1, "1", v));
    // Still the three reports from before, so the unknown ids added none.
    EXPECT_EQ(logs(abi::LOG_ERROR).size(), 3u);
}

}  // namespace
}  // namespace velloquine_clap::clap
