/*
 * Runs Instance over small implementations and checks what a host sees: the extensions offered,
 * the answers to calls out of order, where a thrown error ends up and how state passes through
 * streams. The main implementation is steered by one global record, which names the handler that
 * throws and collects what was loaded and processed. The fixture clears that record before each
 * test and destroys a plugin the test has left. Tests call through the plugin's function pointers,
 * then read the fake host's log or captured standard error.
 */
#include "clap_glue/instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "fake_host.hpp"

namespace clap_glue::instance {
namespace {

using testing::FakeHost;

// Which handler of the probe implementation throws a programming error.
struct Traps {
    // Compared with the name each handler passes to trap; the empty default matches none of them,
    // so nothing throws.
    std::string where;
    bool init_answers = true;
    // Set by a test as the blob state_save answers; loaded is the counterpart that state_load
    // fills.
    std::vector<std::uint8_t> saved;
    std::vector<std::uint8_t> loaded;
    int processed = 0;
};
Traps traps;

void trap(const char* where) {
    if (traps.where == where) base::error::fail("trap sprung");
}

// Offers params and state; no ports, latency, gui or timer.
struct Probe {
    host::HostRef& host;
    // The constructor can throw as well. The fault table expects that error from the plugin's
    // init, not from create, so the implementation is built only during init.
    explicit Probe(host::HostRef& h) : host(h) { trap("construct"); }
    bool init() {
        trap("init");
        return traps.init_answers;
    }
    bool activate(double, std::uint32_t, std::uint32_t) {
        trap("activate");
        return true;
    }
    void deactivate() { trap("deactivate"); }
    bool start_processing() {
        trap("start");
        return true;
    }
    void stop_processing() {}
    void reset() { trap("reset"); }
    abi::ProcessStatus process(const abi::Process& p) {
        trap("process");
        // Counted after the trap, so a call that throws is not counted as processed.
        ++traps.processed;
        for (std::uint32_t c = 0; c < p.audio_outputs[0].channel_count; ++c) {
            // 0.5 differs from both the block's prefill of 1 and the 0 of a silenced output, so
            // the three outcomes can be told apart.
            std::fill_n(p.audio_outputs[0].data32[c], p.frames_count, 0.5f);
        }
        return abi::PROCESS_CONTINUE;
    }
    std::uint32_t params_count() {
        trap("params_count");
        return 3;
    }
    bool params_info(std::uint32_t index, abi::ParamInfo& info) {
        trap("params_info");
        info.id = index;
        // Valid indices are 0 to 2, in line with the 3 that params_count answers.
        return index < 3;
    }
    bool params_value(abi::Id, double& out) {
        out = 0.5;
        return true;
    }
    bool params_value_to_text(abi::Id, double, std::span<char> text) {
        trap("to_text");
        // Needs a span of at least one character; the test passes 16.
        text[0] = '\0';
        return true;
    }
    bool params_text_to_value(abi::Id, const char*, double& out) {
        out = 1;
        return true;
    }
    void params_flush(const events::InputEventList&, const events::OutputEventList&) { trap("flush"); }
    base::result::Result<std::vector<std::uint8_t>> state_save() {
        trap("save");
        return traps.saved;
    }
    base::result::Status state_load(std::span<const std::uint8_t> blob) {
        trap("load");
        // This text has to reach the host's log unchanged, where the state test looks for it.
        if (blob.empty()) return base::result::failure("state is empty");
        // Copied, because the span only refers to bytes that the caller holds.
        traps.loaded.assign(blob.begin(), blob.end());
        return base::result::ok();
    }
};

// Only the core operations.
struct Bare {
    // Bare has no init method, yet the extension test expects its plugin's init to succeed: an
    // implementation may leave init out.
    explicit Bare(host::HostRef&) {}
    bool activate(double, std::uint32_t, std::uint32_t) { return true; }
    void deactivate() {}
    bool start_processing() { return true; }
    void stop_processing() {}
    void reset() {}
    abi::ProcessStatus process(const abi::Process&) { return abi::PROCESS_SLEEP; }
};

const char* const FEATURES[] = {nullptr};
const abi::PluginDescriptor DESCRIPTOR{abi::VERSION, "com.example.probe", "Probe", "", "", "", "", "1", "", FEATURES};

// One stereo output block of 64 frames, prefilled with 1.
struct Block {
    std::array<std::array<float, 64>, 2> samples{};
    // The members form a chain of pointers: process to out, out to channels, channels to samples.
    // They must be declared after what they point to, and a copied Block would still refer to the
    // original's samples.
    std::array<float*, 2> channels{samples[0].data(), samples[1].data()};
    abi::AudioBuffer out{channels.data(), nullptr, 2, 0, 0};
    abi::Process process{};
    Block() {
        // Starting from 1 gives silent() its meaning: zeros can only be there if the plugin's side
        // wrote them.
        for (auto& c : samples) c.fill(1.0f);
        // In CLAP, -1 says that the host has no steady sample counter to offer.
        process.steady_time = -1;
        process.frames_count = 64;
        process.audio_outputs = &out;
        process.audio_outputs_count = 1;
    }
    bool silent() const {
        for (const auto& c : samples) {
            for (float s : c) {
                if (s != 0.0f) return false;
            }
        }
        return true;
    }
};

class InstanceTest : public ::testing::Test {
public:
    void SetUp() override { traps = Traps{}; }
    void TearDown() override {
        // A test that destroys the plugin itself must set the pointer to null, or this would
        // destroy it a second time.
        if (plugin != nullptr) plugin->destroy(plugin);
    }
    const abi::Plugin* make() {
        // Overwrites the pointer without destroying an earlier plugin, so that one has to be
        // destroyed first, as the fault table does after each row.
        plugin = Instance<Probe>::create(&host.host, &DESCRIPTOR);
        return plugin;
    }
    // The helpers build on each other: active calls ready, which calls make. A test therefore
    // calls just one of them to get a fresh plugin in the state it needs.
    const abi::Plugin* ready() {
        make();
        EXPECT_TRUE(plugin->init(plugin));
        return plugin;
    }
    const abi::Plugin* active() {
        ready();
        // The largest block announced is 64 frames, which is the size of Block.
        EXPECT_TRUE(plugin->activate(plugin, 48000, 1, 64));
        return plugin;
    }
    template <typename Ext>
    const Ext* ext(const char* id) {
        // The cast is unchecked, so Ext has to be the type that belongs to the id; the result is
        // null when the extension is not offered.
        return static_cast<const Ext*>(plugin->get_extension(plugin, id));
    }

    // The plugin holds a pointer to this host. TearDown destroys the plugin before the fixture's
    // members go, so the host outlives it.
    FakeHost host;
    const abi::Plugin* plugin = nullptr;
};

TEST_F(InstanceTest, OffersExactlyTheImplementationsExtensions) {
    ready();
    EXPECT_NE(ext<abi::PluginParams>(abi::EXT_PARAMS), nullptr);
    EXPECT_NE(ext<abi::PluginState>(abi::EXT_STATE), nullptr);
    // Besides real extensions that Probe lacks, the list holds near misses of the params id, so a
    // match by prefix would be caught.
    for (const char* id : {abi::EXT_NOTE_PORTS, abi::EXT_AUDIO_PORTS, abi::EXT_LATENCY, abi::EXT_GUI,
                           abi::EXT_TIMER_SUPPORT, abi::EXT_POSIX_FD_SUPPORT, "clap.params.draft", "", "clap.param"}) {
        EXPECT_EQ(plugin->get_extension(plugin, id), nullptr) << id;
    }
    EXPECT_EQ(plugin->get_extension(plugin, nullptr), nullptr);

    const abi::Plugin* bare = Instance<Bare>::create(&host.host, &DESCRIPTOR);
    ASSERT_TRUE(bare->init(bare));
    for (const char* id : {abi::EXT_PARAMS, abi::EXT_STATE, abi::EXT_GUI}) {
        EXPECT_EQ(bare->get_extension(bare, id), nullptr) << id;
    }
    // This plugin is not the fixture's, so TearDown would not destroy it.
    bare->destroy(bare);
}

// The core operations and a file descriptor handler that records what reached it.
struct FdWatcher : Bare {
    explicit FdWatcher(host::HostRef& h) : Bare(h) {}
    void on_fd(int fd, std::uint32_t flags) { seen.emplace_back(fd, flags); }
    // Static because create builds the implementation out of the test's reach; it outlives each
    // watcher, so a test clears it before use.
    static inline std::vector<std::pair<int, std::uint32_t>> seen;
};

TEST_F(InstanceTest, AnFdHandlerIsOfferedAsPosixFdSupportAndReachedThroughIt) {
    FdWatcher::seen.clear();
    const abi::Plugin* watcher = Instance<FdWatcher>::create(&host.host, &DESCRIPTOR);
    ASSERT_TRUE(watcher->init(watcher));
    const auto* fds =
        static_cast<const abi::PluginPosixFdSupport*>(watcher->get_extension(watcher, abi::EXT_POSIX_FD_SUPPORT));
    ASSERT_NE(fds, nullptr);
    fds->on_fd(watcher, 9, abi::FD_READ | abi::FD_ERROR);
    // Both values must arrive unchanged: descriptor 9, and 5 as the two flags combined.
    EXPECT_EQ(FdWatcher::seen, (std::vector<std::pair<int, std::uint32_t>>{{9, 5u}}));
    watcher->destroy(watcher);

    // The fake host offers no fd support: every request is refused.
    host::HostRef ref(&host.host, "probe");
    ref.bind_extensions();
    EXPECT_FALSE(ref.offers_posix_fd_support());
    EXPECT_FALSE(ref.offers_timer_support());
    EXPECT_FALSE(ref.register_fd(3, abi::FD_READ));
    EXPECT_FALSE(ref.modify_fd(3, abi::FD_READ));
    EXPECT_FALSE(ref.unregister_fd(3));
}

// Each handler whose implementation throws answers its refusal value, logs one error
// line naming the handler and the message, and lets the host carry on.
TEST_F(InstanceTest, AFaultInAnyHandlerIsLoggedAndNeverCrossesIntoTheHost) {
    struct Case {
        const char* trap;
        // The log names the handler as the host knows it, not as Probe does: the trap "to_text" is
        // reported as "params.value_to_text".
        const char* logged;
        std::function<bool(InstanceTest&)> call;  // true when the answer is the refusal
    };
    const std::vector<Case> cases = {
        {"construct", "init: trap sprung", [](InstanceTest& t) { return !t.make()->init(t.plugin); }},
        {"init", "init: trap sprung", [](InstanceTest& t) { return !t.make()->init(t.plugin); }},
        {"activate", "activate: trap sprung",
         [](InstanceTest& t) { return !t.ready()->activate(t.plugin, 48000, 1, 64); }},
        {"start", "start_processing: trap sprung",
         [](InstanceTest& t) { return !t.active()->start_processing(t.plugin); }},
        {"process", "process: trap sprung",
         [](InstanceTest& t) {
             Block b;
             // active() stops short of start_processing, and the call still reaches process.
             // Besides the error status, the output must be zeroed, so that a host which plays it
             // anyway gets silence.
             const bool err = t.active()->process(t.plugin, &b.process) == abi::PROCESS_ERROR;
             return err && b.silent();
         }},
        {"params_count", "params.count: trap sprung",
         [](InstanceTest& t) {
             t.ready();
             return t.ext<abi::PluginParams>(abi::EXT_PARAMS)->count(t.plugin) == 0;
         }},
        {"params_info", "params.get_info: trap sprung",
         [](InstanceTest& t) {
             t.ready();
             abi::ParamInfo info{};
             return !t.ext<abi::PluginParams>(abi::EXT_PARAMS)->get_info(t.plugin, 0, &info);
         }},
        {"to_text", "params.value_to_text: trap sprung",
         [](InstanceTest& t) {
             t.ready();
             char text[16];
             return !t.ext<abi::PluginParams>(abi::EXT_PARAMS)->value_to_text(t.plugin, 0, 0.5, text, 16);
         }},
        {"flush", "params.flush: trap sprung",
         [](InstanceTest& t) {
             t.ready();
             // flush has no result to check, so this row rests on its log line alone. Since the
             // trap springs, null event lists are accepted on the way to the implementation.
             t.ext<abi::PluginParams>(abi::EXT_PARAMS)->flush(t.plugin, nullptr, nullptr);
             return true;
         }},
        {"save", "state.save: trap sprung",
         [](InstanceTest& t) {
             t.ready();
             // The null write callback is never reached: the trap springs in state_save, before
             // there is a blob to write.
             abi::OStream s{nullptr, nullptr};
             return !t.ext<abi::PluginState>(abi::EXT_STATE)->save(t.plugin, &s);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        traps = Traps{};
        // The rows share one fake host, so lines of the previous row would spoil the exact
        // comparison below.
        host.logs.clear();
        // Set before the call, because the first two traps spring while the row's own plugin is
        // being initialised.
        traps.where = c.trap;
        EXPECT_TRUE(c.call(*this));
        EXPECT_EQ(host.lines(abi::LOG_ERROR), std::vector<std::string>{c.logged});
        if (plugin != nullptr) plugin->destroy(plugin);
        // Tells TearDown that the last row's plugin is already gone.
        plugin = nullptr;
    }
}

TEST_F(InstanceTest, CallsOutOfOrderAreRefusedAndLogged) {
    make();
    Block b;
    // Before init there is no implementation and the host may not be called yet: refused,
    // reported on standard error.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(plugin->activate(plugin, 48000, 1, 64));
    EXPECT_EQ(plugin->process(plugin, &b.process), abi::PROCESS_ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "com.example.probe: activate: called before a successful init\n"
              "com.example.probe: process: called before a successful init\n");
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_FALSE(plugin->init(plugin));
    EXPECT_EQ(plugin->process(plugin, &b.process), abi::PROCESS_ERROR);
    // The block began at 1, so a refused process call has cleared it.
    EXPECT_TRUE(b.silent());
    EXPECT_FALSE(plugin->start_processing(plugin));
    traps.where = "reset";  // a reset reaching the implementation would log the trap
    // Neither stop_processing nor reset returns anything, so the error lines checked below are the
    // only sign that they were refused.
    plugin->stop_processing(plugin);
    plugin->reset(plugin);
    traps.where.clear();
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
    EXPECT_FALSE(plugin->activate(plugin, 48000, 1, 64));
    // A null process is refused even while active, and it adds nothing to the lists of log lines
    // checked below.
    EXPECT_EQ(plugin->process(plugin, nullptr), abi::PROCESS_ERROR);
    // Three process calls were made so far and none got through to the implementation.
    EXPECT_EQ(traps.processed, 0);
    // The severity depends on the mistake: a second init and processing while inactive count as
    // host misbehaviour, the other inactive calls as errors, a second activation as a warning. The
    // two calls made before init are absent here, as they went to standard error.
    EXPECT_EQ(host.lines(abi::LOG_HOST_MISBEHAVING),
              (std::vector<std::string>{"init called twice", "process called while not active"}));
    EXPECT_EQ(
        host.lines(abi::LOG_ERROR),
        (std::vector<std::string>{"start_processing: not active", "stop_processing: not active", "reset: not active"}));
    EXPECT_EQ(host.lines(abi::LOG_WARNING), std::vector<std::string>{"activated twice"});
    // The refused second activation left the first one running.
    Block active_block;
    EXPECT_EQ(plugin->process(plugin, &active_block.process), abi::PROCESS_CONTINUE);
}

TEST_F(InstanceTest, AFailedInitLeavesAnInstanceThatOnlyRefuses) {
    // Here init declines by answering false, where the fault table has it throw.
    traps.init_answers = false;
    make();
    EXPECT_FALSE(plugin->init(plugin));
    EXPECT_FALSE(plugin->activate(plugin, 48000, 1, 64));
    // The extension is still handed out after the failed init, so its functions must cope without
    // a working implementation; count answers 0.
    const auto* params = ext<abi::PluginParams>(abi::EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->count(plugin), 0u);
}

TEST_F(InstanceTest, ProcessingThroughTheWrapperAllocatesNothing) {
    active();
    ASSERT_TRUE(plugin->start_processing(plugin));
    Block b;
    {
        // Opened after activation and start_processing, so allocations made there are not counted,
        // just those of the ten process calls.
        base_testing::AllocProbe probe;
        for (int i = 0; i < 10; ++i) ASSERT_EQ(plugin->process(plugin, &b.process), abi::PROCESS_CONTINUE);
        EXPECT_EQ(probe.count(), 0u);
    }
    // The last sample of the second channel: the implementation really ran and filled the block to
    // its end.
    EXPECT_EQ(b.samples[1][63], 0.5f);
    plugin->stop_processing(plugin);
}

TEST_F(InstanceTest, DestroyDeactivatesAnActiveInstance) {
    active();
    // The trap serves as a detector: deactivate leaves no other trace, so its logged error proves
    // that destroy called it. It also shows that destroy survives the throw.
    traps.where = "deactivate";
    plugin->destroy(plugin);
    plugin = nullptr;
    EXPECT_EQ(host.lines(abi::LOG_ERROR), std::vector<std::string>{"deactivate: trap sprung"});
}

// Takes at most 2 bytes per call, so the 7 saved bytes need four writes of 2, 2, 2 and 1. A save
// that ignored the returned count would lose the rest.
struct ShortWriter {
    std::vector<std::uint8_t> got;
    abi::OStream stream{this, &write};
    static std::int64_t write(const abi::OStream* s, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<ShortWriter*>(s->ctx);
        const std::uint64_t n = std::min<std::uint64_t>(size, 2);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->got.insert(self->got.end(), b, b + n);
        return static_cast<std::int64_t>(n);
    }
};

// Answers one read with its data and each later read with 0, the end of the stream. Data beyond
// the size of that first read is dropped, so keep test blobs small.
struct WholeReader {
    std::vector<std::uint8_t> data;
    bool done = false;
    abi::IStream stream{this, &read};
    static std::int64_t read(const abi::IStream* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<WholeReader*>(s->ctx);
        if (self->done) return 0;
        self->done = true;
        const std::uint64_t n = std::min<std::uint64_t>(size, self->data.size());
        // Leaves before memcpy, since an empty vector may hand out a null pointer.
        if (n == 0) return 0;
        std::memcpy(buffer, self->data.data(), n);
        return static_cast<std::int64_t>(n);
    }
};

TEST_F(InstanceTest, StateMovesThroughTheHostsStreams) {
    ready();
    const auto* state = ext<abi::PluginState>(abi::EXT_STATE);
    traps.saved = {1, 2, 3, 4, 5, 6, 7};
    ShortWriter w;
    ASSERT_TRUE(state->save(plugin, &w.stream));
    EXPECT_EQ(w.got, traps.saved);

    WholeReader r;
    r.data = traps.saved;
    ASSERT_TRUE(state->load(plugin, &r.stream));
    EXPECT_EQ(traps.loaded, traps.saved);

    WholeReader empty;
    // An empty stream is no read error: the zero bytes reach the implementation, and it is Probe's
    // own refusal that fails the load and is logged.
    EXPECT_FALSE(state->load(plugin, &empty.stream));
    EXPECT_EQ(host.lines(abi::LOG_ERROR), std::vector<std::string>{"state is empty"});
}

TEST_F(InstanceTest, BrokenStreamsFailWithFixedTextsAndTheirDetailsOnStandardError) {
    ready();
    const auto* state = ext<abi::PluginState>(abi::EXT_STATE);
    traps.saved = {1, 2, 3};
    // The return type is spelled out because a plain -1 would make the lambda return int, and it
    // would not convert to the callback's type.
    abi::OStream broken_out{nullptr,
                            [](const abi::OStream*, const void*, std::uint64_t) -> std::int64_t { return -1; }};
    abi::IStream broken_in{nullptr, [](const abi::IStream*, void*, std::uint64_t) -> std::int64_t { return -1; }};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(state->save(plugin, &broken_out));
    EXPECT_FALSE(state->load(plugin, &broken_in));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "com.example.probe: the host's stream reported a write error\n"
              "com.example.probe: the host's stream reported a read error\n");
    // The host gets only the fixed text; which way the stream failed is told on standard error.
    EXPECT_EQ(host.lines(abi::LOG_ERROR), (std::vector<std::string>{"could not write state", "could not read state"}));
    // After a failed read the implementation's state_load is not called, not even with a partial
    // blob.
    EXPECT_TRUE(traps.loaded.empty());
}

TEST_F(InstanceTest, WithoutAHostLogFaultsGoToStandardError) {
    // Cleared before ready(), so the plugin finds no log from its first lookup on.
    host.offer_log = false;
    traps.where = "activate";
    ready();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(plugin->activate(plugin, 48000, 1, 64));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "com.example.probe: activate: trap sprung\n");
    EXPECT_TRUE(host.logs.empty());
}

}  // namespace
}  // namespace clap_glue::instance
